#!/usr/bin/env bash
# Lays out the player's folder and its zip: the program, every DLL it loads that Windows itself does
# not provide (found by following the import tables), and the run-time files.
# Usage: package.sh PROGRAM.exe PREFIX RUN_FOLDER OUT_DIR
set -euo pipefail
program=$1 prefix=$2 run_folder=$3 out=$4
triple=x86_64-w64-mingw32
dll_folders=("$prefix/bin" /usr/lib/gcc/$triple/*-posix /usr/$triple/lib)
folder="$out/Quillmoor"

importsOf() {
  $triple-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'
}

# The file that provides DLL $1 among the cross-built and MinGW runtime ones; nothing for Windows' own.
providerOf() {
  local dir
  for dir in "${dll_folders[@]}"; do
    local found
    found=$(find "$dir" -maxdepth 1 -iname "$1" 2>/dev/null | head -n1)
    [ -n "$found" ] && { echo "$found"; return 0; }
  done
  return 0
}

rm -rf "$folder" && mkdir -p "$folder"
cp "$program" "$folder/quillmoor.exe"
cp -r "$run_folder/." "$folder/"

pending=("$folder/quillmoor.exe")
while [ ${#pending[@]} -gt 0 ]; do
  binary=${pending[0]}
  pending=("${pending[@]:1}")
  while read -r dll; do
    [ -e "$folder/$dll" ] && continue
    provider=$(providerOf "$dll")
    [ -z "$provider" ] && continue
    cp "$provider" "$folder/$dll"
    pending+=("$folder/$dll")
  done < <(importsOf "$binary")
done

# Symbols are of no use to a player and make up half of the engine's DLL.
$triple-strip --strip-unneeded "$folder"/*.exe "$folder"/*.dll

# Written beside, then moved into place: a zip under its name is always complete.
rm -f "$out/Quillmoor.zip.partial"
(cd "$out" && zip -q -r -X Quillmoor.zip.partial Quillmoor)
mv "$out/Quillmoor.zip.partial" "$out/Quillmoor.zip"
