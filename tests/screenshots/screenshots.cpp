// Pictures of the program in a real window: the main window with no folder open in each of
// the five palettes and both languages, then the Display and About windows. Each picture is
// checked against the palette it was drawn with (bars, side panels and central area in their
// slots) and written as PNG into the folder given as the first argument.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/dev/bin/vistrelo_screenshots build/dev/screenshots
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/core/process_exit.hpp"
#include "app/core/settings.hpp"
#include "i18n.hpp"
#include "imgui_internal.h"
#include "shell/capture.hpp"
#include "theme.hpp"
#include "window_options.hpp"

namespace {

using orva::ThemeChoice;
using orva::shell::RgbaImage;

struct Palette {
    ThemeChoice choice;
    int index;
    const char* name;
};
constexpr Palette kPalettes[] = {{ThemeChoice::Paper, 0, "paper"},
                                 {ThemeChoice::Night, 1, "night"},
                                 {ThemeChoice::Oscilloscope, 2, "oscilloscope"},
                                 {ThemeChoice::Lab, 3, "lab"},
                                 {ThemeChoice::Draft, 4, "draft"}};

int passed = 0, failed = 0;

void check(bool ok, const std::string& what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    }
}

orva::Rgba pixel(const RgbaImage& img, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width) + x) * 4;
    return {img.pixels[i], img.pixels[i + 1], img.pixels[i + 2], 255};
}

std::string hex(orva::Rgba c) {
    char b[8];
    std::snprintf(b, sizeof b, "#%02X%02X%02X", c.r, c.g, c.b);
    return b;
}

// The pixel at (x, y) has the colour of `slot` in palette `index`.
void expect_slot(const RgbaImage& img, int x, int y, int index, int slot, const std::string& where) {
    orva::Rgba want = orva::PALETTES[static_cast<std::size_t>(index)].colours[static_cast<std::size_t>(slot)];
    want.a = 255;
    const orva::Rgba got = pixel(img, x, y);
    check(got == want, where + ": " + hex(got) + " where slot " + std::to_string(slot) + " is " + hex(want));
}

void write_png(const std::filesystem::path& dir, const std::string& name, const RgbaImage& img) {
    const std::string path = (dir / (name + ".png")).string();
    const bool ok = img.width > 0 &&
                    stbi_write_png(path.c_str(), img.width, img.height, 4, img.pixels.data(), img.width * 4) != 0;
    check(ok, "writing " + path);
    if (ok) std::printf("wrote %s\n", path.c_str());
}

// Makes the About window tall and scrolls its body and its licence list by `fraction` of
// their length, so that the pictures show the whole body.
void open_about_fully(float fraction) {
    ImGui::SetWindowSize("###orva_about", ImVec2(460, 880));
    ImGui::SetWindowPos("###orva_about", ImVec2(40, 10));
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(w->Name).find("orva_about_licences") != std::string_view::npos ||
            std::string_view(w->Name).find("orva_about_scroll") != std::string_view::npos) {
            w->ScrollTarget.y = w->ScrollMax.y * fraction;
            w->ScrollTargetCenterRatio.y = 0;
        }
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path out = argc > 1 ? argv[1] : "screenshots";
    std::error_code ec;
    std::filesystem::create_directories(out, ec);

    // A profile of its own: settings written by the windows never touch the user's.
    std::string profile = (std::filesystem::temp_directory_path() / "vistrelo-shots-XXXXXX").string();
    if (!::mkdtemp(profile.data())) return 1;
    ::setenv("LOCALAPPDATA", profile.c_str(), 1);

    app::Settings settings;
    settings.hide_about_on_startup = true;
    orva::AppDescriptor descriptor{"Vistrelo", VISTRELO_VERSION, std::nullopt, {1400, 900}, {760, 480}};
    std::string error;
    auto session = orva::shell::CaptureSession::open(
        orva::native_options(descriptor),
        [&](orva::shell::Context& ctx) {
            return std::unique_ptr<orva::shell::Application>(app::App::create(ctx, app::make_app_init(settings)));
        },
        error);
    if (!session) {
        std::fprintf(stderr, "cannot open the window: %s\n", error.c_str());
        app::end_process(1);
    }
    auto& a = static_cast<app::App&>(session->app());

    auto shoot = [&](ThemeChoice theme, orva::Language lang) {
        a.settings.appearance.theme = theme;
        a.settings.lang = lang;
        orva::set_language(lang);
        session->frames(8);  // theme, fonts baked for new sizes, layout measured
        return session->capture();
    };

    for (orva::Language lang : {orva::Language::Fr, orva::Language::En}) {
        const std::string l = lang == orva::Language::En ? "en" : "fr";
        for (const Palette& p : kPalettes) {
            a.about_open = false;
            a.show_display = false;
            const RgbaImage img = shoot(p.choice, lang);
            const std::string name = std::string("main-") + p.name + "-" + l;
            check(img.width == 1400 && img.height == 900, name + ": size");
            if (img.width == 1400 && img.height == 900) {
                expect_slot(img, 1300, 2, p.index, 9, name + " command bar");
                expect_slot(img, 700, 897, p.index, 9, name + " status bar");
                expect_slot(img, 100, 400, p.index, 9, name + " sidebar");
                expect_slot(img, 1240, 400, p.index, 8, name + " inspector");
                expect_slot(img, 400, 300, p.index, 8, name + " central area");
                expect_slot(img, 700, 800, p.index, 8, name + " filmstrip");
            }
            write_png(out, name, img);
        }
        // The bars of a busy session: a folder open, thumbnails and a copy under way.
        a.about_open = false;
        a.current_folder = "/home/ana/Photos/2024-06 Rallye des Vosges";
        for (int i = 1; i <= 120; ++i) a.displayed.push_back(*a.current_folder / ("IMG_" + std::to_string(4000 + i) + ".CR3"));
        a.current_index = 4;
        a.outstanding_thumbnails = 20;
        auto [job_tx, job_rx] = base::channel<transfer::JobProgress>();
        a.file_job = transfer::RunningJob{std::move(job_rx), std::make_shared<std::atomic<bool>>(false),
                                          transfer::TransferMode::Copy};
        a.job_done = 3;
        a.job_total = 10;
        write_png(out, "bars-busy-" + l, shoot(ThemeChoice::Night, lang));
        a.current_folder.reset();
        a.displayed.clear();
        a.current_index.reset();
        a.outstanding_thumbnails = 0;
        a.file_job.reset();
        a.job_done = a.job_total = 0;

        a.show_display = true;
        write_png(out, "display-" + l, shoot(ThemeChoice::Night, lang));
        a.show_display = false;
        a.about_open = true;
        write_png(out, "about-" + l, shoot(ThemeChoice::Night, lang));
        write_png(out, "about-paper-" + l, shoot(ThemeChoice::Paper, lang));
        session->frames(1);
        open_about_fully(0);
        write_png(out, "about-full-top-" + l, shoot(ThemeChoice::Night, lang));
        open_about_fully(1);
        write_png(out, "about-full-end-" + l, shoot(ThemeChoice::Night, lang));
    }

    session.reset();
    std::filesystem::remove_all(profile, ec);
    std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    app::end_process(failed == 0 ? 0 : 1);
}
