#!/usr/bin/env bash
# The real show on a desktop whose display mode it switches: Xorg with its dummy video driver, in
# 1920x1080 until the show starts. During the show the mode is the size in resolution.txt; after every
# way of ending (the end of the show, Escape, a window close, SIGINT, SIGTERM, SIGHUP) the desktop's own
# mode is back; also when SIGINT, SIGTERM or SIGHUP comes while the show's files are read, its device
# opens or its stage is built. Usage: desktop.sh BUILD_DIR. Starts its own Xorg, which must run as root;
# exits 77 (skipped) for anyone else.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
build=$(cd "$1" && pwd)

desktop_mode=1920x1080
restore_seconds=1     # how soon the desktop's mode must be back after the show ended
window_seconds=60     # for the window to appear: the stage is built first
mode_seconds=10       # for the show's mode to be set once its window is there
full_show_seconds=120  # for a whole show to end by itself, its building included, on a slow machine
xorg_seconds=20       # for Xorg to accept clients

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: Xorg with the dummy video driver runs only as root"
  exit 77
fi

scratch=$(mktemp -d /tmp/quillmoor-desktop.XXXXXX)
run=$(make_run_folder "$build")
xorg=
stop_xorg() {
  [ -n "$xorg" ] && { kill "$xorg" 2>/dev/null; wait "$xorg" 2>/dev/null; }
  rm -rf "$scratch" "$run"
}
trap stop_xorg EXIT

start_dummy_xorg "$scratch" "$xorg_seconds" || exit 1
cd "$run"

# The current mode as the VidMode extension reports it. (A plain `xrandr` would not do: its probe of
# the outputs sets the mode back by itself.)
current_mode() { xvidtune -show 2>/dev/null | awk -F'"' 'NF > 1 { print $2 }'; }

# Waits up to $2 seconds for the mode to be $1; prints the mode last seen.
wait_for_mode() {
  local deadline=$(($(now_us) + $2 * 1000000)) mode
  while mode=$(current_mode); [ "$mode" != "$1" ] && [ "$(now_us)" -lt $deadline ]; do sleep 0.02; done
  echo "$mode"
}

# Ends the running show ($show, window $window) the way $1 names.
end_show() {
  case $1 in
    Escape) xdotool key Escape ;;
    close) "$build/wm-close" "$window" ;;
    SIGINT | SIGTERM | SIGHUP) kill -s "$1" "$show" ;;
  esac
}

# One show at the size $2x$3, ended by $1 (or by itself, for "end"): its mode while it runs, its exit,
# and the desktop's mode after it.
run_case() {
  local how=$1 size="$2x$3" asked took
  echo "$2 $3" > resolution.txt
  # A case that failed to restore the mode must not spoil the next one.
  [ "$(current_mode)" = "$desktop_mode" ] || xrandr -s "$desktop_mode" >/dev/null 2>&1
  check "$how: the desktop is in its own mode before the show" "$desktop_mode" "$(current_mode)"

  # Started as from a terminal: a script's background jobs would otherwise begin with SIGINT ignored.
  env --default-signal=INT,TERM,HUP SDL_AUDIODRIVER=dummy "$build/quillmoor" >/dev/null 2>stderr.log &
  show=$!
  window=$(wait_for_window $window_seconds) || window=none
  check "$how: the show's window appears" yes "$([ "$window" != none ] && echo yes || echo no)"
  check "$how: during the show the mode is $size" "$size" "$(wait_for_mode "$size" $mode_seconds)"

  if [ "$how" = end ]; then
    watch_window_leave "$window" $show $full_show_seconds
    wait_for_exit $show $full_show_seconds
    asked=$(now_us)
    check "$how: the show ends with 0" 0 "$exit_status"
  else
    sleep 1
    watch_window_leave "$window" $show $((end_ms / 1000 + 2))
    asked=$(now_us)
    end_show "$how"
    wait_for_exit $show "$(seconds_of_ms $end_ms)"
    check "$how: the show ends with $(end_status "$how") within $end_ms ms" \
      "$(end_status "$how")" "$exit_status"
  fi
  [ "$exit_status" = running ] && { kill -9 $show; wait $show 2>/dev/null; }
  check_window_left "$how"
  check "$how: the desktop's mode is back within ${restore_seconds}s of the show's end" "$desktop_mode" \
    "$(wait_for_mode $desktop_mode $restore_seconds)"
  took=$((($(now_us) - asked) / 1000))
  echo "  $how: ${took} ms from $([ "$how" = end ] && echo "the show's end" || echo "asking it to end") to the desktop's mode"
  [ -s stderr.log ] && sed 's/^/  its stderr: /' stderr.log
}

# A signal during the start-up, at 800x600 (lib.sh's startup_phases): the mode where the show is stopped
# to receive it (the desktop's while the files are read, the show's once the device has opened), then
# the show ends as killed by it, and the desktop is in its own mode afterwards.
startup_case() {  # FUNCTION SIGNAL WHAT
  local status stopped_mode=800x600
  [ "$1" = readAndCheck ] && stopped_mode=$desktop_mode
  echo "800 600" > resolution.txt
  [ "$(current_mode)" = "$desktop_mode" ] || xrandr -s "$desktop_mode" >/dev/null 2>&1
  status=$(while_stopped="xvidtune -show" status_with_signal_at "$1" "$2" gdb.log SDL_AUDIODRIVER=dummy)
  check "$2 $3: there the mode is $stopped_mode" "$stopped_mode" \
    "$(awk -F'"' 'NF > 1 && $2 ~ /^[0-9]+x[0-9]+$/ { print $2; exit }' gdb.log)"
  check "$2 $3: the show ends with $(end_status "$2")" "$(end_status "$2")" "$status"
  [ "$status" = "$(end_status "$2")" ] || tail -n 15 gdb.log | sed 's/^/  gdb: /'
  check "$2 $3: the desktop's mode is back within ${restore_seconds}s" "$desktop_mode" \
    "$(wait_for_mode $desktop_mode $restore_seconds)"
}

run_case Escape 800 600
run_case close 1024 768
run_case SIGINT 800 600
run_case SIGTERM 1280 720
run_case SIGHUP 1024 768
run_case end 800 600
for phase in "${startup_phases[@]}"; do
  for signal in SIGINT SIGTERM SIGHUP; do startup_case "${phase%% *}" $signal "${phase#* }"; done
done

[ $failures -eq 0 ]
