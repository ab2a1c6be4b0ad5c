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
# The command that runs a program inside root $1 (chroot, or chroot in a
# user namespace of its own for a user who is not root); fails where neither
# can be had.
kv_in_root() {
  if [ "$(id -u)" -eq 0 ] && chroot "$1" /usr/bin/kvconfig --version >/dev/null 2>&1; then
    echo "chroot $1"
  elif unshare -r chroot "$1" /usr/bin/kvconfig --version >/dev/null 2>&1; then
    echo "unshare -r chroot $1"
  else
    return 1
  fi
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb="$scratch/out/kelvane_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $deb: $(ls "$scratch/out")"

lintian --pedantic --fail-on error,warning,info,pedantic "$deb" || fail "lintian --pedantic"

root="$scratch/root"
dpkg -x "$deb" "$root"
for f in usr/bin/kelvane usr/bin/kvconfig usr/share/man/man1/kelvane.1.gz usr/share/man/man1/kvconfig.1.gz \
         usr/share/doc/kelvane/copyright usr/share/doc/kelvane/changelog.gz \
         usr/share/bash-completion/completions/kvconfig usr/share/doc/kelvane/README.md \
         usr/share/doc/kelvane/examples/kelvane.cron usr/share/doc/kelvane/examples/kelvane-rules.yml \
         usr/share/kelvane/kelvane-autostart.desktop; do
  [ -e "$root/$f" ] || fail "the package lacks /$f"
done
for program in kelvane kvconfig; do
  ! readelf -S "$root/usr/bin/$program" | grep -q '\.comment' || fail "$program has a .comment section"
done
desktop-file-validate "$root/usr/share/kelvane/kelvane-autostart.desktop" || fail "the autostart entry"
[ "$(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')" = "Package: kelvane Version: $version Architecture: amd64 " ] ||
  fail "control fields: $(dpkg-deb -f "$deb")"

bin="$root/usr/bin"
[ "$("$bin/kvconfig" --version)" = "kvconfig (Kelvane) $version" ] || fail "kvconfig --version"
cd "$scratch"
"$bin/kvconfig" ./work.kvc --command 'backup.bat' --cycles 2 --days 7 >/dev/null
# No backup yet and no terminal (nor a desktop): the reminder says it
# cannot ask (exit 6).
status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$bin/kelvane" "$scratch/work.kvc" </dev/null >"$scratch/kelvane.out" 2>&1 ||
  status=$?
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
[ "$(complete_words kvconfig --check '')" = "./WORK.KVC ./laptop.kvc ./sub " ] ||
  fail "completion of --check files: $(complete_words kvconfig --check '')"
# A bare name comes in the form kvconfig changes; names under ~/ complete.
[ "$(complete_words kvconfig la)" = "./laptop.kvc " ] || fail "completion of a FILE: $(complete_words kvconfig la)"
[ "$(complete_words kvconfig sub/)" = " " ] || fail "completion in sub/: $(complete_words kvconfig sub/)"
[ "$(HOME=$PWD complete_words kvconfig '~/')" = "~/WORK.KVC ~/laptop.kvc ~/sub " ] ||
  fail "completion under ~/: $(HOME=$PWD complete_words kvconfig '~/')"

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
# The README's two commands that turn the desktop autostart on and off.
on=$(grep -E '^    install .*kelvane-autostart\.desktop' "$readme" | sed 's/^    //')
off=$(grep -E '^    rm .*autostart/kelvane\.desktop$' "$readme" | sed 's/^    //')
{ [ -n "$on" ] && [ -n "$off" ]; } || fail "the README shows no commands for the autostart"
mkdir "$scratch/desk"
HOME=$scratch/desk bash -c "${on//\/usr\/share/$root/usr/share}" || fail "$on"
cmp -s "$scratch/desk/.config/autostart/kelvane.desktop" "$root/usr/share/kelvane/kelvane-autostart.desktop" ||
  fail "the autostart is not on after: $on"
HOME=$scratch/desk bash -c "$off" || fail "$off"
[ ! -e "$scratch/desk/.config/autostart/kelvane.desktop" ] || fail "the autostart is not off after: $off"

promtool check rules "$root/usr/share/doc/kelvane/examples/kelvane-rules.yml" >/dev/null ||
  fail "promtool check rules (the example)"

# Installed into the system (the package's files at their places in a root
# of their own), each user has a file of their own in their configuration
# folder; nothing is written under /usr; a copy in a folder of its own keeps
# its file beside it.
if in_root=$(kv_in_root "$root"); then
  mkdir -p "$root/home/ann" "$root/home/bob" "$root/root" "$root/opt/kv" "$root/tmp"
  cp "$bin/kelvane" "$bin/kvconfig" "$root/opt/kv/"
  touch "$scratch/before"
  # run_in_root VAR=VALUE... PROGRAM ARG...: with only those variables.
  run_in_root() {
    local vars=()
    while [[ $1 == *=* ]]; do vars+=("$1"); shift; done
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "${vars[@]}" $in_root "$@" </dev/null
  }
  run_in_root HOME=/home/ann /usr/bin/kvconfig --command backup.bat --cycles 2 --days 7 >/dev/null ||
    fail "kvconfig without FILE for ann"
  [ -f "$root/home/ann/.config/kelvane/Kelvane.KVC" ] || fail "ann has no file of her own"
  [ "$(stat -c %a "$root/home/ann/.config/kelvane")" = 700 ] || fail "ann's folder is not hers alone"
  run_in_root HOME=/root XDG_CONFIG_HOME=/root/cfg /usr/bin/kvconfig --command x --cycles 1 --days 0 >/dev/null ||
    fail "kvconfig without FILE for root"
  [ -f "$root/root/cfg/kelvane/Kelvane.KVC" ] || fail "root's file is not in XDG_CONFIG_HOME"
  status=0
  run_in_root HOME=/home/ann /usr/bin/kelvane >"$scratch/ann.out" 2>&1 || status=$?
  [ "$status" -eq 6 ] || fail "kelvane for ann ended with $status: $(cat "$scratch/ann.out")"  # read, and due
  status=0
  run_in_root HOME=/home/bob /usr/bin/kelvane >"$scratch/bob.out" 2>&1 || status=$?
  [ "$status" -eq 2 ] || fail "kelvane for bob ended with $status: $(cat "$scratch/bob.out")"
  { grep -qx "/home/bob/.config/kelvane" "$scratch/bob.out" && grep -q "run kvconfig" "$scratch/bob.out"; } ||
    fail "bob is not told where his file belongs and that kvconfig makes it: $(cat "$scratch/bob.out")"
  # No home that can be told (HOME unset, empty or relative, no passwd
  # entry; a base folder whose name holds a backslash): no default file, and
  # nothing in the current directory (the root's /, chroot's) or in a folder
  # the split name names stands in for it.
  kvc=$(od -An -tx1 "$root/home/ann/.config/kelvane/Kelvane.KVC")
  cp "$root/home/ann/.config/kelvane/Kelvane.KVC" "$root/Kelvane.KVC"
  mkdir -p "$root/home/u/c/fg/kelvane" "$root/home/c/fg/.config/kelvane"
  cp "$root/Kelvane.KVC" "$root/home/u/c/fg/kelvane/"
  cp "$root/Kelvane.KVC" "$root/home/c/fg/.config/kelvane/"
  touch "$scratch/before_homeless"
  for vars in "" "HOME=" "HOME=home/ann" 'HOME=/home/c\fg' 'HOME=/home/ann XDG_CONFIG_HOME=/home/u/c\fg'; do
    # shellcheck disable=SC2086
    set -- $vars
    status=0
    run_in_root "$@" /usr/bin/kelvane >"$scratch/homeless.out" 2>&1 || status=$?
    [ "$status" -eq 2 ] || fail "kelvane with '$vars' ended with $status: $(cat "$scratch/homeless.out")"
    grep -q "there can be no default" "$scratch/homeless.out" || fail "kelvane with '$vars': $(cat "$scratch/homeless.out")"
    [ -n "$vars" ] || grep -q "HOME is not set, and /etc/passwd gives none for user 0" "$scratch/homeless.out" ||
      fail "kelvane without HOME does not say why: $(cat "$scratch/homeless.out")"
    status=0
    run_in_root "$@" /usr/bin/kvconfig --command x --cycles 1 --days 0 >"$scratch/homeless.out" 2>&1 || status=$?
    [ "$status" -eq 2 ] || fail "kvconfig with '$vars' ended with $status: $(cat "$scratch/homeless.out")"
    [ "$(wc -l <"$scratch/homeless.out")" -eq 1 ] && grep -q "^kvconfig: there is no default file: " "$scratch/homeless.out" ||
      fail "kvconfig with '$vars' said: $(cat "$scratch/homeless.out")"
  done
  written=$(find "$root" -newer "$scratch/before_homeless" -not -type d)
  [ -z "$written" ] || fail "written without a home: $written"
  [ "$(od -An -tx1 "$root/Kelvane.KVC")" = "$kvc" ] || fail "the file in the current directory was changed"
  # With a passwd entry the home is found there.
  mkdir -p "$root/etc" "$root/home/pw"
  echo "pw:x:0:0::/home/pw:/bin/sh" >"$root/etc/passwd"
  run_in_root /usr/bin/kvconfig --command x --cycles 1 --days 0 >/dev/null || fail "kvconfig with a passwd home"
  [ -f "$root/home/pw/.config/kelvane/Kelvane.KVC" ] || fail "no file in the passwd home"
  rm "$root/etc/passwd"
  # A portable copy in a folder whose name holds a backslash: no file beside
  # it, never the one in the folder its split name names.
  mkdir -p "$root/opt/x\\y" "$root/opt/x/y"
  cp "$bin/kelvane" "$bin/kvconfig" "$root/opt/x\\y/"
  cp "$root/Kelvane.KVC" "$root/opt/x/y/"
  status=0
  run_in_root HOME=/home/ann "/opt/x\\y/kelvane" >"$scratch/split.out" 2>&1 || status=$?
  [ "$status" -eq 2 ] && grep -q 'holds a backslash' "$scratch/split.out" ||
    fail "the copy in x\\y ended with $status: $(cat "$scratch/split.out")"
  status=0
  run_in_root HOME=/home/ann "/opt/x\\y/kvconfig" --command x --cycles 1 --days 0 >"$scratch/split.out" 2>&1 ||
    status=$?
  [ "$status" -eq 2 ] && [ "$(wc -l <"$scratch/split.out")" -eq 1 ] || fail "kvconfig in x\\y: $(cat "$scratch/split.out")"
  [ ! -e "$root/opt/x\\y/Kelvane.KVC" ] || fail "kvconfig in x\\y wrote a file"
  [ "$(od -An -tx1 "$root/opt/x/y/Kelvane.KVC")" = "$kvc" ] || fail "the file in x/y was changed"
  run_in_root HOME=/home/ann /opt/kv/kvconfig --command y --cycles 1 --days 1 >/dev/null || fail "portable kvconfig"
  [ -f "$root/opt/kv/Kelvane.KVC" ] || fail "the portable copy keeps no file beside it"
  # kvconfig that cannot make the user's folder, or the file in it, says
  # why: a home the user may not write (as nobody), one on a read-only file
  # system, one on a full one (each mounted in a namespace of its own).
  if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
    mkdir -p "$root/home/locked" "$root/home/rofs" "$root/home/full"
    chmod 555 "$root/home/locked"
    cannot_save() {  # HOME REASON [unshare setup]
      local home=$1 reason=$2 setup=${3:-true} status=0
      env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$home" unshare -m sh -c "$setup && exec chroot --userspec=65534:65534 \"\$0\" \
        /usr/bin/kvconfig --command x --cycles 1 --days 0" "$root" </dev/null >"$scratch/cannot.out" 2>&1 || status=$?
      [ "$status" -eq 101 ] || fail "kvconfig with HOME=$home ended with $status: $(cat "$scratch/cannot.out")"
      [ "$(wc -l <"$scratch/cannot.out")" -eq 1 ] && grep -qF "($reason)" "$scratch/cannot.out" ||
        fail "kvconfig with HOME=$home does not say ($reason): $(cat "$scratch/cannot.out")"
    }
    cannot_save /home/locked "Cannot make the folder /home/locked/.config/kelvane: Permission denied"
    chmod 777 "$root/home/rofs" "$root/home/full"
    cannot_save /home/rofs "Cannot make the folder /home/rofs/.config/kelvane: Read-only file system" \
      "mount -o bind,ro '$root/home/rofs' '$root/home/rofs'"
    cannot_save /home/full "No space left on device" \
      "mount -t tmpfs -o size=8k,mode=777 none '$root/home/full' && \
       mkdir -m 777 -p '$root/home/full/.config/kelvane' && chown 65534 '$root/home/full/.config/kelvane' && \
       { dd if=/dev/zero of='$root/home/full/fill' bs=4k 2>/dev/null || true; }"
  else
    echo "skipped: the save failures of an installed copy need root (to run as nobody, and to mount)"
  fi
  written=$(find "$root/usr" -newer "$scratch/before")
  [ -z "$written" ] || fail "written under /usr: $written"
else
  echo "skipped: the installed programs in a root of their own need root or a user namespace"
fi
echo "package test passed: $(basename "$deb")"
