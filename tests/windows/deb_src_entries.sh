#!/usr/bin/env bash
# The deb-src entries that tools/windows/deb_src.sh derives from a machine's apt sources: for each shape
# of sources file, exactly this release's entries of binary packages come back as source entries.
# Usage: deb_src_entries.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
release=bookworm
work=$(mktemp -d /tmp/quillmoor-deb-src.XXXXXX)
trap 'rm -rf "$work"' EXIT

failures=0
# file in sources.list.d (or sources.list) | its content | the entries expected, in order
cases=(
  "sources.list|deb http://mirror.example/debian bookworm main|deb-src http://mirror.example/debian bookworm main"
  "sources.list|deb [arch=amd64 signed-by=/k.gpg] http://m.example/debian bookworm-updates main contrib|deb-src [arch=amd64 signed-by=/k.gpg] http://m.example/debian bookworm-updates main contrib"
  "sources.list|deb http://m.example/debian trixie main|"
  "sources.list.d/vendor.list|deb https://vendor.example/apt cloud-sdk-bookworm main|"
  "sources.list|# deb http://m.example/debian bookworm main|"
  "sources.list|deb-src http://m.example/debian bookworm main|"
  "sources.list.d/debian.sources|Types: deb\nURIs: http://m.example/debian\nSuites: bookworm trixie bookworm-security\nComponents: main\n|Types: deb-src\nSuites: bookworm bookworm-security\nURIs: http://m.example/debian\nComponents: main"
  "sources.list.d/debian.sources|# mirror\nTypes: deb\n# a note\nURIs: http://m.example/debian\nSuites: bookworm\nComponents: main\nSigned-By: /k.gpg\n|Types: deb-src\nSuites: bookworm\nURIs: http://m.example/debian\nComponents: main\nSigned-By: /k.gpg"
  "sources.list.d/debian.sources|Types: deb\nURIs: http://m.example/debian\nSuites: bookworm\nComponents: main\nEnabled: no\n|"
  "sources.list.d/node.sources|Types: deb\nURIs: https://vendor.example/node\nSuites: nodistro\nComponents: main\n|"
  "sources.list.d/two.sources|Types: deb\nURIs: http://a.example/debian\nSuites: bookworm\nComponents: main\n\nTypes: deb\nURIs: http://b.example/debian\nSuites: sid\nComponents: main\n|Types: deb-src\nSuites: bookworm\nURIs: http://a.example/debian\nComponents: main"
  "sources.list.d/quillmoor-deb-src.sources|Types: deb\nURIs: http://m.example/debian\nSuites: bookworm\nComponents: main\n|"
)
for row in "${cases[@]}"; do
  IFS='|' read -r file content expected <<<"$row"
  rm -rf "$work/apt" && mkdir -p "$work/apt/sources.list.d"
  printf '%b\n' "$content" > "$work/apt/$file"
  actual=$(bash "$root/tools/windows/deb_src.sh" --print "$work/apt" "$release" 2>&1 | sed '/^$/d')
  if [ "$actual" = "$(printf '%b' "$expected")" ]; then
    echo "ok: $file: $(printf '%b' "$content" | head -n3 | tr '\n' ' ')"
  else
    echo "FAILED: $file: $(printf '%b' "$content" | tr '\n' ' ')"
    echo "  expected: $(printf '%b' "$expected" | tr '\n' ' ')"
    echo "  got:      $(echo "$actual" | tr '\n' ' ')"
    failures=$((failures + 1))
  fi
done
[ $failures -eq 0 ]
