// The displayed list over plain inputs: the filter, the search text, burst grouping, the
// sort, and the Unicode lower-casing the search relies on.
#include <gtest/gtest.h>

#include <algorithm>

#include "work/displayed.hpp"
#include "support/names.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace work_displayed_test {

using model::ImageMeta;
using work::Path;
using model::PhotoFilter;
using model::RejectMode;
using model::SortKey;

namespace {

Path photo(const std::string& name) { return Path("/shoot") / name; }

// A folder's worth of inputs that each test fills and then asks for the displayed names.
struct Library {
    std::vector<Path> folder;
    base::SharedPathMap<model::ImageMeta> entries;
    base::PathMap<info::PhotoInfo> infos;
    model::PhotoFilter filter;
    std::string search;
    model::SortKey sort = model::SortKey::FileName;
    bool group = false;
    std::vector<std::vector<Path>> bursts;
    base::PathMap<std::size_t> burst_index;

    Library& add(const std::string& name, std::optional<model::ImageMeta> entry = std::nullopt) {
        folder.push_back(photo(name));
        if (entry) entries[photo(name)] = *entry;
        return *this;
    }
    Library& burst(std::initializer_list<const char*> members) {
        bursts.emplace_back();
        for (const char* m : members) {
            burst_index[photo(m)] = bursts.size() - 1;
            bursts.back().push_back(photo(m));
        }
        return *this;
    }

    std::vector<std::string> shown() const {
        const work::DisplayInputs in{.folder_photos = folder,
                                     .entries = entries,
                                     .infos = infos,
                                     .filter = filter,
                                     .search_text = search,
                                     .sort_key = sort,
                                     .group_bursts = group,
                                     .bursts = bursts,
                                     .burst_index = burst_index};
        std::vector<std::string> out;
        for (const Path& p : work::displayed_photos(in)) out.push_back(p.filename().string());
        return out;
    }
};

model::ImageMeta rated(std::uint8_t stars) {
    model::ImageMeta m;
    m.stars = stars;
    return m;
}
model::ImageMeta with(void (*set)(model::ImageMeta&)) {
    model::ImageMeta m;
    set(m);
    return m;
}
model::PhotoFilter filter(std::optional<std::uint8_t> min_rating, std::optional<std::uint8_t> label = {}, bool tagged = false,
                   model::RejectMode reject = model::RejectMode::ShowAll) {
    model::PhotoFilter f;
    f.min_rating = min_rating;
    f.label = label;
    f.tagged_only = tagged;
    f.reject_mode = reject;
    return f;
}
model::ImageMeta with_iptc(void (*set)(model::IptcData&)) {
    model::ImageMeta m;
    m.iptc.emplace();
    set(*m.iptc);
    return m;
}

using Names = std::vector<std::string>;

}  // namespace

TEST(DisplayedList, FlagFilters) {
    Library lib;
    lib.add("none.jpg")
        .add("two.jpg", rated(2))
        .add("four.jpg", rated(4))
        .add("rejected.jpg", with([](model::ImageMeta& m) { m.reject = true; m.stars = 5; }))
        .add("red.jpg", with([](model::ImageMeta& m) { m.color = 1; }))
        .add("label0.jpg", with([](model::ImageMeta& m) { m.color = 0; }))
        .add("tagged.jpg", with([](model::ImageMeta& m) { m.tagged = true; }));
    struct Case {
        const char* what;
        model::PhotoFilter filter;
        Names expected;
    };
    const Case cases[] = {
        {"no filter", {}, {"four.jpg", "label0.jpg", "none.jpg", "red.jpg", "rejected.jpg", "tagged.jpg", "two.jpg"}},
        {"minimum 1 hides photos without entry", filter(1), {"four.jpg", "rejected.jpg", "two.jpg"}},
        {"minimum 4", filter(4), {"four.jpg", "rejected.jpg"}},
        {"hide rejects",
         filter({}, {}, false, model::RejectMode::HideRejects),
         {"four.jpg", "label0.jpg", "none.jpg", "red.jpg", "tagged.jpg", "two.jpg"}},
        {"rejects only", filter({}, {}, false, model::RejectMode::RejectsOnly), {"rejected.jpg"}},
        {"label red", filter({}, 1), {"red.jpg"}},
        {"label 0 is held as a value", filter({}, 0), {"label0.jpg"}},
        {"tagged only", filter({}, {}, true), {"tagged.jpg"}},
        {"every test must hold", filter(3, {}, false, model::RejectMode::HideRejects), {"four.jpg"}},
    };
    for (const Case& c : cases) {
        lib.filter = c.filter;
        EXPECT_EQ(lib.shown(), c.expected) << c.what;
    }
}

