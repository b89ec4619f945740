#!/usr/bin/env bash
# quillmoor-capture from the outside: its options and errors, the video's frame count, codecs and
# music, identical frames from run to run, nothing left behind when it fails, and an ffmpeg that stops
# reading. Its interrupt, judged against a second, is capture_interrupt.sh, run with nothing beside it.
# Usage: capture.sh BUILD_DIR. The capture starts its own Xvfb where there is no display.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
build=$(cd "$1" && pwd)
capture=$build/quillmoor-capture
work=$(mktemp -d /tmp/quillmoor-capture-e2e.XXXXXX)
logs=$(mktemp -d /tmp/quillmoor-capture-logs.XXXXXX)
trap 'rm -rf "$work" "$logs"' EXIT
cd "$work"


# run_capture ARGS...: runs the capture, setting $status, $out and $err.
run_capture() {
  "$capture" "$@" >"$logs/stdout" 2>"$logs/stderr"
  status=$?
  out=$(<"$logs/stdout")
  err=$(<"$logs/stderr")
}

run_capture --help
check "--help exits 0" 0 "$status"
check "--help names every option" 1 "$(grep -c -- '--fps.*--output.*--stills.*--size.*--until.*--preset' <<<"$(tr '\n' ' ' <<<"$out")")"

# Bad options: exit 2 with one line on stderr, before any window opens.
bad_options=(
  "--bogus"
  "--fps 0"
  "--fps 2.5"
  "--fps"
  "--size 640"
  "--size 0x480"
  "--size 640x99999"
  "--stills 1,,3"
  "--stills -1"
  "-o"
  "--help=yes"
  "--until 0"
  "--until soon"
  "--preset quick"
  "--preset"
)
for options in "${bad_options[@]}"; do
  # shellcheck disable=SC2086  # the options are separate words
  run_capture $options
  check "'$options' exits 2" 2 "$status"
  check "'$options' prints one line" "1/1" "$(grep -c '^quillmoor-capture: ' <<<"$err")/$(wc -l <<<"$err")"
done

# Outputs that cannot be written, and no ffmpeg: exit 1, one line that names the cause, no file left.
mkdir "$work/folder"
# what | output | PATH | a word of the message
cannot_write=(
  "no such folder|$work/missing/quillmoor.mp4|$PATH|No such file"
  "a folder|$work/folder|$PATH|folder"
  "no ffmpeg on PATH|$work/quillmoor.mp4|/nonexistent|ffmpeg"
)
for row in "${cannot_write[@]}"; do
  IFS='|' read -r what output path word <<<"$row"
  before=$(find "$work" | sort)
  PATH=$path run_capture -o "$output"
  check "$what: exit 1" 1 "$status"
  check "$what: one line naming the cause" "1/1" "$(wc -l <<<"$err")/$(grep -c "$word" <<<"$err")"
  check "$what: nothing written" "$before" "$(find "$work" | sort)"
done

# Whole videos at low rates. The show ends in its first frame past 50 s, which is still shown, so a
# rate of F frames a second gives the frames up to and including that one.
music=$build/assets/bgmusic.mp3
music_length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$music")
# fps | frames
videos=("4|202" "3|152")
for row in "${videos[@]}"; do
  IFS='|' read -r fps frames <<<"$row"
  video=$work/video-$fps.mp4
  run_capture --fps "$fps" --size 320x240 -o "$video"
  check "video at $fps fps: exit 0" 0 "$status"
  check "video at $fps fps: frame count" "$frames" "$(probe "$video" v:0 nb_read_frames)"
  check "video at $fps fps: frame rate" "$fps/1" "$(probe "$video" v:0 r_frame_rate)"
  check "video at $fps fps: H.264, yuv420p, window size" "h264,320,240,yuv420p" \
    "$(probe "$video" v:0 codec_name,width,height,pix_fmt)"
  check "video at $fps fps: AAC audio" aac "$(probe "$video" a:0 codec_name)"
  audio_length=$(ffprobe -v error -select_streams a:0 -show_entries stream=duration -of csv=p=0 "$video")
  check "video at $fps fps: audio as long as the music (within 0.1 s)" yes \
    "$(awk -v a="$audio_length" -v m="$music_length" 'BEGIN { d = a - m; print (d < 0.1 && d > -0.1) ? "yes" : "no" }')"
  check "video at $fps fps: no partial file left" "" "$(ls "$work" | grep partial)"
