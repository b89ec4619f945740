#!/usr/bin/env bash
# Fuzzes the checks that stand before the engine's .X and JPEG loaders with libFuzzer: whatever a check
# takes, the engine's loader (built with AddressSanitizer and UndefinedBehaviorSanitizer) must read
# without a finding, without allocating more than the limit and without hanging. First every real
# file and every earlier finding goes through the same property once, then each target is fuzzed.
# Usage: fuzz_loaders.sh BUILD_DIR [SECONDS_PER_TARGET]  (default 60; QUILLMOOR_FUZZ_SECONDS too)
set -uo pipefail
shopt -s nullglob
source "$(dirname "$0")/lib.sh"

build=$(cd "$1" && pwd)
seconds=${2:-${QUILLMOOR_FUZZ_SECONDS:-60}}
repo=$(cd "$(dirname "$0")/../.." && pwd)
out="$build/fuzz"
max_seed_bytes=32768   # larger files are run once, not mutated: they would slow every execution
limits=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -detect_leaks=0)
export ASAN_OPTIONS=detect_leaks=0  # leaks are not looked for, neither per file nor at exit

bash "$repo/tests/fuzz/build.sh" "$out" || { echo "FAIL: fuzz targets do not build"; exit 1; }

# The real files: our generated ones, the engine's documentation pictures and assimp's test models.
real_files() {  # TARGET
  if [ "$1" = xfile ]; then
    find "$build/assets/Models" "$repo/tests/fuzz/seeds" /usr/share/assimp/models/X -type f \
      \( -iname '*.x' -o -name TestFormatDetection -o -name OV_GetNextToken \)
  else
    find "$build/assets/Textures" /usr/share/doc/libirrlicht-dev /usr/share/assimp/models -type f \
      \( -iname '*.jpg' -o -iname '*.jpeg' \)
  fi
}

scratch=$(mktemp -d /tmp/quillmoor-fuzz.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
for target in xfile jpeg; do
  seeds="$scratch/seeds-$target" corpus="$out/corpus-$target" artifacts="$out/artifacts-$target"
  mkdir -p "$seeds" "$corpus" "$artifacts"
  mapfile -t files < <(real_files $target)
  check "$target: some real files to run" 1 "$([ ${#files[@]} -gt 5 ] && echo 1 || echo 0)"
  for f in "${files[@]}"; do
    [ "$(stat -c %s "$f")" -le $max_seed_bytes ] && cp "$f" "$seeds/$(echo "$f" | tr / _)"
  done
  # The loaders resolve texture names against the working folder: an empty one keeps them from disk.
  (cd "$scratch" && "$out/fuzz_$target" "${limits[@]}" "${files[@]}" "$repo/tests/fuzz/crashes/$target"/* \
     >"$out/replay-$target.log" 2>&1)
  check "$target: every real file and earlier finding passes the property" 0 $?
  (cd "$scratch" && "$out/fuzz_$target" "${limits[@]}" -max_len=$max_seed_bytes -max_total_time="$seconds" \
     -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$seeds" >"$out/fuzz-$target.log" 2>&1)
  status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/fuzz-$target.log" | grep -o '[0-9]*$')
  echo "$target: ${runs:-?} executions in ${seconds} s, corpus $(ls "$corpus" | wc -l) files, exit $status"
  check "$target: no finding in $seconds s of fuzzing (log: $out/fuzz-$target.log)" 0 $status
done
[ $failures -eq 0 ]
