#!/usr/bin/env bash
# Smoke test of the real binary: the window opens with its title and size, draws the panels
# in the Night theme with the About window open, ignores Escape for the About window, opens
# the Display window from the command bar, closes it with Escape, and ends cleanly (status 0,
# nothing in the crash log) when asked to terminate.
set -euo pipefail
bin=$1
out=$2
rm -rf "$out"
mkdir -p "$out/profile"
export LOCALAPPDATA="$out/profile"
convert=/usr/bin/convert

fail() { echo "smoke: $*" >&2; exit 1; }
pixel() { "$convert" "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6; }
shot() { sleep 0.7; import -window root "$out/$1.png"; }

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
xdotool windowmove "$win" 0 0
xdotool mousemove 700 500

shot start
# Command bar and central area in their palette colours, the About window over them.
[[ $(pixel "$out/start.png" 700 5) == "1B1C20" ]] || fail "command bar colour $(pixel "$out/start.png" 700 5)"
about_px=$(pixel "$out/start.png" 200 300)
[[ $about_px != "141518" ]] || fail "no About window"

# Escape leaves the About window open.
xdotool key --window "$win" Escape
shot escape
[[ $(pixel "$out/escape.png" 200 300) == "$about_px" ]] || fail "Escape closed the About window"

# The Display window opens centred from the command bar's button and closes with Escape.
centre_before=$(pixel "$out/escape.png" 700 450)
xdotool mousemove 1207 19 click 1
shot display
[[ $(pixel "$out/display.png" 700 450) != "$centre_before" ]] || fail "the Display window did not open"
xdotool key --window "$win" Escape
shot closed
[[ $(pixel "$out/closed.png" 700 450) == "$centre_before" ]] || fail "Escape did not close the Display window"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
trap - EXIT
[[ $status -eq 0 ]] || fail "exit status $status: $(cat "$out/stderr.txt")"
[[ ! -s "$out/profile/vistrelo/crash.log" ]] || fail "crash log written: $(cat "$out/profile/vistrelo/crash.log")"
echo "smoke: ok"
