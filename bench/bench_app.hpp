#pragma once
// The application as a benchmark runs it: in a headless window, with default settings and the
// About window kept shut.
#include <memory>

#include "app/app.hpp"
#include "app/core/settings.hpp"
#include "shell/headless.hpp"

namespace bench_app {

inline app::App& create(orva::shell::Headless& h) {
    app::Settings s;
    s.hide_about_on_startup = true;
    return static_cast<app::App&>(h.create([&](orva::shell::Context& ctx) {
        return std::unique_ptr<orva::shell::Application>(app::App::create(ctx, app::make_app_init(s)));
    }));
}

}  // namespace bench_app
