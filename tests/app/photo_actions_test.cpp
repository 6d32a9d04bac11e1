// The current photo and the actions on it, the displayed list's rebuild inside the record
// (selection, decode queue, outstanding thumbnails), the compare set and the burst step.
#include <gtest/gtest.h>

#include <functional>

#include "app/app.hpp"
#include "app_ui.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_photo_actions_test {

using app::App;
using model::ImageMeta;
using model::ViewMode;
using Path = std::filesystem::path;

namespace {

// The photos exist only as paths: nothing here writes a file under /shoot, so the tests exercise
// the record's lists and maps and not the disk.
Path p(const std::string& name) { return Path("/shoot") / name; }

// Keeps the order given, so comparing a list with it checks the order as well as the members.
std::vector<Path> paths(std::initializer_list<const char*> names) {
    std::vector<Path> out;
    for (const char* n : names) out.push_back(p(n));
    return out;
}

// Every TEST_F gets a fresh fixture and so a fresh record, but the cases of a table inside one
// test share it. Such loops therefore set again whatever an earlier case may have left behind.
class PhotoActions : public ::testing::Test {
protected:
    app_ui::AppUi ui;
    // Refers into `ui`, which has to be declared before it: members are initialised in the order
    // of their declaration.
    App& a = ui.app();

    // A folder of these photos, displayed and the first selected.
    void folder(std::initializer_list<const char*> names) {
        // The list is set directly instead of through an opening, and rebuild_displayed derives
        // the shown list and the selection from it. On a reused record the rebuild can follow the
        // photo selected before, so a test that depends on the selection sets current_index after
        // this call.
        a.folder_photos = paths(names);
        a.rebuild_displayed();
    }
    void folder_of(std::size_t n) {
        a.folder_photos.clear();
        // Numbering from 1000 keeps the names at one width, so name order is also index order: 100
        // photos run from IMG_1000 to IMG_1099. This holds for up to 9000 photos.
        for (std::size_t i = 0; i < n; ++i) a.folder_photos.push_back(p("IMG_" + std::to_string(1000 + i) + ".jpg"));
        a.rebuild_displayed();
    }
    void burst(std::initializer_list<const char*> members) {
        // Pushed before its members are indexed, since the index is the place of the burst just
        // added: size() - 1, which is 0 for the first.
        a.bursts.push_back(paths(members));
        for (const char* m : members) a.burst_index[p(m)] = a.bursts.size() - 1;
    }
    // Clears only the marks of unsaved changes, not the entries or crops. Called between the
    // set-up and the action, it makes any mark found afterwards the action's own.
    void clean() {
        a.catalog_dirty = a.sidecars_dirty = false;
        a.sidecar_dirty_photos.clear();
    }
    // Also demands that there are no entries at all, so an action that merely creates a default
    // entry is caught. It is of use only where the test has put no entry in beforehand.
    bool untouched() const {
        return a.catalog_entries.empty() && !a.catalog_dirty && !a.sidecars_dirty && a.sidecar_dirty_photos.empty();
    }
};

}  // namespace

