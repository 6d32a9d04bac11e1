// Grouping photos into bursts by capture time, and the spacing of regroupings.
#include <gtest/gtest.h>

#include <limits>

#include "work/bursts.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace work_bursts_test {

using work::Path;

namespace {

struct Shot {
    const char* name;
    std::optional<std::int64_t> ms;  // none: a summary without capture time
};

// `photos` gives the folder order, which decides between equal times. `infos` is looked up by path
// and may lack a photo.
struct Folder {
    std::vector<Path> photos;
    base::PathMap<info::PhotoInfo> infos;
};

// Photos in the given (folder) order, each with a summary holding its capture time.
Folder folder_of(std::initializer_list<Shot> shots) {
    Folder f;
    for (const Shot& s : shots) {
        Path p = Path("/shoot") / s.name;
        f.photos.push_back(p);
        info::PhotoInfo i;
        i.captured_ms = s.ms;
        // Stored even when the time is missing, so "summary without a time" and "no summary at
        // all" remain two separate cases.
        f.infos[p] = i;
    }
    return f;
}

// Reduces the paths to file names, keeping the order of the groups and of their members, since
// both are part of what is checked.
std::vector<std::vector<std::string>> names(const std::vector<std::vector<Path>>& bursts) {
    std::vector<std::vector<std::string>> out;
    for (const auto& b : bursts) {
        out.emplace_back();
        for (const Path& p : b) out.back().push_back(p.filename().string());
    }
    return out;
}

using Groups = std::vector<std::vector<std::string>>;
// The distance between these two does not fit in 64 signed bits, so a plain subtraction of the
// times would overflow.
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

}  // namespace

TEST(BurstGrouping, GroupsByTheGapToThePreviousShot) {
    struct Case {
        const char* what;
        std::initializer_list<Shot> shots;
        Groups expected;
    };
    // The gap is measured from the previous shot, not from the first: a to d spans 1200 ms in
    // steps of 400 and stays one burst, while the 3800 ms before e start another. 999 ms still
    // joins and 1000 ms separates. From -300 to 500 is 800 ms, so b and a go together, but -5000
    // is 4700 ms earlier. A single timed photo forms a group of its own.
    const Case cases[] = {
        {"chain of short steps lasts longer than a second",
         {{"a", 0}, {"b", 400}, {"c", 800}, {"d", 1200}, {"e", 5000}},
         {{"a", "b", "c", "d"}, {"e"}}},
        {"999 ms apart", {{"a", 0}, {"b", 999}}, {{"a", "b"}}},
        {"1000 ms apart", {{"a", 0}, {"b", 1000}}, {{"a"}, {"b"}}},
        {"equal times keep folder order", {{"a", 7000}, {"b", 7000}}, {{"a", "b"}}},
        {"groups and members in time order, not folder order",
         {{"a", 9000}, {"b", 100}, {"c", 9500}, {"d", 0}},
         {{"d", "b"}, {"a", "c"}}},
        {"negative times compare signed", {{"a", 500}, {"b", -300}, {"c", -5000}}, {{"c"}, {"b", "a"}}},
        {"no capture time takes no part", {{"a", std::nullopt}, {"b", 0}, {"c", std::nullopt}}, {{"b"}}},
        {"nothing has a capture time", {{"a", std::nullopt}, {"b", std::nullopt}}, {}},
        {"the two ends of the range are far apart", {{"a", kMin}, {"b", kMax}}, {{"a"}, {"b"}}},
        {"one step below the top", {{"a", kMax - 999}, {"b", kMax}}, {{"a", "b"}}},
    };
    for (const Case& c : cases) {
        Folder f = folder_of(c.shots);
        work::BurstGroups g = work::group_by_capture_time(f.photos, f.infos);
        EXPECT_EQ(names(g.bursts), c.expected) << c.what;
        // Every grouped photo's index points at its own group; the others have none.
        std::size_t grouped = 0;
        for (std::size_t i = 0; i < g.bursts.size(); ++i) {
            for (const Path& p : g.bursts[i]) {
                // Asserted, because at() throws for a photo missing from the index.
                ASSERT_TRUE(g.index.contains(p)) << c.what;
                EXPECT_EQ(g.index.at(p), i) << c.what;
                ++grouped;
            }
        }
        // Equal counts show that the index holds no photo outside the groups, such as one without
        // a capture time.
        EXPECT_EQ(g.index.size(), grouped) << c.what;
    }
}

TEST(BurstGrouping, PhotosWithoutSummaryAreLeftOut) {
    Folder f = folder_of({{"a", 0}, {"b", 200}});
    // Listed in the folder but absent from `infos`, unlike a photo whose summary merely has no
    // time.
    f.photos.push_back("/shoot/no_summary.jpg");
    work::BurstGroups g = work::group_by_capture_time(f.photos, f.infos);
    EXPECT_EQ(names(g.bursts), (Groups{{"a", "b"}}));
    EXPECT_FALSE(g.index.contains("/shoot/no_summary.jpg"));
}

TEST(BurstGrouping, SortByCaptureTimeIsStable) {
    // Two pairs share a time. /x/c must stay before /x/b, as given, although its path sorts after
    // it.
    std::vector<std::pair<Path, std::int64_t>> pairs = {{"/x/c", 5}, {"/x/a", 1}, {"/x/b", 5}, {"/x/d", 1}};
    work::sort_by_capture_time(pairs);
    std::vector<std::pair<Path, std::int64_t>> expected = {{"/x/a", 1}, {"/x/d", 1}, {"/x/c", 5}, {"/x/b", 5}};
    EXPECT_EQ(pairs, expected);
}

TEST(BurstGrouping, RegroupingWaitsHalfASecondAndForNewSummaries) {
    using namespace std::chrono;
    // The current time is passed in as an argument, so the limit can be checked exactly and
    // without waiting.
    const steady_clock::time_point last{seconds(100)};
    struct Case {
        bool arrived;
        milliseconds since;
        bool due;
    };
    // With new summaries, 499 ms is too early and 500 ms is enough. Without any, even 3000 ms does
    // not make a regrouping due.
    for (const Case& c : {Case{true, milliseconds(0), false}, Case{true, milliseconds(499), false},
                          Case{true, milliseconds(500), true}, Case{true, milliseconds(3000), true},
                          Case{false, milliseconds(3000), false}}) {
        EXPECT_EQ(work::grouping_due(c.arrived, last, last + c.since), c.due)
            << "arrived " << c.arrived << " after " << c.since.count() << " ms";
    }
}

}  // namespace work_bursts_test
