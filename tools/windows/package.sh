#!/usr/bin/env bash
# Lays out the player's folder: the program, every DLL it loads that Windows itself does not provide
# (found by following the import tables), the run-time files and the licences; then its zip and its
# installer, Quillmoor-VERSION-setup.exe (tools/windows/installer.nsi).
# Usage: package.sh PROGRAM.exe PREFIX RUN_FOLDER OUT_DIR: the Windows build folder beside PROGRAM.exe
# also holds the program's icon (quillmoor.ico) and its product.nsh (version and publisher).
set -euo pipefail
program=$1 prefix=$2 run_folder=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)
program_build=$(dirname "$program")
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
# The run-time files, but not the Linux icon theme's folders: the program never reads them, and its icon
# is inside quillmoor.exe.
find "$run_folder" -mindepth 1 -maxdepth 1 ! -name icons -exec cp -r {} "$folder/" \;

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

bash "$here/licences.sh" "$folder" "$(dirname "$prefix")"

# Written beside, then moved into place: a zip under its name is always complete.
rm -f "$out/Quillmoor.zip.partial"
(cd "$out" && zip -q -r -X Quillmoor.zip.partial Quillmoor)
mv "$out/Quillmoor.zip.partial" "$out/Quillmoor.zip"

# The installer installs the folder as it is, and its uninstaller removes exactly those files and
# folders (deepest first), so that it never takes what the player put there.
version=$(sed -n 's/^!define VERSION "\(.*\)"$/\1/p' "$program_build/product.nsh")
installer="Quillmoor-$version-setup.exe"
remove_list="$out/installer-remove.nsh"
{
  (cd "$folder" && find . -type f | sort) | sed 's|^\./||; s|/|\\|g; s|.*|Delete "$INSTDIR\\&"|'
  (cd "$folder" && find . -mindepth 1 -type d | sort -r) | sed 's|^\./||; s|/|\\|g; s|.*|RMDir "$INSTDIR\\&"|'
} >"$remove_list"
rm -f "$out/$installer.partial"
makensis -V2 -INPUTCHARSET UTF8 -DPRODUCT="$program_build/product.nsh" -DSOURCE="$folder" \
  -DICON="$program_build/quillmoor.ico" -DREMOVE_LIST="$remove_list" -DOUTFILE="$out/$installer.partial" \
  "$here/installer.nsi"
mv "$out/$installer.partial" "$out/$installer"