// The current photo is looked for in three places in turn: the focused one of the compare list,
// which counts in Compare mode only, then the band, then the selection in the displayed list.
TEST_F(PhotoActions, CurrentPhotoRule) {
    folder({"a", "b", "c"});
    struct Case {
        const char* what;
        model::ViewMode mode;
        std::vector<Path> compare;
        std::size_t focused;
        std::optional<std::vector<Path>> band;
        std::size_t band_position;
        std::optional<std::size_t> current;
        std::optional<Path> expected;
    };
    // An index past the end is treated differently in each place. Focus 5 in a compare list of one
    // passes the choice on to the band; position 9 in a band of four is held to its last photo,
    // index 3, "q"; selection 3 in a displayed list of three gives no photo. An empty band passes
    // the choice on to the selection.
    const Case cases[] = {
        {"compare focus", model::ViewMode::Compare, paths({"x", "y", "z"}), 1, paths({"m"}), 0, 0, p("y")},
        {"focus out of range falls to the band", model::ViewMode::Compare, paths({"x"}), 5, paths({"m", "n"}), 1, 0, p("n")},
        {"then to the selection", model::ViewMode::Compare, paths({"x"}), 5, std::nullopt, 0, 2, p("c")},
        {"a compare list outside Compare counts for nothing", model::ViewMode::Grid, paths({"x", "y"}), 0, std::nullopt, 0, 1,
         p("b")},
        {"band position beyond the band: its last", model::ViewMode::Loupe, {}, 0, paths({"m", "n", "o", "q"}), 9, 0, p("q")},
        {"empty band: the selection", model::ViewMode::Loupe, {}, 0, std::vector<Path>{}, 0, 0, p("a")},
        {"no selection", model::ViewMode::Grid, {}, 0, std::nullopt, 0, std::nullopt, std::nullopt},
        {"selection beyond the list", model::ViewMode::Grid, {}, 0, std::nullopt, 0, 3, std::nullopt},
    };
    for (const Case& c : cases) {
        a.view_mode = c.mode;
        a.compare_list = c.compare;
        a.compare_focused = c.focused;
        a.band_list = c.band;
        a.band_position = c.band_position;
        a.current_index = c.current;
        EXPECT_EQ(a.current_photo(), c.expected) << c.what;
    }
}

TEST_F(PhotoActions, WithoutCurrentPhotoNothingChanges) {
    folder({"a", "b"});
    // folder() has selected the first photo, so the selection must be dropped after it.
    a.current_index.reset();
    clean();
    a.set_rating(3);
    a.set_color_label(2);
    a.toggle_tagged();
    a.toggle_reject();
    EXPECT_TRUE(untouched());
    a.start_crop();
    EXPECT_FALSE(a.crop_mode);
    // start_crop has just refused to open the tool, so it is forced open here to reach apply_crop
    // with no photo to work on.
    a.crop_mode = true;
    a.crop_rect = {0.2f, 0.2f, 0.8f, 0.8f};
    a.apply_crop();
    EXPECT_TRUE(a.crop_mode) << "no photo to store the crop on: the tool stays";
    EXPECT_TRUE(a.crops.empty());
    EXPECT_TRUE(untouched());
}

