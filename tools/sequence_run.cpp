// The long run of the random sequence test (tests/app/sequence_fixture.hpp): many more sequences
// than the suite runs, every failing one printed with its seed and steps, and a summary at the
// end. Arguments: the number of sequences (default 3000); VISTRELO_SEQ_SEED and
// VISTRELO_SEQ_COUNT work as in the suite. `--all` also runs what the suite leaves out until it
// is mended; `--exclude=name,name` leaves out more actions or faults (by the names the
// reports use); `--rename-faults=S` fills up or makes read-only the folder of that share S
// (0 to 1) of the renames a moment after their start (with `--all`); `--trace` prints the steps
// of every sequence, not only of the failing and the slow ones. Exit status 1 when a sequence failed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "sequence_fixture.hpp"

int main(int argc, char** argv) {
    int count = 3000;
    bool all = false;
    double rename_faults = 0;
    bool trace = false;
    std::set<std::string> extra;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--all") == 0) all = true;
        else if (std::strcmp(argv[i], "--trace") == 0) trace = true;
        else if (std::strncmp(argv[i], "--rename-faults=", 16) == 0) rename_faults = std::atof(argv[i] + 16);
        else if (std::strncmp(argv[i], "--exclude=", 10) == 0) {
            std::string list = argv[i] + 10;
            for (std::size_t at = 0; at <= list.size();) {
                const std::size_t end = std::min(list.find(',', at), list.size());
                if (end > at) extra.insert(list.substr(at, end - at));
                at = end + 1;
            }
        }
        else count = std::max(1, std::atoi(argv[i]));
    }
    std::string tmpl = (std::filesystem::temp_directory_path() / "vistrelo-seq-XXXXXX").string();
    if (char* dir = ::mkdtemp(tmpl.data())) ::setenv("LOCALAPPDATA", dir, 1);
    sequence::Place place;
    if (!place.ok()) {
        std::fprintf(stderr, "no folder could be made under /dev/shm\n");
        return 2;
    }
    if (!place.mounts()) std::printf("[sequence run] %s\n", place.no_mounts_reason().c_str());
    sequence::Options options;
    if (!all) options.excluded = sequence::not_yet_mended();
    options.excluded.insert(extra.begin(), extra.end());
    options.rename_fault_share = rename_faults;
    for (const std::string& e : options.excluded) std::printf("[sequence run] left out until mended: %s\n", e.c_str());
    sequence::Totals totals;
    int failed = 0;
    for (const std::uint32_t seed : sequence::seeds(count, "sequence run")) {
        sequence::Driver driver(seed, place, options, totals);
        const bool ok = driver.run();
        if (ok && (driver.seconds() > 2 || trace)) {
            std::printf("[sequence run] seed %u took %.1f s:\n", seed, driver.seconds());
            for (const std::string& s : driver.steps()) std::printf("  %s\n", s.c_str());
        }
        if (!ok) {
            ++failed;
            std::printf("%s\n", driver.report().c_str());
            std::fflush(stdout);
        }
    }
    std::printf("[sequence run] %d sequences, %d steps, %d kills, %d faults (%d could not be made), %d file jobs; "
                "%d failed\n",
                totals.sequences, totals.steps, totals.kills, totals.faults, totals.skipped_faults, totals.jobs, failed);
    std::error_code ec;
    if (const char* dir = std::getenv("LOCALAPPDATA")) std::filesystem::remove_all(dir, ec);
    return failed ? 1 : 0;
}