done

# A video of the show's first seconds only: every frame up to and including the one of that time.
run_capture --fps 4 --size 320x240 --until 2 -o "$work/first.mp4"
check "video of the first 2 s: exit 0" 0 "$status"
check "video of the first 2 s: frame count" 9 "$(probe "$work/first.mp4" v:0 nb_read_frames)"

# The encoder's settings as x264 writes them into the stream: the default preset and quality, and another
# preset when asked (ultrafast searches no sub-pixel motion, subme=0; veryslow the most, subme=10).
x264_settings() { grep -a -o 'subme=[0-9]* .*crf=[0-9.]*' "$1" | sed 's/ .* / /'; }
check "the default is ultrafast at crf 11" "subme=0 crf=11.0" "$(x264_settings "$work/first.mp4")"
run_capture --fps 4 --size 320x240 --until 2 --preset veryslow -o "$work/veryslow.mp4"
check "--preset veryslow: exit 0" 0 "$status"
check "--preset veryslow is what x264 ran, at the same crf" "subme=10 crf=11.0" "$(x264_settings "$work/veryslow.mp4")"

# Identical frames from run to run: the same video again, compared frame by frame after decoding.
run_capture --fps 4 --size 320x240 -o "$work/again.mp4"
frame_sums() { ffmpeg -v error -i "$1" -map 0:v -f framemd5 - | grep -v '^#'; }
check "a second capture decodes to identical frames" "$(frame_sums "$work/video-4.mp4")" "$(frame_sums "$work/again.mp4")"

# A still is the same picture whether or not the frames before it were drawn in full: at 10 fps, the
# still at 13 s (smoke rising, its particles random) alone, and as the last of a still of every frame.
every_frame=$(seq -s, 0 0.1 13)
run_capture --fps 10 --size 320x240 --stills 13 -o "$work/alone"
check "still alone: exit 0" 0 "$status"
run_capture --fps 10 --size 320x240 --stills "$every_frame" -o "$work/every"
check "stills of every frame: exit 0" 0 "$status"
check "stills of every frame: one file per frame" 131 "$(ls "$work/every" | grep -c '^still-.*\.png$')"
check "the still at 13 s is identical either way" "$(md5sum <"$work/alone/still-13.000.png")" \
  "$(md5sum <"$work/every/still-13.000.png" 2>/dev/null)"

# A still past the show's end is an error, after the show has run out.
run_capture --fps 4 --size 160x120 --stills 10,60 -o "$work/late"
check "still past the end: exit 1" 1 "$status"
check "still past the end: says when the show ended" 1 "$(grep -c 'the show ended at 50.250 s' <<<"$err")"

# An ffmpeg that stops reading ends the capture with a clear error once it has taken nothing for 20 s.
stall_limit_s=20
start_video "$work/stalled" "$logs/stderr"
kill -STOP "$ffmpeg_pid"
stopped=$(now_us)
wait_for_exit "$pid" $((stall_limit_s + 10))
took=$((($(now_us) - stopped) / 1000))
[ "$exit_status" = running ] && { kill -9 "$pid"; wait "$pid" 2>/dev/null; }
kill -9 "$ffmpeg_pid" 2>/dev/null
check "ffmpeg stopped: exit 1" 1 "$exit_status"
check "ffmpeg stopped: ended after ${stall_limit_s} s and within 5 s more (took $took ms)" yes \
  "$([ $took -ge $((stall_limit_s * 1000)) ] && [ $took -le $(((stall_limit_s + 5) * 1000)) ] && echo yes || echo no)"
check "ffmpeg stopped: says so" 1 "$(grep -c '^quillmoor-capture: ffmpeg has taken no frame for 20 s: it has stopped reading' "$logs/stderr")"

[ "$failures" -eq 0 ] && echo "all capture checks passed" || echo "$failures check(s) failed"
[ "$failures" -eq 0 ]
