# Captures shared by the real-window smoke tests; sourced. The caller defines `fail`, `out` (the
# folder the captures go to) and `capture` (the window to capture: an X window id, or root).
convert=/usr/bin/convert
region() { "$convert" "$1" -crop "${4}x${5}+${2}+${3}" +repage -format '%#' info:; }
# A capture once the picture is stable (two equal captures in a row, at most ~15 s).
shot() {
  local prev="" cur=""
  for _ in $(seq 1 30); do
    sleep 0.5
    import -window "$capture" "$out/$1.png"
    cur=$("$convert" "$out/$1.png" -format '%#' info:)
    [[ $cur == "$prev" ]] && return 0
    prev=$cur
  done
  fail "the window never settled for $1"
}
