# Shared helpers for the end-to-end scripts: a private Xvfb screen, a private copy of the run folder,
# starting the real show in it, waiting for its window or its end, and counting failed checks.
# Sourced, not run.

e2e_lib_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The common opening of a script that runs the real show, called as: in_private_screen "$0" "$@".
# Re-executes the script once under a private 1024x768 Xvfb screen, then sets $build to the build folder
# named by the script's first argument. The tests run side by side, and xvfb-run -a takes the first
# display number free when it looks, so two started at once could both take it: each starts looking at a
# number of its own.
in_private_screen() {
  local script=$1
  shift
  if [ -z "${QUILLMOOR_IN_XVFB:-}" ]; then
    QUILLMOOR_IN_XVFB=1 exec xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1024x768x24" bash "$script" "$@"
  fi
  build=$(cd "$1" && pwd)
}

# Copies the run folder of the build in $1 to a fresh scratch folder and prints its path.
make_run_folder() {
  local dir
  dir=$(mktemp -d /tmp/quillmoor-e2e.XXXXXX)
  cp -r "$1/assets/." "$dir/"
  echo "$dir"
}

# Enters a fresh run folder for a watched run at 1024x768 (the size the viewer check measures), removed
# when the script exits, with an empty folder BUILD_DIR/$1 for what the run keeps. Sets run and keep.
enter_watched_run() {
  run=$(make_run_folder "$build")
  keep="$build/$1"
  rm -rf "$keep" && mkdir -p "$keep"
  trap 'rm -rf "$run"' EXIT
  cd "$run" && echo "1024 768" > resolution.txt
}

# Prints the run folder's models, textures and music, one relative path a line, as the show opens them.
media_files() {
  (cd "$build/assets" && find Models Textures bgmusic.mp3 -type f | sort)
}

# Prints the id of the show's window once it is mapped, looking every $2 seconds (0.1 if left out); fails
# after $1 seconds.
wait_for_window() {
  local deadline=$((SECONDS + $1)) id
  while [ $SECONDS -lt $deadline ]; do
    id=$(xdotool search --onlyvisible --name '^Quillmoor$' 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep "${2:-0.1}"
  done
  return 1
}

# Waits up to $2 seconds for the command $1 to succeed.
wait_until() {
  local deadline=$((SECONDS + $2))
  until eval "$1"; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.1
  done
}

# Waits up to $2 seconds for process $1, a child of this shell, to end. Sets $exit_status to its exit
# code, or to "running" if it did not end in time. (Not usable inside $(...): only the parent can wait.)
wait_for_exit() {
  local pid=$1 deadline
  deadline=$(awk -v now="$(date +%s.%N)" -v t="$2" 'BEGIN { printf "%.3f", now + t }')
  while kill -0 "$pid" 2>/dev/null; do
    if awk -v now="$(date +%s.%N)" -v d="$deadline" 'BEGIN { exit !(now > d) }'; then
      exit_status=running
      return
    fi
    sleep 0.05
  done
  wait "$pid"
  exit_status=$?
}

# How soon after its last frame the show's window must leave the screen once the show ends: the frame
# loop's end, stopping the music and unmapping the window are all that stand between them, each far
# shorter than a frame; a window kept 300 ms past the last frame fails.
leave_after_frame_ms=150

# Watches window $1 of the show, process $2, leave the screen (tests/window_leave.c) for at most $3
# seconds, in the background; returns once the watch is armed. Judge it with window_left once the show
# has ended.
watch_window_leave() {
  leave_log=$(mktemp /tmp/quillmoor-leave.XXXXXX)
  "$build/window-leave" "$1" "$2" "$3" >"$leave_log" 2>&1 &
  leave_watcher=$!
  wait_until 'grep -q . "$leave_log" || ! kill -0 $leave_watcher 2>/dev/null' 10
}

# Sets leave_verdict to "left" when the watched window left the screen while the show still ran, within
# leave_after_frame_ms of its last frame; otherwise to what was seen instead. A failed watch (no display,
# no Damage extension) is told apart from a window that has gone. Sets leave_detail to the figures.
window_left() {
  local what a b c
  wait "$leave_watcher" 2>/dev/null
  read -r what a b c < <(grep -v '^watching$' "$leave_log")
  leave_detail=
  case $what in
    left)
      local after_ms=$(((a - b) / 1000))
      leave_detail="it left the screen ${after_ms} ms after its last frame, the show $c"
      if [ "$c" != running ]; then leave_verdict="left only once the show had ended"
      elif [ "$b" = 0 ]; then leave_verdict="no frame of it was seen"
      elif [ $after_ms -gt $leave_after_frame_ms ]; then leave_verdict="left ${after_ms} ms after its last frame"
      else leave_verdict=left
      fi ;;
    stayed) leave_verdict="stayed on the screen (the show $b)" ;;
    absent) leave_verdict="was not on the screen when the watch began" ;;
    *) leave_verdict="the watch failed: $(head -c 200 "$leave_log")" ;;
  esac
  rm -f "$leave_log"
}

