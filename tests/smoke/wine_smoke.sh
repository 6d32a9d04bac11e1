#!/usr/bin/env bash
# Smoke test of the Windows program under Wine, in a real window on this display: it starts
# with its About window, opens a folder of the test photos through the system's folder dialog,
# shows their thumbnails, rates two of them with the keyboard and saves; the sidecars are then
# read back with exiftool on this side. A drive letter mapped to a folder holding DCIM is seen as
# a memory card and brings up the Ingest window. Alt+F4 ends the program cleanly (status 0,
# nothing in the crash log).
#   wine_smoke.sh <vistrelo.exe> <work folder> <photos folder>
# The Wine prefix is the work folder's own (booted at the first run, kept for the next): the
# server this test stops at its end serves no other program.
set -euo pipefail
exe=$1
work=$2
photos=$3
mkdir -p "$work"
work=$(cd "$work" && pwd)
out=$work/run
rm -rf "$out"
mkdir -p "$out"
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all

fail() { echo "wine smoke: $*" >&2; exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/capture.sh"
for tool in wine wineserver xdotool exiftool import; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done
# Windows names for this side's folders, through Wine's Z: drive.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
# A cell holding a thumbnail is far from one flat colour: how much a region varies.
# (0 for a capture that could not be read, or one of a single colour that reads "nan".)
spread() {
  local v
  v=$("$convert" "$1" -crop "${4}x${5}+${2}+${3}" +repage -colorspace gray -format '%[fx:int(1000*standard_deviation)]' info: 2>/dev/null || true)
  [[ $v =~ ^[0-9]+$ ]] || v=0
  echo "$v"
}
find_window() {
  local w=""
  for _ in $(seq 1 "${2:-300}"); do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    [[ -n $w ]] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}

# A prefix of our own, booted once; the server stays up for the whole run.
if [[ ! -f $WINEPREFIX/system.reg ]]; then wineboot -i >"$out/wineboot.txt" 2>&1 || fail "wineboot failed"; fi
wineserver -p 2>/dev/null || true  # already up for this prefix: kept
profile="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Vistrelo"
rm -f "$profile/crash.log" "$WINEPREFIX/dosdevices/k:"

mkdir -p "$out/shoot" "$out/card/DCIM/100TEST"
first=""
for p in "$photos"/*.JPG; do
  cp "$p" "$out/shoot/"
  [[ -n $first ]] || first=$(basename "$p" .JPG)
done
chmod u+w "$out/shoot"/*
[[ -n $first ]] || fail "no photos in $photos"
second=$(ls "$out/shoot" | sed -n 2p | sed 's/\.JPG$//')
cp "$out/shoot/$first.JPG" "$out/card/DCIM/100TEST/IMG_0001.JPG"

wine "$exe" >"$out/stdout.txt" 2>"$out/stderr.txt" &
pid=$!
trap 'kill -9 $pid 2>/dev/null || true; wineserver -k 2>/dev/null || true' EXIT

win=$(find_window "^Vistrelo — ") || fail "no window appeared"
capture=$win
title=$(xdotool getwindowname "$win")
[[ $title == "Vistrelo — v0.11.3" ]] || fail "title is '$title'"
shot start
# The About window is open at the start; its close button closes it.
about=$(region "$out/start.png" 60 60 390 340)
xdotool mousemove --window "$win" 503 71 click 1
shot about-closed
[[ $(region "$out/about-closed.png" 60 60 390 340) != "$about" ]] || fail "the About close button did nothing"

# The command bar's folder button brings up the system's folder dialog; the folder is typed.
xdotool mousemove --window "$win" 1097 19 click 1
dialog=$(find_window "^Select Folder$" 100) || fail "the folder dialog did not open"
xdotool windowfocus "$dialog"
sleep 0.3
xdotool type --delay 20 "$(winpath "$out/shoot")"
xdotool key Return
# The first cell shows its thumbnail (within 30 s: the machine may be busy with other tests).
for _ in $(seq 1 60); do
  sleep 0.5
  import -window "$win" "$out/grid.png" 2>/dev/null || continue
  [[ $(spread "$out/grid.png" 230 80 180 170) -gt 50 ]] && break
done
[[ $(spread "$out/grid.png" 230 80 180 170) -gt 50 ]] || fail "no thumbnail in the first cell"

# 4 stars on the first photo, 2 on the second; the save follows on its own.
xdotool windowfocus "$win"
xdotool mousemove --window "$win" 700 600
xdotool key 4 Right 2
for _ in $(seq 1 40); do
  sleep 0.5
  [[ -f $out/shoot/$second.xmp ]] && break
done
rating() { exiftool -s3 -XMP-xmp:Rating "$out/shoot/$1.xmp" 2>/dev/null || true; }
[[ $(rating "$first") == 4 ]] || fail "$first.xmp holds rating '$(rating "$first")', not 4"
[[ $(rating "$second") == 2 ]] || fail "$second.xmp holds rating '$(rating "$second")', not 2"

# A drive letter mapped to a folder with DCIM is a card: the Ingest window comes up for it.
shot before-card
centre=$(region "$out/before-card.png" 500 250 400 300)
ln -s "$out/card" "$WINEPREFIX/dosdevices/k:"
seen=""
for _ in $(seq 1 20); do
  sleep 0.5
  import -window "$win" "$out/card.png" 2>/dev/null || continue
  if [[ $(region "$out/card.png" 500 250 400 300) != "$centre" ]]; then seen=1; break; fi
done
[[ -n $seen ]] || fail "the card on K: brought up no Ingest window"
shot card
xdotool key Escape
sleep 0.5

# Alt+F4 closes the window; the program ends with status 0 and no crash log.
xdotool windowfocus "$win"
xdotool key alt+F4
status=0
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program did not end after Alt+F4"
wait "$pid" || status=$?
trap - EXIT
rm -f "$WINEPREFIX/dosdevices/k:"
[[ $status -eq 0 ]] || fail "exit status $status: $(grep -v 'Read access denied' "$out/stderr.txt" | tail -5)"
[[ ! -s $profile/crash.log ]] || fail "crash log written: $(cat "$profile/crash.log")"
echo "wine smoke: ok ($first.xmp rated 4, $second.xmp rated 2, card K: seen)"
