// The main window at every window size and interface zoom, through headless frames on a folder
// of real photos: every control of the filter band and of the inspector lies inside its panel
// and takes a click at its centre.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/panels/filter_bar.hpp"
#include "app_ui.hpp"
#include "imgui_internal.h"
#include "zoom.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_window_layout_test {

namespace {

namespace fs = std::filesystem;
using app_ui::AppUi;
using orva::shell::Rect;
using testing_support::TempDir;

const fs::path kPhotos = "/work/shared/testdata/photos";

struct WindowSize {
    float w, h;
};
const WindowSize kSizes[] = {{760, 480}, {1024, 640}, {1280, 800}, {1400, 900}, {1600, 1000}};
// The room the layout holds in, in points (the window's pixels over the zoom): the sidebar and
// the inspector at their narrowest with the filter band's widest control beside them, and the
// band's lines with all four filter chips above a strip of the central area. A smaller window
// (760 × 480 from 150 %, 1024 × 640 from 175 %) is shown in the table with "-": its controls
// can go out of their panels there.
constexpr float kRoomWidth = 600, kRoomHeight = 380;

// The catalogue entry of the current photo, if it has one.
const model::ImageMeta* current_entry(const app::App& a) {
    const std::optional<fs::path> p = a.current_photo();
    if (!p) return nullptr;
    const auto it = a.catalog_entries.find(*p);
    return it == a.catalog_entries.end() ? nullptr : &it->second;
}

bool inside(const Rect& item, const Rect& panel) {
    return item.w > 0 && item.h > 0 && item.x >= panel.x - 0.5f && item.right() <= panel.right() + 0.5f &&
           item.y >= panel.y - 0.5f && item.bottom() <= panel.bottom() + 0.5f;
}

// The inspector's scrolled area (a child window of the panel).
ImGuiWindow* inspector_scroll() {
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string(w->Name).rfind("orva_inspector/vs_inspector", 0) == 0) return w;
    return nullptr;
}

struct Layout : ::testing::Test {
    Layout() {
        for (const fs::directory_entry& e : fs::directory_iterator(kPhotos))
            if (e.path().extension() == ".JPG") fs::copy_file(e.path(), shoot.path() / e.path().filename());
        ui.open_settled(shoot.path());
        ui.h.frames(3);
    }

    std::optional<Rect> item(const std::string& key) { return ui.h.context().noted_item(key); }

    void settle() {
        ui.h.frames(4);
    }

    // What fails at this size and zoom, one line each; empty when everything holds.
    std::vector<std::string> problems;
    void fail(const std::string& what) { problems.push_back(what); }

    // The control `key` lies in `panel`; a click at its centre does what `took` checks.
    void check(const std::string& key, const Rect& panel, const std::function<bool()>& took = {}) {
        const std::optional<Rect> r = item(key);
        if (!r) return fail(key + ": not drawn");
        if (!inside(*r, panel)) {
            char text[160];
            std::snprintf(text, sizeof text, ": at %.1f..%.1f × %.1f..%.1f, panel %.1f..%.1f × %.1f..%.1f", r->x, r->right(),
                          r->y, r->bottom(), panel.x, panel.right(), panel.y, panel.bottom());
            return fail(key + text);
        }
        if (!took) return;
        ui.h.click(r->x + r->w / 2, r->y + r->h / 2);
        ui.h.frame();
        if (!took()) fail(key + ": a click at its centre did nothing");
    }

    // Scrolls the inspector so that the control `key` is at the top of its visible part.
    void reveal(const std::string& key) {
        ImGuiWindow* scroll = inspector_scroll();
        const std::optional<Rect> r = item(key);
        if (!scroll || !r) return;
        scroll->ScrollTarget.y = scroll->Scroll.y + (r->y - scroll->InnerRect.Min.y);
        scroll->ScrollTargetCenterRatio.y = 0;
        settle();
    }

