#!/usr/bin/env bash
# Writes the licence notices of everything in the player's folder into its licences/ folder: our own
# licence, and for each library the licence files of the very source it was built from (the Debian
# source packages that deps.sh unpacked, or Debian's MinGW package for zlib and the thread library)
# followed by Debian's copyright file for it, and a README.txt saying which notice covers which file.
# Fails when the folder ships a DLL that no notice here covers.
# Usage: licences.sh FOLDER CACHE_DIR
set -euo pipefail
folder=$1 cache=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$folder/licences"

# component | where from: "source PACKAGE" (unpacked by deps.sh) or "installed PACKAGE" | upstream
# licence files within the source | the shipped files it is part of | a note for README.txt
notices=(
  "Irrlicht|source irrlicht|readme.txt|Irrlicht.dll|"
  "SDL2|source libsdl2|LICENSE.txt|SDL2.dll|"
  "SDL2_mixer|source libsdl2-mixer|LICENSE.txt|SDL2_mixer.dll|"
  "libmpg123|source mpg123|COPYING|libmpg123-0.dll|the MP3 decoding library of mpg123, under the LGPL 2.1; SDL2_mixer.dll decodes the music with it"
  "libpng|source libpng1.6|LICENSE|Irrlicht.dll quillmoor.exe|"
  "libjpeg-turbo|source libjpeg-turbo|LICENSE.md README.ijg|Irrlicht.dll quillmoor.exe|"
  "zlib|installed libz-mingw-w64-dev||zlib1.dll Irrlicht.dll|"
  "winpthreads|installed mingw-w64-x86-64-dev||libwinpthread-1.dll|the MinGW-w64 thread library, under the winpthreads part of the MinGW-w64 notice"
)

# The version of source package $1 that deps.sh last built.
builtVersion() {
  sed -n 's/^version \([^,]*\),.*/\1/p' "$cache/stamps/$1" 2>/dev/null
}

# The folder that deps.sh unpacked that version of source package $1 into.
sourceOf() {
  local version
  version=$(builtVersion "$1")
  [ -n "$version" ] && [ -d "$cache/src/$1-${version//:/_}" ] || {
    echo "licences: no unpacked source of $1 in $cache (run tools/windows/deps.sh)" >&2
    return 1
  }
  echo "$cache/src/$1-${version//:/_}"
}

# The licence text of an upstream file ($1): all of a licence file; the engine's readme.txt only its
# licence chapter.
upstreamText() {
  case $1 in
    */readme.txt) awk '{ sub(/\r$/, "") } /^[0-9]+\. License$/ { on = 1 } on && /^[0-9]+\. / && !/License/ { exit } on' "$1" ;;
    *) cat "$1" ;;
  esac
}

rm -rf "$out" && mkdir -p "$out"
cp "$root/LICENSE" "$out/Quillmoor.txt"
readme="$out/README.txt"
{
  echo "Licences of what this folder holds"
  echo
  echo "Quillmoor.txt: Quillmoor itself (quillmoor.exe and the run-time files), under the zlib licence."
  echo "quillmoor.exe also holds the GCC runtime libraries (libgcc, libstdc++), whose GCC Runtime Library"
  echo "Exception asks for no notice."
} >"$readme"

covered=" quillmoor.exe "
for row in "${notices[@]}"; do
  IFS='|' read -r name origin files shipped note <<<"$row"
  read -r kind package <<<"$origin"
  file="$out/$name.txt"
  if [ "$kind" = source ]; then
    src=$(sourceOf "$package")
    {
      for f in $files; do
        text=$(upstreamText "$src/$f" 2>/dev/null)
        [ -n "$text" ] || { echo "licences: no licence text found in $package's $f" >&2; exit 1; }
        echo "==== $f of $name (Debian source package $package $(builtVersion "$package"))"
        echo
        echo "$text"
        echo
      done
      echo "==== Debian's copyright file of source package $package"
      echo
      cat "$src/debian/copyright"
    } >"$file"
  else
    copyright=/usr/share/doc/$package/copyright
    [ -f "$copyright" ] || { echo "licences: $copyright is missing (install $package)" >&2; exit 1; }
    { echo "==== Debian's copyright file of package $package"; echo; cat "$copyright"; } >"$file"
  fi
  echo "$name.txt: $name, in ${shipped// / and }${note:+ ($note)}." >>"$readme"
  for f in $shipped; do covered+="$f "; done
done

# Every DLL shipped must be covered by a notice above.
for dll in "$folder"/*.dll; do
  name=$(basename "$dll")
  case $covered in
    *" $name "*) ;;
    *) echo "licences: $name is shipped but no licence notice covers it (add it to tools/windows/licences.sh)" >&2
       exit 1 ;;
  esac
done
