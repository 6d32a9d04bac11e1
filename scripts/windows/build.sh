#!/usr/bin/env bash
# The Windows build: the cross-built libraries (deps.sh), then the program with MinGW-w64 in
# build/windows, and with --test its tests through Wine.
#
#   scripts/windows/build.sh [--test] [target...]      (no target: all)
#
# VISTRELO_WINDOWS_DEPS names the libraries' cache (see deps.sh); VISTRELO_JOBS the parallel
# jobs (default: the processors this process may use).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
test=0
targets=()
for arg in "$@"; do
  case $arg in
    --test) test=1 ;;
    -*) echo "build: unknown option '$arg'" >&2; exit 2 ;;
    *) targets+=("$arg") ;;
  esac
done
jobs=${VISTRELO_JOBS:-$(nproc)}
export VISTRELO_JOBS=$jobs
cache=${VISTRELO_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/vistrelo/windows-deps}

scripts/setup.sh --windows
scripts/windows/deps.sh
prefix=$(paste -sd ';' "$cache/prefixes")

build=$root/build/windows
args=(-S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake"
      -DVISTRELO_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# Configured again, afresh, only when the prefixes changed (a library's new version or
# recipe): the paths found in the old ones are gone.
if [[ ! -f $build/build.ninja ]] || [[ $(cat "$build/.prefix" 2>/dev/null) != "$prefix" ]]; then
  cmake --fresh "${args[@]}"
  echo "$prefix" >"$build/.prefix"
fi
target_args=()
if ((${#targets[@]})); then target_args=(--target "${targets[@]}"); fi
cmake --build "$build" -j "$jobs" "${target_args[@]}"

((test)) || exit 0

# Wine: a prefix of the build's own, made once; its server stays up between runs (-p), and
# its services are started before ctest with no pipe of ctest's attached: a service started
# by the first test program would otherwise hold the pipe gtest's discovery reads until it
# ends.
export WINEPREFIX=$build/wine WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
# (Wine may write the prefix's registry files only later, from its server: a stamp says it is made.)
if [[ ! -f $WINEPREFIX/.made ]]; then
  echo "build: making the Wine prefix $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 </dev/null
  touch "$WINEPREFIX/.made"
fi
# (It answers 2 when the prefix's server runs already, persistent from an earlier run or still
# up after wineboot: that server serves.)
wineserver -p || [[ $? == 2 ]]
wine cmd /c exit </dev/null >/dev/null 2>&1
# No debugger is started for a process that crashes, as on a Windows without one: the crash
# tests' children end on their fault. (Wine's own, `winedbg --auto`, could stay for good, and
# the tests started meanwhile with it.)
if [[ ! -f $WINEPREFIX/.no-debugger ]]; then
  aedebug='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
  wine reg add "$aedebug" /v Auto /t REG_SZ /d 0 /f </dev/null >/dev/null 2>&1
  wine reg delete "$aedebug" /v Debugger /f </dev/null >/dev/null 2>&1 || true
  touch "$WINEPREFIX/.no-debugger"
fi
cd "$build"
VISTRELO_TESTDATA=${VISTRELO_TESTDATA:-$root/../shared/testdata} \
  ctest -j "$jobs" --output-on-failure
