#!/usr/bin/env bash
# Checks that tools/packages.txt names every tool the scripts call. A word of
# the scripts (comments left out) that the list names as a command of one of
# its packages is covered, installed here or not; every other word that is a
# program on this machine must come from a listed package, from a package
# one of them depends on, or from Debian's base system (Essential or
# required, and apt), which every fresh Debian machine has. A command the
# list names must, where its package is installed, come from that package
# (or one it depends on). The bench script is for developers who measure:
# it names the tools it misses and skips what needs them.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
scripts=("$root/.ci/run" "$root"/tools/*.sh "$root/fuzz/run.sh" "$root"/packaging/*.sh)

# The project's own Debian package: its programs are no outside tool.
own=$(sed -n 's/^set(CPACK_PACKAGE_NAME \(.*\))$/\1/p' "$root/packaging/CMakeLists.txt")
listed=$(awk '!/^#/ && NF >= 2 { print $1 }' "$root/tools/packages.txt")
# The listed packages and what they depend on, two levels down.
allowed=" $(echo $listed) "
level=$listed
for _ in 1 2; do
  next=$(for p in $level; do
           dpkg-query -W -f '${Depends},${Pre-Depends}\n' "$p" 2>/dev/null ||
             apt-cache depends --no-recommends --no-suggests "$p" 2>/dev/null |
               sed -n 's/^ *\(Pre\)\{0,1\}Depends: //p' | tr -d '<>' | tr '\n' ','
         done |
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

# "command package" for each command the list names.
declared=$(awk '!/^#/ && NF >= 3 { for (i = 3; i <= NF; i++) print $i, $1 }' "$root/tools/packages.txt")

failed=0
while read -r command package; do
  dpkg-query -W -f '${Status}\n' "$package" 2>/dev/null | grep -q ' installed$' || continue
  # Where Debian puts programs, not along PATH, which may hold programs of
  # other origins (a pyenv, /usr/local).
  path=$(for d in /usr/bin /bin /usr/sbin /sbin; do [ -x "$d/$command" ] && echo "$d/$command" && break; done || true)
  from=$([ -n "$path" ] && owner "$path" || true)
  deps=" $package $(dpkg-query -W -f '${Depends},${Pre-Depends}\n' "$package" | tr ',|' '\n\n' |
                    sed 's/([^)]*)//; s/:any//; s/ //g' | tr '\n' ' ') "
  if [ -z "$from" ] || [[ $deps != *" $from "* ]]; then
    echo "tools/packages.txt names $command as a command of $package, but ${path:-no such program} comes from ${from:-no package}" >&2
    failed=1
  fi
done <<<"$declared"

for word in $(sed -e 's/^[[:space:]]*#.*//' -e 's/[[:space:]]#.*//' "${scripts[@]}" |
              perl -ne 'print "$1\n" while /(?:^|[\s;|&(`"\x27{!])([A-Za-z][\w+.-]*)(?=$|[\s;|&)`"\x27}<>])/g' |
              sort -u); do
  grep -q "^$word " <<<"$declared" && continue
  [ "$(type -t "$word" 2>/dev/null)" = file ] || continue
  path=$(command -v "$word")
  if ! package=$(owner "$path"); then
    echo "$word ($path) comes from no Debian package" >&2
    failed=1
    continue
  fi
  [[ $allowed == *" $package "* ]] && continue
  # The project's own package, where a machine has it installed.
  [ "$package" = "$own" ] && continue
  base=$(dpkg-query -W -f '${Essential} ${Priority}' "$package" 2>/dev/null || true)
  [[ $base == yes* || $base == *required || $package == apt ]] && continue
  echo "$word ($path) is in the Debian package $package, which tools/packages.txt does not name" >&2
  failed=1
done
[ "$failed" -eq 0 ] && echo "tools/packages.txt covers every tool the scripts call"
exit "$failed"
