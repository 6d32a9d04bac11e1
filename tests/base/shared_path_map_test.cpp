#include "base/shared_path_map.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <thread>

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace base_shared_path_map_test {

namespace {

using std::filesystem::path;
using Map = base::SharedPathMap<std::string>;
using Model = std::map<std::string, std::string>;

Model contents(const Map& m) {
    Model out;
    for (const auto& [k, v] : m) EXPECT_TRUE(out.emplace(k.string(), v).second) << "visited twice: " << k;
    return out;
}

path key(int i) { return path("/shoot") / ("IMG_" + std::to_string(i) + ".JPG"); }

// Random changes made to a map, its copies and a plain model side by side: every copy keeps what
// the map held when it was taken, whatever either is told afterwards.
TEST(SharedPathMap, ACopyKeepsWhatTheMapHeldWhenItWasTaken) {
    std::mt19937 rng(7);
    Map live;
    Model model;
    std::vector<std::pair<Map, Model>> taken;
    for (int step = 0; step < 20'000; ++step) {
        const int k = static_cast<int>(rng() % 3000);
        const std::string value = std::to_string(step);
        switch (rng() % 7) {
            case 0: live[key(k)] = value; model[key(k).string()] = value; break;
            case 1: live.insert_or_assign(key(k), value); model[key(k).string()] = value; break;
            case 2:
                EXPECT_EQ(live.erase(key(k)), model.erase(key(k).string()));
                break;
            case 3:
                if (auto it = live.find(key(k)); it != live.end()) {
                    live[key(k)] = it->second + "+";
                    model[key(k).string()] += "+";
                } else {
                    EXPECT_FALSE(model.contains(key(k).string()));
                }
                break;
            case 4:
                if (auto node = live.extract(key(k))) {
                    ASSERT_TRUE(model.contains(key(k).string()));
                    EXPECT_EQ(node.mapped(), model[key(k).string()]);
                    model.erase(key(k).string());
                } else {
                    EXPECT_FALSE(model.contains(key(k).string()));
                }
                break;
            case 5: live.try_emplace(key(k), value); model.try_emplace(key(k).string(), value); break;
            case 6:
                if (step % 500 == 6) taken.emplace_back(live, model);
                break;
        }
        ASSERT_EQ(live.size(), model.size());
    }
    // Equal paths spelt another way find the same entry.
    live[key(1)] = "";
    live[path("/shoot//IMG_1.JPG")] = "spelt";
    model[key(1).string()] = "spelt";
    EXPECT_EQ(live.at(key(1)), "spelt");
    EXPECT_EQ(contents(live), model);
    ASSERT_GT(taken.size(), 5u);
    for (const auto& [copy, then] : taken) {
        EXPECT_EQ(copy.size(), then.size());
        EXPECT_EQ(contents(copy), then);
    }
    taken.front().first.clear();
    EXPECT_TRUE(taken.front().first.empty());
    EXPECT_EQ(taken.front().first.begin(), taken.front().first.end());
    EXPECT_EQ(contents(live), model) << "clearing a copy touched the map";
}

// A copy shares the parts; a change takes only the part it touches for itself.
TEST(SharedPathMap, AChangeCopiesOnlyThePartItTouches) {
    Map live;
    for (int i = 0; i < 10'000; ++i) live[key(i)] = "x";
    EXPECT_EQ(live.shared_parts(), 0u);
    const Map copy = live;
    EXPECT_EQ(live.shared_parts(), Map::kParts);
    // Looking up and going through the map (not a const one) copies nothing.
    std::size_t visited = 0;
    for (const auto& entry : live) visited += entry.second.size();
    EXPECT_EQ(visited, 10'000u);
    EXPECT_EQ(live.at(key(6)), "x");
    EXPECT_TRUE(live.contains(key(7)));
    EXPECT_EQ(live.find(path("/elsewhere/none.jpg")), live.end());
    EXPECT_EQ(live.shared_parts(), Map::kParts);
    live[key(5)] = "changed";
    EXPECT_EQ(live.shared_parts(), Map::kParts - 1);
    EXPECT_EQ(copy.at(key(5)), "x");
    // Moved from, a map is empty and usable.
    Map moved = std::move(live);
    EXPECT_TRUE(live.empty());
    live[key(1)] = "again";
    EXPECT_EQ(live.size(), 1u);
    EXPECT_EQ(moved.size(), 10'000u);
    // A plain map's entries are taken over.
    base::PathMap<std::string> plain{{key(1), "a"}, {key(2), "b"}};
    const Map from_plain(std::move(plain));
    EXPECT_EQ(contents(from_plain), (Model{{key(1).string(), "a"}, {key(2).string(), "b"}}));
}

// A copy read on another thread while the map changes on this one (the sanitizer's case: a save
// writes its copy while the UI thread rates photos).
TEST(SharedPathMap, ACopyIsReadOnAnotherThreadWhileTheMapChanges) {
    Map live;
    for (int i = 0; i < 5000; ++i) live[key(i)] = "before";
    for (int round = 0; round < 20; ++round) {
        auto copy = std::make_unique<Map>(live);
        std::size_t seen = 0;
        std::thread reader([&seen, c = std::move(copy)] {
            for (const auto& [k, v] : *c) seen += v == "before" ? 1 : 0;
        });
        for (int i = 0; i < 5000; i += 7) live[key(i)] = "after";
        reader.join();
        EXPECT_EQ(seen, 5000u) << "the copy saw a change made after it was taken, round " << round;
        for (int i = 0; i < 5000; i += 7) live[key(i)] = "before";
    }
}

}  // namespace

}  // namespace base_shared_path_map_test
