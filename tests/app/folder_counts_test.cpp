// The counts over the whole folder that the panels show every frame (the sidebar's quick
// collections, the tagged photos of the batch scopes, the IPTC form's apply count) stay what a
// walk of the folder gives through edits of every kind made as the user makes them, and the
// displayed list is rebuilt once per change.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/ui/batch_scope.hpp"
#include "shoot_fixture.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_folder_counts_test {

using orva::shell::Key;
using shoot::Shoot;

namespace {

// The count an apply or start button of a batch on `scope` must show: the length of the list
// the batch would get.
std::size_t walked_scope(const app::App& a, transfer::BatchScope scope) { return app::collect_scope(a, scope).size(); }

std::string apply_text(std::size_t n) { return "Appliquer à " + std::to_string(n) + " photo(s)"; }

}  // namespace

TEST(FolderCounts, StayWhatAWalkGivesThroughRandomEdits) {
    Shoot s;
    app::App& a = s.a;
    a.iptc_form.city = "Lyon";  // the apply button counts its scope
    s.ui.h.frames(2);
    const char* const filter_controls[] = {"sidebar/star/1", "sidebar/star/4", "sidebar/label/2", "sidebar/label/all",
                                           "Masquer les rejets", "Rejets seulement", "Afficher tous", "Taguées seulement"};
    const char* const scopes[] = {"scope/0", "scope/1", "scope/2"};
    std::mt19937 rng(20240615);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::string history;
    for (int step = 0; step < 240; ++step) {
        switch (pick(9)) {
            case 0: {  // a rating, 0 to 5
                const int digit = pick(6);
                history += " rate" + std::to_string(digit);
                s.ui.h.press(static_cast<Key>(static_cast<int>(Key::Num0) + digit));
                break;
            }
            case 1: {  // a colour label (the same one again removes it)
                const int digit = 1 + pick(5);
                history += " label" + std::to_string(digit);
                s.ui.h.press(static_cast<Key>(static_cast<int>(Key::Num0) + digit), {.shift = true});
                break;
            }
            case 2: history += " tag"; s.ui.h.press(Key::T); break;
            case 3: history += " reject"; s.ui.h.press(Key::X); break;
            case 4: history += " move"; s.ui.h.press(pick(2) ? Key::Right : Key::Left); break;
            case 5: {
                const char* control = filter_controls[pick(8)];
                history += std::string(" ") + control;
                s.ui.click(control);
                break;
            }
            case 6: {
                const char* scope = scopes[pick(3)];
                history += std::string(" ") + scope;
                s.ui.click(scope);
                break;
            }
            case 7: {  // new capture times: the bursts are grouped again by the frame
                history += " regroup";
                for (const app::Path& p : a.folder_photos)
                    a.photo_info[p].captured_ms = static_cast<std::int64_t>(pick(12)) * 600;
                a.info_arrived = true;
                a.last_grouping = app::Instant{};
                break;
            }
            case 8: history += " group"; s.ui.click("Grouper les rafales"); break;
        }
        // The change, then a frame that shows it (a rebuild after the panels leaves the counts
        // due until the next frame draws them).
        s.ui.h.frames(2);
        SCOPED_TRACE(history);
        ASSERT_TRUE(a.counts.has_value());
        ASSERT_EQ(*a.counts, app::quick_counts(a));
        const std::size_t tagged = walked_scope(a, transfer::BatchScope::Tagged);
        EXPECT_TRUE(s.ui.noted("Photos taguées (" + std::to_string(tagged) + ")"));
        EXPECT_TRUE(s.ui.noted("Photos affichées (" + std::to_string(a.displayed.size()) + ")"));
        EXPECT_TRUE(s.ui.noted(apply_text(walked_scope(a, a.iptc_scope))));
    }
    // The edits reached every counter at least once.
    EXPECT_NE(history.find("regroup"), std::string::npos);
    EXPECT_NE(history.find("tag"), std::string::npos);
}

TEST(FolderCounts, FramesWithoutChangeCountNothingAgain) {
    Shoot s;
    s.a.iptc_scope = transfer::BatchScope::Tagged;
    s.ui.h.frames(2);
    ASSERT_TRUE(s.a.counts.has_value());
    // Kept as they are while nothing changes: a write behind the record's back shows nowhere.
    s.a.catalog_entries[Shoot::photo('a')].tagged = true;
    s.ui.h.frames(3);
    EXPECT_EQ(s.a.counts->tagged, 1u);
    EXPECT_TRUE(s.ui.noted("Photos taguées (1)"));
    EXPECT_TRUE(s.ui.noted(apply_text(1)));
    // A change made as the user makes it is counted in its frame.
    s.a.current_index = 2;  // c, not tagged
    s.ui.h.press(Key::T);
    s.ui.h.frame();
    EXPECT_EQ(s.a.counts->tagged, 3u);
    EXPECT_TRUE(s.ui.noted("Photos taguées (3)"));
}

TEST(FolderCounts, EachChangeOfTheListRebuildsItOnce) {
    Shoot s;
    struct Case {
        const char* control;
        std::uint64_t rebuilds;
    };
    const Case cases[] = {
        {"Notes", 1},                // sort by rating
        {"Notes", 0},                // the current choice again
        {"Nom", 1},                  // back to the name
        {"Grouper les rafales", 1},  // grouping, which is not in the frame's snapshot
        {"sidebar/star/3", 1},
        {"Masquer les rejets", 1},
    };
    for (const Case& c : cases) {
        s.ui.h.frames(2);
        const std::uint64_t before = s.a.displayed_rebuilds;
        ASSERT_TRUE(s.ui.h.click_item(c.control)) << c.control;  // the frame of the release
        EXPECT_EQ(s.a.displayed_rebuilds - before, c.rebuilds) << c.control;
    }
}

}  // namespace app_folder_counts_test
