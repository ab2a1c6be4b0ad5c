#!/usr/bin/env bash
# Lays out the C++ sources by .clang-format (the house style; tuned with
# Debian's clang-format 14, whose layout other versions do not always repeat).
#
#   tools/format.sh           rewrites the files that differ from it
#   tools/format.sh --check   only names them, with the lines each would change;
#                             exit 1 when there is one
#   ... [FILE...]             those files instead of every tracked one
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
. "$root/tools/packages.sh"
kv_need_packages format

files=("$@")
[ ${#files[@]} -gt 0 ] ||
  mapfile -t files < <(find . \( -name 'build*' -o -name '.?*' -o -name out \) -prune -o \
                            -type f \( -name '*.cc' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
changed=0 lines=0
for f in "${files[@]}"; do
  n=$(clang-format --style=file "$f" | diff "$f" - | grep -c '^<' || true)
  [ "$n" -gt 0 ] || continue
  changed=$((changed + 1))
  lines=$((lines + n))
  if [ "$check" = 1 ]; then
    echo "$f: $n lines"
  else
    clang-format --style=file -i "$f"
  fi
done
if [ "$check" = 1 ]; then
  echo "$changed of ${#files[@]} files, $lines lines differ from .clang-format"
  [ "$changed" = 0 ]
else
  echo "$changed of ${#files[@]} files laid out anew ($lines lines)"
fi
