// The widget kit driven through real headless frames: clicks, toggles, hover fills one frame
// late, the close button of the window header, the search field, the progress bar and the
// caption's upper-casing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fonts.hpp"
#include "imgui_internal.h"
#include "shell/headless.hpp"
#include "theme.hpp"
#include "widgets.hpp"

using namespace orva;
using orva::shell::Context;
using orva::shell::Headless;

namespace {

struct Host : shell::Application {
    std::function<void()> body;
    ImVec2 size{600, 400};
    ImGuiWindowFlags flags = 0;
    void update(Context&) override {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        if (!(flags & ImGuiWindowFlags_AlwaysAutoResize)) ImGui::SetNextWindowSize(size);
        ImGui::Begin("W", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings | flags);
        if (body) body();
        ImGui::End();
    }
};

// One window "W" at the top left whose content is `body`, with the Paper theme applied.
// `body` can be replaced between cases; the pointer is then moved away and a frame drawn.
struct Kit {
    Headless h;
    std::function<void()> body;

    explicit Kit(std::function<void()> content, ImVec2 size = {600, 400}, ImGuiWindowFlags flags = 0)
        : body(std::move(content)) {
        h.create([&](Context& ctx) {
            register_fonts(ctx);
            ThemeSettings s;
            s.theme = ThemeChoice::Paper;
            apply_theme(ctx, s);
            auto a = std::make_unique<Host>();
            a->body = [this] {
                if (body) body();
            };
            a->size = size;
            a->flags = flags;
            return a;
        });
        h.frames(2);  // fonts baked, items noted
    }

    void replace(std::function<void()> content) {
        body = std::move(content);
        h.move_mouse(-100, -100);
        h.frames(2);
    }

