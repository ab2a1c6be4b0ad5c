#!/usr/bin/env bash
# The Debian package as a user gets it: built by cpack from BUILD_DIR,
# checked by lintian, unpacked into a scratch root; the programs run from
# there, both manual pages render, the bash completion completes, and
# kvconfig --metrics passes promtool.
#
#   package_test.sh BUILD_DIR
set -euo pipefail
export LC_ALL=C
build=$(cd "$1" && pwd)
readme=$(cd "$(dirname "$0")/.." && pwd)/README.md
# Short and dot-free: the reminder takes the path as a DOS name.
scratch=$(mktemp -d /tmp/kvdebXXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb="$scratch/out/kelvane_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $deb: $(ls "$scratch/out")"

lintian --fail-on error,warning "$deb" || fail "lintian"

root="$scratch/root"
dpkg -x "$deb" "$root"
for f in usr/bin/kelvane usr/bin/kvconfig usr/share/man/man1/kelvane.1.gz usr/share/man/man1/kvconfig.1.gz \
         usr/share/doc/kelvane/copyright usr/share/doc/kelvane/changelog.gz \
         usr/share/bash-completion/completions/kvconfig; do
  [ -e "$root/$f" ] || fail "the package lacks /$f"
done
[ "$(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')" = "Package: kelvane Version: $version Architecture: amd64 " ] ||
  fail "control fields: $(dpkg-deb -f "$deb")"

bin="$root/usr/bin"
[ "$("$bin/kvconfig" --version)" = "kvconfig (Kelvane) $version" ] || fail "kvconfig --version"
cd "$scratch"
"$bin/kvconfig" ./work.kvc --command 'backup.bat' --cycles 2 --days 7 >/dev/null
# No backup yet and no terminal: the reminder says it cannot ask (exit 6).
status=0
"$bin/kelvane" "$scratch/work.kvc" </dev/null >"$scratch/kelvane.out" 2>&1 || status=$?
[ "$status" -eq 6 ] || fail "kelvane ended with $status: $(cat "$scratch/kelvane.out")"
grep -q "Kelvane $version" "$scratch/kelvane.out" || fail "kelvane wrote: $(cat "$scratch/kelvane.out")"

for page in kelvane kvconfig; do
  text=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" 2>"$scratch/man.err" | col -b)
  [ ! -s "$scratch/man.err" ] || fail "man -l $page: $(cat "$scratch/man.err")"
  { grep -q "^NAME" <<<"$text" && grep -Eq "^ +$page - " <<<"$text"; } || fail "man -l $page renders no NAME line"
done
# Read whole before grep: grep -q would end the pipe early under pipefail.
kvconfig_page=$(man -l "$root/usr/share/man/man1/kvconfig.1.gz" 2>/dev/null | col -b)
grep -q -- "--metrics" <<<"$kvconfig_page" ||
  fail "kvconfig's page does not describe --metrics"

# Completion: options, the values of --cycles, and configuration files.
mkdir -p files/sub
cd files
touch laptop.kvc WORK.KVC notes.txt
complete_words() {
  bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kvconfig; printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' \
    _ "$root/usr/share/bash-completion/completions/kvconfig" "$@"
}
[ "$(complete_words kvconfig --me)" = "--metrics " ] || fail "completion of --me: $(complete_words kvconfig --me)"
[ "$(complete_words kvconfig --cycles '')" = "1 2 3 4 5 " ] || fail "completion of --cycles"
[ "$(complete_words kvconfig --check '')" = "WORK.KVC laptop.kvc sub " ] ||
  fail "completion of --check files: $(complete_words kvconfig --check '')"
[ "$(complete_words kvconfig la)" = "laptop.kvc " ] || fail "completion of a FILE"

cd "$scratch"

# The metrics of the installed program, as Prometheus reads them.
"$bin/kvconfig" work.kvc --metrics >metrics.prom || fail "kvconfig --metrics"
promtool check metrics <metrics.prom || fail "promtool check metrics"
status=0
"$bin/kvconfig" work.kvc missing.kvc --metrics >metrics.prom || status=$?
[ "$status" -eq 3 ] || fail "--metrics with a missing file ended with $status"
promtool check metrics <metrics.prom || fail "promtool check metrics (missing file)"
grep -qF "kelvane_config_readable{path=\"$(pwd -P)/missing.kvc\"} 0" metrics.prom || fail "no sample for the missing file"
# The alert rule the README shows is one Prometheus takes.
awk '/^    groups:$/, /^$/' "$readme" | sed 's/^    //' >rules.yml
grep -q 'kelvane_backup_overdue' rules.yml || fail "no alert rule in the README"
promtool check rules rules.yml >/dev/null || fail "promtool check rules (README)"
echo "package test passed: $(basename "$deb")"