TEST_F(PhotoActions, EntryChanges) {
    // Builds an entry from the defaults, so every field that `set` leaves alone is expected to
    // hold its default too.
    auto entry = [](std::function<void(model::ImageMeta&)> set) {
        model::ImageMeta m;
        set(m);
        return m;
    };
    struct Case {
        const char* what;
        std::optional<model::ImageMeta> before;
        std::function<void(App&)> act;
        model::ImageMeta after;
    };
    // Rating and label behave differently when repeated: rating 4 on a photo with 4 stars leaves
    // 4, while label 3 on a photo with label 3 takes the label away. Label 0 is a label like the
    // others and not the absence of one, so it too needs a second press to go.
    const Case cases[] = {
        {"same rating again keeps it", entry([](model::ImageMeta& m) { m.stars = 4; }), [](App& x) { x.set_rating(4); },
         entry([](model::ImageMeta& m) { m.stars = 4; })},
        {"rating 0 clears", entry([](model::ImageMeta& m) { m.stars = 4; }), [](App& x) { x.set_rating(0); }, model::ImageMeta{}},
        {"rating values are stored unbounded", std::nullopt, [](App& x) { x.set_rating(9); },
         entry([](model::ImageMeta& m) { m.stars = 9; })},
        {"own label again removes it", entry([](model::ImageMeta& m) { m.color = 3; }), [](App& x) { x.set_color_label(3); },
         model::ImageMeta{}},
        {"another label replaces it", entry([](model::ImageMeta& m) { m.color = 3; }), [](App& x) { x.set_color_label(2); },
         entry([](model::ImageMeta& m) { m.color = 2; })},
        {"label 0 is held as a value", std::nullopt, [](App& x) { x.set_color_label(0); },
         entry([](model::ImageMeta& m) { m.color = 0; })},
        {"label 0 twice removes it", std::nullopt,
         [](App& x) {
             x.set_color_label(0);
             x.set_color_label(0);
         },
         model::ImageMeta{}},
        {"reject twice restores the flag, stars kept", entry([](model::ImageMeta& m) { m.stars = 3; }),
         [](App& x) {
             x.toggle_reject();
             // Looked at between the two toggles, since two calls that did nothing would also end
             // on the expected entry.
             EXPECT_TRUE(x.catalog_entries.at(p("b")).reject);
             x.toggle_reject();
         },
         entry([](model::ImageMeta& m) { m.stars = 3; })},
        {"reject keeps label and tag", entry([](model::ImageMeta& m) { m.color = 5; m.tagged = true; }),
         [](App& x) { x.toggle_reject(); },
         entry([](model::ImageMeta& m) { m.color = 5; m.tagged = true; m.reject = true; })},
        {"tagging a photo without entry", std::nullopt, [](App& x) { x.toggle_tagged(); },
         entry([](model::ImageMeta& m) { m.tagged = true; })},
    };
    for (const Case& c : cases) {
        // The photo acted on is "b", in the middle of the list, so an action that fell on the
        // first or the last photo would show.
        folder({"a", "b", "c"});
        a.catalog_entries.clear();
        if (c.before) a.catalog_entries[p("b")] = *c.before;
        a.current_index = 1;
        // Has to come after the set-up and right before the action, or the marks checked below
        // could be left from the case before.
        clean();
        c.act(a);
        // The entry must still be there even when the action has brought it back to its defaults,
        // as rating 0 does.
        ASSERT_TRUE(a.catalog_entries.contains(p("b"))) << c.what;
        EXPECT_EQ(a.catalog_entries.at(p("b")), c.after) << c.what;
        EXPECT_EQ(a.catalog_entries.size(), 1u) << c.what << ": another photo got an entry";
        // The marks are expected in every case, including the one that sets 4 stars on a photo
        // that already has 4: an action marks its photo for saving without comparing the values.
        EXPECT_TRUE(a.catalog_dirty) << c.what;
        EXPECT_TRUE(a.sidecars_dirty) << c.what;
        EXPECT_EQ(a.sidecar_dirty_photos, base::PathSet{p("b")}) << c.what;
    }
}

TEST_F(PhotoActions, ActionsFollowTheCompareFocusAndTheBand) {
    folder({"a", "b", "c", "d"});
    a.current_index = 0;
    a.view_mode = model::ViewMode::Compare;
    a.compare_list = paths({"c", "b", "d"});
    // Focus 1 in {c, b, d} is "b", while the selection is on "a": the two differ so that the
    // rating shows which one was followed.
    a.compare_focused = 1;
    a.set_rating(5);
    EXPECT_EQ(a.catalog_entries[p("b")].stars, 5);
    // Asked with contains, because operator[] would itself create the entry whose absence is
    // checked.
    EXPECT_FALSE(a.catalog_entries.contains(p("a")));

    a.view_mode = model::ViewMode::Loupe;
    a.compare_list.clear();
    a.band_list = paths({"a", "b", "c", "d"});
    // Beyond the band of four, so the label goes to its last photo, "d".
    a.band_position = 9;
    a.set_color_label(2);
    EXPECT_EQ(a.catalog_entries[p("d")].color, 2);
}

