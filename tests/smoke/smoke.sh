#!/usr/bin/env bash
# Smoke test of the real binary: the window opens with its title and size, draws the panels
# in the Night theme with the About window open, ignores Escape for the About window but closes
# it with its close button, opens the Display window from the command bar, closes it with Escape, and ends cleanly (status 0,
# nothing in the crash log) when asked to terminate.
set -euo pipefail
bin=$1
out=$2
rm -rf "$out"
mkdir -p "$out/profile"
export LOCALAPPDATA="$out/profile"
fail() { echo "smoke: $*" >&2; exit 1; }
capture=root
source "$(dirname "${BASH_SOURCE[0]}")/capture.sh"
pixel() { "$convert" "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6; }

"$bin" >"$out/stdout.txt" 2>"$out/stderr.txt" &
pid=$!
trap 'kill -9 $pid 2>/dev/null || true' EXIT

win=""
for _ in $(seq 1 100); do
  win=$(xdotool search --name "Vistrelo" 2>/dev/null | head -n 1 || true)
  [[ -n $win ]] && break
  sleep 0.1
done
[[ -n $win ]] || fail "no window appeared"
title=$(xdotool getwindowname "$win")
[[ $title == "Vistrelo — v0.11.3" ]] || fail "title is '$title'"
geometry=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
[[ $geometry == "1400x900" ]] || fail "size is $geometry"
position=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
[[ $position == "0 0" ]] || fail "the window is not at the screen's corner but at $position"
xdotool mousemove 700 500

shot start
# Command bar in its Night palette colour; the toolbar drawn at the right end.
[[ $(pixel "$out/start.png" 700 5) == "12141C" ]] || fail "command bar colour $(pixel "$out/start.png" 700 5)"
[[ $(region "$out/start.png" 1020 0 380 38) != $(region "$out/start.png" 600 0 380 38) ]] || fail "no toolbar"

# Escape leaves the About window open; its own close button closes it.
about=$(region "$out/start.png" 60 60 390 340)
xdotool key --window "$win" Escape
shot escape
[[ $(region "$out/escape.png" 60 60 390 340) == "$about" ]] || fail "Escape changed the About window"
xdotool mousemove 503 71 click 1
shot about-closed
[[ $(region "$out/about-closed.png" 60 60 390 340) != "$about" ]] || fail "the About close button did nothing"

# The Display window opens centred from the command bar's button and closes with Escape.
centre=$(region "$out/about-closed.png" 500 350 400 200)
xdotool mousemove 1337 19 click 1
shot display
[[ $(region "$out/display.png" 500 350 400 200) != "$centre" ]] || fail "the Display window did not open"
xdotool key --window "$win" Escape
shot closed
[[ $(region "$out/closed.png" 500 350 400 200) == "$centre" ]] || fail "Escape did not close the Display window"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
trap - EXIT
[[ $status -eq 0 ]] || fail "exit status $status: $(cat "$out/stderr.txt")"
[[ ! -s "$out/profile/vistrelo/crash.log" ]] || fail "crash log written: $(cat "$out/profile/vistrelo/crash.log")"
echo "smoke: ok"