    shell::Rect item(const std::string& key) {
        auto r = h.context().noted_item(key);
        EXPECT_TRUE(r.has_value()) << key;
        return r.value_or(shell::Rect{});
    }
    void hover(const std::string& key) {
        shell::Rect r = item(key);
        h.move_mouse(r.x + r.w / 2, r.y + r.h / 2);
    }
};

struct Box {
    bool found = false;
    ImVec2 min{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    ImVec2 max{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
};

// Bounding box of every vertex of the last frame drawn in exactly this colour.
Box vertices_of(const Headless& h, ImU32 colour) {
    Box b;
    ImDrawData* d = h.draw_data();
    if (!d) return b;
    for (int l = 0; l < d->CmdListsCount; ++l) {
        for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer) {
            if (v.col != colour) continue;
            b.found = true;
            b.min = ImVec2(std::min(b.min.x, v.pos.x), std::min(b.min.y, v.pos.y));
            b.max = ImVec2(std::max(b.max.x, v.pos.x), std::max(b.max.y, v.pos.y));
        }
    }
    return b;
}

constexpr ImU32 kMarker = IM_COL32(1, 2, 3, 255);  // a colour no palette uses

}  // namespace

// ------------------------------------------------------------------------------ clicking

TEST(WidgetClicks, EachClickReportsOnceAndDisabledOnesNever) {
    struct Case {
        const char* name;
        const char* key;
        std::function<Response()> draw;
        int clicks;
    };
    const std::vector<Case> cases = {
        {"button", "Ouvrir", [] { return button("folder", "Ouvrir"); }, 1},
        {"button without icon", "Ouvrir", [] { return button(std::nullopt, "Ouvrir"); }, 1},
        {"secondary", "Annuler", [] { return secondary_button("x", "Annuler"); }, 1},
        {"filled", "Go", [] { return filled_button(std::nullopt, "Go", kMarker, IM_COL32_WHITE); }, 1},
        {"primary", "Exporter", [] { return primary_button("download", "Exporter"); }, 1},
        {"icon", "star", [] { return icon_button("star", slot_color(35)); }, 1},
        {"toolbar enabled", "save", [] { return toolbar_icon_button("save", true); }, 1},
        {"toolbar disabled", "save", [] { return toolbar_icon_button("save", false); }, 0},
        {"chip soft", "RAW", [] { return chip("RAW", ChipKind::Soft); }, 1},
        {"chip ghost", "RAW", [] { return chip("RAW", ChipKind::Ghost); }, 1},
        {"chip solid", "RAW", [] { return chip("RAW", ChipKind::Solid); }, 1},
        {"chip disabled", "RAW", [] { return chip("RAW", ChipKind::Disabled); }, 0},
        {"list row", "Copier", [] { return list_row("copy", "Copier", "Ctrl+C"); }, 1},
        {"tinted row", "Dossier", [] { return tinted_list_row("folder", "Dossier", false); }, 1},
        {"empty state action", "Ouvrir un dossier",
         [] { return empty_state("folder", std::nullopt, "Rien", std::nullopt, "Ouvrir un dossier").value(); }, 1},
    };
    int clicks = 0;
    Kit kit({});
    for (const Case& c : cases) {
        kit.replace([&] {
            if (c.draw().clicked) ++clicks;
        });
        clicks = 0;
        ASSERT_TRUE(kit.h.click_item(c.key)) << c.name;
        kit.h.frames(2);
        EXPECT_EQ(clicks, c.clicks) << c.name;
    }
}

TEST(WidgetClicks, APressIsTakenOnlyByTheButtonThatStoodUnderThePointer) {
    // Two buttons one above the other; in the frame of the press the upper one goes away and
    // the lower one moves up under the pointer (as a start button does when a job's progress
    // goes). The press aimed at the upper one; neither clicks. A button that stays where it
    // was takes its press as ever.
    for (const bool moves : {true, false}) {
        SCOPED_TRACE(moves ? "the lower button moves up" : "nothing moves");
        bool upper_shown = true;
        int upper = 0, lower = 0;
        Kit kit([&] {
            if (moves && upper_shown) {
                ImGui::SetCursorScreenPos(ImVec2(8, 8));
                if (secondary_button("x", "Annuler").clicked) ++upper;
            }
            ImGui::SetCursorScreenPos(ImVec2(8, moves && upper_shown ? 60.0f : 8.0f));
            if (primary_button("copy", "Copier").clicked) ++lower;
        });
        kit.hover(moves ? "Annuler" : "Copier");
        kit.h.frame();
        upper_shown = false;
        kit.h.mouse_button(0, true);
        kit.h.frame();
        kit.h.mouse_button(0, false);
        kit.h.frames(2);
        EXPECT_EQ(upper, 0);
        EXPECT_EQ(lower, moves ? 0 : 1);
    }
}

TEST(WidgetClicks, DisabledToolbarButtonStaysDisabledInsideADisabledRegion) {
    // An enabled button inside a disabled region does not click either.
    int clicks = 0;
    Kit kit([&] {
        ImGui::BeginDisabled(true);
        if (toolbar_icon_button("save", true).clicked) ++clicks;
        ImGui::EndDisabled();
    });
    ASSERT_TRUE(kit.h.click_item("save"));
    EXPECT_EQ(clicks, 0);
}

TEST(ToggleChip, ClickFlipsTheBoolInTheSameFrame) {
    bool on = false;
    std::vector<bool> seen_when_clicked;
    Kit kit([&] {
        if (toggle_chip(on, "Rejetées").clicked) seen_when_clicked.push_back(on);
    });
    ASSERT_TRUE(kit.h.click_item("Rejetées"));
    ASSERT_TRUE(kit.h.click_item("Rejetées"));
    EXPECT_EQ(seen_when_clicked, (std::vector<bool>{true, false}));
    EXPECT_FALSE(on);
}

TEST(Chip, PointerShapeFollowsKind) {
    Kit kit({});
    struct Case {
        ChipKind kind;
        ImGuiMouseCursor cursor;
    };
    for (Case c : {Case{ChipKind::Soft, ImGuiMouseCursor_Hand}, Case{ChipKind::Ghost, ImGuiMouseCursor_Hand},
                   Case{ChipKind::Solid, ImGuiMouseCursor_Hand}, Case{ChipKind::Disabled, ImGuiMouseCursor_Arrow}}) {
        kit.replace([&] { chip("JPEG", c.kind); });
        kit.hover("JPEG");
        kit.h.frame();
        EXPECT_EQ(ImGui::GetMouseCursor(), c.cursor) << static_cast<int>(c.kind);
    }
}

// --------------------------------------------------------------------------- hover fills

TEST(PrimaryButton, HoveredFillShowsOneFrameAfterThePointer) {
    ASSERT_NE(slot_color(23), slot_color(24));
    Kit kit([] { primary_button(std::nullopt, "Exporter"); });
    auto fill_slot = [&] {
        const bool normal = vertices_of(kit.h, slot_color(23)).found;
        const bool hovered = vertices_of(kit.h, slot_color(24)).found;
        EXPECT_NE(normal, hovered);
        return hovered ? 24 : 23;
    };
    EXPECT_EQ(fill_slot(), 23);
    kit.hover("Exporter");
    kit.h.frame();
    EXPECT_EQ(fill_slot(), 23);  // first hovered frame
    kit.h.frame();
    EXPECT_EQ(fill_slot(), 24);
    kit.h.frame();
    EXPECT_EQ(fill_slot(), 24);
    kit.h.move_mouse(590, 390);
    kit.h.frame();
    EXPECT_EQ(fill_slot(), 24);  // the pointer left in this frame
    kit.h.frame();
    EXPECT_EQ(fill_slot(), 23);
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Arrow);
}

