# The cases a Wayland desktop test runs against the real show through Xwayland, shared by the weston and
# the mutter test. Sourced, after tests/e2e/lib.sh, by a script that has started its compositor and set:
#   DISPLAY        the compositor's Xwayland
#   output         the compositor's output size, WIDTHxHEIGHT
#   build          the build folder; open_scratch, below, then gives the script its folders
#   capture FILE   a function that writes what the compositor shows now, as a picture of the output's size,
#                  in the format that the name's extension names (.png, .miff)
#   capture_format the extension its quickest captures have (optional; miff if unset)
#   press KEY      a function that presses a key (an X keysym name) through the compositor's own input
#                  path and sets pressed_at to the time of the press, in microseconds since the epoch
# For each way of ending (Escape, a window close, SIGINT, SIGTERM, SIGHUP, the show's own end) a case
# checks that the output shows the show's own picture and nothing of the desktop, that the show ends
# with the exit code it has on Xorg, within lib.sh's end_ms, that its window leaves the screen while it
# runs, soon after its last frame (lib.sh's window_left), and that the desktop's own picture is back
# within a second of asking (or, where the compositor is slower to take any X window off its output,
# half a second after it does that). QUILLMOOR_WAYLAND_CASES picks cases (default: all six); with
# QUILLMOOR_WAYLAND_KEEP=FOLDER the pictures of a failed case are kept there.

restore_seconds=1      # how soon after asking (or the show's own end) the desktop's picture must be back,
window_return_slack_ms=500  # ... or how much later than an ordinary X window's, where that is slower
burst_margin_ms=500    # captures go on back to back this long past that limit
window_seconds=60      # for the window to appear: the stage is built first
picture_seconds=25     # for the show's first frames to reach the output (its stage is built in a few seconds)
full_show_seconds=120  # for a whole show to end by itself, its building included, on a slow machine
watch_seconds=10       # how long the desktop's return is watched, to report a late one
cell=40                # pixels: the side of the squares in which pictures are compared
same_level=4           # percent: a square this close to another picture's shows the same thing
differ_level=12        # percent: a square this far from the desktop shows something else
panel_rows=40x0        # HEIGHTxTOP: the rows where a desktop keeps its panel (weston's is 32 high)

# Sets scratch (a scratch folder named after $1) and run (a copy of the run folder, the shows' working
# folder), and stops every process listed in pids and removes both folders when the script exits.
open_scratch() {
  scratch=$(mktemp -d "/tmp/quillmoor-$1.XXXXXX")
  run=$(make_run_folder "$build")
  pids=()
  trap close_scratch EXIT
}
close_scratch() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$scratch" "$run"
}

