#!/usr/bin/env bash
# The whole unit suite and one full show under AddressSanitizer and UndefinedBehaviorSanitizer, in a
# sanitized build of its own (BUILD_DIR/sanitized). Any finding in our code fails: errors abort the
# program, undefined behaviour halts it, and leaks are reported at exit. Leaks that libraries outside
# our code keep are filtered by tests/sanitizers/lsan.supp, which names each library; the show runs
# with tests/sanitizers/keep_libraries_loaded.c preloaded, so that every library is still there to be
# named when the leaks are looked for.
# Usage: sanitizers.sh BUILD_DIR. Starts its own Xvfb for the show.
set -uo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
sanitized="$build/sanitized"

# Only what is run here is built: the show and the unit tests (with the run folder they need), not the
# tools, benchmarks and checks that run only in the normal build.
if [ -z "${QUILLMOOR_IN_XVFB:-}" ]; then
  targets=(--target quillmoor)
  for source in "$root"/tests/test_*.cpp; do targets+=(--target "$(basename "$source" .cpp)"); done
  # Line tables are all the sanitizers' reports read (file and line of each frame): -g1, not -g, which
  # takes a sixth longer to compile.
  cmake -S "$root" -B "$sanitized" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMOOR_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null &&
    cmake --build "$sanitized" -j"$(nproc)" "${targets[@]}" >/dev/null &&
    cc -shared -fPIC -O2 -o "$sanitized/keep_libraries_loaded.so" "$root/tests/sanitizers/keep_libraries_loaded.c" ||
    { echo "FAILED: the sanitized build"; exit 1; }
fi
source "$here/lib.sh"
in_private_screen "$0" "$build"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=86
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=87
findings='ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:'

# Each test program runs all its tests in one process: a sanitized process's start and its leak check
# at exit cost about a second, which one process per test paid some 230 times. The programs run a core
# each, the one that judges time (test_music) alone afterwards; each one's output lands in unit-NAME.log.
run_unit_program() {
  (cd "$sanitized/tests" && "./$1") > "$sanitized/unit-$1.log" 2>&1 || echo "$1 (status $?)"
}
export -f run_unit_program
export sanitized
rm -f "$sanitized"/unit-*.log
programs=$(cd "$sanitized/tests" && ls test_* | grep -v '[.[]' | grep -vx test_music)
failed=$( (echo "$programs" | xargs -P "$(nproc)" -I{} bash -c 'run_unit_program {}'; run_unit_program test_music) )
cat "$sanitized"/unit-*.log > "$sanitized/unit.log"
check "every unit test program was built under the sanitizers" "$(ls "$root"/tests/test_*.cpp | wc -l)" \
  "$(echo $programs test_music | wc -w)"
check "the unit suite passes under the sanitizers" "" "$(echo $failed)"
grep -h '^\[  FAILED  \]' "$sanitized"/unit-*.log | sort -u
check "and reports no finding" 0 "$(grep -cE "$findings" "$sanitized/unit.log")"

run=$(make_run_folder "$sanitized")
trap 'rm -rf "$run"' EXIT
cd "$run"
# The sanitizer runtime must otherwise come first among the loaded libraries; the preloaded library
# only replaces dlclose.
ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0 LD_PRELOAD="$sanitized/keep_libraries_loaded.so" \
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null "$sanitized/quillmoor" >/dev/null 2>stderr.log &
show=$!
wait_for_exit $show 120
[ "$exit_status" = running ] && { kill -9 $show; wait $show 2>/dev/null; }
check "a full show under the sanitizers ends by itself with 0" 0 "$exit_status"
check "and reports no finding" 0 "$(grep -cE "$findings" stderr.log)"
grep -E -A20 "$findings" "$sanitized/unit.log" stderr.log | head -80

[ $failures -eq 0 ]