TEST(PrimaryButton, InsideADisabledBlockItsFillAndTextFadeWithTheStyleAlpha) {
    // A fixed fill drawn at full strength made a disabled start button look ready to click.
    Kit kit([] {
        ImGui::BeginDisabled(true);
        primary_button(std::nullopt, "Exporter");
        ImGui::EndDisabled();
    });
    kit.h.frame();
    const ImU32 full = slot_color(23);
    EXPECT_FALSE(vertices_of(kit.h, full).found);
    const float alpha = ImGui::GetStyle().DisabledAlpha;
    ASSERT_LT(alpha, 1.0f);
    const ImU32 faded = (full & ~IM_COL32_A_MASK) |
                        (static_cast<ImU32>(((full >> IM_COL32_A_SHIFT) & 0xFF) * alpha) << IM_COL32_A_SHIFT);
    EXPECT_TRUE(vertices_of(kit.h, faded).found);
}

TEST(ListRow, HoverFillFollowsThePreviousFrame) {
    Response row;
    Kit kit([&] { row = list_row("copy", "Copier", "Ctrl+C"); });
    const ImU32 hover = slot_color(13);
    EXPECT_FALSE(vertices_of(kit.h, hover).found);
    kit.hover("Copier");
    kit.h.frame();
    EXPECT_FALSE(vertices_of(kit.h, hover).found);
    kit.h.frame();
    Box fill = vertices_of(kit.h, hover);
    ASSERT_TRUE(fill.found);
    // The fill spans the whole row, which spans the window's content width.
    EXPECT_NEAR(fill.min.x, row.min.x, 1.0f);
    EXPECT_NEAR(fill.max.x, row.max.x, 1.0f);
    EXPECT_NEAR(row.max.x, ImGui::FindWindowByName("W")->WorkRect.Max.x, 0.5f);
    kit.h.move_mouse(590, 390);
    kit.h.frames(2);
    EXPECT_FALSE(vertices_of(kit.h, hover).found);
}

TEST(ListRow, MeasuredMenuMakesRoomForTheValue) {
    // A window that fits its content: with a value, the row needs the extra gap of 24 and the
    // value beside the label, rather than one width for everything.
    float plain_w = 0, valued_w = 0, value_w = 0;
    {
        Kit kit([] { list_row("copy", "Copier"); }, {}, ImGuiWindowFlags_AlwaysAutoResize);
        plain_w = kit.h.window_rect("W").w;
    }
    {
        Kit kit(
            [&] {
                list_row("copy", "Copier", "Ctrl+Maj+C");
                FontScope f("GeistMono-Medium", 11);
                value_w = ImGui::CalcTextSize("Ctrl+Maj+C").x;
            },
            {}, ImGuiWindowFlags_AlwaysAutoResize);
        kit.h.frames(2);
        valued_w = kit.h.window_rect("W").w;
    }
    ASSERT_GT(value_w, 0.0f);
    EXPECT_NEAR(valued_w - plain_w, 10 + 24 + value_w, 1.0f);
}

TEST(TintedListRow, SelectedKeepsAccentWhileHoveredUnselectedGainsHoverFill) {
    struct Case {
        bool selected;
        int fill_before, fill_after;  // slot of the fill before and one frame after hovering; 0 = none
    };
    for (Case c : {Case{true, 26, 26}, Case{false, 0, 13}}) {
        Kit kit([&] { tinted_list_row("folder", "Dossier", c.selected); });
        auto fill_slot = [&] {
            if (vertices_of(kit.h, slot_color(26)).found) return 26;
            if (vertices_of(kit.h, slot_color(13)).found) return 13;
            return 0;
        };
        EXPECT_EQ(fill_slot(), c.fill_before) << c.selected;
        kit.hover("Dossier");
        kit.h.frame();
        EXPECT_EQ(fill_slot(), c.fill_before) << c.selected;
        EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
        kit.h.frame();
        EXPECT_EQ(fill_slot(), c.fill_after) << c.selected;
    }
}

