#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short fixed time (seconds, first
# argument, default 10) on a copy of its seed corpus, as many at once as there are processors
# (each target runs on one). Fails when a target finds a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz

run_target() {
  local bin=$1 name work
  name=$(basename "$bin" _fuzz)
  work=build/fuzz/run/$name
  rm -rf "$work" && mkdir -p "$work/corpus" "$work/artifacts"
  if [[ -d fuzz/corpus/$name ]]; then cp -r "fuzz/corpus/$name/." "$work/corpus/"; fi
  if "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 \
        -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log.txt" 2>&1; then
    echo "fuzz: $name for ${seconds}s: $(grep -E '^#[0-9]+.*DONE' "$work/log.txt" | tail -n 1 || true)"
  else
    tail -n 40 "$work/log.txt"
    echo "fuzz: $name FAILED (artifacts in $work/artifacts)"
    touch "$work/FAILED"
  fi
}

slots=$(nproc)
for bin in build/fuzz/*_fuzz; do
  [[ -x $bin ]] || continue
  while (($(jobs -rp | wc -l) >= slots)); do sleep 0.2; done
  run_target "$bin" &
done
wait
if compgen -G "build/fuzz/run/*/FAILED" >/dev/null; then exit 1; fi
