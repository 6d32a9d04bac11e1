// The inspector driven through headless frames of the whole application: its six sections
// and their collapse, the photo it shows, the histogram's curves and legend, the rating and
// flag controls, and the Local AI section without a server.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/inspector/controls.hpp"
#include "app/ui/colors.hpp"
#include "app/ui/sections.hpp"
#include "shoot_fixture.hpp"
#include "theme.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_right_panel_test {

namespace {

using shoot::Shoot;
using Path = std::filesystem::path;

// The order is the expected order on screen from top to bottom: the first test walks this list and
// requires each header to lie lower than the one before.
const char* const kSectionIds[] = {"histogramme", "ia_locale", "ajustements", "evaluation", "iptc", "metadonnees"};

// The shoot with a window tall enough for every section of the inspector to be on screen.
struct Inspector : Shoot {
    Inspector() {
        // The new size has to be in place before the frames run, because the tests read item
        // rectangles and click positions from what the frames laid out.
        ui.h.resize(1400, 2200);
        ui.h.frames(3);
    }
    // Makes the photo of that letter the selection of the displayed list.
    void select(char c) {
        // The index is looked up in the displayed list, since that is what current_index counts
        // in. A failed ASSERT leaves only this helper, so the calling test goes on with the old
        // selection and a recorded failure.
        auto it = std::find(a.displayed.begin(), a.displayed.end(), photo(c));
        ASSERT_NE(it, a.displayed.end()) << c;
        a.current_index = static_cast<std::size_t>(it - a.displayed.begin());
        // These frames redraw the panel for the new selection, so callers can look at items and
        // vertices straight after select().
        ui.h.frames(2);
    }
    void click(const std::string& key) { ASSERT_TRUE(ui.h.click_item(key)) << key; }
};

// The top of the filled curve drawn in `colour` at x inside the plot, or none when no vertex
// of it is there.
std::optional<float> curve_top(const orva::shell::Headless& h, orva::shell::Rect plot, ImU32 colour, float x) {
    // Screen y grows downwards, so the top of the curve is the smallest y; several vertices can
    // share an x where the curve is clamped to an edge. The x has to match a vertex within 0.01,
    // as nothing is interpolated between two bins. The half pixel of slack in y keeps vertices
    // lying on the plot's border.
    std::optional<float> top;
    const ImDrawData* d = h.draw_data();
    for (int l = 0; d && l < d->CmdListsCount; ++l)
        for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer)
            if (v.col == colour && std::abs(v.pos.x - x) < 0.01f && v.pos.y >= plot.y - 0.5f &&
                v.pos.y <= plot.bottom() + 0.5f)
                top = std::min(top.value_or(v.pos.y), v.pos.y);
    return top;
}

// The label colours at alpha 140, straight: the renderer multiplies by the alpha itself.
constexpr ImU32 kRedFill = IM_COL32(226, 109, 109, 140);
// Red and green at this alpha are also the fill of a swatch that is not the shown photo's label,
// which the rating marks test relies on.
constexpr ImU32 kGreenFill = IM_COL32(111, 195, 135, 140);
constexpr ImU32 kBlueFill = IM_COL32(106, 167, 232, 140);

// Puts the same count into one bin of every channel, so the three curves and the three means come
// out equal. The bin is used as an index unchecked; the callers stay within 0 to 63.
decoder::Histogram uniform(std::size_t bin, std::uint32_t count) {
    decoder::Histogram h;
    for (auto& channel : h.bins) channel[bin] = count;
    return h;
}

}  // namespace

