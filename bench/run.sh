#!/usr/bin/env bash
# The performance benchmark of the real show: builds it with the benchmark's tools; in each round runs
# the baseline program, the show and the OpenGL cost measurements under Xvfb at 1024x768, and the show
# again at 1920x1080 in a screen of that size; then runs the null-device measurements and prints the
# table. Exits 1 when a target is missed.
# Usage: bash bench/run.sh [ROUNDS]   (default 3; a round takes one to two minutes)
# Environment: BENCH_BUILD, the build folder (default build-bench); BENCH_OUT, where the logs go
# (default a fresh folder under /tmp); SDL_AUDIODRIVER (default dummy: the music plays to no device,
# so machines without a sound card measure the same start of the music).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
rounds=${1:-3}
baseline_seconds=10   # of empty frames, for the baseline's frame rate
variant_seconds=3     # the preload variants run this long, then Escape ends them
mix_seconds=12        # each mixer buffer size plays this long, under load, then Escape ends the show
mix_buffers="256 512 1024 2048"  # sample frames per mixing pass
capture_seconds=10    # of show captured to video at 60 fps, for the capture's pace
still_seconds=5       # the show time at which the captured video is compared with a still
screen="1024x768x24"
large_window=1920x1080  # the show also runs at this size in each round: a common screen's
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

bash "$root/tools/build.sh" "$build" quillmoor assets run_folder \
  quillmoor_probe bench_launch bench_baseline bench_engine bench_gl_costs bench_report \
  bench_show_threads_2 bench_show_threads_1 bench_show_threads_0 quillmoor-capture viewer-check bare-scene >/dev/null