TEST(TintedListRow, LongLabelInNarrowRowStaysOneLineWithinTheRow) {
    Response row;
    const std::string label = "Un dossier au nom beaucoup trop long pour la barre latérale";
    Kit kit([&] { row = tinted_list_row("folder", label, false); }, {120, 200});
    const ImGuiWindow* w = ImGui::FindWindowByName("W");
    EXPECT_FLOAT_EQ(row.size().y, 26.0f);
    EXPECT_NEAR(row.max.x, w->WorkRect.Max.x, 0.5f);
    // The label's glyphs (slot 19) end inside the row's right margin.
    Box text = vertices_of(kit.h, slot_color(19));
    ASSERT_TRUE(text.found);
    EXPECT_LE(text.max.x, row.max.x - 8 + 0.5f);
}

// ------------------------------------------------------------------------- panel header

TEST(PanelHeader, CloseButtonReportsOnlyInItsClickFrame) {
    std::vector<bool> results;
    Kit kit([&] { results.push_back(panel_header("palette", slot_color(23), "Affichage")); });
    results.clear();
    ASSERT_TRUE(kit.h.click_item("Affichage##close"));
    kit.h.frames(2);
    ASSERT_EQ(results.size(), 5u);  // hover, press, release, two more
    EXPECT_EQ(results, (std::vector<bool>{false, false, true, false, false}));
    // The button sits at the right end of the row.
    EXPECT_NEAR(kit.item("Affichage##close").right(), ImGui::FindWindowByName("W")->WorkRect.Max.x, 0.5f);
}

// ------------------------------------------------------------------------- search field

TEST(TextInput, EditsInPlaceAndClearEmptiesAndKeepsFocus) {
    std::string text;
    Response out;
    Kit kit([&] { out = text_input(text, "Rechercher…"); });
    const float empty_w = out.size().x;
    EXPECT_FALSE(kit.h.context().noted_item("Rechercher…##clear").has_value());

    ASSERT_TRUE(kit.h.click_item("Rechercher…"));
    EXPECT_TRUE(out.has_focus);
    kit.h.type_text("ab");
    kit.h.frame();
    EXPECT_EQ(text, "ab");
    EXPECT_TRUE(out.changed);
    kit.h.frame();
    // The room of the clear button is taken from the edit once it holds text.
    EXPECT_NEAR(out.size().x, empty_w - 24, 0.5f);

    ASSERT_TRUE(kit.h.click_item("Rechercher…##clear"));
    EXPECT_EQ(text, "");
    kit.h.frame();
    EXPECT_TRUE(out.has_focus);
    // Typing goes on in the emptied field: the old text does not come back.
    kit.h.type_text("z");
    kit.h.frame();
    EXPECT_EQ(text, "z");
}

TEST(TextInput, CallerChangesShowWhileNotEditing) {
    std::string text = "nuit";
    Kit kit([&] { text_input(text, "Rechercher…"); });
    EXPECT_TRUE(kit.h.context().noted_item("Rechercher…##clear").has_value());
    text.clear();
    kit.h.frames(2);
    EXPECT_FALSE(kit.h.context().noted_item("Rechercher…##clear").has_value());
}

// ---------------------------------------------------------------------- progress, spacing

