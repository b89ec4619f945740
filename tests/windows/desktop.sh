#!/usr/bin/env bash
# The Windows build's full-screen path under Wine, on a desktop whose display mode it switches: Xorg with
# its dummy video driver (tests/desktop/xorg-dummy.conf), in 1920x1080 until the show starts, as
# tests/e2e/desktop.sh has it for Linux. During the show the mode is the size in resolution.txt; after
# Escape and after the end of the show the desktop's own mode is back within a second; after a window
# close and after taskkill (which asks the process's windows to close, as Task Manager's End task does)
# within Wine's longer allowance below. taskkill /F (TerminateProcess) ends the process without a word
# to it: the mode left behind is reported, as Wine does not restore it. The restore check is also run on
# a mode deliberately left changed, where it must fail.
# Usage: desktop.sh [BUILD_DIR [BUILD_WINDOWS_DIR]]: the host build (for wm-close) and the Windows
# build. Starts its own Xorg, which must run as root; exits 77 (skipped) for anyone else.
set -uo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
windows_build=$(cd "${2:-$root/build-windows}" && pwd)
source "$root/tests/e2e/lib.sh"

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
desktop_mode=1920x1080
restore_seconds=1      # how soon the desktop's mode must be back after Escape or the show's end
# After a close, Wine took 2.0 to 2.3 s to give the mode back, two busy loops beside it or not (after
# Escape: 0.04 to 0.17 s).
closed_seconds=5
exit_seconds=10        # for the process to end once its mode is back: Wine's own exit is slow under load
# The exit status of a process that Wine's taskkill /F ended: it calls TerminateProcess with 0 (measured
# with a program that would have exited with 7 itself). A crash ends with another.
terminated_status=0
window_seconds=60      # for the window to appear: Wine's start and the stage come first
mode_seconds=10        # for the show's mode to be set once its window is there
full_show_seconds=120  # for a whole show to end by itself, its building included, on a slow machine
xorg_seconds=20        # for Xorg to accept clients

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: Xorg with the dummy video driver runs only as root"
  exit 77
fi
cmake --build "$build" -j2 --target wm-close >/dev/null || exit 1

scratch=$(mktemp -d /tmp/quillmoor-wine-desktop.XXXXXX)
export HOME="$scratch/home" WINEPREFIX="$scratch/prefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$HOME"
xorg=
cleanup() {
  "$wineserver" -k 2>/dev/null
  [ -n "$xorg" ] && { kill "$xorg" 2>/dev/null; wait "$xorg" 2>/dev/null; }
  rm -rf "$scratch"
}
trap cleanup EXIT

start_dummy_xorg "$scratch" "$xorg_seconds" || exit 1

echo "== Wine: preparing a fresh prefix"
"$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w
unzip -q "$windows_build/Quillmoor.zip" -d "$scratch"
cd "$scratch/Quillmoor"

# The current mode of the output, as RandR has it without probing (a probe would set the mode back).
# Wine switches modes through RandR's outputs, which the VidMode extension (the Linux test's reader)
# does not see.
current_mode() {
  xrandr --current | awk '/ connected/ { for (i = 3; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+\+/) { sub(/\+.*/, "", $i); print $i; exit } }'
}

# Waits up to $2 seconds for the mode to be $1; prints the mode last seen.
wait_for_mode() {
  local deadline=$(($(now_us) + $2 * 1000000)) mode
  while mode=$(current_mode); [ "$mode" != "$1" ] && [ "$(now_us)" -lt $deadline ]; do sleep 0.02; done
  echo "$mode"
}

# One show at the size $2x$3, ended by $1 (Escape, close, taskkill, or end: by itself): its mode while
# it runs, its exit, and the desktop's mode after it.
run_case() {
  local how=$1 size="$2x$3" show window asked took mode restore=$restore_seconds
  echo "$2 $3" > resolution.txt
  [ "$(current_mode)" = "$desktop_mode" ] || xrandr -s "$desktop_mode" >/dev/null 2>&1
  check "$how: the desktop is in its own mode before the show" "$desktop_mode" "$(current_mode)"

  SDL_AUDIODRIVER=dummy "$wine" quillmoor.exe >/dev/null 2>stderr.log &
  show=$!
  window=$(wait_for_window $window_seconds) || window=none
  check "$how: the show's window appears" yes "$([ "$window" != none ] && echo yes || echo no)"
  check "$how: during the show the mode is $size" "$size" "$(wait_for_mode "$size" $mode_seconds)"

  if [ "$how" = end ]; then
    wait_for_exit $show $full_show_seconds
    asked=$(now_us)
  else
    sleep 1
    # taskkill has sent its close message when it returns: the time counts from there.
    [ "$how" = taskkill ] && "$wine" taskkill /IM quillmoor.exe >/dev/null 2>&1
    asked=$(now_us)
    case $how in
      Escape) xdotool windowfocus --sync "$window" key Escape ;;
      close) "$build/wm-close" "$window" ;;
    esac
    [ "$how" = Escape ] || restore=$closed_seconds
  fi
  # The mode comes back while the process is still ending: it is timed on its own.
  mode=$(wait_for_mode $desktop_mode "$restore")
  took=$((($(now_us) - asked) / 1000))
  check "$how: the desktop's mode is back within ${restore}s" "$desktop_mode" "$mode"
  echo "  $how: ${took} ms from $([ "$how" = end ] && echo "the show's end" || echo "asking it to end") to the desktop's mode"
  [ "$how" = end ] || wait_for_exit $show $exit_seconds
  check "$how: the show ends with $(end_status "$how")" "$(end_status "$how")" "$exit_status"
  [ "$exit_status" = running ] && { "$wineserver" -k; wait $show 2>/dev/null; }
  "$wineserver" -w
}

run_case Escape 800 600
run_case close 1024 768
run_case taskkill 1280 720
run_case end 800 600

echo "== taskkill /F: the process ended without a word to it"
echo "800 600" > resolution.txt
started=$(now_us)
SDL_AUDIODRIVER=dummy "$wine" quillmoor.exe >/dev/null 2>stderr.log &
show=$!
window=$(wait_for_window $window_seconds) || window=none
# Ending at once costs less than the start-up did (lib.sh's end_limit_ms), with Wine's slower floor.
limit_ms=$(end_limit_ms $((($(now_us) - started) / 1000)))
[ $limit_ms -lt $((closed_seconds * 1000)) ] && limit_ms=$((closed_seconds * 1000))
check "taskkill /F: during the show the mode is 800x600" 800x600 "$(wait_for_mode 800x600 $mode_seconds)"
"$wine" taskkill /F /IM quillmoor.exe >/dev/null 2>&1
wait_for_exit $show "$(seconds_of_ms $limit_ms)"
check "taskkill /F: the show ends within $limit_ms ms with TerminateProcess's code, $terminated_status" \
  "$terminated_status" "$exit_status"
[ "$exit_status" = running ] && { "$wineserver" -k; wait $show 2>/dev/null; }
echo "  taskkill /F: a second later the mode is $(sleep 1; current_mode) (the desktop's own: $desktop_mode)"
"$wineserver" -w

echo "== the restore check on a mode deliberately left changed, where it must fail"
xrandr -s 800x600 >/dev/null 2>&1
check "a desktop left in 800x600 is found" 800x600 "$(wait_for_mode $desktop_mode $restore_seconds)"
xrandr -s "$desktop_mode" >/dev/null 2>&1

[ $failures -eq 0 ] && echo "all Wine desktop checks hold" || echo "$failures Wine desktop check(s) failed"
[ $failures -eq 0 ]
