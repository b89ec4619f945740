#!/usr/bin/env bash
# The start-up side by side, at 1024x768 and 1920x1080: the bare engine (the show's device, one empty
# frame presented), the show, and the show reading its files on the main thread before the device opens
# (bench_show_threads_0, or the program BENCH_BEFORE names: one of the benchmark's build, or by its path
# any build's show, an earlier commit's to weigh a change), taking turns in each round so that the
# machine's load falls on all three alike. Prints, for each size, the median over the rounds of the
# music's start and the first presented frame (ms from process start) and the peak memory, each as a
# ratio to the bare engine's first frame or peak in the same round.
# Mesa keeps the shaders it compiles in a cache on disk, so each program meets a warm cache after its
# first run; with BENCH_SHADER_CACHE=empty every run starts from an empty one, as on a machine's first run.
# Usage: bash bench/startup.sh [ROUNDS]   (default 7; a round takes about 10 s)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
rounds=${1:-7}
run_seconds=2   # each show runs this long, then Escape ends it: its start-up is long over
sizes="1024x768 1920x1080"
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
before=${BENCH_BEFORE:-bench_show_threads_0}
shader_cache=${BENCH_SHADER_CACHE:-warm}
[[ $shader_cache == warm || $shader_cache == empty ]] ||
  { echo "startup: BENCH_SHADER_CACHE is warm or empty, not $shader_cache" >&2; exit 2; }

targets=(quillmoor assets run_folder quillmoor_probe bench_launch bench_baseline)
[[ $before == */* ]] || targets+=("$before")
bash "$root/tools/build.sh" "$build" "${targets[@]}" >/dev/null
out=${BENCH_OUT:-$(mktemp -d /tmp/quillmoor-startup.XXXXXX)}
mkdir -p "$out"
tools="$build/bench"
cat "$build/assets"/Models/* "$build/assets"/Textures/* "$build/assets"/bgmusic.mp3 >/dev/null  # a warm file cache

echo "startup: logs in $out; shader cache $shader_cache; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for size in $sizes; do
  folder="$out/run-$size"
  rm -rf "$folder" && cp -r "$build/assets" "$folder"
  echo "${size%x*} ${size#*x}" >"$folder/resolution.txt"
  (cd "$folder" && xvfb-run -a -n $((200 + RANDOM % 700)) -s "-screen 0 ${size}x24" bash -c '
     tools=$1 out=$2 size=$3 build=$4 rounds=$5 run_seconds=$6 before=$7 shader_cache=$8
     launch() {  # LOG PROGRAM: one run under the probe, with an empty shader cache of its own if asked
       local cache=()
       [ "$shader_cache" = empty ] && cache=(env "MESA_SHADER_CACHE_DIR=$(mktemp -d "$out/shader-cache.XXXXXX")")
       "${cache[@]}" "$tools/bench_launch" "$tools/libquillmoor_probe.so" "$out/$1" "$2"
     }
     for round in $(seq "$rounds"); do
       launch "bare-$size-$round.log" "$tools/bench_baseline" || exit 1
       for program in show before; do
         binary=$build/quillmoor
         [ $program = before ] && { binary=$before; [[ $binary == */* ]] || binary=$tools/$binary; }
         (sleep "$run_seconds"; xdotool key Escape) &
         launch "$program-$size-$round.log" "$binary" && wait || exit 1
       done
     done' _ "$tools" "$out" "$size" "$build" "$rounds" "$run_seconds" "$before" "$shader_cache") \
    >"$out/xvfb-$size.txt" 2>&1 ||
    { echo "startup: a run at $size failed; see $out/xvfb-$size.txt" >&2; exit 1; }
done
echo "startup: load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# One line a run: the first presented frame, the music's start (0 for the bare engine) and the peak, in
# ms and MiB; then per size and program the medians, and the medians of the ratios to the same round's
# bare engine.
figures() { awk '$1 == "first_frame" { f = $2 } $1 == "music_start" { m = $2 } $1 == "hwm_kb" { h = $2 / 1024 }
                 END { printf "%s %s %s\n", f, (m == "" ? 0 : m), h }' "$1"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
echo
echo "| size | program | music starts | first frame | peak memory | music / bare first frame | peak / bare peak |"
echo "|---|---|---|---|---|---|---|"
for size in $sizes; do
  for program in bare show before; do
    rows=$(for round in $(seq "$rounds"); do
             read -r bf _ bh < <(figures "$out/bare-$size-$round.log")
             read -r f m h < <(figures "$out/$program-$size-$round.log")
             echo "$f $m $h $(awk -v m="$m" -v b="$bf" 'BEGIN { printf "%.2f", m / b }') $(awk -v h="$h" -v b="$bh" 'BEGIN { printf "%.2f", h / b }')"
           done)
    column() { cut -d' ' -f"$1" <<<"$rows" | median; }
    name=$program
    [ $program = show ] && name="the show"
    [ $program = before ] && name=$before
    if [ $program = bare ]; then
      printf "| %s | the bare engine | | %.1f ms | %.1f MiB | | |\n" "$size" "$(column 1)" "$(column 3)"
    else
      printf "| %s | %s | %.1f ms | %.1f ms | %.1f MiB | %.2f x | %.2f x |\n" "$size" "$name" "$(column 2)" "$(column 1)" \
        "$(column 3)" "$(column 4)" "$(column 5)"
    fi
  done
done
