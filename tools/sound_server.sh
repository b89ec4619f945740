#!/usr/bin/env bash
# Starts a private sound server with one null sink, so that the show can be played and its sound recorded
# as a listener's system would carry it: Debian's PulseAudio, or PipeWire with its PulseAudio front end.
# Everything lives in a fresh runtime folder of its own: no system daemon and no user session (works as
# root in CI); PipeWire's session manager gets a private D-Bus session bus there. Clients reach the server
# through PULSE_SERVER.
# Usage:
#   eval "$(bash tools/sound_server.sh pulseaudio|pipewire)"   start; sets the variables below
#   bash tools/sound_server.sh stop "$QUILLMOOR_SOUND_DIR"      stop that server and remove its folder
# Variables printed for the caller: XDG_RUNTIME_DIR, PULSE_SERVER, PULSE_SINK (the null sink, which is also
# the server's default), QUILLMOOR_SOUND_MONITOR (the sink's monitor, the source to record),
# QUILLMOOR_SOUND_DIR (the server's folder: logs, process ids) and QUILLMOOR_SOUND_SERVER (which one).
set -Eeuo pipefail

sink=quillmoor_null        # the null sink's name
rate=44100                 # the show mixes 16-bit stereo at 44.1 kHz; PulseAudio's sink takes the same
ready_seconds=15           # to answer a client, or the start fails

usage() {
  echo "usage: sound_server.sh pulseaudio|pipewire   or   sound_server.sh stop DIR" >&2
  exit 2
}

# Stops the processes whose ids the server's folder lists (ours only, by id), then removes the folder.
stop_server() {
  local dir=$1 pid
  [ -f "$dir/pids" ] || { echo "sound_server: $dir holds no server" >&2; return 1; }
  while read -r pid; do kill "$pid" 2>/dev/null || true; done < <(tac "$dir/pids")
  for _ in $(seq 50); do
    local alive=0
    while read -r pid; do kill -0 "$pid" 2>/dev/null && alive=1; done < "$dir/pids"
    [ "$alive" = 0 ] && break
    sleep 0.1
  done
  while read -r pid; do kill -9 "$pid" 2>/dev/null || true; done < "$dir/pids"
  rm -rf "$dir"
}

# Starts a program in the background, detached from the caller's terminal and process group, with its
# output in the folder's log; records its id.
launch() {
  local name=$1
  shift
  setsid "$@" </dev/null >>"$dir/$name.log" 2>&1 &
  echo $! >> "$dir/pids"
}

# Gives up on the start: shows the logs, stops what was started.
give_up() {
  echo "sound_server: $1; the logs:" >&2
  tail -n 20 "$dir"/*.log >&2 || true
  stop_server "$dir"
  exit 1
}

# Waits for a socket to appear.
wait_for() {
  local deadline=$((SECONDS + ready_seconds))
  until [ -S "$1" ]; do
    [ $SECONDS -lt $deadline ] || give_up "no $1 within ${ready_seconds} s"
    sleep 0.05
  done
}

# Waits until the server answers a client.
wait_ready() {
  local deadline=$((SECONDS + ready_seconds))
  until pactl info >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || give_up "$server did not answer within ${ready_seconds} s"
    sleep 0.1
  done
}

# Every client of this server plays to the null sink, whatever it asks for by default. PipeWire's front end
# answers "Not supported" until its session manager has published the defaults, which under load comes
# seconds after the server answers: tried until then.
set_default_sink() {
  local deadline=$((SECONDS + ready_seconds))
  until pactl set-default-sink "$sink" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || give_up "$server did not take $sink as its default sink within ${ready_seconds} s"
    sleep 0.1
  done
}

start_pulseaudio() {
  # -n: no default script, so only what is named here is loaded (no D-Bus, no hardware detection).
  launch pulseaudio pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --system=no --disallow-exit --log-target=stderr \
    -L "module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse/native auth-anonymous=1" \
    -L "module-null-sink sink_name=$sink rate=$rate"
  wait_ready
}

start_pipewire() {
  # The daemon, its session manager (which links streams to the sink and will not start without a
  # session bus) and the PulseAudio front end. The graph runs at the daemon's rate; the front end
  # converts the show's stream and the recording to what each asks for.
  launch dbus dbus-daemon --session --nofork --nopidfile --address="unix:path=$dir/bus"
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/bus
  wait_for "$dir/bus"
  launch pipewire pipewire
  wait_for "$dir/pipewire-0"
  launch wireplumber wireplumber
  launch pipewire-pulse pipewire-pulse
  wait_ready
  pactl load-module module-null-sink sink_name="$sink" >/dev/null
}

[ $# -ge 1 ] || usage
case $1 in
  stop) [ $# -eq 2 ] || usage; stop_server "$2"; exit ;;
  pulseaudio | pipewire) server=$1 ;;
  *) usage ;;
esac
for tool in pactl "$server"; do
  command -v "$tool" >/dev/null || { echo "sound_server: $tool is missing (bash tools/setup.sh installs it)" >&2; exit 1; }
done

dir=$(mktemp -d /tmp/quillmoor-sound.XXXXXX)
mkdir -p "$dir/pulse" "$dir/home"
: > "$dir/pids"
export XDG_RUNTIME_DIR=$dir PULSE_SERVER=unix:$dir/pulse/native
# The servers keep their state and configuration under HOME: a private one, so nothing of the user's is read
# or written.
export HOME=$dir/home XDG_CONFIG_HOME=$dir/home/.config XDG_STATE_HOME=$dir/home/.state
unset DBUS_SESSION_BUS_ADDRESS PULSE_SINK
trap 'give_up "a step of the start failed"' ERR
"start_$server"
set_default_sink
pactl list short sinks | grep -q "$sink" || give_up "no sink $sink"
trap - ERR

cat <<EOF
export XDG_RUNTIME_DIR=$dir
export PULSE_SERVER=unix:$dir/pulse/native
export PULSE_SINK=$sink
export QUILLMOOR_SOUND_MONITOR=$sink.monitor
export QUILLMOOR_SOUND_DIR=$dir
export QUILLMOOR_SOUND_SERVER=$server
EOF