TEST(Inspector, SixSectionsInOrderEachCollapsingOnItsOwn) {
    Inspector s;
    s.select('b');
    // Starts below zero so that a first header at y 0 would still count as lower than its
    // predecessor.
    float last_y = -1;
    for (const char* id : kSectionIds) {
        const orva::shell::Rect header = s.item(std::string("inspector/section/") + id);
        EXPECT_GT(header.y, last_y) << id;
        EXPECT_FLOAT_EQ(header.h, 30) << id;
        last_y = header.y;
    }
    struct Case {
        const char* id;
        const char* inside;  // an item of its body
    };
    const Case cases[] = {{"histogramme", "inspector/histogram"},
                          {"ia_locale", "rotate-cw"},
                          {"ajustements", "inspector/slider/dehaze"},
                          {"evaluation", "inspector/star/3"}};
    for (const Case& c : cases) {
        const std::string header = std::string("inspector/section/") + c.id;
        // The body item must be there before the click, otherwise its absence afterwards would
        // prove nothing about collapsing.
        ASSERT_TRUE(s.ui.noted(c.inside)) << c.id;
        s.click(header);
        EXPECT_FALSE(app::section_open(s.a, c.id));
        // The open state is already changed by the click, but the noted items are those of drawn
        // frames, so one more frame is needed before looking for the body.
        s.ui.h.frame();
        EXPECT_FALSE(s.ui.noted(c.inside)) << c.id;
        EXPECT_TRUE(s.ui.noted(header)) << c.id;  // the header stays, the body goes
        for (const char* other : kSectionIds) {
            // Going through string_view compares the characters; comparing the two const char
            // pointers would depend on whether equal literals share an address.
            if (std::string_view(other) != c.id) {
                EXPECT_TRUE(app::section_open(s.a, other)) << other;
            }
        }
        // The second click opens the section again, which the next case needs: it expects every
        // section but its own to be open.
        s.click(header);
        s.ui.h.frame();
        EXPECT_TRUE(app::section_open(s.a, c.id));
        EXPECT_TRUE(s.ui.noted(c.inside)) << c.id;
    }
    // The sidebar's sections are keyed apart from the inspector's.
    EXPECT_TRUE(app::section_open(s.a, "dossiers"));
}

