// Random sequences of the user's actions and of faults (a kill, a full disk, a read-only folder,
// a card pulled mid-ingest, a disk that comes back renumbered), each checked step by step against
// a model of what the user did (see sequence_fixture.hpp). The seed is printed; a failing
// sequence is printed with its steps and repeats with VISTRELO_SEQ_SEED and VISTRELO_SEQ_COUNT=1.
// tools/sequence_run.cpp runs many more of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "sequence_fixture.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_sequence_test {

namespace {

// Sequences run by the suite, the same ones each time so that the suite tells a change apart
// from luck; the long run in tools/sequence_run.cpp runs thousands from random seeds.
constexpr int kSequences = 250;
constexpr std::uint32_t kFirstSeed = 1000;

// The sequences point TMPDIR at their scratch folder, which goes with them: the tests that run
// after them in the same process get the temporary folder they had before.
struct KeepTmpdir {
    std::optional<std::string> was;
    KeepTmpdir() {
        if (const char* t = std::getenv("TMPDIR")) was = t;
    }
    ~KeepTmpdir() {
        if (was) ::setenv("TMPDIR", was->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
};

TEST(Sequences, NoOrderOfActionsAndFaultsLosesOrMixesUpAPhotoOrAValue) {
    const KeepTmpdir keep_tmpdir;
    sequence::Place place;
    ASSERT_TRUE(place.ok()) << "no folder could be made under /dev/shm";
    if (!place.mounts()) std::printf("[sequence] %s\n", place.no_mounts_reason().c_str());
    sequence::Options options;
    options.excluded = sequence::not_yet_mended();
    for (const std::string& e : options.excluded) std::printf("[sequence] left out until mended: %s\n", e.c_str());
    // A killed child runs the app's threads, which the thread sanitizer cannot run in a fork.
    if (kill_harness::kThreadedChildrenCannotRun) {
        options.excluded.insert(sequence::name_of(sequence::Act::Kill));
        std::printf("[sequence] left out: kill (%s)\n", kill_harness::kThreadedChildrenReason);
    }
    sequence::Totals totals;
    for (const std::uint32_t seed : sequence::seeds(kSequences, "sequence", kFirstSeed)) {
        sequence::Driver driver(seed, place, options, totals);
        if (!driver.run()) {
            ADD_FAILURE() << driver.report();
            break;
        }
    }
    std::printf("[sequence] %d sequences, %d steps, %d kills, %d faults (%d could not be made), %d file jobs\n",
                totals.sequences, totals.steps, totals.kills, totals.faults, totals.skipped_faults, totals.jobs);
}

}  // namespace

}  // namespace app_sequence_test