# check_window_left WHAT: the verdict of window_left as a check.
check_window_left() {
  window_left
  check "$1: the window leaves the screen while the show runs, within ${leave_after_frame_ms} ms of its last frame" \
    left "$leave_verdict"
  [ -n "$leave_detail" ] && echo "  $1: $leave_detail"
}

# Starts Xorg with the dummy video driver (tests/desktop/xorg-dummy.conf), whose display modes the show
# can switch, and exports DISPLAY; sets $xorg to its process id, for the caller's clean-up. Called as
# start_dummy_xorg SCRATCH_DIR SECONDS. Xorg picks a free display number itself and writes it to
# descriptor 3 once it accepts clients; the empty config folder keeps the machine's own snippets out; the
# server never touches a terminal. Fails, showing the end of Xorg's log, when it has not started in time.
start_dummy_xorg() {
  local scratch=$1 deadline
  mkdir "$scratch/xorg.conf.d"
  Xorg -config "$e2e_lib_dir/../desktop/xorg-dummy.conf" -configdir "$scratch/xorg.conf.d" \
    -displayfd 3 -noreset -nolisten tcp -novtswitch -sharevts -logfile "$scratch/xorg.log" \
    3>"$scratch/display" >/dev/null 2>&1 &
  xorg=$!
  deadline=$((SECONDS + $2))
  until [ -s "$scratch/display" ] || [ $SECONDS -ge $deadline ] || ! kill -0 $xorg 2>/dev/null; do sleep 0.1; done
  if [ ! -s "$scratch/display" ]; then
    echo "FAILED: Xorg with the dummy video driver did not start; its log ends:"
    tail -n 20 "$scratch/xorg.log" 2>/dev/null | sed 's/^/  /'
    return 1
  fi
  export DISPLAY=:$(head -n 1 "$scratch/display")
  echo "Xorg with the dummy video driver on $DISPLAY"
}

now_us() { echo "${EPOCHREALTIME/./}"; }  # microseconds since the epoch

# The limit, in milliseconds, for a show asked to end (Escape, a close, a signal) to have ended, fixed in
# advance: ending costs the show at most a frame, leaving the screen and releasing its device and sound
# output, which beside two busy loops took up to 1.6 s. How promptly its picture goes is held closer by
# leave_after_frame_ms.
end_ms=2000
# The Windows desktop test's limit under Wine: the show's start-up to its window, $1 ms, measured in the
# same run, or end_floor_ms where that is longer.
end_floor_ms=1000
end_limit_ms() { echo $(($1 > end_floor_ms ? $1 : end_floor_ms)); }
seconds_of_ms() { awk -v ms="$1" 'BEGIN { printf "%.3f", ms / 1000 }'; }

# The exit status of a show ended the way $1 names: 128 plus the signal's number for SIGINT, SIGTERM or
# SIGHUP (raised again after the clean-up, so a shell shows it as killed by that signal); 0 for Escape,
# a window close, a taskkill or the show's own end.
end_status() {
  case $1 in
    SIG*) echo $((128 + $(kill -l "${1#SIG}"))) ;;
    *) echo 0 ;;
  esac
}

# Where the show's start-up is stopped to receive a signal: a function of each phase, and the phase.
startup_phases=("readAndCheck while its files are read" "claimFullScreen while its device opens"
                "buildSmokePlume while its stage is built")

