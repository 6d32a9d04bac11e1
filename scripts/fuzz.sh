#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short fixed time (seconds, first
# argument, default 10) on a copy of its seed corpus. Fails when a target finds a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz
for bin in build/fuzz/*_fuzz; do
  [[ -x $bin ]] || continue
  name=$(basename "$bin" _fuzz)
  work=build/fuzz/run/$name
  rm -rf "$work" && mkdir -p "$work/corpus" "$work/artifacts"
  if [[ -d fuzz/corpus/$name ]]; then cp -r "fuzz/corpus/$name/." "$work/corpus/"; fi
  echo "fuzz: $name for ${seconds}s"
  if ! "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 \
        -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log.txt" 2>&1; then
    tail -n 40 "$work/log.txt"
    echo "fuzz: $name FAILED (artifacts in $work/artifacts)"
    exit 1
  fi
  grep -E '^#[0-9]+.*DONE' "$work/log.txt" | tail -n 1 || true
done
