#include "base/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace base_channel_test {

namespace {

TEST(Channel, DeliversInOrderAndFailsOnceReceiverIsGone) {
    auto [tx, rx] = base::channel<int>();
    EXPECT_TRUE(tx.send(1));
    EXPECT_TRUE(tx.send(2));
    EXPECT_EQ(rx.try_recv(), 1);
    EXPECT_EQ(rx.try_recv(), 2);
    EXPECT_EQ(rx.try_recv(), std::nullopt);

    base::Sender<int> copy = tx;
    rx.close();
    EXPECT_FALSE(tx.send(3));
    EXPECT_FALSE(copy.send(4));
    EXPECT_FALSE(tx.receiver_alive());

    // A receiver going out of scope counts as gone too.
    base::Sender<int> tx2;
    {
        auto [t, r] = base::channel<int>();
        tx2 = t;
    }
    EXPECT_FALSE(tx2.send(5));
    EXPECT_FALSE(base::Sender<int>().send(6));  // an empty sender sends nothing
}

TEST(Channel, DisconnectedOnlyWhenEverySenderGoneAndDrained) {
    auto [tx, rx] = base::channel<int>();
    auto copy = tx;
    auto moved = std::move(copy);  // a moved sender is still one sender
    EXPECT_FALSE(rx.disconnected());
    EXPECT_TRUE(moved.send(7));
    tx.reset();
    EXPECT_FALSE(rx.disconnected());
    moved.reset();
    EXPECT_FALSE(rx.disconnected()) << "an item is still waiting";
    EXPECT_EQ(rx.try_recv(), 7);
    EXPECT_TRUE(rx.disconnected());
}

TEST(Channel, AssignmentReleasesTheOldChannel) {
    auto [tx1, rx1] = base::channel<int>();
    auto [tx2, rx2] = base::channel<int>();
    tx1 = tx2;  // tx1 no longer feeds channel 1
    EXPECT_TRUE(rx1.disconnected());
    EXPECT_TRUE(tx1.send(1));
    EXPECT_EQ(rx2.try_recv(), 1);

    // Moving a receiver over another closes the one it replaces.
    auto [tx3, rx3] = base::channel<int>();
    rx3 = std::move(rx2);
    EXPECT_FALSE(tx3.send(2));
    EXPECT_TRUE(tx2.send(3));
    EXPECT_EQ(rx3.try_recv(), 3);
}

TEST(Channel, ManyProducersDeliverEverythingInPerProducerOrder) {
    constexpr int kProducers = 8, kItems = 5000;
    auto [tx, rx] = base::channel<std::pair<int, int>>();
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([p, s = tx] {
            for (int i = 0; i < kItems; ++i) ASSERT_TRUE(s.send({p, i}));
        });
    }
    tx.reset();
    std::vector<int> next(kProducers, 0);
    int received = 0;
    // Receive while they send; end only when every sender is gone and nothing is left.
    while (!rx.disconnected()) {
        while (auto item = rx.try_recv()) {
            ASSERT_EQ(item->second, next[item->first]) << "producer " << item->first;
            ++next[item->first];
            ++received;
        }
    }
    for (auto& t : producers) t.join();
    EXPECT_EQ(received, kProducers * kItems);
}

TEST(Channel, WakeRunsAfterEverySuccessfulSend) {
    std::atomic<int> wakes{0};
    base::Receiver<int>* rx_ptr = nullptr;
    std::atomic<bool> visible_at_wake{true};
    auto [tx, rx] = base::channel<int>([&] {
        ++wakes;
        // The item is already readable when the wake runs.
        if (rx_ptr && !rx_ptr->try_recv()) visible_at_wake = false;
    });
    rx_ptr = &rx;
    EXPECT_TRUE(tx.send(1));
    EXPECT_TRUE(tx.send(2));
    EXPECT_EQ(wakes.load(), 2);
    EXPECT_TRUE(visible_at_wake.load());
    rx_ptr = nullptr;
    rx.close();
    EXPECT_FALSE(tx.send(3));
    EXPECT_EQ(wakes.load(), 2);
}

// A send racing the receiver's close either fails or is cleared with the rest: nothing is kept
// in a closed channel, where it would live (with whatever it holds) as long as any sender.
TEST(Channel, NothingSentStaysInAClosedChannel) {
    for (int round = 0; round < 300; ++round) {
        auto [tx, rx] = base::channel<std::shared_ptr<int>>();
        std::vector<std::weak_ptr<int>> accepted;
        std::atomic<bool> started{false};
        std::thread sender([&, s = tx] {
            for (int i = 0;; ++i) {
                auto item = std::make_shared<int>(i);
                std::weak_ptr<int> watch = item;
                started.store(true);
                if (!s.send(std::move(item))) return;
                accepted.push_back(watch);
            }
        });
        while (!started.load()) std::this_thread::yield();
        rx.close();
        sender.join();
        // `tx` still holds the channel: whatever a send put in it must be gone all the same.
        for (const std::weak_ptr<int>& w : accepted) ASSERT_TRUE(w.expired()) << "round " << round;
    }
}

}  // namespace

}  // namespace base_channel_test