# Runs the show in the current folder under gdb, stopped on entering function $1, where signal $2 is
# queued; the show receives it as it goes on. Prints the show's status as a shell would see it (128 plus
# the signal that ended it, or its exit code; "none" when it did not end within startup_seconds, the
# show's own length, within which a show that acted on the signal only at its own end cannot end). gdb's
# output goes to $3, with that of the shell command in $while_stopped, if set, run while the show is
# stopped; further NAME=VALUE arguments are the show's environment. Started as from a terminal: a
# script's background jobs would otherwise begin with SIGINT ignored.
startup_seconds=50
status_with_signal_at() {  # FUNCTION SIGNAL LOG [NAME=VALUE...]
  local function=$1 signal=$2 log=$3 ended exitcode at_stop=()
  shift 3
  [ -n "${while_stopped:-}" ] && at_stop=(-ex "shell $while_stopped")
  env --default-signal=INT,TERM,HUP "$@" timeout -k 5 $startup_seconds \
    gdb -q -batch -nx -ex 'handle SIGINT SIGTERM SIGHUP nostop noprint pass' \
    -ex "break $function" -ex run "${at_stop[@]}" -ex delete -ex "queue-signal $signal" -ex continue \
    -ex 'print $_exitsignal' -ex 'print $_exitcode' --args "$build/quillmoor" >"$log" 2>&1
  ended=$(sed -n 's/^\$1 = //p' "$log")
  exitcode=$(sed -n 's/^\$2 = //p' "$log")
  if [ -n "$ended" ] && [ "$ended" != void ]; then echo $((128 + ended)); else echo "${exitcode:-none}"; fi
}

failures=0
check() {  # check DESCRIPTION EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then
    echo "ok: $1"
  else
    echo "FAILED: $1 (expected '$2', got '$3')"
    failures=$((failures + 1))
  fi
}

fail() {  # fail DESCRIPTION
  echo "FAILED: $1"
  failures=$((failures + 1))
}

# Starts the show in the current folder, lets it run $2 seconds, then presses Escape: checks that it
# was still running and that Escape ended it with 0. $1 names the case in the report; the show's
# stderr is left in stderr.log. $3 names SDL's audio driver, dummy unless given ("disk" records what
# is mixed into sdlaudio.raw there).
short_run() {
  local what=$1 seconds=$2 audio=${3:-dummy} show window
  SDL_AUDIODRIVER=$audio "$SHOW_BINARY" >/dev/null 2>stderr.log &
  show=$!
  window=$(wait_for_window 30) || window=none
  sleep "$seconds"
  wait_for_exit $show 0
  check "$what: the show is running after ${seconds}s" running "$exit_status"
  [ "$exit_status" = running ] || sed 's/^/  its stderr: /' stderr.log
  [ "$window" != none ] && xdotool windowfocus --sync "$window" key Escape 2>/dev/null
  wait_for_exit $show 10
  [ "$exit_status" = running ] && { kill -9 $show; wait $show 2>/dev/null; }
  check "$what: Escape ends it with 0" 0 "$exit_status"
}

# Plays the whole show once in the current folder, a run folder, while viewer-check watches the screen and
# records the sound: through SDL's disk driver when $1 is "disk", or through a private sound server ($1 is
# "pulseaudio" or "pipewire", started by tools/sound_server.sh and stopped after) whose null sink's monitor
# is recorded. Leaves $2.raw (the sound), $2-watch.log and $2-show.log; returns the show's exit status.
# Judge it with: "$build/viewer-check" beats $2.raw bgmusic.mp3 $2-watch.log WHERE
watched_show() {
  local sound=$1 name=$2 tools env_lines
  tools=$(cd "$e2e_lib_dir/../../tools" && pwd)
  if [ "$sound" = disk ]; then
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$PWD/$name.raw" "$build/quillmoor" >"$name-show.log" 2>&1 &
    local show=$!
    "$build/viewer-check" watch "$show" "$PWD/$name.raw" >"$name-watch.log" &
    local watcher=$! status
    wait "$show"
    status=$?
    wait "$watcher"
    return "$status"
  fi
  env_lines=$(bash "$tools/sound_server.sh" "$sound" 2>"$name-server.log") || return 125
  (
    eval "$env_lines"
    # The show starts a few seconds after the recording: an idle PulseAudio null sink hands its monitor
    # the first sound only after up to 2 s, and the recording must open before the music does.
    (sleep 3; SDL_AUDIODRIVER=pulseaudio exec "$build/quillmoor") >"$name-show.log" 2>&1 &
    show=$!
    "$build/viewer-check" watch "$show" "$PWD/$name.raw" "$QUILLMOOR_SOUND_MONITOR" >"$name-watch.log" &
    watcher=$!
    wait "$show"
    status=$?
    wait "$watcher"
    bash "$tools/sound_server.sh" stop "$QUILLMOOR_SOUND_DIR"
    exit "$status"
  )
}

