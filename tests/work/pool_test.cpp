// The pool's jobs: waiting for them to end, and the end of every test of this program waiting
// for the jobs it handed over, so that none is still queued when the next test (or the leak
// check at the process's end) begins.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "support/gate.hpp"
#include "support/wait.hpp"
#include "work/pool.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace work_pool_test {

namespace {

using namespace std::chrono_literals;
using testing_support::Gate;

// After each test, its pool jobs end before anything else runs. A test that leaves one waiting
// for ever is named; its captures then show in the leak check.
class PoolJobsEnd final : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override {
        if (!work::wait_for_jobs(60s))
            std::fprintf(stderr, "%s.%s: pool jobs still running 60 s after its end\n", info.test_suite_name(),
                         info.name());
    }
};
[[maybe_unused]] const bool kPoolJobsEndListens = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new PoolJobsEnd);
    return true;
}();

// A job held by a gate keeps the wait from ending; once it has run, the wait ends and what the
// job held is already let go.
TEST(PoolJobs, WaitingEndsWhenTheJobsAndWhatTheyHeldAreGone) {
    ASSERT_TRUE(work::wait_for_jobs(20s));
    Gate gate;
    auto held = std::make_shared<int>(7);
    const std::weak_ptr<int> watch = held;
    for (int i = 0; i < 3; ++i)
        work::spawn([pass = gate.pass(), held] {
            pass();
            (void)*held;
        });
    held.reset();
    ASSERT_TRUE(testing_support::wait_until([&] { return gate.calls() >= 1; }));
    EXPECT_FALSE(work::wait_for_jobs(20ms));
    EXPECT_FALSE(watch.expired());
    gate.open();
    ASSERT_TRUE(work::wait_for_jobs(20s));
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(gate.calls(), 3);
}

}  // namespace

}  // namespace work_pool_test
