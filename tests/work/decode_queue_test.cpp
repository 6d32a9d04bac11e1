// The decode queue and its threads (with a fake decoder), the info loader and the jobs of the
// on-demand requests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/channel.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "work/decode_threads.hpp"
#include "work/info_loader.hpp"
#include "work/request_jobs.hpp"

namespace {

using std::filesystem::path;
using namespace std::chrono_literals;

using testing_support::wait_until;

path photo(std::size_t i) { return path("/photos") / ("IMG_" + std::to_string(i) + ".JPG"); }

std::size_t index_of(const path& p) {
    const std::string name = p.stem().string();
    return std::stoul(name.substr(4));
}

decoder::PixelImage tiny_image() { return decoder::PixelImage{1, 1, {1, 2, 3, 255}}; }

std::shared_ptr<work::DecodeQueue> queue_of(std::size_t n, std::size_t first = 0, std::size_t end = 0) {
    auto q = std::make_shared<work::DecodeQueue>();
    for (std::size_t i = 0; i < n; ++i) q->jobs[photo(i)] = work::DecodeJob{i};
    q->visible_first = first;
    q->visible_end = end;
    q->max_undelivered = std::numeric_limits<std::size_t>::max();  // nobody takes results in here
    return q;
}

// A decoder that can hold every call until it is opened, and records what it was asked.
class Gate {
public:
    explicit Gate(bool open) : open_(open) {}
    work::ImageLoader loader() {
        return [this](const path&) -> std::variant<decoder::PixelImage, std::string> {
            std::unique_lock lock(mutex_);
            ++calls_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return open_; });
            return tiny_image();
        };
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_;
    int calls_ = 0;
};

std::vector<std::size_t> drain_indices(base::Receiver<work::DecodeResult>& rx, std::size_t n) {
    std::vector<std::size_t> out;
    wait_until([&] {
        while (auto r = rx.try_recv()) out.push_back(index_of(r->path));
        return out.size() >= n;
    });
    return out;
}

void detach_all(std::vector<std::thread>& threads) {
    for (std::thread& t : threads) t.detach();
}

}  // namespace

// ------------------------------------------------------------------------------ decode order

TEST(DecodeQueue, BeforeTheGridIsDrawnPhotosAreDecodedInDisplayedOrder) {
    auto q = queue_of(50);
    auto [tx, rx] = base::channel<work::DecodeResult>();
    auto threads = work::start_decode_threads(q, tx, [](const path&) { return tiny_image(); }, 1);
    std::vector<std::size_t> order = drain_indices(rx, 50);
    work::stop_queue(*q);
    for (auto& t : threads) t.join();
    ASSERT_EQ(order.size(), 50u);
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
}

TEST(DecodeQueue, VisibleRowsFirstThenOutwards) {
    auto q = queue_of(1000, 400, 440);
    auto [tx, rx] = base::channel<work::DecodeResult>();
    auto threads = work::start_decode_threads(q, tx, [](const path&) { return tiny_image(); }, 1);
    std::vector<std::size_t> order = drain_indices(rx, 1000);
    work::stop_queue(*q);
    for (auto& t : threads) t.join();
    ASSERT_EQ(order.size(), 1000u);
    for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(order[i], 400 + i);
    EXPECT_EQ(order[40], 440u);
    // Then below and above the view at the same distance, in either order.
    for (std::size_t d = 1; d <= 3; ++d) {
        std::set<std::size_t> pair{order[39 + 2 * d], order[40 + 2 * d]};
        EXPECT_EQ(pair, (std::set<std::size_t>{440 + d, 400 - d})) << "distance " << d;
    }
    // The queue holds every photo once.
    EXPECT_EQ(std::set<std::size_t>(order.begin(), order.end()).size(), 1000u);
}

TEST(DecodeQueue, ANewVisibleRangeRedirectsTheThreads) {
    auto q = queue_of(1000);
    auto [tx, rx] = base::channel<work::DecodeResult>();
    Gate gate(false);
    auto threads = work::start_decode_threads(q, tx, gate.loader(), 1);
    ASSERT_TRUE(wait_until([&] { return gate.calls() == 1; }));  // photo 0 is being decoded
    work::set_visible_range(*q, 800, 810);
    gate.open();
    std::vector<std::size_t> order = drain_indices(rx, 12);
    work::stop_queue(*q);
    for (auto& t : threads) t.join();
    ASSERT_GE(order.size(), 12u);
    EXPECT_EQ(order[0], 0u);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(order[1 + i], 800 + i);
    EXPECT_EQ(order[11], 810u);
}

