// Pictures of the program in a real window: the main window with no folder open in each of
// the five palettes and both languages, then the Display and About windows; then, on a copy
// of the sample camera files and of the small shoot (a burst of four among them), the grid,
// the grid under a rating filter, the compare view with 2 and 4 panes, a cell's context menu,
// the burst band, the Local AI section (server running, not running, pulling) and the AI
// console with a request running, in two palettes and both languages; then the Ingest, Copy / Move,
// Export and Batch rename windows with a job running, in the same palettes and languages. Each picture is
// checked against the palette it was drawn with and written as PNG into the folder given as
// the first argument.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/dev/bin/vistrelo_screenshots build/dev/screenshots
#include <stb/stb_image_write.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/actions/file_jobs.hpp"
#include "app/app.hpp"
#include "app/core/process_exit.hpp"
#include "app/core/settings.hpp"
#include "model/image_meta.hpp"
#include "support/closed_port.hpp"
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

// The pixel at (x, y) shows `colour` at `alpha`/255 over slot `slot` of palette `index`,
// blended once as straight alpha (within 2 per channel for the rounding of the renderer).
void expect_blend(const RgbaImage& img, int x, int y, int index, int slot, orva::Rgba colour, unsigned alpha,
                  const std::string& where) {
    const orva::Rgba bg = orva::PALETTES[static_cast<std::size_t>(index)].colours[static_cast<std::size_t>(slot)];
    auto mix = [&](unsigned c, unsigned b) { return static_cast<std::uint8_t>((c * alpha + b * (255 - alpha) + 127) / 255); };
    const orva::Rgba want{mix(colour.r, bg.r), mix(colour.g, bg.g), mix(colour.b, bg.b), 255};
    const orva::Rgba got = pixel(img, x, y);
    auto near = [](std::uint8_t g, std::uint8_t w) { return std::abs(int(g) - int(w)) <= 2; };
    check(near(got.r, want.r) && near(got.g, want.g) && near(got.b, want.b),
          where + ": " + hex(got) + " where the blend gives " + hex(want));
}

void write_png(const std::filesystem::path& dir, const std::string& name, const RgbaImage& img) {
    const std::string path = (dir / (name + ".png")).string();
    const bool ok = img.width > 0 &&
                    stbi_write_png(path.c_str(), img.width, img.height, 4, img.pixels.data(), img.width * 4) != 0;
    check(ok, "writing " + path);
    if (ok) std::printf("wrote %s\n", path.c_str());
}

// Scrolls every window whose name holds `part` to `fraction` of its height.
void scroll_windows(std::string_view part, float fraction) {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(w->Name).find(part) != std::string_view::npos) {
            w->ScrollTarget.y = w->ScrollMax.y * fraction;
            w->ScrollTargetCenterRatio.y = 0;
        }
}

// Makes the About window tall and scrolls its body and its licence list by `fraction` of
// their length, so that the pictures show the whole body.
void open_about_fully(float fraction) {
    ImGui::SetWindowSize("###orva_about", ImVec2(460, 880));
    ImGui::SetWindowPos("###orva_about", ImVec2(40, 10));
    scroll_windows("orva_about_licences", fraction);
    scroll_windows("orva_about_scroll", fraction);
}

// The folder the browsing pictures are taken on: every sample camera file and every photo of
// the small shoot, copied (writable) into `dir`.
bool copy_shoot(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    const char* data = std::getenv("VISTRELO_TESTDATA");
    const fs::path root = data ? fs::path(data) : fs::path(VISTRELO_SOURCE_DIR) / ".." / "shared" / "testdata";
    std::error_code ec;
    fs::create_directories(dir, ec);
    int copied = 0;
    for (const char* sub : {"samples", "photos"}) {
        for (const auto& e : fs::directory_iterator(root / sub, ec)) {
            if (!e.is_regular_file() || e.path().extension() == ".md" || e.path().extension() == ".json") continue;
            fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing, ec);
            if (ec) return false;
            fs::permissions(dir / e.path().filename(), fs::perms::owner_read | fs::perms::owner_write,
                            fs::perm_options::add, ec);
            ++copied;
        }
    }
    return copied > 0;
}

