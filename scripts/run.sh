#!/usr/bin/env bash
# Set-up, release build, then start the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target vistrelo
exec build/release/bin/vistrelo