TEST_F(PhotoActions, RebuildKeepsOrMovesTheSelection) {
    folder({"a", "b", "c", "d"});
    a.catalog_entries[p("a")].stars = 3;
    a.catalog_entries[p("b")].stars = 3;
    // The current photo filtered out: the first of the new list.
    a.current_index = 2;
    a.filter.min_rating = 3;
    // "a" and "b" have 3 stars and pass the filter; "c", selected at index 2, has none and drops
    // out, so the selection goes to index 0.
    a.rebuild_displayed();
    EXPECT_EQ(a.displayed, paths({"a", "b"}));
    EXPECT_EQ(a.current_index, 0u);
    // A re-sort follows the selected photo.
    a.current_index = 1;
    // With 5 stars against 3, "b" sorts ahead of "a" and moves from index 1 to 0. The selection
    // has to be found again by path, as keeping the number 1 would select "a".
    a.catalog_entries[p("b")].stars = 5;
    a.sort_key = model::SortKey::Rating;
    a.rebuild_displayed();
    EXPECT_EQ(a.displayed, paths({"b", "a"}));
    EXPECT_EQ(a.current_index, 0u);
    // A rating that takes the photo out of the filter moves the selection to the first.
    a.current_index = 1;  // a
    // No rebuild is called here: set_rating has to rebuild the list itself when the new rating, 1,
    // falls below the filter's 3.
    a.set_rating(1);
    EXPECT_EQ(a.displayed, paths({"b"}));
    EXPECT_EQ(a.current_index, 0u);
    // Nothing left: no selection.
    a.filter.min_rating = 5;
    // Written straight into the entry, so the rebuild has to be called by hand.
    a.catalog_entries[p("b")].stars = 4;
    a.rebuild_displayed();
    EXPECT_TRUE(a.displayed.empty());
    EXPECT_EQ(a.current_index, std::nullopt);
}

TEST_F(PhotoActions, RebuildInCompareKeepsTheFocusedPhotoSelected) {
    folder({"a", "b", "c"});
    a.current_index = 0;
    a.view_mode = model::ViewMode::Compare;
    a.compare_list = paths({"c", "a"});
    a.compare_focused = 0;
    // In Compare the photo to keep is the focused one, "c", and not the selected "a": the
    // selection moves from 0 to 2, the place of "c" in the displayed list.
    a.rebuild_displayed();
    EXPECT_EQ(a.current_index, 2u);
}

TEST_F(PhotoActions, RebuildRequeuesPhotosWaitingForThumbnails) {
    // Set without folder(), whose rebuild would run before the thumbnails, the error and the queue
    // below are in place.
    a.folder_photos = paths({"a", "b", "c", "d", "e"});
    a.catalog_entries[p("d")].stars = 5;
    a.catalog_entries[p("e")].reject = true;
    // A single opaque pixel is enough: what counts is that "b" has a texture.
    orva::shell::RgbaImage px{1, 1, {0, 0, 0, 255}};
    a.thumbnails.emplace(p("b"), ui.h.context().load_texture("b", px));
    a.thumbnail_errors[p("c")] = "truncated file";
    a.decode_queue = std::make_shared<work::DecodeQueue>();
    // The queue starts out of date: "gone" is not in the folder and "d" is missing. The rebuild
    // must make the jobs anew from the displayed list instead of reordering the old ones.
    const std::vector<std::filesystem::path> queued{p("gone"), p("a")};
    a.decode_queue->replace_jobs(queued);
    a.sort_key = model::SortKey::Rating;
    a.filter.reject_mode = model::RejectMode::HideRejects;
    a.rebuild_displayed();
    // "d" leads with its 5 stars, the three unrated photos keep their folder order, and the
    // rejected "e" is hidden.
    ASSERT_EQ(a.displayed, paths({"d", "a", "b", "c"}));
    // Still waiting: d and a, at their new positions; b has a texture, c failed, e is hidden.
    EXPECT_EQ(a.decode_queue->jobs(), (base::PathMap<std::size_t>{{p("d"), 0}, {p("a"), 1}}));
    EXPECT_EQ(a.outstanding_thumbnails, 2u);

    // With "d" lowered to 4 no photo passes, so both the jobs and the count have to fall to
    // nothing.
    a.filter.min_rating = 5;
    a.catalog_entries[p("d")].stars = 4;
    a.rebuild_displayed();
    EXPECT_TRUE(a.decode_queue->jobs().empty());
    EXPECT_EQ(a.outstanding_thumbnails, 0u);

    // Without a queue (no folder workers) the count is kept all the same.
    a.decode_queue.reset();
    // The default filter shows the rejected "e" again. Of the five photos "b" has its texture and
    // "c" its error, which leaves three to wait for.
    a.filter = {};
    a.rebuild_displayed();
    EXPECT_EQ(a.outstanding_thumbnails, 3u);  // a, d, e
}

