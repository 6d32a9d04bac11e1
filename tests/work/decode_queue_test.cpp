// The decode queue and its threads (with a gated fake decoder), the program's thumbnail loader,
// the info loader and the jobs of the on-demand requests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "base/language.hpp"
#include "decoder/decoder_fixture.hpp"
#include "decoder/thumb_cache.hpp"
#include "support/gate.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "support/warnings.hpp"
#include "work/decode_threads.hpp"
#include "work/info_loader.hpp"
#include "work/request_jobs.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace work_decode_queue_test {

namespace {

using std::filesystem::path;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing_support::Gate;
using testing_support::wait_until;
using LoadResult = std::variant<decoder::PixelImage, std::string>;

constexpr std::size_t kNoCap = std::numeric_limits<std::size_t>::max();

path photo(std::size_t i) { return path("/photos") / ("IMG_" + std::to_string(i) + ".JPG"); }

std::vector<path> photos(std::size_t n, std::size_t from = 0) {
    std::vector<path> out;
    for (std::size_t i = from; i < from + n; ++i) out.push_back(photo(i));
    return out;
}

std::size_t index_of(const path& p) {
    const std::string name = p.stem().string();
    return std::stoul(name.substr(4));
}

// What is queued: photo number → position.
std::map<std::size_t, std::size_t> queued(const work::DecodeQueue& q) {
    std::map<std::size_t, std::size_t> out;
    for (const auto& [p, position] : q.jobs()) out[index_of(p)] = position;
    return out;
}

// q.wait_for_job() on the test's own thread, bounded: a queue that would keep it waiting is
// stopped (the wait then ends with none) and the test fails.
std::optional<path> take(work::DecodeQueue& q) {
    auto job = std::async(std::launch::async, [&q] { return q.wait_for_job(); });
    if (job.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "no job handed out";
        q.stop();
    }
    return job.get();
}

decoder::PixelImage tiny_image() { return decoder::PixelImage{1, 1, {1, 2, 3, 255}}; }

// Receives until every sender is gone (bounded), everything sent on the way included.
template <class T>
std::vector<T> receive_all(base::Receiver<T>& rx) {
    std::vector<T> out;
    EXPECT_TRUE(wait_until([&] {
        while (auto r = rx.try_recv()) out.push_back(std::move(*r));
        return rx.disconnected();
    })) << "senders still alive";
    return out;
}

// Decode threads over a queue of photos 0..n-1 whose every decode passes the gate (closed until
// the test opens it) before giving the outcome of the photo's number. At the end of the test the
// gate opens, the queue stops and every thread must end.
class DecodeQueue : public ::testing::Test {
protected:
    using Outcome = std::function<LoadResult(std::size_t)>;

    void start(std::size_t n, std::size_t threads, Outcome outcome = [](std::size_t) { return tiny_image(); }) {
        queue_->replace_jobs(photos(n));
        auto [tx, rx] = base::channel<work::DecodeResult>();
        rx_ = std::move(rx);
        work::start_decode_threads(
            queue_, tx,
            [pass = gate_.pass(), outcome = std::move(outcome)](const path& p) {
                pass();
                return outcome(index_of(p));
            },
            threads);
    }

    // The photo numbers of the next `n` results, in the order they come (bounded wait).
    std::vector<std::size_t> receive(std::size_t n) {
        std::vector<std::size_t> out;
        EXPECT_TRUE(wait_until([&] {
            while (auto r = rx_.try_recv()) out.push_back(index_of(r->path));
            return out.size() >= n;
        })) << out.size() << " of " << n;
        return out;
    }

    void TearDown() override {
        gate_.open();
        queue_->stop();
        EXPECT_TRUE(gate_.wait_unheld()) << "decode threads still running";
    }