TEST(DisplayedList, SortByRatingAndByName) {
    Library lib;
    // A folder list out of path order (a batch rename can leave it so before its resort).
    lib.add("d.jpg", rated(3)).add("b.jpg").add("a.jpg", rated(3)).add("c.jpg", rated(5)).add("e.jpg", rated(1));
    lib.sort = model::SortKey::Rating;
    EXPECT_EQ(lib.shown(), (Names{"c.jpg", "a.jpg", "d.jpg", "e.jpg", "b.jpg"}));
    lib.sort = model::SortKey::FileName;
    EXPECT_EQ(lib.shown(), (Names{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}));
}

TEST(DisplayedList, PathOrderIsBytewiseAndComponentWise) {
    // By name: IMG_10 before IMG_2, upper case before lower case.
    Library lib;
    lib.add("a.jpg").add("IMG_2.jpg").add("Z.jpg").add("IMG_10.jpg");
    EXPECT_EQ(lib.shown(), (Names{"IMG_10.jpg", "IMG_2.jpg", "Z.jpg", "a.jpg"}));

    // Equal stars fall back to path order, across folders too: "a" comes before "a b"
    // although the separator's byte is greater than the space's.
    const std::vector<Path> shuffled = {"/x/f", "/a b/c", "/x/\xc3\xa9", "/x/B", "/a/b/c", "/x/a/b", "/x/a", "rel"};
    std::vector<Path> by_rating = shuffled;
    work::sort_by_rating(by_rating, {});
    std::vector<Path> expected = shuffled;
    std::sort(expected.begin(), expected.end());  // the library's component-wise order
    EXPECT_EQ(by_rating, expected);
    EXPECT_LT(std::find(expected.begin(), expected.end(), Path("/a/b/c")),
              std::find(expected.begin(), expected.end(), Path("/a b/c")));
}

TEST(DisplayedList, Search) {
    Library lib;
    lib.add("plain.jpg")
        .add("Beach_Day.JPG")
        .add("lyon.jpg", with_iptc([](model::IptcData& i) { i.city = "LYON"; }))
        .add("sea.jpg", with_iptc([](model::IptcData& i) { i.keywords = {"Sable", "Mer"}; }))
        .add("copyright.jpg", with_iptc([](model::IptcData& i) { i.copyright = "Studio Merle"; }))
        .add("summer.jpg", with_iptc([](model::IptcData& i) { i.caption = "ÉTÉ À PARIS"; }))
        .add("greek.jpg", with_iptc([](model::IptcData& i) { i.headline = "ΟΔΥΣΣΕΥΣ"; }))
        .add("creator.jpg", with_iptc([](model::IptcData& i) { i.creator = "Anne Mer"; }))
        .add("nikon.jpg")
        .add("dated.jpg");
    // Names that are not valid UTF-8, which only POSIX names can be.
    const bool bytes = testing_support::kNamesAreBytes;
    if (bytes) lib.add(std::string("bad\xff") + "name.jpg").add(std::string("bad\xfe") + "lyon.jpg");
    lib.infos[photo("nikon.jpg")].camera = "NIKON Z 6";
    lib.infos[photo("nikon.jpg")].lens = "NIKKOR 24-70mm";
    lib.infos[photo("dated.jpg")].date_time = "2024:06:01 10:00:00";
    lib.infos[photo("dated.jpg")].iso = 100;
    if (bytes) lib.entries[photo(std::string("bad\xfe") + "lyon.jpg")].iptc.emplace().city = "Lyon";
    struct Case {
        const char* search;
        Names expected;
    };
    const Case cases[] = {
        {"   \t ", {}},  // only white space: every photo passes (checked below)
        {" Lyon ", {"badlyon.jpg", "lyon.jpg"}},
        {"\u3000LYON\u00a0", {"badlyon.jpg", "lyon.jpg"}},
        {"me", {"creator.jpg", "sea.jpg", "summer.jpg"}},  // keyword Mer, file name, creator
        {"merle", {}},                                     // only in the copyright
        {"beach_d", {"Beach_Day.JPG"}},
        {"été", {"summer.jpg"}},
        {"ÉtÉ à", {"summer.jpg"}},
        {"οδυσσευς", {"greek.jpg"}},  // final sigma by full lower-casing
        {"z 6", {"nikon.jpg"}},
        {"24-70", {"nikon.jpg"}},
        {"2024", {}},  // the date is not searched
        {"name", {}},  // a file name that is not valid UTF-8 is skipped
    };
    const std::size_t all = lib.folder.size();
    for (const Case& c : cases) {
        lib.search = c.search;
        Names shown = lib.shown();
        if (std::string_view(c.search).find_first_not_of(" \t") == std::string_view::npos) {
            EXPECT_EQ(shown.size(), all) << "search '" << c.search << "'";
            continue;
        }
        // File names that are not valid UTF-8 print as their valid part for the comparison.
        for (std::string& n : shown) {
            n.erase(std::remove_if(n.begin(), n.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0xfe; }),
                    n.end());
        }
        Names expected = c.expected;
        if (!bytes) std::erase(expected, "badlyon.jpg");
        EXPECT_EQ(shown, expected) << "search '" << c.search << "'";
    }
}

