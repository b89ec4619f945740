#!/usr/bin/env bash
# The start-up comparison: in each round, at 1024x768 and at 1920x1080 (each in a private X server of
# that size and a run folder whose resolution.txt asks for it), runs side by side the bare engine
# (bench_baseline: the show's device, one empty frame presented), the plain loader (bench_plain_load:
# the same files through the engine's own readers, then the music) and the show; then prints each one's
# music start, first presented frame and peak memory against the bare engine's. Exits 1 when the show
# misses a target.
# Usage: bash bench/start.sh [ROUNDS]   (default 3; a round takes about two minutes)
# Environment: BENCH_BUILD, the build folder (default build-bench); BENCH_OUT, where the logs go
# (default a fresh folder under /tmp); START_SHOW_SECONDS, how long the show runs before Escape ends it
# (default 0: the whole show, so that its peak memory is the whole run's); START_SHOW, the show's program
# (default the build's quillmoor; another build's, to weigh one step); SDL_AUDIODRIVER (default dummy).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$root" && realpath -m "${BENCH_BUILD:-build-bench}")
rounds=${1:-3}
show_seconds=${START_SHOW_SECONDS:-0}
show=${START_SHOW:-$build/quillmoor}
windows="1024x768 1920x1080"
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

bash "$root/tools/build.sh" "$build" quillmoor assets run_folder \
  quillmoor_probe bench_launch bench_baseline bench_plain_load bench_report >/dev/null

out=${BENCH_OUT:-$(mktemp -d /tmp/quillmoor-start.XXXXXX)}
mkdir -p "$out"
tools="$build/bench"
assets="$build/assets"
cat "$assets"/Models/* "$assets"/Textures/* "$assets"/bgmusic.mp3 >/dev/null  # the disk is not measured

for window in $windows; do
  rm -rf "$out/run-$window"
  cp -r "$assets" "$out/run-$window"
  echo "${window%x*} ${window#*x}" >"$out/run-$window/resolution.txt"
done

# One round at one size, in one X server: the three programs one after the other, the order turned
# each round so that none always runs first after the server starts.
run_round() {
  local window=$1 round=$2 order="bare plain show"
  [ $((round % 2)) -eq 0 ] && order="show plain bare"
  (cd "$out/run-$window" && xvfb-run -a -n $((200 + RANDOM % 700)) -s "-screen 0 ${window}x24" bash -c '
     tools=$1 out=$2 window=$3 round=$4 seconds=$5 show=$6
     for program in $7; do
       log="$out/start-$window-$program-$round.log"
       rm -f "$log"
       case $program in
         bare) "$tools/bench_launch" "$tools/libquillmoor_probe.so" "$log" "$tools/bench_baseline" || exit 1 ;;
         plain) "$tools/bench_launch" "$tools/libquillmoor_probe.so" "$log" "$tools/bench_plain_load" || exit 1 ;;
         show)
           escape=""
           if [ "$seconds" != 0 ]; then (sleep "$seconds"; xdotool key Escape) & escape=$!; fi
           "$tools/bench_launch" "$tools/libquillmoor_probe.so" "$log" "$show" || exit 1
           [ -z "$escape" ] || wait "$escape" ;;
       esac
     done' _ "$tools" "$out" "$window" "$round" "$show_seconds" "$show" "$order") \
     >"$out/xvfb-$window-$round.txt" 2>&1
}

echo "bench: logs in $out; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq 1 "$rounds"); do
  for window in $windows; do
    echo "bench: round $round of $rounds at $window"
    run_round "$window" "$round" || { echo "bench: round $round failed; see $out/xvfb-$window-$round.txt" >&2; exit 1; }
  done
done
echo "bench: load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
"$tools/bench_report" --start "$out" | tee "$out/report.txt"