TEST_F(PhotoActions, ApplyCrop) {
    folder({"a", "b"});
    a.view_mode = model::ViewMode::Loupe;
    struct Case {
        model::CropRect rect;
        bool stored;
    };
    // A rectangle that nearly covers the photo counts as no crop: edges 0.0005 away from the
    // border are taken as the full frame, while 0.002 on one side is enough to be stored.
    for (const Case& c : {Case{{0.0005f, 0.0f, 1.0f, 0.9995f}, false}, Case{{0.002f, 0.0f, 1.0f, 1.0f}, true},
                          Case{{0.0f, 0.0f, 0.5f, 1.0f}, true}}) {
        // A crop is stored before each case, so that the full frame is seen to remove it and not
        // merely to add none.
        a.crops[p("a")] = {0.1f, 0.1f, 0.9f, 0.9f};
        clean();
        a.start_crop();
        ASSERT_TRUE(a.crop_mode);
        EXPECT_EQ(a.crop_rect, (model::CropRect{0.1f, 0.1f, 0.9f, 0.9f})) << "the tool starts on the stored crop";
        // Stands for a handle held during a drag; applying must let go of it, which -1 denotes.
        a.crop_handle = 2;
        a.crop_rect = c.rect;
        a.apply_crop();
        EXPECT_FALSE(a.crop_mode);
        EXPECT_EQ(a.crop_handle, -1);
        EXPECT_EQ(a.crops.contains(p("a")), c.stored) << c.rect.left << " " << c.rect.bottom;
        EXPECT_EQ(a.crop_for_path(p("a")), c.stored ? c.rect : model::CropRect{});
        // Removing a crop has to be saved just as storing one does, so the marks are expected in
        // all three cases.
        EXPECT_TRUE(a.catalog_dirty && a.sidecars_dirty);
        EXPECT_EQ(a.sidecar_dirty_photos, base::PathSet{p("a")});
    }
    EXPECT_EQ(a.crop_for_path(p("never")), (model::CropRect{0, 0, 1, 1}));
}

TEST_F(PhotoActions, CropIsStoredOnThePhotoItWasStartedOn) {
    folder({"a", "b"});
    a.view_mode = model::ViewMode::Loupe;
    a.start_crop();
    a.crop_rect = {0.2f, 0.2f, 0.6f, 0.6f};
    a.current_index = 1;  // the filmstrip selected another photo meanwhile
    a.apply_crop();
    // The crop belongs to "a", on which the tool was opened, although "b" is the current photo by
    // the time it is applied.
    EXPECT_EQ(a.crop_for_path(p("a")), (model::CropRect{0.2f, 0.2f, 0.6f, 0.6f}));
    EXPECT_FALSE(a.crops.contains(p("b")));
}