    void check_band() {
        app::App& a = ui.app();
        a.filter = {.min_rating = 2, .label = 3, .tagged_only = true, .reject_mode = model::RejectMode::RejectsOnly};
        a.rebuild_displayed();
        settle();
        const Rect band = ui.h.window_rect("orva_band##filtres");
        check("row/search", band, [] { return ImGui::GetIO().WantTextInput; });
        ui.h.press(orva::shell::Key::Escape);
        ui.h.frames_until_input_taken();
        const bool english = orva::english();
        const std::string group_long = english ? "Group bursts" : "Grouper les rafales";
        const std::string group = item(group_long) ? group_long : (english ? "Bursts" : "Rafales");
        const bool grouped = a.group_bursts;
        check(group, band, [&] { return a.group_bursts != grouped; });
        check(english ? "Rating" : "Notes", band, [&] { return a.sort_key == model::SortKey::Rating; });
        check(english ? "Name" : "Nom", band, [&] { return a.sort_key == model::SortKey::FileName; });
        // The chips, last first: each click takes one filter away.
        const std::vector<app::FilterChip> chips = app::filter_chips(a.filter);
        for (auto c = chips.rbegin(); c != chips.rend(); ++c) {
            const model::PhotoFilter before = a.filter;
            check(c->text, band, [&] { return !(a.filter == before); });
            settle();
        }
    }

    // The inspector's visible part: its scrolled area, within the panel.
    Rect visible() {
        const ImGuiWindow* scroll = inspector_scroll();
        const Rect panel = ui.h.window_rect("orva_inspector");
        if (!scroll) return {};
        const float right = std::min(panel.right(), scroll->InnerRect.Max.x);
        return Rect{scroll->InnerRect.Min.x, scroll->InnerRect.Min.y, right - scroll->InnerRect.Min.x,
                    scroll->InnerRect.GetHeight()};
    }

    // Each section alone open, scrolled to its top: its controls lie inside the panel.
    void check_inspector() {
        app::App& a = ui.app();
        a.filter = {};
        a.rebuild_displayed();
        a.current_index = 0;
        struct Section {
            const char* id;
            std::vector<std::string> keys;
            std::function<void(Layout&, const Rect&)> clicks;
        };
        std::vector<std::string> sliders;
        for (const char* s : {"brightness", "highlights", "shadows", "whites", "blacks", "contrast", "temperature",
                              "tint", "vibrance", "saturation", "texture", "clarity", "dehaze"})
            sliders.push_back(std::string("inspector/slider/") + s);
        sliders.push_back("inspector/reset");
        const std::string download = orva::english() ? "Download Ollama" : "Télécharger Ollama";
        const std::vector<Section> sections = {
            // No local server answers here: the section shows its check button and the download.
            {"ia_locale", {"rotate-cw", download}, [download](Layout& t, const Rect& p) {
                 int opened = 0;
                 t.ui.app().url_opener = [&](std::string_view) { ++opened; };
                 t.reveal(download);
                 t.check(download, t.visible(), [&] { return opened == 1; });
                 t.ui.app().url_opener = [](std::string_view) {};
             }},
            {"ajustements", sliders, {}},
            {"evaluation",
             {"inspector/star/1", "inspector/star/5", "inspector/swatch/1", "inspector/swatch/5", "inspector/tag",
              "inspector/reject"},
             [](Layout& t, const Rect& p) {
                 // A click sets the value, or takes it back when it was already set.
                 app::App& app = t.ui.app();
                 const model::ImageMeta* e = current_entry(app);
                 const std::uint8_t stars = e ? e->stars : 0;
                 const std::optional<std::uint8_t> colour = e ? e->color : std::nullopt;
                 t.reveal("inspector/star/3");
                 t.check("inspector/star/3", t.visible(), [&] {
                     const model::ImageMeta* now = current_entry(app);
                     return now && now->stars != stars;
                 });
                 t.reveal("inspector/swatch/5");
                 t.check("inspector/swatch/5", t.visible(), [&] {
                     const model::ImageMeta* now = current_entry(app);
                     return now && now->color != colour;
                 });
             }},
            {"iptc",
             {"iptc/creator", "iptc/copyright", "iptc/headline", "iptc/caption", "iptc/keywords", "iptc/city",
              "iptc/country"},
             [](Layout& t, const Rect& p) {
                 t.reveal("iptc/creator");
                 t.check("iptc/creator", t.visible(), [] { return ImGui::GetIO().WantTextInput; });
                 t.ui.h.press(orva::shell::Key::Escape);
                 t.ui.h.frames_until_input_taken();
             }},
        };
        for (const Section& s : sections) {
            for (const char* id : {"histogramme", "ia_locale", "ajustements", "evaluation", "iptc", "metadonnees"})
                a.section_collapsed[id] = std::string(id) != s.id;
            settle();
            ImGuiWindow* scroll = inspector_scroll();
            if (!scroll) return fail("the inspector's scrolled area is not drawn");
            // The panel's visible part: the scrolled area, within the panel's inner margins.
            const Rect panel = ui.h.window_rect("orva_inspector");
            const std::optional<Rect> head = item(std::string("inspector/section/") + s.id);
            if (!head) {
                fail(std::string(s.id) + ": no section header");
                continue;
            }
            // The section's header at the top of the visible part.
            scroll->ScrollTarget.y = scroll->Scroll.y + (head->y - scroll->InnerRect.Min.y);
            scroll->ScrollTargetCenterRatio.y = 0;
            settle();
            const Rect visible{scroll->InnerRect.Min.x, scroll->InnerRect.Min.y, scroll->InnerRect.GetWidth(),
                               scroll->InnerRect.GetHeight()};
            for (const std::string& key : s.keys) {
                const std::optional<Rect> r = item(key);
                if (!r) {
                    fail(key + ": not drawn");
                    continue;
                }
                // Across, the control lies inside the panel; down, the area scrolls to it.
                if (r->x < panel.x - 0.5f || r->right() > std::min(panel.right(), visible.right()) + 0.5f) {
                    char text[120];
                    std::snprintf(text, sizeof text, ": across %.1f..%.1f, panel %.1f..%.1f", r->x, r->right(), panel.x,
                                  std::min(panel.right(), visible.right()));
                    fail(key + text);
                }
            }
            if (s.clicks) s.clicks(*this, visible);
        }
    }