TEST(ProgressBar, FillIsClampedFractionOfWidth) {
    struct Case {
        float fraction;
        float filled;  // 0: no fill drawn
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Kit kit({});
    for (Case c : {Case{-0.5f, 0}, Case{0, 0}, Case{0.5f, 40}, Case{1, 80}, Case{2.5f, 80}, Case{nan, 0}}) {
        kit.replace([&] { progress_bar(c.fraction, 80, 4, kMarker); });
        Box fill = vertices_of(kit.h, kMarker);
        Box track = vertices_of(kit.h, slot_color(15));
        ASSERT_TRUE(track.found) << c.fraction;
        // Anti-aliased fills keep their solid vertices half a point inside the rectangle.
        EXPECT_NEAR(track.max.x - track.min.x, 80, 1.5f) << c.fraction;
        if (c.filled == 0) {
            EXPECT_FALSE(fill.found) << c.fraction;
        } else {
            ASSERT_TRUE(fill.found) << c.fraction;
            EXPECT_NEAR(fill.min.x, track.min.x, 0.01f) << c.fraction;
            EXPECT_NEAR(fill.max.x - fill.min.x, c.filled, 1.5f) << c.fraction;
        }
    }
}

TEST(EmptyState, TopSpaceAndResult) {
    struct Case {
        float height, space;
    };
    for (Case c : {Case{100, 12}, Case{510, 200}, Case{0, 12}, Case{300.3f, 95.15625f}}) {
        EXPECT_FLOAT_EQ(empty_state_top_space(c.height), c.space) << c.height;
    }

    // In a region 100 high the icon starts 12 below its top.
    std::optional<Response> without, with;
    ImVec2 region;
    Kit kit([&] {
        ImGui::BeginChild("region", ImVec2(300, 100), false);
        region = ImGui::GetCursorScreenPos();
        without = empty_state("folder", kMarker, "Aucune photo", "Ouvrez un dossier");
        ImGui::EndChild();
        with = empty_state("folder", std::nullopt, "Aucune photo", std::nullopt, "Ouvrir");
    });
    Box icon = vertices_of(kit.h, kMarker);
    ASSERT_TRUE(icon.found);
    EXPECT_NEAR(icon.min.y, region.y + 12, 0.5f);
    EXPECT_NEAR((icon.min.x + icon.max.x) / 2, region.x + 150, 1.0f);
    EXPECT_FALSE(without.has_value());
    ASSERT_TRUE(with.has_value());
    EXPECT_GE(with->size().y, 26.0f);
}

TEST(SectionCaption, UpperCasesWithTheFullUnicodeMapping) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (Case c : {
             Case{"réglages d'écran", "RÉGLAGES D'ÉCRAN"},
             Case{"àâæçèêëîïôöùûüÿ", "ÀÂÆÇÈÊËÎÏÔÖÙÛÜŸ"},
             Case{"straße", "STRASSE"},
             Case{"œuvre ł ő ž ĳ ı ŉ ſ", "ŒUVRE Ł Ő Ž Ĳ I ʼN S"},
             Case{"µ ÷ ĸ 123 -_", "Μ ÷ ĸ 123 -_"},
             Case{"déjà VU", "DÉJÀ VU"},
             Case{"e\u0301cran", "E\u0301CRAN"},                  // a decomposed accent stays a mark
             Case{"ωμέγα ά ς ΐ", "ΩΜΈΓΑ Ά Σ \u0399\u0308\u0301"},  // ΐ has no single capital
             Case{"ёлка", "ЁЛКА"},
             Case{"ǆ ǰ ﬁ", "Ǆ J\u030C FI"},
             // Bytes that are not UTF-8 stay as they are: a stray byte, a truncated sequence,
             // an encoded surrogate and an overlong form.
             Case{"\xff" "a\xc3", "\xff" "A\xc3"},
             Case{"\xe2\x82" "a\xed\xa0\x80" "é\xc0\xaf", "\xe2\x82" "A\xed\xa0\x80" "É\xc0\xaf"},
         }) {
        EXPECT_EQ(upper_case(c.in), c.out) << c.in;
    }
}

TEST(SectionCaption, LetterSpacingGoesBetweenTheGlyphsOfTheUpperCaseText) {
    struct Case {
        const char* in;
        const char* upper;
        int glyphs;  // a letter and the marks after it are one glyph
    };
    Kit kit({});
    for (Case c : {
             Case{"écran", "ÉCRAN", 5},
             Case{"straße", "STRASSE", 7},
             Case{"e\u0301cran", "E\u0301CRAN", 5},
             Case{"ǰ", "J\u030C", 1},
             Case{"\xff" "a", "\xff" "A", 2},
         }) {
        SCOPED_TRACE(c.in);
        float caption_w = 0, caption_h = 0, plain_w = 0;
        kit.replace([&] {
            section_caption(c.in);
            caption_h = ImGui::GetItemRectSize().y;
            caption_w = ImGui::GetItemRectSize().x;
            FontScope f("Geist-SemiBold", 10);
            plain_w = ImGui::CalcTextSize(c.upper).x;
        });
        ASSERT_GT(plain_w, 0.0f);
        EXPECT_NEAR(caption_w, plain_w + static_cast<float>(c.glyphs - 1) * 0.8f, 0.3f);
        EXPECT_GE(caption_h, 4.0f);  // 2 above and below the text
        EXPECT_TRUE(vertices_of(kit.h, slot_color(21)).found);
    }
}
