#!/usr/bin/env bash
# The whole project built with link-time optimisation, where GCC sees every program's types across
# files and reports two different definitions of one name (a One Definition Rule clash, which a normal
# build may survive by luck of inlining) as an error. The generator built that way must then write the
# same run-time files, byte for byte, as the normal build's.
# Usage: lto_build.sh BUILD_DIR. Builds into BUILD_DIR/lto.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
lto="$build/lto"
odr_errors="-Werror=odr -Werror=lto-type-mismatch"
# The normal build's optimisation without its debug information, which nothing here reads and which the
# link-time optimiser would otherwise carry through every program's link. (GCC finds the clashes from
# the types themselves, and -g never changes the code it makes.)
optimised="-O2 -DNDEBUG"

if ! { cmake -S "$root" -B "$lto" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON \
         -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$optimised" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$optimised" \
         -DCMAKE_CXX_FLAGS="$odr_errors" -DCMAKE_C_FLAGS="-Werror=lto-type-mismatch" >/dev/null &&
       cmake --build "$lto" -j"$(nproc)" >"$lto/build.log" 2>&1; }; then
  grep -E 'error|violates' "$lto/build.log" | head -20
  fail "the link-time-optimised build"
  exit 1
fi
echo "ok: the link-time-optimised build"

for file in $(cd "$build/assets" && find Models Textures bgmusic.mp3 -type f | sort); do
  if cmp -s "$build/assets/$file" "$lto/assets/$file"; then
    check "$file as the normal build writes it" same same
  else
    check "$file as the normal build writes it" same different
  fi
done
[ $failures -eq 0 ]