TEST(DecodeQueue, ThreadsWaitWhileTooManyImagesAwaitTheUi) {
    auto q = queue_of(40);
    q->max_undelivered = 4;
    auto [tx, rx] = base::channel<work::DecodeResult>();
    std::atomic<int> calls{0};
    auto threads = work::start_decode_threads(
        q, tx,
        [&](const path& p) -> std::variant<decoder::PixelImage, std::string> {
            ++calls;
            if (index_of(p) % 10 == 9) return std::string("cannot read file");  // errors do not count
            return tiny_image();
        },
        3);
    ASSERT_TRUE(wait_until([&] { return calls.load() == 4; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls.load(), 4);
    // The UI takes in two images: two more are decoded, in order.
    work::thumbnail_delivered(*q);
    work::thumbnail_delivered(*q);
    EXPECT_TRUE(wait_until([&] { return calls.load() == 6; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls.load(), 6);
    // Taken in as they come, every photo is decoded once; photo 9's error freed its place at once.
    std::vector<std::size_t> order;
    EXPECT_TRUE(wait_until([&] {
        while (auto r = rx.try_recv()) {
            order.push_back(index_of(r->path));
            if (std::holds_alternative<decoder::PixelImage>(r->result)) work::thumbnail_delivered(*q);
        }
        return order.size() == 40;
    }));
    work::stop_queue(*q);
    for (auto& t : threads) t.join();
    EXPECT_EQ(calls.load(), 40);
    EXPECT_EQ(std::set<std::size_t>(order.begin(), order.end()).size(), 40u);
}

// ------------------------------------------------------------------------ failures and ends

TEST(DecodeQueue, ErrorsAndPanicsCostOnlyTheirPhoto) {
    auto q = queue_of(6);
    auto [tx, rx] = base::channel<work::DecodeResult>();
    std::atomic<int> calls{0};
    auto threads = work::start_decode_threads(
        q, tx,
        [&](const path& p) -> std::variant<decoder::PixelImage, std::string> {
            ++calls;
            if (index_of(p) == 1) return std::string("cannot read file");
            if (index_of(p) == 3) throw std::runtime_error("boom");
            return tiny_image();
        },
        2);
    std::map<std::size_t, std::string> errors;
    std::size_t images = 0;
    wait_until([&] {
        while (auto r = rx.try_recv()) {
            if (auto* e = std::get_if<std::string>(&r->result)) errors[index_of(r->path)] = *e;
            else ++images;
        }
        return errors.size() + images >= 6;
    });
    work::stop_queue(*q);
    for (auto& t : threads) t.join();
    EXPECT_EQ(images, 4u);
    EXPECT_EQ(errors, (std::map<std::size_t, std::string>{{1, "cannot read file"}, {3, "panic during decode"}}));
    EXPECT_EQ(calls.load(), 6);  // each photo once
}

TEST(DecodeQueue, StopWakesEveryWaitingThread) {
    auto q = queue_of(0);
    auto [tx, rx] = base::channel<work::DecodeResult>();
    std::atomic<int> calls{0};
    auto threads = work::start_decode_threads(q, tx, [&](const path&) {
        ++calls;
        return std::variant<decoder::PixelImage, std::string>(tiny_image());
    });
    ASSERT_EQ(threads.size(), work::kDecodeThreadCount);
    tx.reset();  // only the threads hold senders now
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(rx.disconnected());
    work::stop_queue(*q);
    detach_all(threads);
    // Every thread ends: the channel's last sender is gone.
    EXPECT_TRUE(wait_until([&] { return rx.disconnected(); }));
    // A job queued after the stop is never taken.
    {
        std::lock_guard lock(q->mutex);
        q->jobs[photo(1)] = work::DecodeJob{1};
    }
    q->wake.notify_all();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(calls.load(), 0);
}

TEST(DecodeQueue, LeavingAFolderEndsItsThreadsAfterTheirCurrentDecode) {
    auto q = queue_of(20);
    auto [tx, old_rx] = base::channel<work::DecodeResult>();
    Gate gate(false);
    auto token = std::make_shared<int>(0);  // shared by every copy of the decoder the threads hold
    work::ImageLoader held = gate.loader();
    auto threads = work::start_decode_threads(
        q, tx, [held, token](const path& p) { return held(p); }, 3);
    tx.reset();
    ASSERT_TRUE(wait_until([&] { return gate.calls() == 3; }));
    // The folder is left: the old receiver goes (a new folder has its own channel), the queue
    // is stopped.
    old_rx.close();
    work::stop_queue(*q);
    detach_all(threads);
    gate.open();
    EXPECT_TRUE(wait_until([&] { return token.use_count() == 1; })) << "threads still running";
    EXPECT_EQ(gate.calls(), 3);  // the decodes under way finished, nothing else was taken
}

TEST(DecodeQueue, AThreadWhoseReceiverIsGoneEndsEvenWithJobsLeft) {
    auto q = queue_of(10);
    auto [tx, rx] = base::channel<work::DecodeResult>();
    Gate gate(false);
    auto threads = work::start_decode_threads(q, tx, gate.loader(), 1);
    ASSERT_TRUE(wait_until([&] { return gate.calls() == 1; }));
    rx.close();
    gate.open();
    threads[0].join();  // ends after the failed send, with nine jobs still queued
    EXPECT_EQ(gate.calls(), 1);
    std::lock_guard lock(q->mutex);
    EXPECT_EQ(q->jobs.size(), 9u);
}

// ------------------------------------------------------------------------------- info loader

TEST(InfoLoader, SendsEverySummaryInFolderOrder) {
    std::vector<path> photos;
    for (std::size_t i = 0; i < 30; ++i) photos.push_back(photo(i));
    auto [tx, rx] = base::channel<work::InfoResult>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    std::optional<std::thread> t = work::start_info_loader(photos, tx, cancel, [](const path& p) {
        if (index_of(p) == 7) throw std::runtime_error("unreadable");
        info::PhotoInfo info;
        info.iso = static_cast<std::uint32_t>(index_of(p));
        return info;
    });
    ASSERT_TRUE(t.has_value());
    t->join();
    std::vector<std::size_t> order;
    while (auto r = rx.try_recv()) {
        order.push_back(index_of(r->path));
        if (index_of(r->path) == 7) EXPECT_FALSE(r->info.iso.has_value());  // absent fields, still sent
        else EXPECT_EQ(r->info.iso, index_of(r->path));
    }
    ASSERT_EQ(order.size(), 30u);
    for (std::size_t i = 0; i < 30; ++i) EXPECT_EQ(order[i], i);
}

TEST(InfoLoader, CancelStopsAfterThePhotoBeingRead) {
    std::vector<path> photos;
    for (std::size_t i = 0; i < 5000; ++i) photos.push_back(photo(i));
    auto [tx, rx] = base::channel<work::InfoResult>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    std::mutex m;
    std::condition_variable cv;
    bool reading_second = false, release = false;
    std::optional<std::thread> t = work::start_info_loader(photos, tx, cancel, [&](const path& p) {
        if (index_of(p) == 1) {
            std::unique_lock lock(m);
            reading_second = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        }
        return info::PhotoInfo{};
    });
    ASSERT_TRUE(t.has_value());
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return reading_second; });
        cancel->store(true);  // a folder is opened while photo 1 is being read
        release = true;
        cv.notify_all();
    }
    t->join();
    std::vector<std::size_t> sent;
    while (auto r = rx.try_recv()) sent.push_back(index_of(r->path));
    EXPECT_EQ(sent, (std::vector<std::size_t>{0, 1}));
}

TEST(InfoLoader, EndsWhenItsReceiverIsGone) {
    std::vector<path> photos;
    for (std::size_t i = 0; i < 1000; ++i) photos.push_back(photo(i));
    auto [tx, rx] = base::channel<work::InfoResult>();
    rx.close();
    std::atomic<int> reads{0};
    std::optional<std::thread> t = work::start_info_loader(photos, tx, std::make_shared<std::atomic<bool>>(false),
                                                           [&](const path&) {
                                                               ++reads;
                                                               return info::PhotoInfo{};
                                                           });
    t->join();
    EXPECT_EQ(reads.load(), 1);
}

// ------------------------------------------------------------------------ on-demand jobs

TEST(RequestJobs, AlwaysAnswerOnce) {
    testing_support::TempDir dir;
    auto [tx, rx] = base::channel<work::DecodeResult>();
    // A file that has disappeared: the real decoder's error text.
    work::preview_job(tx, dir / "gone.jpg", {});
    // A decoder that throws.
    work::preview_job(tx, dir / "a.jpg", [](const path&) -> std::variant<decoder::PixelImage, std::string> {
        throw std::bad_alloc();
    });
    work::preview_job(tx, dir / "b.jpg", [](const path&) { return std::variant<decoder::PixelImage, std::string>(tiny_image()); });
    auto gone = rx.try_recv();
    auto panic = rx.try_recv();
    auto ok = rx.try_recv();
    ASSERT_TRUE(gone && panic && ok);
    ASSERT_TRUE(std::holds_alternative<std::string>(gone->result));
    EXPECT_FALSE(std::get<std::string>(gone->result).empty());
    EXPECT_EQ(std::get<std::string>(panic->result), "panic during decode");
    EXPECT_TRUE(std::holds_alternative<decoder::PixelImage>(ok->result));
    EXPECT_FALSE(rx.try_recv());

    auto [itx, irx] = base::channel<work::InfoResult>();
    work::info_job(itx, dir / "gone.jpg", {});
    work::info_job(itx, dir / "c.jpg", [](const path&) -> info::PhotoInfo { throw std::runtime_error("x"); });
    auto first = irx.try_recv();
    auto second = irx.try_recv();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->path, dir / "gone.jpg");
    EXPECT_FALSE(first->info.camera.has_value());
    EXPECT_EQ(second->path, dir / "c.jpg");
}

TEST(RequestJobs, SpawnedJobsRunOnThePool) {
    auto [tx, rx] = base::channel<work::DecodeResult>();
    for (int i = 0; i < 16; ++i)
        work::spawn_preview_job(tx, photo(i), [](const path&) { return std::variant<decoder::PixelImage, std::string>(tiny_image()); });
    std::set<std::size_t> seen;
    EXPECT_TRUE(wait_until([&] {
        while (auto r = rx.try_recv()) seen.insert(index_of(r->path));
        return seen.size() == 16;
    }));
}