TEST(Inspector, ShowsTheFocusedComparePhotoElseTheBandPhotoElseTheSelection) {
    struct Case {
        model::ViewMode mode;
        std::vector<char> compare;
        std::size_t focus;
        std::vector<char> band;
        std::size_t band_pos;
        std::optional<std::size_t> current;
        std::optional<char> shown;  // the photo whose tag the Tag row flips
    };
    // Each row leaves the sources of lower rank filled in, so a wrong choice flips another photo's
    // tag. In the third row focus 2 is past the two compared photos, so the band {a, b} decides,
    // and its position 7 falls back to the last one, b. Without a band, index 2 of the displayed
    // list is c.
    const Case cases[] = {
        {model::ViewMode::Compare, {'d', 'h'}, 1, {'a', 'b'}, 0, 2, 'h'},
        {model::ViewMode::Compare, {'d', 'h'}, 2, {'a', 'b'}, 0, 2, 'a'},   // focus past the list
        {model::ViewMode::Compare, {'d', 'h'}, 2, {'a', 'b'}, 7, 2, 'b'},   // band position past the band
        {model::ViewMode::Compare, {'d', 'h'}, 5, {}, 0, 2, 'c'},           // an empty band counts as none
        {model::ViewMode::Grid, {'d', 'h'}, 0, {'f'}, 0, 2, 'f'},          // compare only in its view
        {model::ViewMode::Loupe, {}, 0, {}, 0, 4, 'e'},
        {model::ViewMode::Grid, {}, 0, {}, 0, 11, std::nullopt},            // selection past the list
        {model::ViewMode::Grid, {}, 0, {}, 0, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // A fresh application for each case, so that the tag flipped by one does not carry over
        // into the next.
        Inspector s;
        s.a.view_mode = c.mode;
        for (char p : c.compare) s.a.compare_list.push_back(Shoot::photo(p));
        s.a.compare_focused = c.focus;
        // In the compare view the band is set even when it has no photos, which tells a band that
        // exists but is empty from one that was never set; the fourth row needs the former.
        if (!c.band.empty() || c.mode == model::ViewMode::Compare) {
            std::vector<Path> band;
            for (char p : c.band) band.push_back(Shoot::photo(p));
            s.a.band_list = band;
        }
        s.a.band_position = c.band_pos;
        s.a.current_index = c.current;
        s.ui.h.frames(2);
        const auto before = s.a.catalog_entries;
        // The Tag row acts on the photo the inspector shows, so the one entry whose tag changes
        // reveals which photo that was.
        s.click("inspector/tag");
        for (char p = 'a'; p <= 'k'; ++p) {
            // A photo without an entry counts as untagged. Asking contains() first also keeps the
            // lookup from adding entries, as operator[] would.
            const bool was = before.contains(Shoot::photo(p)) && before.at(Shoot::photo(p)).tagged;
            const bool now = s.a.catalog_entries.contains(Shoot::photo(p)) && s.a.catalog_entries.at(Shoot::photo(p)).tagged;
            // An empty optional equals no letter, so the last two rows require that no tag changes
            // at all.
            EXPECT_EQ(now != was, c.shown == p) << "photo " << p << ", case shown " << c.shown.value_or('-');
        }
    }
}

TEST(Inspector, HistogramScaleLeavesTheEndBinsOut) {
    struct Case {
        const char* what;
        decoder::Histogram histogram;
        std::size_t bin;
        float height;  // of the red curve at that bin, in plot heights
    };
    // Both end bins dwarf everything inside. The highest inner count is red's 100 at bin 32, so
    // that becomes the scale: bin 32 reaches 0.88 of the plot, bin 16 reaches 50 / 100 × 0.88 =
    // 0.44, and bin 0 with its million is cut off at 0.88. Red has nothing at bin 40, where green
    // has 80, so it lies on the baseline there.
    decoder::Histogram clipped = uniform(0, 1000000);
    for (auto& channel : clipped.bins) channel[63] = 900000;
    clipped.bins[0][32] = 100;
    clipped.bins[0][16] = 50;
    clipped.bins[1][40] = 80;
    const Case cases[] = {
        {"clipped ends, peak in the middle", clipped, 32, 0.88f},
        {"clipped ends, half the peak", clipped, 16, 0.44f},
        {"clipped black stays at the top", clipped, 0, 0.88f},
        {"a channel's peak below the others'", clipped, 40, 0.0f},
        {"all white: scale 1, rise at the end", uniform(63, 5000), 63, 0.88f},
        {"all white: flat elsewhere", uniform(63, 5000), 60, 0.0f},
    };
    for (const Case& c : cases) {
        Inspector s;
        s.select('d');
        s.a.histograms[Shoot::photo('d')] = c.histogram;
        s.ui.h.frame();
        const orva::shell::Rect plot = s.item("inspector/histogram");
        EXPECT_FLOAT_EQ(plot.h, app::kHistogramHeight);
        // The same position as the curve's own vertex: bin 0 at the left edge, bin 63 at the
        // right, then red's shift of 6. For bin 63 that would be 6 past the plot, so it is clamped
        // to the right edge.
        const float x = std::clamp(plot.x + plot.w * static_cast<float>(c.bin) / 63.0f + 6, plot.x, plot.right());
        const std::optional<float> top = curve_top(s.ui.h, plot, kRedFill, x);
        ASSERT_TRUE(top.has_value()) << c.what;
        EXPECT_NEAR(*top, plot.bottom() - c.height * plot.h, 0.01f) << c.what;
    }
}

TEST(Inspector, HistogramCurvesAreShiftedAndClampedIntoThePlot) {
    Inspector s;
    s.select('d');
    // Only bin 20 is filled, so at the edges the curve runs along the baseline; its vertices are
    // still found there because curve_top accepts the plot's bottom.
    s.a.histograms[Shoot::photo('d')] = uniform(20, 10);
    s.ui.h.frame();
    const orva::shell::Rect plot = s.item("inspector/histogram");
    // Red starts 6 inside the left edge and is clamped to the right edge; blue the other way.
    EXPECT_TRUE(curve_top(s.ui.h, plot, kRedFill, plot.x + 6).has_value());
    EXPECT_FALSE(curve_top(s.ui.h, plot, kRedFill, plot.x).has_value());
    EXPECT_TRUE(curve_top(s.ui.h, plot, kRedFill, plot.right()).has_value());
    EXPECT_TRUE(curve_top(s.ui.h, plot, kBlueFill, plot.x).has_value());
    // Blue's last bin ends 2 inside the right edge, so its shift to the left is smaller than red's
    // 6 to the right.
    EXPECT_TRUE(curve_top(s.ui.h, plot, kBlueFill, plot.right() - 2).has_value());
    EXPECT_FALSE(curve_top(s.ui.h, plot, kBlueFill, plot.right()).has_value());

    // A photo without a histogram draws no curve.
    s.select('e');
    EXPECT_FALSE(curve_top(s.ui.h, plot, kRedFill, plot.x + 6).has_value());
}

TEST(Inspector, HistogramMeansAndLegendTexts) {
    struct Case {
        decoder::Histogram histogram;
        std::uint32_t mean;
    };
    // Each bin stands for the middle of four levels, 4 × bin + 2. Green has equal counts in bins
    // 31 and 32, values 126 and 130, so its mean is 128, or 50 % of 255. Blue stays empty and
    // gives 0.
    decoder::Histogram mixed;
    mixed.bins[0][0] = 1;   // value 2
    mixed.bins[0][63] = 1;  // value 254: (2 + 254) / 2 = 128 → 50 %
    mixed.bins[1][32] = 4000000000u;  // sums past 32 bits
    mixed.bins[1][31] = 4000000000u;
    // Percentages are cut, not rounded: bin 63 gives 254 / 255 = 99.6, shown as 99, and bin 32
    // gives 130 / 255 = 50.98, shown as 50. An empty histogram gives 0 instead of dividing by a
    // zero total.
    const Case cases[] = {{uniform(63, 7), 99}, {uniform(0, 7), 0}, {uniform(32, 7), 50}, {decoder::Histogram{}, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(app::histogram_means(c.histogram), (std::array<std::uint32_t, 3>{c.mean, c.mean, c.mean}));
    EXPECT_EQ(app::histogram_means(mixed), (std::array<std::uint32_t, 3>{50, 50, 0}));

    orva::set_language(orva::Language::Fr);
    // The number is padded to three places so the legend keeps its width from 0 to 100. French
    // puts a no-break space before the percent sign, English none; a missing mean becomes a dash
    // without a percent sign.
    EXPECT_EQ(app::histogram_legend_text("V", 50u), "V  50\u00A0%");
    EXPECT_EQ(app::histogram_legend_text("R", 100u), "R 100\u00A0%");
    EXPECT_EQ(app::histogram_legend_text("B", std::nullopt), "B \u2014");
    orva::set_language(orva::Language::En);
    EXPECT_EQ(app::histogram_legend_text("G", 50u), "G  50%");
    EXPECT_EQ(app::histogram_legend_text("R", 0u), "R   0%");
    // The language outlives this test, and later ones look for French labels.
    orva::set_language(orva::Language::Fr);
}

TEST(Inspector, StarsSwatchesAndFlagRowsChangeTheShownPhoto) {
    struct Case {
        char photo;
        const char* control;
        std::uint8_t stars;
        std::optional<std::uint8_t> color;
        bool tagged, reject;
    };
    // Each row gives the whole rating state after one click, so it also checks what the click must
    // leave alone: e goes from 3 stars to 0 or 5 and stays rejected, and h becomes rejected but
    // keeps its 4 stars.
    const Case cases[] = {
        {'a', "inspector/star/3", 3, std::nullopt, false, false},  // no entry: one is made
        {'e', "inspector/star/3", 0, std::nullopt, false, true},   // the current rating's star clears it
        {'e', "inspector/star/5", 5, std::nullopt, false, true},
        {'b', "inspector/star/1", 1, 1, true, false},
        {'a', "inspector/swatch/3", 0, 3, false, false},
        {'g', "inspector/swatch/3", 0, std::nullopt, false, false},  // the own label again clears it
        {'g', "inspector/swatch/4", 0, 4, false, false},
        {'b', "inspector/tag", 5, 1, false, false},
        {'d', "inspector/tag", 4, std::nullopt, true, false},
        {'e', "inspector/reject", 3, std::nullopt, false, false},
        {'h', "inspector/reject", 4, std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        Inspector s;
        s.select(c.photo);
        // Cleared after the selection and just before the click, so that the flags found set below
        // come from the control itself.
        s.a.catalog_dirty = false;
        s.a.sidecars_dirty = false;
        s.click(c.control);
        // operator[] would add a default entry if the click had made none; the expected stars,
        // label or flag would then be missing and the row would still fail.
        const model::ImageMeta& e = s.a.catalog_entries[Shoot::photo(c.photo)];
        const std::string what = std::string(1, c.photo) + " " + c.control;
        EXPECT_EQ(e.stars, c.stars) << what;
        EXPECT_EQ(e.color, c.color) << what;
        EXPECT_EQ(e.tagged, c.tagged) << what;
        EXPECT_EQ(e.reject, c.reject) << what;
        EXPECT_TRUE(s.a.catalog_dirty) << what;
        EXPECT_TRUE(s.a.sidecars_dirty) << what;
    }
}

TEST(Inspector, RatingControlsDrawTheMarksOfTheShownPhoto) {
    Inspector s;
    s.select('b');  // 5 stars, red, tagged
    const ImU32 star = orva::slot_color(app::ui::kWarning);
    const ImU32 muted = orva::slot_color(app::ui::kMutedText);
    for (int n = 1; n <= 5; ++n) {
        const orva::shell::Rect r = s.item("inspector/star/" + std::to_string(n));
        EXPECT_TRUE(shoot::drawn_in(s.ui.h, r, star)) << n;
    }
    // The photo's own label is drawn opaque, the other swatches at alpha 140; when f is selected
    // below, the red swatch therefore changes to the softer fill.
    EXPECT_TRUE(shoot::drawn_in(s.ui.h, s.item("inspector/swatch/1"), IM_COL32(226, 109, 109, 255)));
    EXPECT_TRUE(shoot::drawn_in(s.ui.h, s.item("inspector/swatch/3"), kGreenFill));
    EXPECT_TRUE(shoot::drawn_in(s.ui.h, s.item("inspector/tag"), orva::slot_color(app::ui::kAccentSoftFill)));
    EXPECT_FALSE(shoot::drawn_in(s.ui.h, s.item("inspector/reject"), orva::slot_color(app::ui::kDangerSoftFill)));

    s.select('f');  // 2 stars, yellow, no flags
    for (int n = 1; n <= 5; ++n) {
        const orva::shell::Rect r = s.item("inspector/star/" + std::to_string(n));
        EXPECT_EQ(shoot::drawn_in(s.ui.h, r, star), n <= 2) << n;
        EXPECT_EQ(shoot::drawn_in(s.ui.h, r, muted), n > 2) << n;
    }
    EXPECT_TRUE(shoot::drawn_in(s.ui.h, s.item("inspector/swatch/1"), kRedFill));
    EXPECT_FALSE(shoot::drawn_in(s.ui.h, s.item("inspector/tag"), orva::slot_color(app::ui::kAccentSoftFill)));
}

TEST(Inspector, WithoutAPhotoTheControlsChangeNothing) {
    Inspector s;
    s.a.current_index.reset();
    s.ui.h.frames(2);
    const auto before = s.a.catalog_entries;
    s.a.catalog_dirty = false;
    for (const char* control : {"inspector/star/2", "inspector/swatch/2", "inspector/tag", "inspector/reject"})
        s.click(control);
    // The loop below only visits entries that existed before, so the size is what would show an
    // added one, such as an entry for an empty path.
    EXPECT_EQ(s.a.catalog_entries.size(), before.size());
    for (const auto& [path, entry] : before) EXPECT_EQ(s.a.catalog_entries.at(path), entry) << path;
    EXPECT_FALSE(s.a.catalog_dirty);
    const orva::shell::Rect plot = s.item("inspector/histogram");
    EXPECT_FALSE(curve_top(s.ui.h, plot, kRedFill, plot.x + 6).has_value());
}

TEST(Inspector, AiSectionWithoutAServerOffersTheCheckAndTheDownload) {
    Inspector s;
    s.a.ollama_status = ai::OllamaStatus::NotRunning;
    s.a.ai_models_fetched = true;
    // Set to the present so that the time found a minute back at the end can only be the work of
    // the click.
    s.a.last_ai_check = std::chrono::steady_clock::now();
    s.ui.h.frames(2);
    EXPECT_TRUE(s.ui.noted("Télécharger Ollama"));
    const auto clicked_at = std::chrono::steady_clock::now();
    s.click("rotate-cw");
    EXPECT_EQ(s.a.ollama_status, ai::OllamaStatus::Checking);
    EXPECT_FALSE(s.a.ai_models_fetched);
    // The click moves the last check back by about a minute. clicked_at is read before the click,
    // so the bound of 59 seconds leaves a second for the click's own frames.
    EXPECT_LE(s.a.last_ai_check, clicked_at - std::chrono::seconds(59));
}

}  // namespace app_right_panel_test
