#!/usr/bin/env bash
# The mixer's buffer: plays the music through a private PulseAudio server's null sink with the mixer
# opened at each buffer size, on the machine as it is and beside two busy loops, and prints one table
# row per run: the mixing passes as timed by the probe, and the silence that underruns put into the
# music as heard (how far its heard start moved over the run, as the sound layer reckons it).
# Usage: bash bench/mixer.sh [SECONDS]   (default 20 a run; eight runs)
# Environment: BENCH_BUILD, the build folder (default build-bench); MIX_BUFFERS, the sizes in sample
# frames (default "256 512 1024 2048"); SOUND_SERVER, pulseaudio (default) or pipewire.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
seconds=${1:-20}
buffers=${MIX_BUFFERS:-256 512 1024 2048}

bash "$root/tools/build.sh" "$build" quillmoor_probe bench_mixer_passes assets >/dev/null
out=$(mktemp -d /tmp/quillmoor-mixer.XXXXXX)
eval "$(bash "$root/tools/sound_server.sh" "${SOUND_SERVER:-pulseaudio}")"
busy=""
finish() {
  for pid in $busy; do kill "$pid" 2>/dev/null || true; done
  bash "$root/tools/sound_server.sh" stop "$QUILLMOOR_SOUND_DIR"
}
trap finish EXIT

# One run: the passes' log from the probe and the layer's answers, then one row of the table.
run() {
  local frames=$1 load=$2 log="$out/mix-$1-$2"
  QUILLMOOR_PROBE_LOG=$log.probe QUILLMOOR_PROBE_MIX_FRAMES=$frames SDL_AUDIODRIVER=pulseaudio \
    LD_PRELOAD="$build/bench/libquillmoor_probe.so" \
    "$build/bench/bench_mixer_passes" "$build/assets/bgmusic.mp3" "$seconds" >"$log.heard"
  awk -v frames="$frames" -v load="$load" '
    FILENAME ~ /probe$/ && $1 == "mix_buffer" { period = 1000 * $2 / $3 }
    FILENAME ~ /probe$/ && $1 == "music_start" { music = $2 }
    # From the music on: before it, PulseAudio may wait a second or more for the stream to fill.
    FILENAME ~ /probe$/ && $1 == "mix" && music != "" && $2 >= music {
      passes++; work = $3 - $2; if (work > most) most = work
      if (passes > 1) { gap = $3 - end; if (gap > longest) longest = gap; if (gap > 2 * period) late++ }
      end = $3
    }
    FILENAME ~ /heard$/ && $3 >= 0 { if (first == "") first = $3; last = $3 }
    END {
      printf "| %d frames (%.1f ms) | %s | %d | %.2f ms | %.2f buffers | %d | %d ms |\n",
             frames, period, load, passes, most, longest / period, late, last - first
    }' "$log.probe" "$log.heard"
}

echo "mixer: logs in $out; $QUILLMOOR_SOUND_SERVER; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| buffer | load | passes | longest mixing pass | longest gap between passes | gaps over two buffers | silence heard |"
echo "|---|---|---|---|---|---|---|"
for frames in $buffers; do run "$frames" "as it is"; done
for _ in 1 2; do (while :; do :; done) & busy="$busy $!"; done
for frames in $buffers; do run "$frames" "two busy loops"; done
echo
echo "mixer: load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
