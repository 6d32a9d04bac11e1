// The least-recently-used order: what touch, erase, pop_oldest and trim leave behind, and
// copies and moves that keep the order without sharing it.
#include "base/recency.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace base_recency_test {

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

TEST(Recency, TouchEraseTrimAndPopFollowTheOrderOfUse) {
    base::Recency<std::string> r;
    EXPECT_EQ(r.pop_oldest(), std::nullopt);
    for (const char* k : {"a", "b", "c", "d"}) r.touch(k);
    r.touch("b");  // moved to the end, not added again
    EXPECT_THAT(r.in_order(), ElementsAre("a", "c", "d", "b"));
    EXPECT_EQ(r.size(), 4u);

    EXPECT_TRUE(r.erase("c"));
    EXPECT_FALSE(r.erase("c"));
    EXPECT_FALSE(r.contains("c"));
    r.touch("c");  // back as the most recent
    EXPECT_THAT(r.in_order(), ElementsAre("a", "d", "b", "c"));

    EXPECT_THAT(r.trim(4), IsEmpty());
    EXPECT_THAT(r.trim(2), ElementsAre("a", "d"));
    EXPECT_THAT(r.in_order(), ElementsAre("b", "c"));
    EXPECT_FALSE(r.contains("a"));

    EXPECT_EQ(r.pop_oldest(), "b");
    r.touch("a");
    EXPECT_EQ(r.pop_oldest(), "c");
    EXPECT_EQ(r.pop_oldest(), "a");
    EXPECT_TRUE(r.empty());
    EXPECT_THAT(r.trim(0), IsEmpty());
}

TEST(Recency, TrimPassesOverPinnedKeys) {
    base::Recency<std::string> r;
    for (const char* k : {"a", "b", "c", "d", "e"}) r.touch(k);
    const auto pinned = [](const std::string& k) { return k == "a" || k == "c"; };
    // The oldest unpinned go first; pinned keys stay even when that leaves more than asked.
    EXPECT_THAT(r.trim(3, pinned), ElementsAre("b", "d"));
    EXPECT_THAT(r.in_order(), ElementsAre("a", "c", "e"));
    EXPECT_THAT(r.trim(1, pinned), ElementsAre("e"));
    EXPECT_THAT(r.in_order(), ElementsAre("a", "c"));
    EXPECT_THAT(r.trim(0, pinned), IsEmpty());
    EXPECT_TRUE(r.contains("a") && r.contains("c"));
}

TEST(Recency, CopiesAndMovesKeepTheOrderAndGoTheirOwnWay) {
    base::PathRecency original;
    for (const char* k : {"/p/1.jpg", "/p/2.jpg", "/p/3.jpg"}) original.touch(k);

    base::PathRecency copy = original;
    base::PathRecency assigned;
    assigned.touch("/p/other.jpg");
    assigned = original;  // replaces what was there
    for (base::PathRecency* r : {&copy, &assigned}) {
        EXPECT_THAT(r->in_order(), ElementsAre("/p/1.jpg", "/p/2.jpg", "/p/3.jpg"));
        // The copy's positions are its own: changing it leaves the original alone.
        r->touch("/p/1.jpg");
        EXPECT_TRUE(r->erase("/p/2.jpg"));
        EXPECT_THAT(r->in_order(), ElementsAre("/p/3.jpg", "/p/1.jpg"));
    }
    EXPECT_THAT(original.in_order(), ElementsAre("/p/1.jpg", "/p/2.jpg", "/p/3.jpg"));

    base::PathRecency moved = std::move(original);
    moved.touch("/p/1.jpg");
    EXPECT_THAT(moved.trim(1), ElementsAre("/p/2.jpg", "/p/3.jpg"));
    EXPECT_THAT(moved.in_order(), ElementsAre("/p/1.jpg"));
}

}  // namespace

}  // namespace base_recency_test
