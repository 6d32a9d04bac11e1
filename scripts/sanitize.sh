#!/usr/bin/env bash
# The test suite under the sanitizers: `address` (ASan + LSan + UBSan, build/asan) or `thread`
# (TSan, build/tsan). Configures that build folder, builds the two test programs instrumented
# and runs every test through ctest, each in a process of its own; further arguments go to ctest
# (e.g. `-R 'Folder.*'`). JOBS sets the build's and ctest's parallelism (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-}
case $kind in
  address) dir=build/asan ;;
  thread) dir=build/tsan ;;
  *) echo "usage: scripts/sanitize.sh address|thread [ctest arguments]" >&2; exit 2 ;;
esac
shift
jobs=${JOBS:-3}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths below the checkout count as relative, so that another checkout of the same tree (a
  # second worktree) finds its objects in the cache.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTRELO_SANITIZE="$kind" "${launcher[@]}" >/dev/null
cmake --build "$dir" -j "$jobs" --target vistrelo_tests orva_tests

# Every report fails its test: the first one ends the process (halt_on_error) with a non-zero
# status. The suppression files name only code of other projects, each entry with its reason.
supp=$PWD/scripts/sanitize
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:check_initialization_order=1
export LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# The kill and sequence tests fork a child that runs the app while the pool's threads exist;
# the thread sanitizer ends such a child at once unless told to let it run.
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:history_size=7:suppressions=$supp/tsan.supp:print_suppressions=0:die_after_fork=0
# The sequence test runs 250 random sequences by default, which under ASan take longer than the
# per-test time-out below (about 3.5 s each on a loaded machine); 40 keep well within it.
export VISTRELO_SEQ_COUNT=${VISTRELO_SEQ_COUNT:-40}
cd "$dir"
# The real-window and screenshot tests run programs this script does not build: left out.
ctest --output-on-failure -j "$jobs" --timeout 900 -E '^(smoke|screenshots)[.]' "$@"