# Runs the bare engine drawing the show's scene (tests/bare_scene.cpp) for $2 seconds in the current
# folder, a run folder, watched as watched_show watches the show; leaves $1-watch.log, whose median frame
# is the viewer check's one frame: "$build/viewer-check" beats ... $1-watch.log WHERE
watched_bare_scene() {
  local name=$1 seconds=$2 bare watcher
  "$build/bare-scene" "$seconds" >"$name-run.log" 2>&1 &
  bare=$!
  "$build/viewer-check" watch "$bare" - >"$name-watch.log" &
  watcher=$!
  wait "$bare" "$watcher"
}

# The picture's proportions, measured on stills or screen captures (ImageMagick).
# hero_box IMAGE: "left top width height" of the hero while it is red (from 12 s on): the pixels whose
# red is more than twice their green and their blue, plus a tenth. Worked out with whole-picture channel
# arithmetic, red less twice green and red less twice blue (clamped at 0), the smaller of the two above a
# tenth: the same pixels as the rule written per pixel with -fx, which takes ten times as long (45 s on a
# 3840x2160 still).
hero_box() {
  convert "$1" -channel R -separate +channel \( "$1" -channel G -separate +channel -evaluate multiply 2 \) \
    -compose minus_src -composite \
    \( "$1" -channel R -separate +channel \( "$1" -channel B -separate +channel -evaluate multiply 2 \) \
       -compose minus_src -composite \) \
    -compose darken -composite -threshold 10% -format '%@' info: 2>/dev/null |
    sed -n 's/^\([0-9]*\)x\([0-9]*\)+\([0-9]*\)+\([0-9]*\)$/\3 \4 \1 \2/p' | awk '$3 > 1 && $4 > 1'
}

# drawn_box WITH WITHOUT: "left top width height" of the pixels that differ by more than 4 % of full
# scale in a channel between two otherwise identical pictures (a title drawn in one and not the other):
# the faintest edge of a soft shadow, which depends on the scale it is drawn at, does not count.
# Prints nothing when they do not differ.
drawn_box() {
  convert "$1" "$2" -compose difference -composite -threshold 4% -format '%@' info: 2>/dev/null |
    sed -n 's/^\([0-9]*\)x\([0-9]*\)+\([0-9]*\)+\([0-9]*\)$/\3 \4 \1 \2/p' | awk '$3 > 0 && $4 > 0'
}

# within_percent A B PERCENT: succeeds when A differs from B by at most PERCENT of B.
within_percent() {
  awk -v a="$1" -v b="$2" -v p="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= p / 100 * (b < 0 ? -b : b)) }'
}

# probe FILE STREAM ENTRY: one entry of one stream of a video as ffprobe reads it.
probe() {
  ffprobe -v error -select_streams "$2" -count_frames -show_entries "stream=$3" -of csv=p=0 "$1" | head -n 1
}

# Starts a video capture of 320x240 in the background, on its own Xvfb, its stderr in $2; sets $pid once
# ffmpeg has written part of $1.mp4 (as $1.partial.mp4), and $ffmpeg_pid to ffmpeg's process id.
start_video() {
  "$build/quillmoor-capture" --size 320x240 -o "$1.mp4" >/dev/null 2>"$2" &
  pid=$!
  for _ in $(seq 100); do
    [ -s "$1.partial.mp4" ] && break
    sleep 0.2
  done
  ffmpeg_pid=$(pgrep -P "$pid" -x ffmpeg)
}