TEST_F(PhotoActions, EnterCompare) {
    struct Case {
        const char* what;
        std::size_t photos;
        std::size_t burst_first, burst_size;  // members of a burst among the photos (size 0: none)
        std::optional<std::size_t> current;
        bool entered;
        std::size_t list_size, panes, focused, first;
    };
    // Where Compare is entered, the focused photo stands in the last pane shown. In a burst of six
    // the sixth photo has focus 5; with four panes the first shown is 5 - 4 + 1 = 2. In the list
    // of 100 with two panes, focus 99 gives 98. A burst of one photo is treated as none, and fewer
    // than two photos to compare leave the mode as it was.
    const Case cases[] = {
        {"third of a burst of three", 10, 4, 3, 6, true, 3, 3, 2, 0},
        {"sixth of a burst of six", 10, 2, 6, 7, true, 6, 4, 5, 2},
        {"single shot: the displayed list", 100, 99, 1, 99, true, 100, 2, 99, 98},
        {"no capture time: the displayed list", 100, 0, 0, 99, true, 100, 2, 99, 98},
        {"no selection", 5, 0, 0, std::nullopt, false, 0, 0, 0, 0},
        {"one displayed photo", 1, 0, 0, 0, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The photos have the same names from case to case, so a burst left in place would apply
        // to the next case as well.
        a.bursts.clear();
        a.burst_index.clear();
        // toggle_compare leaves Compare when it is already on, so each case has to start outside
        // it.
        a.view_mode = model::ViewMode::Loupe;
        a.compare_list.clear();
        folder_of(c.photos);
        if (c.burst_size > 0) {
            a.bursts.emplace_back(a.displayed.begin() + static_cast<std::ptrdiff_t>(c.burst_first),
                                  a.displayed.begin() + static_cast<std::ptrdiff_t>(c.burst_first + c.burst_size));
            // Index 0 is right because the bursts were cleared above and this one is alone.
            for (const Path& m : a.bursts.back()) a.burst_index[m] = 0;
        }
        a.current_index = c.current;
        // Zoom and pan are set away from their defaults so that their reset on entering can be
        // seen.
        a.loupe_zoom = 3.0f;
        a.loupe_pan = {5.0f, 5.0f};
        a.toggle_compare();
        if (!c.entered) {
            EXPECT_EQ(a.view_mode, model::ViewMode::Loupe) << c.what;
            EXPECT_TRUE(a.compare_list.empty()) << c.what;
            continue;
        }
        EXPECT_EQ(a.view_mode, model::ViewMode::Compare) << c.what;
        EXPECT_EQ(a.compare_list.size(), c.list_size) << c.what;
        EXPECT_EQ(a.compare_panes, c.panes) << c.what;
        EXPECT_EQ(a.compare_focused, c.focused) << c.what;
        EXPECT_EQ(a.compare_first, c.first) << c.what;
        // Reading c.current is sound here: the case without a selection has left the loop body at
        // the continue above.
        EXPECT_EQ(a.current_photo(), a.displayed[*c.current]) << c.what;
        EXPECT_EQ(a.loupe_zoom, 1.0f);
        EXPECT_EQ(a.loupe_pan, (std::array<float, 2>{0, 0}));
    }
}

TEST_F(PhotoActions, CompareListIsACopy) {
    folder({"a", "b", "c"});
    a.toggle_compare();
    ASSERT_EQ(a.view_mode, model::ViewMode::Compare);
    // No photo has a star, so a minimum of 1 empties the displayed list while the compare list has
    // to stay whole.
    a.filter.min_rating = 1;
    a.rebuild_displayed();
    EXPECT_TRUE(a.displayed.empty());
    EXPECT_EQ(a.compare_list, paths({"a", "b", "c"}));
}

TEST_F(PhotoActions, LeavingCompare) {
    folder({"a", "b", "c", "d"});
    // Entered from the loupe, left for the grid with the focused photo selected.
    a.view_mode = model::ViewMode::Loupe;
    a.current_index = 1;
    a.toggle_compare();
    // Without bursts the compare list is the whole displayed list, so focus 3 is "d" in both.
    a.compare_focused = 3;
    a.toggle_compare();
    EXPECT_EQ(a.view_mode, model::ViewMode::Grid);
    EXPECT_EQ(a.current_index, 3u);
    EXPECT_TRUE(a.compare_list.empty());

    // The focused photo filtered out meanwhile: the selection stays as it was.
    a.current_index = 0;
    a.toggle_compare();
    // The focus is on "c", which gets no stars below and so falls out of the displayed list.
    a.compare_focused = 2;
    a.catalog_entries[p("a")].stars = 2;
    a.catalog_entries[p("b")].stars = 2;
    a.filter.min_rating = 2;
    a.rebuild_displayed();
    ASSERT_EQ(a.displayed, paths({"a", "b"}));
    // Set after the rebuild, which may move the selection itself, and to 1 instead of 0, so that a
    // closing that went back to the first photo would show.
    a.current_index = 1;
    a.close_compare();
    EXPECT_EQ(a.view_mode, model::ViewMode::Grid);
    EXPECT_EQ(a.current_index, 1u);
}

TEST_F(PhotoActions, LeavingCompareDropsTheBurstBand) {
    folder({"b1", "b2", "b3", "x"});
    burst({"b1", "b2", "b3"});
    // The loupe shows the burst band, on its first photo.
    a.view_mode = model::ViewMode::Loupe;
    a.current_index = 0;
    a.band_list = paths({"b1", "b2", "b3"});
    a.band_position = 0;
    a.toggle_compare();
    ASSERT_EQ(a.compare_list, paths({"b1", "b2", "b3"}));
    // In Compare the step moves the focus, from "b1" to "b3", and not the band or the selection.
    a.move_by(2);
    a.close_compare();
    EXPECT_EQ(a.view_mode, model::ViewMode::Grid);
    // The band takes precedence over the selection: kept at position 0, it would make "b1" current
    // again and the rating below would land there.
    EXPECT_EQ(a.band_list, std::nullopt);
    EXPECT_EQ(a.current_photo(), p("b3"));
    a.set_rating(4);
    EXPECT_EQ(a.catalog_entries[p("b3")].stars, 4);
    EXPECT_EQ(a.catalog_entries[p("b1")].stars, 0);
}

TEST_F(PhotoActions, BurstStepOfTheFrame) {
    folder({"a", "b", "c", "d"});
    // "a" and "b" are 300 ms apart and form a burst, "d" comes 7.7 seconds after "b" and stands
    // alone, and "c" has information but no time to be grouped by.
    a.photo_info[p("a")].captured_ms = 1000;
    a.photo_info[p("b")].captured_ms = 1300;
    a.photo_info[p("d")].captured_ms = 9000;
    a.photo_info[p("c")].camera = "no capture time";
    a.group_bursts = true;

    // Not yet due: nothing happens.
    a.info_arrived = true;
    a.last_grouping = std::chrono::steady_clock::now();
    ui.h.frame();
    EXPECT_TRUE(a.bursts.empty());
    // The flag has to survive a frame that comes too early, as it is what makes a later frame do
    // the grouping.
    EXPECT_TRUE(a.info_arrived);

    // Due: grouped, and with grouping on the list shows one photo per burst and the photo
    // without capture time.
    const auto before = std::chrono::steady_clock::now();
    a.last_grouping = before - std::chrono::seconds(1);
    ui.h.frame();
    EXPECT_FALSE(a.info_arrived);
    EXPECT_GE(a.last_grouping, before);
    // A timed photo without neighbours still forms a burst of one, "d" here, whereas "c" belongs
    // to none.
    EXPECT_EQ(a.bursts, (std::vector<std::vector<Path>>{paths({"a", "b"}), paths({"d"})}));
    EXPECT_EQ(a.burst_index.at(p("b")), 0u);
    EXPECT_FALSE(a.burst_index.contains(p("c")));
    EXPECT_EQ(a.displayed, paths({"a", "c", "d"}));

    // With grouping off a regrouping leaves the displayed list alone.
    a.group_bursts = false;
    // Brings all four photos back into the list before the filter is changed.
    a.rebuild_displayed();
    a.filter.tagged_only = true;  // would empty the list if it were rebuilt
    a.photo_info[p("c")].captured_ms = 1600;
    a.info_arrived = true;
    a.last_grouping = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    ui.h.frame();
    // "c", now 300 ms after "b", joins the first burst: the groups are made anew even though the
    // displayed list is left as it was.
    EXPECT_EQ(a.bursts, (std::vector<std::vector<Path>>{paths({"a", "b", "c"}), paths({"d"})}));
    EXPECT_EQ(a.displayed.size(), 4u);
}

}  // namespace app_photo_actions_test
