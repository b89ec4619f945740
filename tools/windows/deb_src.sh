#!/usr/bin/env bash
# Makes Debian's source packages reachable with apt-get source: adds a deb-src entry for every
# entry of the machine's own apt sources that serves this Debian release, so that no archive
# address is written anywhere but in the machine's own configuration. Idempotent.
set -euo pipefail

# Usage: deb_src.sh, or deb_src.sh --print APT_DIR CODENAME to print the entries that would be
# derived from APT_DIR's sources.list and sources.list.d (for the tests), changing nothing.
print_only=no apt_dir=/etc/apt codename=
if [ "${1:-}" = --print ]; then
  print_only=yes apt_dir=$2 codename=$3
fi
list_file=$apt_dir/sources.list.d/quillmoor-deb-src.list
sources_file=$apt_dir/sources.list.d/quillmoor-deb-src.sources
probe_package=libsdl2  # any source package of the release answers whether deb-src is in place

# One-line entries: "deb [options] URI suite components" of this release become "deb-src ...".
oneLineEntries() {
  local files=()
  [ -f "$apt_dir/sources.list" ] && files+=("$apt_dir/sources.list")
  for f in "$apt_dir"/sources.list.d/*.list; do [ -f "$f" ] && [ "$f" != "$list_file" ] && files+=("$f"); done
  [ ${#files[@]} -eq 0 ] && return 0
  awk -v release="$codename" '
    $1 == "deb" {
      i = 2
      if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
      suite = $(i + 1)
      if (suite == release || index(suite, release "-") == 1) { $1 = "deb-src"; print }
    }' "${files[@]}"
}

# deb822 stanzas whose Types include deb and whose suites are of this release: the same stanza with
# Types: deb-src and only this release's suites. Comments and disabled stanzas are left out.
stanzaEntries() {
  local files=()
  for f in "$apt_dir"/sources.list.d/*.sources; do [ -f "$f" ] && [ "$f" != "$sources_file" ] && files+=("$f"); done
  [ ${#files[@]} -eq 0 ] && return 0
  awk -v release="$codename" '
    BEGIN { RS = ""; FS = "\n" }
    {
      types = ""; suites = ""; enabled = "yes"; rest = ""
      for (i = 1; i <= NF; i++) {
        line = $i
        if (line ~ /^#/) continue
        split(line, kv, ":")
        key = tolower(kv[1]); value = substr(line, length(kv[1]) + 2); gsub(/^[ \t]+|[ \t]+$/, "", value)
        if (key == "types") types = " " value " "
        else if (key == "suites") suites = value
        else if (key == "enabled") enabled = tolower(value)
        else rest = rest line "\n"
      }
      if (enabled == "no" || index(types, " deb ") == 0) next
      n = split(suites, list, /[ \t]+/); kept = ""
      for (j = 1; j <= n; j++)
        if (list[j] == release || index(list[j], release "-") == 1) kept = kept (kept == "" ? "" : " ") list[j]
      if (kept == "") next
      printf "Types: deb-src\nSuites: %s\n%s\n", kept, rest
    }' "${files[@]}"
}

writeIfChanged() {
  local file=$1 content=$2
  [ -z "$content" ] && return 0
  [ -f "$file" ] && [ "$(cat "$file")" = "$content" ] && return 0
  printf '%s\n' "$content" | "${sudo_cmd[@]}" tee "$file" >/dev/null
}

if [ $print_only = yes ]; then
  oneLineEntries
  stanzaEntries
  exit 0
fi

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

apt-cache showsrc "$probe_package" 2>/dev/null | grep -q '^Package:' && exit 0

codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
header="# Source packages of this release, derived by tools/windows/deb_src.sh from this machine's own deb entries."
lines=$(oneLineEntries)
stanzas=$(stanzaEntries)
if [ -z "$lines" ] && [ -z "$stanzas" ]; then
  echo "deb-src: no apt source of Debian $codename found to derive a deb-src entry from" >&2
  exit 1
fi
[ -n "$lines" ] && writeIfChanged "$list_file" "$header"$'\n'"$lines"
[ -n "$stanzas" ] && writeIfChanged "$sources_file" "$header"$'\n'"$stanzas"
echo "deb-src: added source entries for $codename; updating the package lists"
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q
