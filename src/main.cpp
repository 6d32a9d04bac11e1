// Vistrelo's entry point: crash log, settings, language and window options, then the run loop.
#include <cstdio>

#include "app/app.hpp"
#include "app/core/crash_log.hpp"
#include "app/core/process_exit.hpp"
#include "app/core/settings.hpp"
#include "i18n.hpp"
#include "platform/termination.hpp"
#include "window_options.hpp"

int main() {
    app::install_crash_log(app::crash_log_path());

    // Termination signals close the window the normal way, so unsaved work is written.
    platform::watch_termination_requests([] { orva::shell::request_close(); });

    app::Settings settings = app::load_settings();
    orva::set_language(settings.lang);

    orva::AppDescriptor descriptor;
    descriptor.name = "Vistrelo";
    descriptor.version = VISTRELO_VERSION;
    descriptor.inner_size = {1400, 900};
    descriptor.min_inner_size = {760, 480};
    orva::shell::NativeOptions options = orva::native_options(descriptor);

    app::AppInit init = app::make_app_init(settings);
    auto result = orva::shell::run_native("Vistrelo", options, [&](orva::shell::Context& ctx) {
        return std::unique_ptr<orva::shell::Application>(app::App::create(ctx, std::move(init)));
    });
    if (!result.ok) {
        std::fprintf(stderr, "Error: %s\n", result.error.c_str());
        app::end_process(1);
    }
    // Detached workers may still run: end without running static destructors under them.
    app::end_process(0);
}