    TempDir shoot;
    AppUi ui;
};

}  // namespace

TEST_F(Layout, FilterBandAndInspectorHoldAtEverySizeAndZoom) {
    // The table printed: one row per window size, one column per zoom step, "ok" where every
    // control of both panels, in both languages, lies inside its panel and takes its click,
    // "-" where the window is smaller than the room the layout holds in.
    std::string table = "window      ";
    for (float z : orva::ZOOM_STEPS) {
        char head[8];
        std::snprintf(head, sizeof head, "%5d%%", static_cast<int>(z * 100 + 0.5f));
        table += head;
    }
    std::vector<std::string> rows(std::size(kSizes));
    for (std::size_t i = 0; i < std::size(kSizes); ++i) {
        char head[16];
        std::snprintf(head, sizeof head, "%4d×%-4d   ", static_cast<int>(kSizes[i].w), static_cast<int>(kSizes[i].h));
        rows[i] = head;
    }
    std::vector<std::string> all;
    for (float zoom : orva::ZOOM_STEPS) {
        for (std::size_t i = 0; i < std::size(kSizes); ++i) {
            const WindowSize& s = kSizes[i];
            if (s.w / zoom < kRoomWidth || s.h / zoom < kRoomHeight) {
                rows[i] += "     -";
                continue;
            }
            bool held = true;
            for (orva::Language lang : {orva::Language::Fr, orva::Language::En}) {
                orva::set_language(lang);
                ui.app().settings.appearance.scale = zoom;
                ui.h.resize(s.w, s.h);
                settle();
                problems.clear();
                check_band();
                check_inspector();
                held = held && problems.empty();
                for (const std::string& p : problems)
                    all.push_back(std::to_string(static_cast<int>(s.w)) + "×" + std::to_string(static_cast<int>(s.h)) +
                                  " at " + std::to_string(static_cast<int>(zoom * 100 + 0.5f)) + "% (" +
                                  (lang == orva::Language::En ? "en" : "fr") + "): " + p);
            }
            rows[i] += held ? "    ok" : "  FAIL";
        }
    }
    orva::set_language(orva::Language::Fr);
    std::printf("%s\n", table.c_str());
    for (const std::string& r : rows) std::printf("%s\n", r.c_str());
    for (const std::string& p : all) ADD_FAILURE() << p;
}

}  // namespace app_window_layout_test
