#!/usr/bin/env bash
# Set-up, build of everything (program, tests, fuzzers, benchmarks), then the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test
# Every parser of outside data gets a short fixed fuzzing run (clang's libFuzzer).
scripts/fuzz.sh 15
cd build/test
ctest --output-on-failure -j "$(nproc)"
