#!/usr/bin/env bash
# resolution.txt of every shape through the real show on a 1024x768 screen: a readable size that fits
# opens a window of exactly that size (read with xwininfo) that Escape closes with 0; anything else
# (sides of 0, unreadable values, sides beyond 16384 or the screen) ends at once with exit 1 and the one
# line of the rule that refuses it. Where both rules refuse a size the side rule, asked first, speaks; the
# side limit on its own is tested where it decides, in tests/test_window_size.cpp.
# Usage: bad_settings.sh BUILD_DIR. Starts its own Xvfb.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
in_private_screen "$0" "$@"
run=$(make_run_folder "$build")
trap 'rm -rf "$run"' EXIT
cd "$run"

refusal_wait=10  # seconds: a refusal comes before any window, so well within this
window_wait=30   # seconds for the window to appear, on a busy machine too

# Writes the settings file: "missing" removes it, "directory" puts a directory in its place,
# anything else is written with printf's escapes (so \t, \r, \n and \xEF work).
write_settings() {
  rm -rf resolution.txt
  case "$1" in
    missing) ;;
    directory) mkdir resolution.txt ;;
    *) printf -- "$1" > resolution.txt ;;
  esac
}

# A size that opens: the window has that size and Escape ends the show with 0.
expect_window() {  # SETTINGS WIDTHxHEIGHT
  write_settings "$1"
  SDL_AUDIODRIVER=dummy "$build/quillmoor" >/dev/null 2>stderr.log &
  local show=$! window size
  window=$(wait_for_window $window_wait) || window=none
  # (xwininfo without a window id would wait for a click.)
  size=none
  [ "$window" != none ] &&
    size=$(xwininfo -id "$window" 2>/dev/null | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
  check "'$1' opens a window of $2" "$2" "$size"
  [ "$window" != none ] && xdotool windowfocus --sync "$window" key Escape 2>/dev/null
  wait_for_exit $show 5
  [ "$exit_status" = running ] && { kill -9 $show; wait $show 2>/dev/null; }
  check "'$1': Escape ends the show with 0" 0 "$exit_status"
}

# The line each rule refuses a size with, for the size $2 (WIDTHxHEIGHT) by rule $1: "side" (each side 1
# to 16384 pixels) or "screen" (no larger than this 1024x768 screen).
refusal_line() {
  case $1 in
    side) echo "quillmoor: cannot open a $2 window: each side must be 1 to 16384 pixels (see resolution.txt)" ;;
    screen) echo "quillmoor: cannot open a $2 window: the screen is only 1024x768 pixels (see resolution.txt)" ;;
  esac
}

# A size that cannot be shown: exit 1 at once and, on stderr, only the line of the rule that refuses it.
expect_refusal() {  # SETTINGS WIDTHxHEIGHT RULE
  write_settings "$1"
  SDL_AUDIODRIVER=dummy "$build/quillmoor" >/dev/null 2>stderr.log &
  local show=$!
  wait_for_exit $show $refusal_wait
  [ "$exit_status" = running ] && { kill -9 $show; wait $show 2>/dev/null; }
  check "'$1' is refused with exit 1" 1 "$exit_status"
  check "'$1' is refused by the $3 rule in one line" "$(refusal_line "$3" "$2")" "$(cat stderr.log)"
}

# Readable sizes that fit the screen (the rows of the settings reader's table that give two sides).
expect_window '1024 768\n' 1024x768
expect_window ' \t800\t600\r\n' 800x600
expect_window '+640 +480\n' 640x480
expect_window '800 600 32 fullscreen\n' 800x600
expect_window '010 0480\n' 10x480
expect_window '1024 768' 1024x768
expect_window '1 1\n' 1x1

# Rows of the table that leave a side at 0, or give a side no screen has.
expect_refusal missing 0x0 side
expect_refusal directory 0x0 side
expect_refusal '' 0x0 side
expect_refusal '\n1024 768\n' 0x0 side
expect_refusal '1024\n768\n' 1024x0 side
expect_refusal '1024x768\n' 1024x0 side
expect_refusal '1024,768\n' 1024x0 side
expect_refusal '1024.5 768\n' 1024x0 side
expect_refusal '0x400 768\n' 0x0 side
expect_refusal 'abc 768\n' 0x0 side
expect_refusal '99999999999 768\n' 0x0 side
expect_refusal '\xEF\xBB\xBF1024 768\n' 0x0 side
expect_refusal '-1 768\n' 4294967295x768 side
expect_refusal '-1 -1\n' 4294967295x4294967295 side
expect_refusal '0 0\n' 0x0 side
expect_refusal '0 768\n' 0x768 side
expect_refusal '1024 0\n' 1024x0 side
expect_refusal '16385 768\n' 16385x768 side
expect_refusal '16384 16384\n' 16384x16384 screen
expect_refusal '2000 1500\n' 2000x1500 screen
expect_refusal '1025 768\n' 1025x768 screen
expect_refusal '1024 769\n' 1024x769 screen

[ $failures -eq 0 ]