out=${BENCH_OUT:-$(mktemp -d /tmp/quillmoor-bench.XXXXXX)}
mkdir -p "$out"
tools="$build/bench"
assets="$build/assets"
# Warm file cache: the targets are about our work, not the disk.
cat "$assets"/Models/* "$assets"/Textures/* "$assets"/bgmusic.mp3 >/dev/null

# One round in one private X server: the baseline, then the show, then the show with its preload on
# helper threads (each ended by Escape once its first frames are out), then the show with each mixer buffer
# size (the show's own drawing and two busy loops load both cores; the disk driver writes to
# /dev/null), then the OpenGL costs.
run_round() {
  # A random first display number keeps apart the servers that other runs on this machine start.
  (cd "$assets" && xvfb-run -a -n $((200 + RANDOM % 700)) -s "-screen 0 $screen" bash -c '
     "$1/bench_launch" "$1/libquillmoor_probe.so" "$2/baseline-$3.log" "$1/bench_baseline" "$4" &&
     "$1/bench_launch" "$1/libquillmoor_probe.so" "$2/show-$3.log" "$5/quillmoor" &&
     for threads in 2 1 0; do
       (sleep "$6"; xdotool key Escape) &
       "$1/bench_launch" "$1/libquillmoor_probe.so" "$2/show-threads-$threads-$3.log" "$1/bench_show_threads_$threads" &&
       wait || exit 1
     done &&
     busy=""
     for _ in 1 2; do (while :; do :; done) & busy="$busy $!"; done
     mixed=0
     for frames in $8; do
       (sleep "$7"; xdotool key Escape) &
       escape=$!
       QUILLMOOR_PROBE_MIX_FRAMES=$frames SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
         "$1/bench_launch" "$1/libquillmoor_probe.so" "$2/mix-$frames-$3.log" "$5/quillmoor" || { mixed=1; break; }
       wait $escape
     done
     kill $busy
     [ $mixed -eq 0 ] &&
     "$1/bench_gl_costs" >"$2/gl-$3.log"' \
     _ "$tools" "$out" "$1" "$baseline_seconds" "$build" "$variant_seconds" "$mix_seconds" "$mix_buffers") \
     >"$out/xvfb-$1.txt" 2>&1 &&
  # The show at the larger window, in a screen of that size and a run folder that asks for it.
  (cd "$out/run-$large_window" && xvfb-run -a -n $((200 + RANDOM % 700)) -s "-screen 0 ${large_window}x24" \
     "$tools/bench_launch" "$tools/libquillmoor_probe.so" "$out/show-$large_window-$1.log" "$build/quillmoor") \
     >"$out/xvfb-$large_window-$1.txt" 2>&1
}

rm -rf "$out/run-$large_window"
cp -r "$assets" "$out/run-$large_window"
echo "${large_window%x*} ${large_window#*x}" >"$out/run-$large_window/resolution.txt"

echo "bench: logs in $out; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq 1 "$rounds"); do
  attempts=3
  until echo "bench: round $round of $rounds" && run_round "$round"; do
    attempts=$((attempts - 1))
    [ "$attempts" -gt 0 ] || { echo "bench: round $round failed; see $out/xvfb-$round.txt" >&2; exit 1; }
    echo "bench: round $round failed (see $out/xvfb-$round.txt); trying again"
  done
done

# The capture's pace (its own count of frames a second) and its picture against a still of the same
# moment, which is written losslessly: SSIM over all three planes, as ffmpeg measures it.
echo "bench: capture of ${capture_seconds} s of show"
"$build/quillmoor-capture" --until "$capture_seconds" -o "$out/capture.mp4" 2>"$out/capture.txt" &&
  "$build/quillmoor-capture" --stills "$still_seconds" -o "$out/stills" 2>>"$out/capture.txt" || {
  echo "bench: the capture failed; see $out/capture.txt" >&2; exit 1; }
still_frame=$((still_seconds * 60))
{
  echo "capture_fps $(tr '\r' '\n' <"$out/capture.txt" | grep 'wrote.*capture.mp4' | grep -o '[0-9.]* frames/s' | cut -d' ' -f1)"
  echo "capture_ssim $(ffmpeg -hide_banner -i "$out/capture.mp4" -i "$out/stills/still-${still_seconds}.000.png" \
    -lavfi "[0:v]select=eq(n\\,$still_frame),format=yuv444p[a];[1:v]format=yuv444p[b];[a][b]ssim" -f null - 2>&1 |
    grep -o 'All:[0-9.]*' | cut -d: -f2)"
} >"$out/capture.log"

# Every cut's, cue's, title's and the end's offset from its beat and the drift per cut: at the mixer (SDL's
# disk driver) and as heard through each sound server that starts here, one whole show each, measured and
# judged by the viewer check's own code (tests/e2e/lib.sh, viewer-check).
echo "bench: the show's events against the music's beats"
xvfb-run -a -n $((200 + RANDOM % 700)) -s "-screen 0 $screen" bash -c '
  source "$1/tests/e2e/lib.sh"
  build=$2
  run=$(make_run_folder "$build")
  cd "$run"
  for sound in disk pulseaudio pipewire; do
    where="as heard through $sound"
    [ "$sound" = disk ] && where="at the mixer"
    watched_bare_scene "beats-$sound-bare-before" 8
    if watched_show "$sound" "beats-$sound"; then
      watched_bare_scene "beats-$sound-bare-after" 8
      "$build/viewer-check" beats "beats-$sound.raw" bgmusic.mp3 "beats-$sound-watch.log" \
        "beats-$sound-bare-before-watch.log,beats-$sound-bare-after-watch.log" "$where" >"$3/beats-$sound.txt"
    else
      echo "no figures $where: the show or its sound server did not run (see $3/beats-$sound-*.log)" >"$3/beats-$sound.txt"
    fi
    cp beats-"$sound"-*.log "$3/" 2>/dev/null
  done
  rm -rf "$run"' _ "$root" "$build" "$out" >"$out/beats-xvfb.txt" 2>&1

# The live show's frames against the capture's stills of the moments they were drawn for, by the viewer
# check's own script (tests/e2e/live_frames.sh, viewer-check match); its figures line goes to the report.
echo "bench: the live show's frames against the capture's"
bash "$root/tests/e2e/live_frames.sh" "$build" >"$out/live-frames.txt" 2>&1 || true

echo "bench: null-device measurements"
"$tools/bench_engine" "$assets" --benchmark_repetitions=5 \
  --benchmark_out="$out/engine.csv" --benchmark_out_format=csv >"$out/engine.txt" 2>&1
echo "bench: load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
"$tools/bench_report" "$out" | tee "$out/report.txt"
echo
for sound in disk pulseaudio pipewire; do cat "$out/beats-$sound.txt"; echo; done

# A missed target fails the run, so that a script or a person who reads only the exit status sees it.
missed=$(grep -c 'MISSED' "$out/report.txt" || true)
if [ "$missed" -gt 0 ]; then
  echo "bench: $missed target(s) MISSED (see the table above)" >&2
  exit 1
fi