# The percentage of $cell-pixel squares in which pictures $1 and $2 differ by more than $3 percent on
# average, within the rows $4 (as HEIGHTxTOP; the whole picture if left out).
squares_differing() {
  local rows=${4:-}
  local crop=() height=${output#*x}
  [ -n "$rows" ] && { crop=(-crop "${output%x*}x${rows%x*}+0+${rows#*x}" +repage); height=${rows%x*}; }
  convert "$1" "${crop[@]}" "$2" "${crop[@]}" -compose difference -composite -colorspace gray \
    -scale "$((${output%x*} / cell))x$((height / cell))!" -threshold "$3%" -format '%[fx:round(100*mean)]' info:
}

# The control: a plain X client on Xwayland, mapped and so given the keyboard by the compositor, must
# receive Escape pressed through the compositor's input path; without it, a show that ignores Escape
# would prove nothing. It stays open with the keyboard, as a player's terminal would: each show must take
# the keyboard from it. Then the desktop's own picture is taken, with that client on it.
start_control_client() {
  xev -event keyboard >"$scratch/xev.log" 2>&1 &
  pids+=($!)
  wait_until 'xdotool search --onlyvisible --name "^Event Tester$" >/dev/null 2>&1' 10
  sleep 0.5
  press Escape
  wait_until 'grep -q "keysym 0xff1b, Escape" "$scratch/xev.log"' 5
  check "control: an X client on Xwayland receives Escape pressed through the compositor" yes \
    "$(grep -q 'keysym 0xff1b, Escape' "$scratch/xev.log" && echo yes || echo no)"
  sleep 0.5
  desktop="$scratch/desktop.png"
  capture "$desktop"
}

# The Escape events (presses and releases) the control client has received so far.
escapes_seen() { grep -c 'keysym 0xff1b, Escape' "$scratch/xev.log"; }

# Says where an Escape that did not end the show went: to the control client, which then still had the
# keyboard (the show's grab was not in force), or to no X client (lost before Xwayland, or taken by the
# show's grab and not acted on). $1: escapes_seen before the press.
where_escape_went() {
  local focus
  focus=$(xdotool getwindowfocus getwindowname 2>/dev/null)
  if [ "$(escapes_seen)" -gt "$1" ]; then
    echo "  Escape: the control client received it: the show did not have the keyboard (X focus on '$focus')"
  else
    echo "  Escape: no control client received it either (X focus on '$focus')"
  fi
}

# Writes picture $1 to $2 with the square under the pointer blacked out. The engine warps the pointer to
# its window's top left corner, on Xorg too, and a compositor draws it there over the show: it is the
# player's pointer, not the desktop.
hide_pointer() {
  convert "$1" -fill black -draw "rectangle 0,0 $((cell - 1)),$((cell - 1))" "$2"
}

# Waits for the output to show the desktop's own picture after the time $1 (in microseconds), the last
# capture left in $2. Sets back (the percentage of squares that still differ: 0 once it is back) and took
# (milliseconds from $1 to the end of the first capture that shows it: by then it was back). Until the
# limit and a little after, captures are taken back to back and compared afterwards, so that a
# comparison's time does not hold the next capture back; then, to tell how late a late desktop is, one
# at a time until $watch_seconds.
wait_for_desktop() {
  local asked=$1 shot=$1 n=0 i
  local burst_end=$((asked + (restore_ms + burst_margin_ms) * 1000)) give_up=$((asked + watch_seconds * 1000000))
  local stamps=()
  back=100
  while [ "$(now_us)" -lt $burst_end ]; do
    capture "$scratch/return-$n.${capture_format:-miff}" && { stamps+=("$(now_us)"); n=$((n + 1)); }
    sleep 0.05
  done
  for ((i = 0; i < n; i++)); do
    back=$(squares_differing "$desktop" "$scratch/return-$i.${capture_format:-miff}" $same_level)
    if [ "$back" = 0 ]; then
      took=$(((stamps[i] - asked) / 1000))
      convert "$scratch/return-$i.${capture_format:-miff}" "$2"
      rm -f "$scratch"/return-*
      return
    fi
  done
  [ $n -gt 0 ] && convert "$scratch/return-$((n - 1)).${capture_format:-miff}" "$2"
  rm -f "$scratch"/return-*
  while [ "$(now_us)" -lt $give_up ]; do
    capture "$2"
    shot=$(now_us)
    back=$(squares_differing "$desktop" "$2" $same_level)
    [ "$back" = 0 ] && break
  done
  took=$(((shot - asked) / 1000))
}

# The control of the desktop's return: how soon the compositor takes an ordinary X window that covers its
# output off it once the window's client is killed (weston was seen to take about a second for any X
# window, against some 20 ms for a Wayland client). The show is held to a second, or to that time and
# half a second more where it is longer: to leave nothing behind longer than any X program does.
measure_window_return() {
  local clock asked picture="$scratch/xclock.png"
  restore_ms=$((restore_seconds * 1000))
  xclock -update 1 -geometry "$output+0+0" &
  clock=$!
  wait_until 'xdotool search --onlyvisible --class "^XClock$" >/dev/null 2>&1' 10
  sleep 1
  capture "$picture"
  check "control: an X window that covers the output is seen on it" yes \
    "$([ "$(squares_differing "$desktop" "$picture" $differ_level)" -ge 90 ] && echo yes || echo no)"
  asked=$(now_us)
  kill $clock
  wait $clock 2>/dev/null
  wait_for_desktop "$asked" "$picture"
  check "control: the desktop's picture comes back after that X window" 0 "$back"
  restore_ms=$((took + window_return_slack_ms))
  [ $restore_ms -lt $((restore_seconds * 1000)) ] && restore_ms=$((restore_seconds * 1000))
  echo "  control: the desktop's picture was back ${took} ms after the X window's client was killed;" \
    "the show is held to ${restore_ms} ms"
}

# The control of the picture check: the desktop's panel rows, drawn as a dark band over the show's
# picture, must make every square of those rows differ; otherwise a panel left over the show would pass.
check_band_control() {
  convert "$1" -fill '#202020' -draw "rectangle 0,0 $((${output%x*} - 1)),31" "$scratch/banded.png"
  check "control: a 32-row band over the show's picture differs in every square of the panel's rows" 100 \
    "$(squares_differing "$1" "$scratch/banded.png" $same_level $panel_rows)"
}

# One show at 1024x768 (4:3, the output's shape or not), ended by $1 (or by itself, for "end").
run_case() {
  local how=$1 limit_ms left_ms asked took show window escapes_before
  local during="$scratch/$1-during.png" after="$scratch/$1-after.png" since
  local failures_before=$failures
  echo "1024 768" > resolution.txt
  env --default-signal=INT,TERM,HUP SDL_AUDIODRIVER=dummy "$build/quillmoor" >/dev/null 2>stderr.log &
  show=$!
  window=$(wait_for_window $window_seconds) || window=none
  limit_ms=$end_ms
  check "$how: the show's window appears" yes "$([ "$window" != none ] && echo yes || echo no)"
  # The output must show the show's own picture (read from Xwayland while the show is frozen for a
  # moment, brought to the output's size), square by square: any panel, window or desktop left over it
  # differs. Tried until its first frames have reached the output.
  local deadline=$((SECONDS + picture_seconds)) differing=none panel=none
  while [ $SECONDS -lt $deadline ] && kill -STOP $show 2>/dev/null; do
    sleep 0.5
    capture "$during"
    timeout 20 import -window "$window" "$scratch/own.png" 2>/dev/null
    kill -CONT $show
    convert "$scratch/own.png" -resize "$output!" "$scratch/own.png"
    hide_pointer "$scratch/own.png" "$scratch/own.png"
    hide_pointer "$during" "$scratch/composed.png"
    differing=$(squares_differing "$scratch/own.png" "$scratch/composed.png" $same_level)
    panel=$(squares_differing "$scratch/own.png" "$scratch/composed.png" $same_level $panel_rows)
    [ "$differing" = 0 ] && [ "$panel" = 0 ] && break
    sleep 0.5
  done
  [ "$differing" = none ] && echo "  $how: the show was not running to be compared"
  check "$how: the output shows the show's own picture in every square" 0 "$differing"
  check "$how: ... in the panel's rows too" 0 "$panel"
  [ "$how" = Escape ] && [ "$differing" != none ] && check_band_control "$scratch/own.png"

  if [ "$how" = end ]; then
    watch_window_leave "$window" $show $full_show_seconds
    wait_for_exit $show $full_show_seconds
    asked=$(now_us)
    check "$how: the show ends with 0" 0 "$exit_status"
  else
    watch_window_leave "$window" $show $((limit_ms / 1000 + 2))
    asked=$(now_us)
    escapes_before=$(escapes_seen)
    case $how in
      Escape) press Escape; asked=$pressed_at ;;
      close) "$build/wm-close" "$window" ;;
      SIG*) kill -s "$how" $show ;;
    esac
    # The wait is what is left of the limit since asking: the key client reports a press a moment after it.
    left_ms=$((limit_ms - ($(now_us) - asked) / 1000))
    [ $left_ms -gt 0 ] || echo "  $how: the limit had passed before the test could wait (the ask was reported $((limit_ms - left_ms)) ms after it)"
    wait_for_exit $show "$(seconds_of_ms $((left_ms > 0 ? left_ms : 0)))"
    check "$how: the show ends with $(end_status "$how") within $limit_ms ms" "$(end_status "$how")" "$exit_status"
    [ "$how" = Escape ] && [ "$exit_status" = running ] && where_escape_went "$escapes_before"
  fi
  took=$((($(now_us) - asked) / 1000))
  [ "$exit_status" = running ] && { kill -9 $show; wait $show 2>/dev/null; }
  since=$([ "$how" = end ] && echo "its own end" || echo "it was asked")
  echo "  $how: ended ${took} ms after $since"
  check_window_left "$how"
  # The desktop's own picture, nothing of the show left on it, as soon as the compositor takes any X
  # window off its output.
  wait_for_desktop "$asked" "$after"
  check "$how: the desktop's own picture is back within ${restore_ms} ms" yes \
    "$([ "$back" = 0 ] && [ "$took" -le "$restore_ms" ] && echo yes || echo no)"
  if [ "$back" = 0 ]; then
    echo "  $how: the desktop's picture was back in a capture finished ${took} ms after $since"
  else
    echo "  $how: $back % of the squares still differed from the desktop's picture ${took} ms after"
  fi
  if [ $failures -ne $failures_before ]; then
    sed 's/^/  its stderr: /' stderr.log
    [ -n "${QUILLMOOR_WAYLAND_KEEP:-}" ] && cp "$during" "$after" "$scratch/own.png" "$QUILLMOOR_WAYLAND_KEEP/"
  fi
}

run_cases() {
  local how
  measure_window_return
  for how in ${QUILLMOOR_WAYLAND_CASES:-Escape close SIGINT SIGTERM SIGHUP end}; do run_case "$how"; done
}