TEST(DisplayedList, SearchRunsAfterTheFlagTests) {
    Library lib;
    lib.add("lyon1.jpg", rated(1)).add("lyon3.jpg", rated(3)).add("paris3.jpg", rated(3));
    lib.filter.min_rating = 2;
    lib.search = "LYON";
    EXPECT_EQ(lib.shown(), (Names{"lyon3.jpg"}));
}

TEST(DisplayedList, BurstGrouping) {
    Library lib;
    lib.add("b1.jpg").add("b2.jpg").add("b3.jpg").add("b4.jpg").add("b5.jpg").add("single.jpg").add("notime.jpg");
    // Bursts list their members in capture-time order: b3 was shot first.
    lib.burst({"b3.jpg", "b1.jpg", "b2.jpg", "b4.jpg", "b5.jpg"}).burst({"single.jpg"});
    const Names all = {"b1.jpg", "b2.jpg", "b3.jpg", "b4.jpg", "b5.jpg", "notime.jpg", "single.jpg"};
    EXPECT_EQ(lib.shown(), all) << "grouping off";
    lib.group = true;
    // The earliest of the burst, the single shot, and the photo without capture time, which
    // stands for itself.
    EXPECT_EQ(lib.shown(), (Names{"b3.jpg", "notime.jpg", "single.jpg"}));
    // The leader is tested like any photo: filtered out, its burst shows nothing.
    lib.entries[photo("b3.jpg")].reject = true;
    lib.filter.reject_mode = model::RejectMode::HideRejects;
    EXPECT_EQ(lib.shown(), (Names{"notime.jpg", "single.jpg"}));

    Library ungrouped;
    ungrouped.add("a.jpg").add("b.jpg");
    ungrouped.group = true;  // no capture time known yet: no bursts
    EXPECT_EQ(ungrouped.shown(), (Names{"a.jpg", "b.jpg"}));
}

TEST(DisplayedList, VisibleFilterIsLazyAndInFolderOrder) {
    Library lib;
    lib.add("c.jpg", rated(5)).add("a.jpg", rated(1)).add("b.jpg", rated(5));
    lib.filter.min_rating = 5;
    const work::DisplayInputs in{.folder_photos = lib.folder,
                                 .entries = lib.entries,
                                 .infos = lib.infos,
                                 .filter = lib.filter,
                                 .search_text = "",
                                 .bursts = lib.bursts,
                                 .burst_index = lib.burst_index};
    work::PhotoTests tests(in);
    auto visible = work::visible_photo_filter(tests);
    auto it = visible.begin();
    ASSERT_NE(it, visible.end());
    EXPECT_EQ(*it, photo("c.jpg"));
    ++it;
    ASSERT_NE(it, visible.end());
    EXPECT_EQ(*it, photo("b.jpg"));
    EXPECT_EQ(++it, visible.end());
}

TEST(UnicodeLowerCase, FullMappingAndTrimming) {
    struct Case {
        const char* in;
        const char* lower;
    };
    for (const Case& c : {
             Case{"ABC def", "abc def"},
             Case{"ÉTÉ", "été"},
             Case{"ΟΔΥΣΣΕΥΣ", "οδυσσευς"},
             Case{"İ", "i\u0307"},       // one letter, two code points
             Case{"\u212a", "k"},        // the Kelvin sign lower-cases to ASCII
             Case{"A\xff", "a\xef\xbf\xbd"},  // ill-formed byte: U+FFFD
         }) {
        EXPECT_EQ(work::lower_full(c.in), c.lower) << c.in;
    }
    EXPECT_EQ(work::search_query("\u2003 Lyon\t\n"), "lyon");
    EXPECT_EQ(work::search_query("  "), "");
    EXPECT_TRUE(work::contains_lowered("5 \u212a", "k"));
    EXPECT_TRUE(work::contains_lowered("Mer", "me"));
    EXPECT_FALSE(work::contains_lowered("cafe", "café"));
}

}  // namespace work_displayed_test
