#!/usr/bin/env bash
# Checks that tools/packages.txt names every tool the scripts call: each
# word of the scripts (comments left out) that is a program on this machine
# must come from a listed package, from a package one of them depends on,
# or from Debian's base system (Essential or required, and apt), which every
# fresh Debian machine has. The bench script is for developers who measure:
# it names the tools it misses and skips what needs them.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
scripts=("$root/.ci/run" "$root"/tools/*.sh "$root/fuzz/run.sh" "$root"/packaging/*.sh)

listed=$(awk '!/^#/ && NF >= 2 { print $1 }' "$root/tools/packages.txt")
# The listed packages and what they depend on, two levels down.
allowed=" $(echo $listed) "
level=$listed
for _ in 1 2; do
  next=$(for p in $level; do dpkg-query -W -f '${Depends},${Pre-Depends}\n' "$p" 2>/dev/null; done |
         tr ',|' '\n\n' | sed 's/([^)]*)//; s/:any//; s/ //g' | grep -v '^$' | sort -u || true)
  allowed+="$(echo $next) "
  level=$next
done

owner() {  # the package that holds the program at path $1
  local path=$1 real
  real=$(readlink -f "$path")
  for p in "$path" "$real" "${path#/usr}" "${real#/usr}" "/usr$path" "/usr$real"; do
    dpkg-query -S "$p" 2>/dev/null | grep -v '^diversion by' | sed -n '1s/[:,].*//p' | grep . && return 0
  done
  return 1
}

failed=0
for word in $(sed -e 's/^[[:space:]]*#.*//' -e 's/[[:space:]]#.*//' "${scripts[@]}" |
              perl -ne 'print "$1\n" while /(?:^|[\s;|&(`"\x27{!])([A-Za-z][\w+.-]*)(?=$|[\s;|&)`"\x27}<>])/g' |
              sort -u); do
  [ "$(type -t "$word" 2>/dev/null)" = file ] || continue
  path=$(command -v "$word")
  if ! package=$(owner "$path"); then
    echo "$word ($path) comes from no Debian package" >&2
    failed=1
    continue
  fi
  [[ $allowed == *" $package "* ]] && continue
  base=$(dpkg-query -W -f '${Essential} ${Priority}' "$package" 2>/dev/null || true)
  [[ $base == yes* || $base == *required || $package == apt ]] && continue
  echo "$word ($path) is in the Debian package $package, which tools/packages.txt does not name" >&2
  failed=1
done
[ "$failed" -eq 0 ] && echo "tools/packages.txt covers every tool the scripts call"
exit "$failed"
