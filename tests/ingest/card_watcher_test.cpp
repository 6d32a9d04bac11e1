#include "ingest/card_watcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <optional>
#include <thread>

#include "support/temp_dir.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace ingest_card_watcher_test {

namespace {

namespace fs = std::filesystem;
using ingest::CardEntry;
using ingest::CardList;
using namespace std::chrono_literals;

std::vector<platform::VolumeRoot> make_roots(const testing_support::TempDir& dir,
                                             std::initializer_list<const char*> names) {
    std::vector<platform::VolumeRoot> roots;
    for (const char* n : names) {
        fs::create_directories(dir / n);
        roots.push_back({dir / n, n});
    }
    return roots;
}

// Waits up to `limit` for the next list.
std::optional<CardList> next_list(base::Receiver<CardList>& rx, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto v = rx.try_recv()) return v;
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

TEST(CardWatcher, ScanKeepsRootsWithDcimDirectory) {
    LINKS_OR_SKIP();
    testing_support::TempDir dir;
    auto roots = make_roots(dir, {"EOS_DIGITAL", "FILE_CARD", "EMPTY", "LINKED", "DANGLING"});
    fs::create_directories(dir / "EOS_DIGITAL/DCIM/100CANON");
    dir.write("FILE_CARD/DCIM", "not a folder");
    fs::create_directories(dir / "elsewhere/DCIM");
    fs::create_directory_symlink(dir / "elsewhere/DCIM", dir / "LINKED/DCIM");
    fs::create_directory_symlink(dir / "missing", dir / "DANGLING/DCIM");
    roots.push_back({dir / "not_mounted", "not_mounted"});

    EXPECT_EQ(ingest::scan_cards(roots),
              (CardList{{dir / "EOS_DIGITAL/DCIM", "Carte EOS_DIGITAL"}, {dir / "LINKED/DCIM", "Carte LINKED"}}));
    EXPECT_TRUE(ingest::scan_cards({}).empty());
}

// Drives the loop on its own thread with a tiny period; `done` becomes ready when it returns.
// `rx` is declared last so that it closes first: the loop then ends and `done` can be awaited
// even when a test stops early.
struct RunningWatcher {
    std::future<void> done;
    base::Receiver<CardList> rx;
};

RunningWatcher run_watcher(std::function<std::vector<platform::VolumeRoot>()> roots) {
    auto [tx, rx] = base::channel<CardList>();
    RunningWatcher w{{}, std::move(rx)};
    w.done = std::async(std::launch::async, [tx = std::move(tx), roots = std::move(roots)]() mutable {
        ingest::card_watcher_loop(std::move(tx), roots, 5ms);
    });
    return w;
}

// Closes the receiver and tells whether the loop ended within a bounded wait. A loop that
// missed the closed receiver is made to end anyway, by a change that it must try to send.
bool ends_after_close(RunningWatcher& w, const fs::path& card_to_toggle) {
    w.rx.close();
    if (w.done.wait_for(5s) == std::future_status::ready) return true;
    std::error_code ec;
    if (fs::exists(card_to_toggle, ec)) fs::remove_all(card_to_toggle, ec);
    else fs::create_directories(card_to_toggle, ec);
    return false;
}

TEST(CardWatcher, SendsFirstListThenOnlyChanges) {
    testing_support::TempDir dir;
    const auto roots = make_roots(dir, {"A", "B"});
    std::atomic<int> passes{0};
    auto w = run_watcher([&] {
        ++passes;
        return roots;
    });

    // The first list is sent even when there is no card.
    auto first = next_list(w.rx);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->empty());

    // Many passes over the same state send nothing.
    const int seen = passes.load();
    while (passes.load() < seen + 10) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(w.rx.try_recv().has_value());

    // A card appears in B, then another in A: each change is one new complete list.
    fs::create_directories(dir / "B/DCIM");
    auto second = next_list(w.rx);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, (CardList{{dir / "B/DCIM", "Carte B"}}));

    fs::create_directories(dir / "A/DCIM");
    auto third = next_list(w.rx);
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(*third, (CardList{{dir / "A/DCIM", "Carte A"}, {dir / "B/DCIM", "Carte B"}}));

    // Removing a card shortens the list.
    fs::remove_all(dir / "A/DCIM");
    auto fourth = next_list(w.rx);
    ASSERT_TRUE(fourth.has_value());
    EXPECT_EQ(*fourth, (CardList{{dir / "B/DCIM", "Carte B"}}));

    EXPECT_TRUE(ends_after_close(w, dir / "B/DCIM"));
}

TEST(CardWatcher, EndsWhenReceiverGoneEvenWithoutChange) {
    testing_support::TempDir dir;
    const auto roots = make_roots(dir, {"A"});
    fs::create_directories(dir / "A/DCIM");
    auto w = run_watcher([&] { return roots; });
    ASSERT_TRUE(next_list(w.rx).has_value());
    EXPECT_TRUE(ends_after_close(w, dir / "A/DCIM"));
}

TEST(CardWatcher, EndsAtOnceWhenFirstSendFails) {
    auto [tx, rx] = base::channel<CardList>();
    rx.close();
    std::atomic<int> passes{0};
    auto done = std::async(std::launch::async, [tx = std::move(tx), &passes]() mutable {
        ingest::card_watcher_loop(
            std::move(tx),
            [&] {
                ++passes;
                return std::vector<platform::VolumeRoot>{};
            },
            5ms);
    });
    ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(passes.load(), 1);
}

TEST(CardWatcher, FailedListingSkipsThePass) {
    testing_support::TempDir dir;
    const auto roots = make_roots(dir, {"A"});
    fs::create_directories(dir / "A/DCIM");
    std::atomic<int> calls{0};
    auto w = run_watcher([&]() -> std::vector<platform::VolumeRoot> {
        // Every second listing fails; a failure must not look like the card going away.
        if (++calls % 2 == 0) throw std::runtime_error("mountinfo unreadable");
        return roots;
    });
    auto first = next_list(w.rx);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), 1u);
    while (calls.load() < 20) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(w.rx.try_recv().has_value());
    EXPECT_TRUE(ends_after_close(w, dir / "A/DCIM"));
}

}  // namespace

}  // namespace ingest_card_watcher_test
