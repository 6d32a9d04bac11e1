// The filter bar driven through headless frames: a chip for each active filter whose click
// clears it, a search field that rebuilds the displayed list only when its text changed, and
// the sort choice and burst grouping that reorder or regroup the list at once.
#include <gtest/gtest.h>

#include "app/panels/filter_bar.hpp"
#include "shoot_fixture.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_filter_bar_test {

using app::FilterField;
using model::PhotoFilter;
using model::RejectMode;
using orva::shell::Key;
using shoot::label;
using shoot::min_rating;
using shoot::rejects;
using shoot::Shoot;
using shoot::tagged;

namespace {

const PhotoFilter kEveryFilter{.min_rating = 2, .label = 3, .tagged_only = true, .reject_mode = RejectMode::RejectsOnly};

std::vector<std::string> chip_texts(const PhotoFilter& f) {
    std::vector<std::string> texts;
    for (const app::FilterChip& c : app::filter_chips(f)) texts.push_back(c.text);
    return texts;
}

}  // namespace

TEST(FilterBar, ChipTextsInBothLanguages) {
    using V = std::vector<std::string>;
    struct Case {
        PhotoFilter filter;
        V fr, en;
    };
    const Case cases[] = {
        {{}, {}, {}},
        {min_rating(1), {"1 étoiles et plus"}, {"1 stars and up"}},
        {min_rating(4), {"4 étoiles et plus"}, {"4 stars and up"}},
        {min_rating(5), {"5 étoiles"}, {"5 stars"}},
        {label(1), {"Étiquette Rouge"}, {"Red label"}},
        {label(5), {"Étiquette Violet"}, {"Purple label"}},
        {rejects(RejectMode::HideRejects), {"Rejets masqués"}, {"Rejects hidden"}},
        {rejects(RejectMode::RejectsOnly), {"Rejets seuls"}, {"Rejects only"}},
        {tagged(), {"Taguées"}, {"Tagged"}},
        {kEveryFilter,
         {"2 étoiles et plus", "Étiquette Vert", "Rejets seuls", "Taguées"},
         {"2 stars and up", "Green label", "Rejects only", "Tagged"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chip_texts(c.filter), c.fr);
        orva::set_language(orva::Language::En);
        EXPECT_EQ(chip_texts(c.filter), c.en);
        orva::set_language(orva::Language::Fr);
    }
    // Only the label chip carries a dot, in the label's colour.
    for (const app::FilterChip& c : app::filter_chips(kEveryFilter))
        EXPECT_EQ(c.dot_label, c.field == FilterField::Label ? std::optional<std::uint8_t>(3) : std::nullopt) << c.text;
}

TEST(FilterBar, ChipsShowInOrderAndAClickAnywhereOnOneClearsItsFilter) {
    struct Case {
        const char* chip;
        PhotoFilter after;
    };
    PhotoFilter no_rating = kEveryFilter, no_label = kEveryFilter, no_rejects = kEveryFilter, no_tag = kEveryFilter;
    no_rating.min_rating.reset();
    no_label.label.reset();
    no_rejects.reject_mode = RejectMode::ShowAll;
    no_tag.tagged_only = false;
    const Case cases[] = {{"2 étoiles et plus", no_rating},
                          {"Étiquette Vert", no_label},
                          {"Rejets seuls", no_rejects},
                          {"Taguées", no_tag}};
    Shoot s;
    s.use_filter(kEveryFilter);
    float x = 0;
    for (const Case& c : cases) {
        const orva::shell::Rect r = s.item(c.chip);
        EXPECT_GT(r.x, x) << c.chip;
        x = r.x;
    }
    for (const Case& c : cases) {
        s.use_filter(kEveryFilter);
        const orva::shell::Rect r = s.item(c.chip);
        s.ui.h.click(r.x + 4, r.y + r.h / 2);  // the left end, away from the remove mark
        EXPECT_EQ(s.a.filter, c.after) << c.chip;
        s.ui.h.frame();
        EXPECT_FALSE(s.ui.noted(c.chip)) << c.chip;
    }
}

TEST(FilterBar, RemovingAChipRebuildsTheListInTheSameFrame) {
    Shoot s;
    s.use_filter(rejects(RejectMode::RejectsOnly));
    ASSERT_EQ(s.a.displayed, Shoot::photos("ce"));
    ASSERT_TRUE(s.ui.h.click_item("Rejets seuls"));
    EXPECT_EQ(s.a.filter, PhotoFilter{});
    EXPECT_EQ(s.a.displayed, Shoot::photos("abcdefghijk"));
    // The sidebar shows the same state: "Show all" is the selected row again.
    s.ui.h.frame();
    EXPECT_FALSE(s.ui.noted("Rejets seuls"));
}

TEST(FilterBar, NoChipWithoutAFilter) {
    Shoot s;
    s.use_filter({});
    for (const PhotoFilter& f : {min_rating(5), label(1), rejects(RejectMode::HideRejects), tagged()})
        for (const app::FilterChip& c : app::filter_chips(f)) EXPECT_FALSE(s.ui.noted(c.text)) << c.text;
}

TEST(FilterBar, SearchRebuildsOnlyWhenItsTextChanges) {
    Shoot s;
    const app::Path stale("/not/rebuilt.jpg");
    s.ui.click("Rechercher…");
    s.ui.h.type_text("0003");
    s.ui.h.frame();
    EXPECT_EQ(s.a.search_text, "0003");
    EXPECT_EQ(s.a.displayed, Shoot::photos("c"));

    // Keys and focus changes that leave the text as it was rebuild nothing.
    s.a.displayed = {stale};
    s.ui.h.press(Key::Home);
    s.ui.h.frame();
    s.ui.h.press(Key::End);
    s.ui.h.frame();
    orva::shell::Modifiers ctrl;
    ctrl.ctrl = true;
    s.ui.h.press(Key::A, ctrl);
    s.ui.h.frame();
    s.ui.h.type_text("0003");  // replaces the selection with the same text
    s.ui.h.frame();
    s.ui.h.press(Key::Left);
    s.ui.h.press(Key::Right);
    s.ui.h.frame();
    s.ui.h.click(100, 700);  // focus leaves the field (an empty spot of the sidebar)
    s.ui.click("Rechercher…");
    EXPECT_EQ(s.a.search_text, "0003");
    EXPECT_EQ(s.a.displayed, std::vector<app::Path>{stale});

    // A real edit rebuilds in its own frame.
    s.ui.h.press(Key::Backspace);
    s.ui.h.frame();
    EXPECT_EQ(s.a.search_text, "000");
    EXPECT_EQ(s.a.displayed, Shoot::photos("abcdefghi"));

    // So does the clear button.
    s.a.displayed = {stale};
    ASSERT_TRUE(s.ui.h.click_item("Rechercher…##clear"));
    EXPECT_EQ(s.a.search_text, "");
    EXPECT_EQ(s.a.displayed, Shoot::photos("abcdefghijk"));
}

TEST(FilterBar, SortChoiceReordersTheListAtOnce) {
    Shoot s;
    const auto by_rating = Shoot::photos("bdhefkjacgi");
    const auto by_name = Shoot::photos("abcdefghijk");
    ASSERT_TRUE(s.ui.h.click_item("Notes"));
    EXPECT_EQ(s.a.sort_key, model::SortKey::Rating);
    EXPECT_EQ(s.a.displayed, by_rating);
    // The current choice again changes nothing.
    s.a.displayed = {"/not/rebuilt.jpg"};
    ASSERT_TRUE(s.ui.h.click_item("Notes"));
    EXPECT_EQ(s.a.displayed, std::vector<app::Path>{"/not/rebuilt.jpg"});
    ASSERT_TRUE(s.ui.h.click_item("Nom"));
    EXPECT_EQ(s.a.sort_key, model::SortKey::FileName);
    EXPECT_EQ(s.a.displayed, by_name);
}

TEST(FilterBar, BurstGroupingRegroupsTheListAtOnce) {
    Shoot s;
    ASSERT_TRUE(s.ui.h.click_item("Grouper les rafales"));
    EXPECT_TRUE(s.a.group_bursts);
    EXPECT_EQ(s.a.displayed, Shoot::photos("acegik"));
    ASSERT_TRUE(s.ui.h.click_item("Grouper les rafales"));
    EXPECT_FALSE(s.a.group_bursts);
    EXPECT_EQ(s.a.displayed, Shoot::photos("abcdefghijk"));
}

}  // namespace app_filter_bar_test
