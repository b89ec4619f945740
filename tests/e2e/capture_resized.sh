#!/usr/bin/env bash
# quillmoor-capture's video of a window resized while the video is made, as a compositor may resize it:
# the video keeps its size and its frames, and a frame after the resize shows the whole picture scaled to
# the video's size (not a part of it, nor pixels never drawn), as a still of the same moment drawn at the
# window's new size shows it once scaled the same way.
# Usage: capture_resized.sh BUILD_DIR. Runs under a private Xvfb, where the capture opens its window.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
in_private_screen "$0" "$@"
capture=$build/quillmoor-capture
work=$(mktemp -d /tmp/quillmoor-capture-resized.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

video_size=320x240
fps=4
resized_after=20   # video frames queued before the window is resized (5 s of show)
compared_s=13      # the moment compared after the resize: the smoke rising, its particles at their fixed seed
control_s=4        # a moment compared before it, at the video's own size
frames=$((compared_s * fps + 1))
# A frame may differ from its expected picture by twice the RMS error (6 dB of PSNR less) that H.264
# leaves in a frame of the same moment of a video never resized, its baseline, captured side by side:
# the scaling done by another program adds little, while a frame that shows a part of the picture, or
# pixels never drawn, differs wholesale.
allowed_db=6

# window size | ffmpeg's scaler that blends as the capture does at that factor: two by two pixels'
# mean when halving, the nearest four at a quarter and three quarters when doubling
resizes=("640x480|area" "160x120|bilinear")

# still SIZE SECONDS FOLDER: a still of the show at that moment drawn at that size; prints its file.
still() {
  "$capture" --fps $fps --size "$1" --stills "$2" -o "$3" >/dev/null 2>"$work/still.log" ||
    sed 's/^/  still: /' "$work/still.log" >&2
  echo "$3/still-$2.000.png"
}

# frame_png VIDEO INDEX FILE: one decoded frame of the video as a PNG.
frame_png() { ffmpeg -v error -y -i "$1" -vf "select=eq(n\,$2)" -frames:v 1 "$3"; }

# psnr A B: the PSNR of two PNGs of the same size, in whole dB ("inf" where equal, "none" on an error).
psnr() {
  local db
  db=$(compare -metric PSNR "$1" "$2" null: 2>&1) || [ -n "$db" ] || { echo none; return; }
  awk -v db="$db" 'BEGIN { if (db ~ /^inf/) print "inf"; else if (db ~ /^[0-9.]+$/) printf "%d", db; else print "none" }'
}
close_enough() { [ "$1" = inf ] || { [ "$1" != none ] && [ "$1" -ge $least_psnr_db ]; } && echo yes || echo "no ($1 dB)"; }

control_still=$(still $video_size $control_s "$work/control")
"$capture" --fps $fps --size $video_size --until $compared_s -o "$work/baseline.mp4" >/dev/null 2>&1
frame_png "$work/baseline.mp4" $((compared_s * fps)) "$work/baseline-frame.png"
baseline_db=$(psnr "$work/baseline-frame.png" "$(still $video_size $compared_s "$work/baseline")")
check "baseline: a video never resized, its frame at $compared_s s against its still" yes \
  "$([ "$baseline_db" != none ] && echo yes || echo no)"
least_psnr_db=$([ "$baseline_db" = inf ] && echo 99 || echo $((${baseline_db/none/0} - allowed_db)))
echo "  baseline: $baseline_db dB; each frame compared below must reach $least_psnr_db dB"

for row in "${resizes[@]}"; do
  IFS='|' read -r window_size scaler <<<"$row"
  what="window resized to $window_size after $resized_after frames"
  video=$work/resized-$window_size.mp4
  # The capture stopped under gdb as it queues frame $resized_after, its window resized meanwhile.
  timeout -k 5 300 gdb -q -batch -nx -ex 'break queueVideoFrame' -ex "ignore 1 $resized_after" -ex run \
    -ex "shell xdotool search --onlyvisible --name '^Quillmoor\$' windowsize --sync %@ ${window_size%x*} ${window_size#*x}" \
    -ex "shell xwininfo -name Quillmoor | sed -n 's/^  Width: /window width /p; s/^  Height: /window height /p'" \
    -ex delete -ex continue -ex 'print $_exitcode' \
    --args "$capture" --fps $fps --size $video_size --until $compared_s -o "$video" >"$work/gdb.log" 2>&1
  check "$what: the capture ends with 0" 0 "$(sed -n 's/^\$1 = //p' "$work/gdb.log")"
  check "control, $what: the window had that size" "$window_size" \
    "$(sed -n 's/^window width //p' "$work/gdb.log")x$(sed -n 's/^window height //p' "$work/gdb.log")"
  check "$what: the video keeps its size and every frame" "${video_size/x/,},$frames" \
    "$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=width,height,nb_read_frames \
      -of csv=p=0 "$video" 2>/dev/null)"

  frame_png "$video" $((control_s * fps)) "$work/control-frame.png"
  db=$(psnr "$work/control-frame.png" "$control_still")
  check "control, $what: the frame at $control_s s, before the resize, is its still (PSNR at least $least_psnr_db dB)" \
    yes "$(close_enough "$db")"
  echo "  $what: the frame at $control_s s against its still: $db dB"

  frame_png "$video" $((compared_s * fps)) "$work/resized-frame.png"
  ffmpeg -v error -y -i "$(still "$window_size" $compared_s "$work/still-$window_size")" \
    -vf "scale=${video_size/x/:}:flags=$scaler" "$work/scaled-still.png"
  db=$(psnr "$work/resized-frame.png" "$work/scaled-still.png")
  check "$what: the frame at $compared_s s is the still drawn at $window_size, scaled (PSNR at least $least_psnr_db dB)" \
    yes "$(close_enough "$db")"
  echo "  $what: the frame at $compared_s s against the still scaled: $db dB"
done

[ "$failures" -eq 0 ] && echo "all resized capture checks passed" || echo "$failures check(s) failed"
[ "$failures" -eq 0 ]
