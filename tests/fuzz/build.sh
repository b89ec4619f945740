#!/usr/bin/env bash
# Builds the fuzz targets of the model and JPEG checks: the engine's own .X and JPEG loaders, and the
# libjpeg they call, compiled from Debian's source packages with AddressSanitizer and
# UndefinedBehaviorSanitizer, so that a file the checks accept is proven against instrumented code.
# Usage: tests/fuzz/build.sh OUT_DIR. Sources and libraries go to QUILLMOOR_FUZZ_WORK (outside the
# repository), built once per machine; the targets are rebuilt when the checks change.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:?usage: build.sh OUT_DIR}
work=${QUILLMOOR_FUZZ_WORK:-/var/tmp/quillmoor-fuzz}
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g -O1"
mkdir -p "$work" "$out"

# apt-get source with a private list of Debian's source archive, so the system's lists stay as they are.
fetch_source() {  # PACKAGE DIR
  [ -d "$work/$2" ] && return
  local apt="$work/apt"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/parts" "$work/download"
  echo "deb-src http://deb.debian.org/debian bookworm main" > "$apt/sources.list"
  local opts=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/parts"
              -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache")
  [ -e "$apt/lists/updated" ] || { apt-get "${opts[@]}" update -q >/dev/null && touch "$apt/lists/updated"; }
  (cd "$work/download" && apt-get "${opts[@]}" source --download-only -q "$1" >/dev/null)
  dpkg-source -x "$work/download/$1"_*.dsc "$work/$2" >/dev/null
}

fetch_source irrlicht irrlicht
fetch_source libjpeg-turbo libjpeg-turbo

# libjpeg-turbo without its assembly, whose reads the sanitizer cannot see, and with coverage for the
# fuzzer to steer by.
jpeg="$work/libjpeg-fuzz"
if [ ! -e "$jpeg/libjpeg.a" ]; then
  cmake -S "$work/libjpeg-turbo" -B "$jpeg" -DCMAKE_C_COMPILER=clang -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="$sanitize -fsanitize=fuzzer-no-link" -DWITH_SIMD=0 -DENABLE_SHARED=0 -DWITH_TURBOJPEG=0 >/dev/null
  cmake --build "$jpeg" -j2 --target jpeg-static >/dev/null
fi
jpeg_includes=(-I"$jpeg" -I"$work/libjpeg-turbo")

# The engine's loaders and the skinned mesh they fill; the rest of the engine is Debian's library.
irr="$work/irrlicht"
engine="$work/engine-sanitized"
mkdir -p "$engine"
flags_stamp="$engine/flags-2"  # a new name when the flags below change, so the objects are rebuilt
[ -e "$flags_stamp" ] || rm -f "$engine"/*.o
# Each object is compiled by a job of its own, beside the others.
compiling=()
for source in CXMeshFileLoader CSkinnedMesh CImageLoaderJPG; do
  [ -e "$engine/$source.o" ] && continue
  # Two findings on every real file are left out: the binary .X format is read a word at a time from
  # any byte offset, which x86 allows; and the skinned mesh copies its per-vertex flags before it sets
  # them (it sets all of them before it reads one).
  clang++ $sanitize -fno-sanitize=alignment,bool -fsanitize=fuzzer-no-link -std=c++11 -w "${jpeg_includes[@]}" -I"$irr/include" \
    -I"$irr/source/Irrlicht" -c "$irr/source/Irrlicht/$source.cpp" -o "$engine/$source.o" &
  compiling+=($!)
done
# The checks, compiled once for both targets.
for check in xfile_check jpeg_check; do
  clang++ $sanitize -fsanitize=fuzzer-no-link -std=c++17 -I"$repo" -I"$irr/include" -I"$irr/source/Irrlicht" \
    "${jpeg_includes[@]}" -c "$repo/loading/$check.cpp" -o "$out/$check.o" &
  compiling+=($!)
done
for job in "${compiling[@]}"; do wait "$job"; done
# The JPEG loader's file name is a static member that Debian's library holds too; a shared one would be
# constructed and destroyed by both.
objcopy --localize-symbol=_ZN3irr5video15CImageLoaderJPG8FilenameE "$engine/CImageLoaderJPG.o"
touch "$flags_stamp"

linking=()
for target in xfile jpeg; do
  clang++ $sanitize -fsanitize=fuzzer -std=c++17 -DFUZZ_TARGET_"${target^^}" -I"$repo" -I"$irr/include" \
    -I"$irr/source/Irrlicht" "${jpeg_includes[@]}" "$repo/tests/fuzz/fuzz_loaders.cpp" \
    "$out/xfile_check.o" "$out/jpeg_check.o" "$engine"/*.o "$jpeg/libjpeg.a" \
    -lIrrlicht -o "$out/fuzz_$target" &
  linking+=($!)
done
for job in "${linking[@]}"; do wait "$job"; done
