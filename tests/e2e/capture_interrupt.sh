#!/usr/bin/env bash
# quillmoor-capture interrupted: Ctrl-C ends it within a second, with its encoder running and with its
# encoder stopped. Run with nothing beside it (a second is its limit); the rest of the capture's checks
# are capture.sh. Usage: capture_interrupt.sh BUILD_DIR. The capture starts its own Xvfb.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
build=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/quillmoor-capture-interrupt.XXXXXX)
logs=$(mktemp -d /tmp/quillmoor-capture-logs.XXXXXX)
trap 'rm -rf "$work" "$logs"' EXIT
cd "$work"

# Interrupted: Ctrl-C (SIGINT) mid-capture ends it within a second, keeps the video so far as the partial
# file, names it, and leaves no Xvfb or ffmpeg behind; also when ffmpeg has stopped reading (stopped here
# with SIGSTOP), when what it wrote may not play.
interrupt_limit_ms=1000
for encoder in running stopped; do
  what="interrupted, ffmpeg $encoder"
  start_video "$work/interrupted-$encoder" "$logs/stderr"
  children=$(pgrep -P "$pid" | tr '\n' ' ')
  [ $encoder = stopped ] && { kill -STOP "$ffmpeg_pid"; sleep 1; }
  asked=$(now_us)
  kill -INT "$pid"
  wait_for_exit "$pid" 5
  took=$((($(now_us) - asked) / 1000))
  [ "$exit_status" = running ] && { kill -9 "$pid"; wait "$pid" 2>/dev/null; }
  check "$what: exit 1" 1 "$exit_status"
  check "$what: ended within $interrupt_limit_ms ms (took $took ms)" yes "$([ $took -le $interrupt_limit_ms ] && echo yes || echo no)"
  partial=$work/interrupted-$encoder.partial.mp4
  if [ $encoder = running ]; then
    check "$what: says so and where the video so far is" \
      "quillmoor-capture: interrupted; the video so far is in $partial" "$(grep '^quillmoor-capture: ' "$logs/stderr")"
    check "$what: the video so far plays" yes \
      "$([ "$(probe "$partial" v:0 nb_read_frames)" -gt 0 ] 2>/dev/null && echo yes || echo no)"
  else
    check "$what: says so and where what ffmpeg wrote is" \
      "quillmoor-capture: interrupted; ffmpeg could not finish the video in time: what it wrote is in $partial (it may not play)" \
      "$(grep '^quillmoor-capture: ' "$logs/stderr")"
  fi
  check "$what: no finished video" "" "$(ls "$work" | grep "^interrupted-$encoder.mp4")"
  left=""
  for child in $children; do kill -0 "$child" 2>/dev/null && left="$left $child"; done
  check "$what: its helper processes have ended ($children)" "" "$left"
  [ -n "$left" ] && kill -9 $left 2>/dev/null
done

[ "$failures" -eq 0 ]
