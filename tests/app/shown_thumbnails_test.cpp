// Thumbnails of photos shown outside the grid: with burst grouping on, the displayed list holds
// one photo per burst, yet the burst band of the loupe and the compare panes show the other
// members too; those are decoded as the displayed photos are.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <variant>
#include <string>
#include <vector>

#include "app/actions/folder.hpp"
#include "shoot_fixture.hpp"
#include "support/wait.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_shown_thumbnails_test {

using orva::shell::Key;
using shoot::Shoot;

namespace {

// The shoot with its bursts grouped and the folder's decode threads running on a loader that
// decodes every photo; every displayed photo's thumbnail is in.
struct GroupedShoot {
    Shoot s;
    app::App& a = s.a;
    std::mutex mutex;
    std::set<app::Path> decoded;

    GroupedShoot() {
        a.group_bursts = true;
        a.rebuild_displayed();
        a.thumbnail_loader = [this](const app::Path& p) -> std::variant<decoder::PixelImage, std::string> {
            {
                std::lock_guard lock(mutex);
                decoded.insert(p);
            }
            return decoder::PixelImage{8, 6, std::vector<std::uint8_t>(8 * 6 * 4, 90)};
        };
        a.info_reader = [](const app::Path&) { return info::PhotoInfo{}; };
        a.preview_loader = [](const app::Path&) -> std::variant<decoder::PixelImage, std::string> {
            return decoder::PixelImage{8, 6, std::vector<std::uint8_t>(8 * 6 * 4, 90)};
        };
        app::start_folder_workers(a, {});
        EXPECT_TRUE(frames_until([&] { return a.outstanding_thumbnails == 0; }));
        s.ui.h.frames(2);
    }
    // Draws frames until `done` holds (true) or a generous bound has passed (false).
    template <class Done>
    bool frames_until(Done done) {
        return testing_support::wait_until([&] {
            s.ui.h.frame();
            return done();
        });
    }
    bool has_thumbnail(char c) { return a.thumbnails.contains(Shoot::photo(c)); }
    void double_click(const std::string& key) {
        const orva::shell::Rect r = s.item(key);
        s.ui.h.move_mouse(r.x + r.w / 2, r.y + r.h / 2);
        s.ui.h.frame();
        for (int i = 0; i < 2; ++i) {
            s.ui.h.mouse_button(0, true);
            s.ui.h.frame();
            s.ui.h.mouse_button(0, false);
            s.ui.h.frame();
        }
    }
};

}  // namespace

TEST(ShownThumbnails, MembersHiddenByGroupingAreDecodedForTheBandAndTheComparePanes) {
    struct Case {
        const char* how;
        char leader, member;
        model::ViewMode view;
    };
    const Case cases[] = {
        {"the loupe's burst band", 'c', 'd', model::ViewMode::Loupe},
        {"the compare panes", 'g', 'h', model::ViewMode::Compare},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        GroupedShoot g;
        ASSERT_EQ(g.a.displayed, Shoot::photos("acegik"));
        ASSERT_FALSE(g.has_thumbnail(c.member));  // hidden by the grouping: never queued for the grid
        const auto at = std::find(g.a.displayed.begin(), g.a.displayed.end(), Shoot::photo(c.leader));
        ASSERT_NE(at, g.a.displayed.end());
        const std::string cell = "cell/" + std::to_string(at - g.a.displayed.begin());
        if (c.view == model::ViewMode::Loupe) {
            g.double_click(cell);
        } else {
            g.s.ui.click(cell);
            g.s.ui.h.press(Key::C);
            g.s.ui.h.frame();
        }
        ASSERT_EQ(g.a.view_mode, c.view);
        EXPECT_TRUE(g.frames_until([&] { return g.has_thumbnail(c.member); }));
        if (c.view == model::ViewMode::Loupe) {
            EXPECT_TRUE(g.a.band_list);
        }
        // Decoded, while the hidden members of the other bursts are left alone.
        std::lock_guard lock(g.mutex);
        EXPECT_TRUE(g.decoded.contains(Shoot::photo(c.member)));
        EXPECT_FALSE(g.decoded.contains(Shoot::photo('j')));
    }
}

}  // namespace app_shown_thumbnails_test