    Gate gate_;
    std::shared_ptr<work::DecodeQueue> queue_ = std::make_shared<work::DecodeQueue>(kNoCap);
    base::Receiver<work::DecodeResult> rx_;
};

// ----------------------------------------------------------------------------- the queue itself

TEST_F(DecodeQueue, JobsReplacedTakenBestFirstAndNoneAfterStop) {
    work::DecodeQueue& q = *queue_;  // no thread runs on it here
    q.replace_jobs(photos(3));
    EXPECT_EQ(queued(q), (std::map<std::size_t, std::size_t>{{0, 0}, {1, 1}, {2, 2}}));
    // Only the photos at the given positions, keeping their positions; the old jobs go.
    const std::vector<path> list = photos(10, 100);
    const std::size_t positions[] = {7, 2, 12};
    q.replace_jobs(list, positions);
    EXPECT_EQ(queued(q), (std::map<std::size_t, std::size_t>{{102, 2}, {107, 7}}));

    q.set_visible_range(5, 9);
    EXPECT_EQ(q.visible_range(), (std::pair<std::size_t, std::size_t>{5, 9}));
    EXPECT_EQ(take(q), photo(107));
    EXPECT_EQ(take(q), photo(102));

    EXPECT_FALSE(q.stopped());
    q.stop();
    EXPECT_TRUE(q.stopped());
    // A job queued after the stop is never handed out.
    q.replace_jobs(photos(1));
    EXPECT_EQ(take(q), std::nullopt);
    EXPECT_EQ(queued(q).size(), 1u);
}

TEST_F(DecodeQueue, PhotosShownOutsideTheGridComeFirstUntilTheNextReplace) {
    work::DecodeQueue& q = *queue_;  // no thread runs on it here
    q.replace_jobs(photos(4));
    q.set_visible_range(0, 4);
    const std::vector<path> shown = {photo(3), photo(50)};  // one displayed, one not
    q.add_shown_outside_grid(shown);
    const auto jobs = queued(q);
    EXPECT_EQ(jobs.at(50), work::kShownOutsideGrid);
    EXPECT_EQ(jobs.at(3), work::kShownOutsideGrid);
    std::set<std::optional<path>> first{take(q), take(q)};
    EXPECT_EQ(first, (std::set<std::optional<path>>{photo(3), photo(50)}));
    EXPECT_EQ(take(q), photo(0));
    // A replace drops them with the rest.
    q.add_shown_outside_grid(std::vector<path>{photo(60)});
    q.replace_jobs(photos(1));
    EXPECT_EQ(queued(q), (std::map<std::size_t, std::size_t>{{0, 0}}));
}

TEST_F(DecodeQueue, EachImageTakenInOrFailedFreesOnePlace) {
    work::DecodeQueue q(1);
    q.replace_jobs(photos(3));
    q.delivered();  // nothing is on its way yet: the count must not go below zero
    EXPECT_EQ(take(q), photo(0));
    q.not_delivered();
    EXPECT_EQ(take(q), photo(1));
    q.delivered();
    EXPECT_EQ(take(q), photo(2));
}

// The UI thread says once a frame how many images it took in: that many places come free, and
// no more than were taken.
TEST_F(DecodeQueue, ImagesTakenInTogetherFreeAsManyPlaces) {
    work::DecodeQueue q(3);
    q.replace_jobs(photos(10));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(take(q), photo(i));
    q.delivered(0);
    q.delivered(2);
    EXPECT_EQ(take(q), photo(3));
    EXPECT_EQ(take(q), photo(4));
    // Three on their way again: a count beyond them frees only those three.
    q.delivered(50);
    for (std::size_t i = 5; i < 8; ++i) EXPECT_EQ(take(q), photo(i));
    auto fourth = std::async(std::launch::async, [&q] { return q.wait_for_job(); });
    EXPECT_EQ(fourth.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    q.delivered(1);
    ASSERT_EQ(fourth.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(fourth.get(), photo(8));
}

// ------------------------------------------------------------------------------ decode order

TEST_F(DecodeQueue, BeforeTheGridIsDrawnPhotosAreDecodedInDisplayedOrder) {
    gate_.open();
    start(50, 1);
    const std::vector<std::size_t> order = receive(50);
    ASSERT_EQ(order.size(), 50u);
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
}

TEST_F(DecodeQueue, VisibleRowsFirstThenOutwards) {
    queue_->set_visible_range(400, 440);
    gate_.open();
    start(1000, 1);
    const std::vector<std::size_t> order = receive(1000);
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

TEST_F(DecodeQueue, ANewVisibleRangeRedirectsTheThreads) {
    start(1000, 1);
    ASSERT_TRUE(gate_.wait_for_calls(1));  // photo 0 is being decoded
    queue_->set_visible_range(800, 810);
    gate_.open();
    const std::vector<std::size_t> order = receive(12);
    ASSERT_GE(order.size(), 12u);
    EXPECT_EQ(order[0], 0u);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(order[1 + i], 800 + i);
    EXPECT_EQ(order[11], 810u);
}

TEST(DecodeQueueRange, StoredOnChangeAndWakingOnlyWhileJobsRemain) {
    work::DecodeQueue q;
    std::vector<std::filesystem::path> list;
    for (int i = 0; i < 20; ++i) list.push_back(std::filesystem::path("/shoot") / (std::to_string(i) + ".jpg"));
    struct Step {
        const char* what;
        bool jobs;                    // jobs queued before the step
        std::uint64_t first, end;
        std::uint64_t wakes;          // wakes counted after it
    };
    const Step steps[] = {
        {"a range with nothing queued is stored without waking", false, 3, 9, 0},
        {"the same range, jobs queued: nothing to do", true, 3, 9, 0},
        {"a new first row", true, 4, 9, 1},
        {"a new end", true, 4, 10, 2},
        {"unchanged again", true, 4, 10, 2},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        if (st.jobs && q.jobs().empty()) q.replace_jobs(list);
        q.set_visible_range(st.first, st.end);
        EXPECT_EQ(q.visible_range(), std::make_pair(std::size_t(st.first), std::size_t(st.end)));
        EXPECT_EQ(q.range_wakes(), st.wakes);
    }
}

TEST_F(DecodeQueue, ThreadsWaitWhileTooManyImagesAwaitTheUi) {
    constexpr int kCap = 4;
    queue_ = std::make_shared<work::DecodeQueue>(kCap);
    // Every decode checks that it fits under the cap: at most kCap more than the places freed
    // so far (counted before they are freed) have been taken.
    struct Ledger {
        std::atomic<int> started{0}, freed{0}, over_cap{0};
    };
    auto ledger = std::make_shared<Ledger>();
    // Six in ten photos are images, the rest errors; an error frees its place at once (were it
    // kept, the first four errors would hold every place and the run would stall).
    const auto is_error = [](std::size_t i) { return i % 10 >= 6; };
    start(40, 8, [ledger, is_error](std::size_t i) -> LoadResult {
        if (++ledger->started > kCap + ledger->freed) ++ledger->over_cap;
        if (!is_error(i)) return tiny_image();
        ++ledger->freed;
        return std::string("cannot read file");
    });
    const auto free_place = [&] {
        ++ledger->freed;
        queue_->delivered();
    };
    // Four photos are taken and held at the gate; the other four threads wait on the queue.
    ASSERT_TRUE(gate_.wait_for_calls(kCap));
    EXPECT_EQ(queued(*queue_).size(), 36u);
    // Two places free up, as when the UI takes two images in: two more photos are taken.
    free_place();
    free_place();
    ASSERT_TRUE(gate_.wait_for_calls(kCap + 2));
    EXPECT_EQ(queued(*queue_).size(), 34u);
    // Taken in as they come, every photo is decoded once.
    gate_.open();
    std::vector<std::size_t> order;
    EXPECT_TRUE(wait_until([&] {
        while (auto r = rx_.try_recv()) {
            order.push_back(index_of(r->path));
            EXPECT_EQ(std::holds_alternative<std::string>(r->result), is_error(order.back()));
            if (std::holds_alternative<decoder::PixelImage>(r->result)) free_place();
        }
        return order.size() == 40;
    })) << order.size() << " results";
    EXPECT_EQ(std::set<std::size_t>(order.begin(), order.end()).size(), 40u);
    EXPECT_EQ(gate_.calls(), 40);
    EXPECT_EQ(ledger->over_cap.load(), 0);
}

// ------------------------------------------------------------------------ failures and ends

TEST_F(DecodeQueue, ErrorsAndPanicsCostOnlyTheirPhoto) {
    testing_support::CapturedWarnings warnings;
    gate_.open();
    start(6, 2, [](std::size_t i) -> LoadResult {
        if (i == 1) return std::string("cannot read file");
        if (i == 3) throw std::runtime_error("boom");
        return tiny_image();
    });
    std::map<std::size_t, std::string> errors;
    std::set<std::size_t> images;
    EXPECT_TRUE(wait_until([&] {
        while (auto r = rx_.try_recv()) {
            if (auto* e = std::get_if<std::string>(&r->result)) errors[index_of(r->path)] = *e;
            else images.insert(index_of(r->path));
        }
        return errors.size() + images.size() >= 6;
    }));
    EXPECT_EQ(images, (std::set<std::size_t>{0, 2, 4, 5}));
    EXPECT_EQ(errors, (std::map<std::size_t, std::string>{{1, "cannot read file"}, {3, work::decode_panic_text()}}));
    EXPECT_EQ(gate_.calls(), 6);  // each photo once
    // The panic is reported (before its result is sent), naming the photo and the exception.
    EXPECT_THAT(warnings.messages(), ElementsAre(AllOf(HasSubstr(photo(3).string()), HasSubstr("boom"))));
    queue_->stop();
    EXPECT_TRUE(gate_.wait_unheld());  // before the warnings go back to the standard error stream
}

TEST_F(DecodeQueue, StopWakesEveryWaitingThread) {
    gate_.open();
    start(0, work::kDecodeThreadCount);
    // The threads wait on the empty queue, and a job queued later wakes one of them.
    queue_->replace_jobs(photos(1));
    EXPECT_EQ(receive(1), std::vector<std::size_t>{0});
    EXPECT_FALSE(rx_.disconnected());
    queue_->stop();
    // Every thread ends: the channel's last sender is gone.
    EXPECT_TRUE(wait_until([&] { return rx_.disconnected(); }));
    EXPECT_EQ(gate_.calls(), 1);
}

TEST_F(DecodeQueue, LeavingAFolderEndsItsThreadsAfterTheirCurrentDecode) {
    start(20, 3);
    ASSERT_TRUE(gate_.wait_for_calls(3));
    // The folder is left: the old receiver goes (a new folder has its own channel), the queue
    // is stopped.
    rx_.close();
    queue_->stop();
    gate_.open();
    EXPECT_TRUE(gate_.wait_unheld()) << "threads still running";
    EXPECT_EQ(gate_.calls(), 3);  // the decodes under way finished, nothing else was taken
    EXPECT_EQ(queued(*queue_).size(), 17u);
}

TEST_F(DecodeQueue, AThreadWhoseReceiverIsGoneEndsEvenWithJobsLeft) {
    start(10, 1);
    ASSERT_TRUE(gate_.wait_for_calls(1));
    rx_.close();
    gate_.open();
    // Ends after the failed send, the queue still running with nine jobs.
    EXPECT_TRUE(gate_.wait_unheld()) << "thread still running";
    EXPECT_EQ(gate_.calls(), 1);
    EXPECT_FALSE(queue_->stopped());
    EXPECT_EQ(queued(*queue_).size(), 9u);
}

// ---------------------------------------------------------------------- the program's loader

TEST(ThumbnailLoader, CachesUnderTheBaseItWasMadeWith) {
    testing_support::TempDir dir;
    const path p = dir / "photo.jpg";
    decoder_fixture::write_file(p, decoder_fixture::solid_jpeg(300, 200, {200, 30, 30}));
    const path base = dir / "cache";
    const LoadResult r = work::thumbnail_loader(base)(p);
    ASSERT_TRUE(std::holds_alternative<decoder::PixelImage>(r));
    EXPECT_EQ(std::get<decoder::PixelImage>(r).width, 300u);
    EXPECT_TRUE(std::filesystem::exists(*decoder::thumbnail_cache_path(p, base)));
}

// ------------------------------------------------------------------------------- info loader

TEST(InfoLoader, SendsEverySummaryInFolderOrder) {
    testing_support::CapturedWarnings warnings;
    auto [tx, rx] = base::channel<work::InfoResult>();
    work::start_info_loader(photos(30), std::move(tx), std::make_shared<std::atomic<bool>>(false), [](const path& p) {
        if (index_of(p) == 7) throw std::runtime_error("unreadable");
        info::PhotoInfo info;
        info.iso = static_cast<std::uint32_t>(index_of(p));
        return info;
    });
    const std::vector<work::InfoResult> results = receive_all(rx);
    ASSERT_EQ(results.size(), 30u);
    for (std::size_t i = 0; i < 30; ++i) {
        EXPECT_EQ(index_of(results[i].path), i);
        if (i == 7) EXPECT_FALSE(results[i].info.iso.has_value());  // absent fields, still sent
        else EXPECT_EQ(results[i].info.iso, i);
    }
    EXPECT_THAT(warnings.messages(), ElementsAre(AllOf(HasSubstr(photo(7).string()), HasSubstr("unreadable"))));
}

TEST(InfoLoader, CancelStopsAfterThePhotoBeingRead) {
    auto [tx, rx] = base::channel<work::InfoResult>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    Gate gate;  // holds the read of photo 1
    work::start_info_loader(photos(5000), std::move(tx), cancel, [pass = gate.pass()](const path& p) {
        if (index_of(p) == 1) pass();
        return info::PhotoInfo{};
    });
    ASSERT_TRUE(gate.wait_for_calls(1));
    cancel->store(true);  // a folder is opened while photo 1 is being read
    gate.open();
    std::vector<std::size_t> sent;
    for (const work::InfoResult& r : receive_all(rx)) sent.push_back(index_of(r.path));
    EXPECT_EQ(sent, (std::vector<std::size_t>{0, 1}));
}

TEST(InfoLoader, EndsWhenItsReceiverIsGone) {
    auto [tx, rx] = base::channel<work::InfoResult>();
    rx.close();
    Gate reads(true);
    work::start_info_loader(photos(1000), std::move(tx), std::make_shared<std::atomic<bool>>(false),
                            [pass = reads.pass()](const path&) {
                                pass();
                                return info::PhotoInfo{};
                            });
    EXPECT_TRUE(reads.wait_unheld()) << "loader still running";
    EXPECT_EQ(reads.calls(), 1);
}

// ------------------------------------------------------------------------ on-demand jobs

TEST(RequestJobs, AlwaysAnswerOnce) {
    testing_support::TempDir dir;
    auto [tx, rx] = base::channel<work::DecodeResult>();
    const bool was_english = base::english();
    const auto throwing = [](const path&) -> LoadResult { throw std::bad_alloc(); };
    // A file that has disappeared: the real decoder's error text.
    work::preview_job(tx, dir / "gone.jpg", {});
    // A decoder that throws, in either language of the interface.
    base::set_english(false);
    work::preview_job(tx, dir / "a.jpg", throwing);
    base::set_english(true);
    work::preview_job(tx, dir / "a.jpg", throwing);
    base::set_english(was_english);
    work::preview_job(tx, dir / "b.jpg", [](const path&) { return LoadResult(tiny_image()); });
    auto gone = rx.try_recv();
    auto panic = rx.try_recv();
    auto panic_english = rx.try_recv();
    auto ok = rx.try_recv();
    ASSERT_TRUE(gone && panic && panic_english && ok);
    ASSERT_TRUE(std::holds_alternative<std::string>(gone->result));
    EXPECT_FALSE(std::get<std::string>(gone->result).empty());
    EXPECT_EQ(std::get<std::string>(panic->result), "erreur interne pendant le décodage");
    EXPECT_EQ(std::get<std::string>(panic_english->result), "panic during decode");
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
        work::spawn_preview_job(tx, photo(i), [](const path&) { return LoadResult(tiny_image()); });
    std::set<std::size_t> seen;
    EXPECT_TRUE(wait_until([&] {
        while (auto r = rx.try_recv()) seen.insert(index_of(r->path));
        return seen.size() == 16;
    }));
}

}  // namespace

}  // namespace work_decode_queue_test