// Draws frames until `done` holds (at most `seconds`); false when it never did.
bool frames_until(orva::shell::CaptureSession& session, const std::function<bool()>& done, double seconds = 20.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        session.frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The pixel at (x, y) differs from every one of the palette's background slots: something
// (a picture) is drawn there.
bool drawn_over(const RgbaImage& img, int x, int y, int index) {
    const orva::Rgba got = pixel(img, x, y);
    for (int slot : {8, 9, 10, 11}) {
        orva::Rgba bg = orva::PALETTES[static_cast<std::size_t>(index)].colours[static_cast<std::size_t>(slot)];
        bg.a = 255;
        if (got == bg) return false;
    }
    return true;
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
            app::AppInit init = app::make_app_init(settings);
            // The pictures set the AI server's state themselves: nothing is asked of a server.
            init.ollama_endpoint = {"127.0.0.1", testing_support::closed_loopback_port()};
            return std::unique_ptr<orva::shell::Application>(app::App::create(ctx, std::move(init)));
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

    // ------------------------------------------------------------ the browsing views on a shoot
    const std::filesystem::path shoot_dir = std::filesystem::path(profile) / "Shoot 2024-06-15";
    check(copy_shoot(shoot_dir), "copying the sample files");
    a.about_open = false;
    a.show_display = false;
    a.group_bursts = true;
    a.open_folder(shoot_dir);
    const bool taken = frames_until(*session, [&] {
        return !a.folder_photos.empty() && a.outstanding_thumbnails == 0 &&
               a.photo_info.size() >= a.folder_photos.size() && !a.bursts.empty();
    });
    check(taken, "thumbnails and summaries of the shoot");
    session->frames(30);  // the bursts regrouped once every summary is in
    // A few marks, so that the pictures show every badge.
    auto mark = [&](const char* name, std::uint8_t stars, std::optional<std::uint8_t> colour, bool reject, bool tagged) {
        model::ImageMeta& e = a.catalog_entries[shoot_dir / name];
        e.stars = stars;
        e.color = colour;
        e.reject = reject;
        e.tagged = tagged;
    };
    mark("DSC_0101.JPG", 5, 4, false, true);
    mark("DSC_0103.JPG", 1, std::nullopt, true, false);
    mark("DSC_0105.JPG", 3, 1, false, false);
    mark("DSC_0107.JPG", 4, 3, false, true);
    mark("Canon.jpg", 2, 2, false, false);
    a.rebuild_displayed();
    const std::filesystem::path burst_photo = shoot_dir / "DSC_0102.JPG";
    auto select = [&](const std::filesystem::path& photo) {
        for (std::size_t i = 0; i < a.displayed.size(); ++i)
            if (a.displayed[i] == photo) a.current_index = i;
    };

    for (const Palette& p : {kPalettes[1], kPalettes[0]}) {
        for (orva::Language lang : {orva::Language::Fr, orva::Language::En}) {
            const std::string suffix = std::string("-") + p.name + "-" + (lang == orva::Language::En ? "en" : "fr");

            a.filter = {};
            a.rebuild_displayed();
            select(burst_photo);
            RgbaImage img = shoot(p.choice, lang);
            if (const auto cell = session->context().noted_item("cell/0"); cell && img.width == 1400)
                check(drawn_over(img, static_cast<int>(cell->x + cell->w / 2), static_cast<int>(cell->y + cell->w / 2), p.index),
                      "grid" + suffix + ": the first cell shows its picture");
            else
                check(false, "grid" + suffix + ": no first cell");
            write_png(out, "grid" + suffix, img);

            a.filter.min_rating = 3;
            a.rebuild_displayed();
            img = shoot(p.choice, lang);
            check(a.displayed.size() == 3, "grid-rating" + suffix + ": three photos of 3 stars and more");
            write_png(out, "grid-rating" + suffix, img);
            a.filter = {};
            a.rebuild_displayed();

            // The context menu of the burst's first cell, opened with the secondary button.
            select(burst_photo);
            session->frames(2);  // the cells of the whole list laid out again
            if (const auto cell = session->context().noted_item("cell/" + std::to_string(*a.current_index))) {
                session->set_pointer(ImVec2(cell->x + cell->w / 2, cell->y + cell->w / 2));
                session->frames(2);
                session->set_button(1, true);
                session->frames(1);
                session->set_button(1, false);
                session->frames(2);
                session->set_pointer(ImVec2(cell->x + cell->w / 2 + 30, cell->y + cell->w / 2 + 40));
                write_png(out, "context-menu" + suffix, shoot(p.choice, lang));
                session->set_pointer(std::nullopt);
                // A press elsewhere closes the menu without choosing a row.
                session->set_pointer(ImVec2(5, 450));
                session->set_button(0, true);
                session->frames(1);
                session->set_button(0, false);
                session->frames(2);
                session->set_pointer(std::nullopt);
            } else {
                check(false, "context-menu" + suffix + ": no cell for the burst");
            }

            select(burst_photo);
            a.toggle_compare();
            check(a.view_mode == model::ViewMode::Compare && a.compare_list.size() == 4,
                  "compare" + suffix + ": the burst of four in the compare view");
            write_png(out, "compare-4" + suffix, shoot(p.choice, lang));
            a.compare_panes = 2;
            write_png(out, "compare-2" + suffix, shoot(p.choice, lang));
            a.close_compare();

            // The loupe on a burst member: the band shows the burst and its Keep button.
            select(burst_photo);
            a.view_mode = model::ViewMode::Loupe;
            for (const std::vector<std::filesystem::path>& b : a.bursts)
                if (b.size() > 1 && std::find(b.begin(), b.end(), burst_photo) != b.end()) a.band_list = b;
            a.band_position = 0;
            check(a.band_list.has_value(), "burst-band" + suffix + ": the photo's burst");
            write_png(out, "burst-band" + suffix, shoot(p.choice, lang));
            a.band_list.reset();

            // The loupe with each overlay on, over the photo that shows it best.
            struct Overlay {
                int index;
                const char* name;
                const char* photo;
            };
            for (const Overlay& o : {Overlay{0, "blur", "DSC_0104.JPG"}, Overlay{1, "highlights", "DSC_0103.JPG"},
                                     Overlay{2, "shadows", "DSC_0109.JPG"}, Overlay{3, "auto", "DSC_0102.JPG"}}) {
                const std::filesystem::path photo = shoot_dir / o.photo;
                a.filter = {};
                a.group_bursts = false;
                a.rebuild_displayed();
                select(photo);
                a.view_mode = model::ViewMode::Loupe;
                a.loupe_overlays = {false, false, false, false};
                a.loupe_overlays[static_cast<std::size_t>(o.index)] = true;
                const bool ready = frames_until(*session, [&] {
                    return a.preview_cache.contains(photo) && a.histograms.contains(photo) &&
                           (o.index != 3 || a.auto_textures.contains(photo));
                });
                check(ready, std::string("loupe-") + o.name + suffix + ": preview and analysis");
                write_png(out, std::string("loupe-") + o.name + suffix, shoot(p.choice, lang));
            }
            a.loupe_overlays = {false, false, false, false};

            // Crop mode with its tools, on a rectangle of its own.
            select(shoot_dir / "DSC_0105.JPG");
            a.view_mode = model::ViewMode::Loupe;
            session->frames(2);
            a.start_crop();
            a.crop_rect = model::CropRect{0.12f, 0.1f, 0.82f, 0.9f};
            check(a.crop_mode, "crop" + suffix + ": crop mode");
            write_png(out, "crop" + suffix, shoot(p.choice, lang));
            a.cancel_crop();

            // The inspector with every section open, from its top and scrolled to its end.
            select(shoot_dir / "DSC_0101.JPG");
            a.develop_values[shoot_dir / "DSC_0101.JPG"].brightness = 0.35f;
            frames_until(*session, [&] { return a.preview_cache.contains(shoot_dir / "DSC_0101.JPG"); });
            write_png(out, "inspector-top" + suffix, shoot(p.choice, lang));
            for (int k = 0; k < 3; ++k) {
                scroll_windows("orva_inspector", 0.5f);
                session->frames(2);
            }
            write_png(out, "inspector-middle" + suffix, shoot(p.choice, lang));
            for (int k = 0; k < 3; ++k) {
                scroll_windows("orva_inspector", 1.0f);
                session->frames(2);
            }
            write_png(out, "inspector-end" + suffix, shoot(p.choice, lang));
            scroll_windows("orva_inspector", 0.0f);

            // The histogram and an unselected swatch as the screen shows them: the label colour
            // at alpha 140 over the plot's field fill and over the panel, blended once.
            {
                const std::filesystem::path photo = shoot_dir / "DSC_0101.JPG";  // blue label: red is unselected
                const decoder::Histogram kept = a.histograms[photo];
                decoder::Histogram red_only;
                red_only.bins[0][20] = 1000;
                a.histograms[photo] = red_only;
                a.section_collapsed["ia_locale"] = true;
                a.section_collapsed["ajustements"] = true;
                session->frames(2);
                const RgbaImage img = shoot(p.choice, lang);
                const orva::shell::Context& ctx = session->context();
                const auto plot = ctx.noted_item("inspector/histogram");
                const auto swatch = ctx.noted_item("inspector/swatch/1");
                const orva::Rgba red{226, 109, 109, 255};
                if (plot && swatch) {
                    expect_blend(img, static_cast<int>(plot->x + plot->w * 20 / 63 + 6), static_cast<int>(plot->bottom() - 12),
                                 p.index, 11, red, 140, "inspector-colours" + suffix + " red-only histogram");
                    expect_blend(img, static_cast<int>(swatch->x + swatch->w / 2), static_cast<int>(swatch->y + swatch->h / 2),
                                 p.index, 8, red, 140, "inspector-colours" + suffix + " unselected red swatch");
                } else {
                    check(false, "inspector-colours" + suffix + ": histogram and swatches shown");
                }
                write_png(out, "inspector-colours" + suffix, img);
                a.histograms[photo] = kept;
                a.section_collapsed.clear();
            }

            // The inspector's Local AI section in each state of the server, then the AI console
            // with a request running. The state is set here; no server is contacted.
            {
                const bool en = lang == orva::Language::En;
                model::ImageMeta& e = a.catalog_entries[shoot_dir / "DSC_0101.JPG"];
                e.ai_description = en ? "A bird on a branch against a soft green background, sharp eye, light from the left."
                                      : "Un oiseau sur une branche devant un fond vert doux, œil net, lumière venant de la gauche.";
                e.ai_rating_artistic = 4;
                e.ai_rating_technical = 3;
                e.ai_rating_overall = 4;
                e.ai_rating_comment = en ? "Good timing; the background could be darker." : "Bon moment ; le fond pourrait être plus sombre.";
                a.ai_models = {{"llava:7b", 4.44f}, {"moondream:1.8b", 1.62f}, {"llama3:8b", 4.34f}};
                a.ai_model = "llava:7b";
                auto ai_shot = [&](const std::string& name, ai::OllamaStatus status, const std::string& expected) {
                    a.ollama_status = status;
                    a.ai_models_fetched = true;
                    a.last_ai_check = std::chrono::steady_clock::now();
                    const RgbaImage img = shoot(p.choice, lang);
                    check(a.ollama_status == status, name + suffix + ": the server state as set");
                    check(session->context().noted_item(expected).has_value(), name + suffix + ": " + expected + " shown");
                    write_png(out, name + suffix, img);
                };
                ai_shot("ai-running", ai::OllamaStatus::Running, "ai_model_combo");
                ai_shot("ai-not-running", ai::OllamaStatus::NotRunning, en ? "Download Ollama" : "Télécharger Ollama");
                a.ai_pull_name = "llava:13b";
                a.ai_pull_text = "llava:13b";
                a.pull_status = "pulling 9f438cb9cd58 \u2014 37%";
                a.ai_worker.emplace();
                if (a.ai_worker->pending) a.ai_worker->pending->store(2);
                ai_shot("ai-pulling", ai::OllamaStatus::Running, "ai_pull_line");

                a.ai_console = {
                    ai::AiConsoleEntry{"14:02:11", "DSC_0101.JPG", "Décris cette photo en une ou deux phrases.\nRéponds en JSON.",
                                  "{\"description\": \"Un oiseau sur une branche devant un fond vert doux.\"}", 8400, false, false, 1},
                    ai::AiConsoleEntry{"14:02:31", "DSC_0102.JPG", "Note cette photo.\nRéponds en JSON.",
                                  "model \"llava:13b\" not found, try pulling it first", 412, true, false, 2},
                    ai::AiConsoleEntry{"14:02:40", "DSC_0103.JPG", "Décris cette photo en une ou deux phrases.\nRéponds en JSON.",
                                  "{\"description\": \"Deux oiseaux", std::nullopt, false, true, 3},
                };
                a.show_ai_console = true;
                ai_shot("ai-console", ai::OllamaStatus::Running, "ai_console/cancel_job");
                a.show_ai_console = false;
                a.ai_console.clear();
                a.ai_worker.reset();
                a.ai_pull_text.reset();
                a.ai_pull_name.clear();
                a.pull_status.clear();
                a.ai_models.clear();
                a.ai_model.clear();
                e.ai_description.reset();
                e.ai_rating_artistic.reset();
                e.ai_rating_technical.reset();
                e.ai_rating_overall.reset();
                e.ai_rating_comment.reset();
            }
            a.develop_values.erase(shoot_dir / "DSC_0101.JPG");
            a.view_mode = model::ViewMode::Grid;
            a.group_bursts = true;
            a.rebuild_displayed();
        }
    }

    // ------------------------------------------------- the file windows with a job under way
    // Each window over the open shoot, its settings filled in and a job of its kind running:
    // the job's records come through a channel whose sending end stays here, so the job never
    // ends by itself and its progress is what was sent.
    {
        a.view_mode = model::ViewMode::Grid;
        a.filter = {};
        a.rebuild_displayed();
        struct FileWindow {
            const char* name;
            bool app::WindowFlags::*open;
            transfer::TransferMode mode;
        };
        const FileWindow windows[] = {
            {"ingest", &app::WindowFlags::show_ingest, transfer::TransferMode::Ingest},
            {"transfer", &app::WindowFlags::show_transfer, transfer::TransferMode::Copy},
            {"transfer-move", &app::WindowFlags::show_transfer, transfer::TransferMode::Move},
            {"export", &app::WindowFlags::show_export, transfer::TransferMode::ExportJpeg},
            {"rename", &app::WindowFlags::show_rename, transfer::TransferMode::Rename},
        };
        const std::filesystem::path card = "/media/ana/EOS_DIGITAL/DCIM";
        for (const Palette& p : {kPalettes[1], kPalettes[0]}) {
            for (orva::Language lang : {orva::Language::Fr, orva::Language::En}) {
                const std::string suffix = std::string("-") + p.name + "-" + (lang == orva::Language::En ? "en" : "fr");
                for (const FileWindow& w : windows) {
                    const std::string name = std::string(w.name) + "-running" + suffix;
                    a.cards = {ingest::CardEntry{card, "Carte EOS_DIGITAL"}};
                    a.ingest_source = card;
                    a.source_files.clear();
                    for (int i = 1; i <= 248; ++i)
                        a.source_files.push_back(card / "100CANON" / ("IMG_" + std::to_string(4000 + i) + ".CR3"));
                    a.ingest_destination = "/home/ana/Photos";
                    a.ingest_backup = true;
                    a.ingest_backup_folder = "/media/ana/Sauvegarde/Photos";
                    a.open_after_ingest = true;
                    a.transfer_mode = w.mode == transfer::TransferMode::Move ? transfer::TransferMode::Move
                                                                            : transfer::TransferMode::Copy;
                    a.transfer_destination = "/media/ana/Archive/2024/Rallye des Vosges";
                    a.export_destination = "/home/ana/Export/Rallye des Vosges — sélection";
                    a.rename_pattern = "{date}_Rallye_{seq:3}";
                    a.rename_errors.clear();
                    if (w.mode == transfer::TransferMode::Rename) {
                        // The rename window shows the plan made before the job started.
                        a.*w.open = true;
                        check(frames_until(*session, [&] { return a.rename_plan.has_value() && !a.rename_planning; }),
                              name + ": the rename plan");
                    }

                    auto [tx, rx] = base::channel<transfer::JobProgress>();
                    const std::size_t total = w.mode == transfer::TransferMode::Ingest ? 248 : a.displayed.size();
                    app::begin_job_report(a, w.mode, total);
                    a.file_job = transfer::RunningJob{std::move(rx), std::make_shared<std::atomic<bool>>(false), w.mode};
                    a.job_errors.clear();
                    transfer::JobProgress failed_one;
                    failed_one.name = "IMG_4003.CR3";
                    failed_one.error = "IMG_4003.CR3 : disque plein";
                    failed_one.done = 3;
                    failed_one.total = total;
                    tx.send(failed_one);
                    transfer::JobProgress current;
                    current.name = w.mode == transfer::TransferMode::Ingest ? "IMG_4017.CR3" : "DSC_0105.JPG";
                    current.done = w.mode == transfer::TransferMode::Ingest ? 17 : 5;
                    current.total = total;
                    tx.send(current);
                    a.*w.open = true;

                    const RgbaImage img = shoot(p.choice, lang);
                    const orva::shell::Context& ctx = session->context();
                    check(a.file_job.has_value() && a.job_done == current.done && a.job_total == total,
                          name + ": the job runs with its progress taken in");
                    check(ctx.noted_item("job_progress_bar").has_value(), name + ": the progress bar is shown");
                    check(ctx.noted_item("job_file:" + current.name).has_value(), name + ": the current file is shown");
                    check(ctx.noted_item(std::string("job_errors:") + (lang == orva::Language::En ? "1 error(s)" : "1 erreur(s)"))
                              .has_value(),
                          name + ": the error count is shown");
                    write_png(out, name, img);

                    a.*w.open = false;
                    a.file_job.reset();  // before its sender goes: the job is dropped, not ended
                    a.job_done = a.job_total = 0;
                    a.job_file_name.clear();
                    a.job_errors.clear();
                    a.job_reports = {};
                }
            }
        }
        a.cards.clear();
        a.ingest_source.reset();
        a.source_files.clear();
        session->frames(2);
    }

    // ------------------------------------------------------------------ the quit question
    // Asked by a close with a copy running and the last save failed (a write-locked card), then
    // with the failed save alone.
    for (const Palette& p : {kPalettes[1], kPalettes[0]}) {
        for (orva::Language lang : {orva::Language::Fr, orva::Language::En}) {
            const std::string suffix = std::string("-") + p.name + "-" + (lang == orva::Language::En ? "en" : "fr");
            for (bool job : {true, false}) {
                const std::string name = std::string(job ? "quit-job-and-save" : "quit-save") + suffix;
                auto [tx, rx] = base::channel<transfer::JobProgress>();
                if (job) {
                    a.file_job = transfer::RunningJob{std::move(rx), std::make_shared<std::atomic<bool>>(false),
                                                      transfer::TransferMode::Copy,
                                                      "/media/ana/Archive/2024/Rallye des Vosges"};
                    transfer::JobProgress current;
                    current.name = "DSC_0105.JPG";
                    current.done = 5;
                    current.total = 12;
                    tx.send(current);
                }
                a.save_failed = true;
                a.catalog_dirty = true;
                a.last_save = std::chrono::steady_clock::now() + std::chrono::hours(1);  // no retry meanwhile
                a.save_errors = {"/media/ana/EOS_DIGITAL/DCIM/100CANON/.vistrelo.json: Read-only file system",
                                 "/media/ana/EOS_DIGITAL/DCIM/100CANON/IMG_4017.xmp: Read-only file system"};
                a.show_quit = true;
                const RgbaImage img = shoot(p.choice, lang);
                const orva::shell::Context& ctx = session->context();
                check(ctx.noted_item("quit/save_failed").has_value(), name + ": the failed save is named");
                check(ctx.noted_item("quit/job").has_value() == job, name + ": the running job is named");
                const char* first = job ? (lang == orva::Language::En ? "Let the job finish" : "Laisser la tâche se terminer")
                                        : (lang == orva::Language::En ? "Try saving again" : "Réessayer l'enregistrement");
                check(ctx.noted_item(first).has_value(), name + ": its first answer");
                check(ctx.noted_item(lang == orva::Language::En ? "Quit anyway" : "Quitter quand même").has_value(),
                      name + ": quit anyway");
                check(ctx.noted_item(lang == orva::Language::En ? "Back to the window" : "Revenir à la fenêtre").has_value(),
                      name + ": back to the window");
                write_png(out, name, img);
                a.show_quit = false;
                a.file_job.reset();
                a.job_done = a.job_total = 0;
                a.job_file_name.clear();
                a.save_failed = false;
                a.catalog_dirty = false;
                a.save_errors.clear();
                session->frames(2);
            }
        }
    }

    session.reset();
    std::filesystem::remove_all(profile, ec);
    std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    app::end_process(failed == 0 ? 0 : 1);
}
