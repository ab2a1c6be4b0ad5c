#!/usr/bin/env bash
# Runs of the built programs where the kernel is the point: dot names, read
# permissions, pipes, links, files swapped or changed during the backup,
# locks between writers, hard links and directories that cannot be read.
# The reminder's own screens run in tmux; everything else runs directly.
#
#   file_test.sh KELVANE KVCONFIG [SCENARIO...]
set -u
export LC_ALL=C.UTF-8

if [ $# -lt 2 ]; then
  echo "usage: $0 KELVANE KVCONFIG [SCENARIO...]" >&2
  exit 2
fi
KELVANE=$(readlink -f "$1")
KVCONFIG=$(readlink -f "$2")
shift 2

BASE=$(mktemp -d /tmp/kvfXXXXXX) || exit 2
chmod 755 "$BASE"  # reachable by the unprivileged runs
cleanup() {
  local sock
  for sock in "$BASE"/*.sock; do
    [ -S "$sock" ] && tmux -S "$sock" kill-server 2>/dev/null
  done
  if [ "${KEEP_BASE:-0}" = 1 ]; then
    echo "files of the failed scenarios are kept in $BASE"
  else
    chmod -R u+rwx "$BASE" 2>/dev/null
    rm -rf "$BASE"
  fi
}
trap cleanup EXIT

# --- Helpers (each scenario runs in a subshell of its own, in $D) ------------

fail() {
  echo "  $*"
  exit 1
}

byte() { printf "\\$(printf %03o "$1")"; }
word() { byte $(($1 >> 8)); byte $(($1 & 255)); }

# mkcfg FILE COMMAND CYCLES MAXDAYS [ENTRY...]: an ENTRY is "N Y M D h m".
mkcfg() {
  local file=$1 command=$2 cycles=$3 maxdays=$4 k n y mo d h mi
  shift 4
  local entries=("$@")
  {
    printf '%s' "$command"
    byte 0
    byte "$cycles"
    word "$maxdays"
    for ((k = 0; k < 5; k++)); do
      read -r n y mo d h mi <<<"${entries[k]:-0 0 0 0 0 0}"
      byte "$n"; word "$y"; word "$mo"; word "$d"; word "$h"; word "$mi"
    done
  } >"$file"
}

days_ago() { date -d "$1 days ago ${2:-10:00}" '+%Y %-m %-d %-H %-M'; }

# bytes FILE: its bytes as decimal numbers, one a line.
bytes() { od -An -tu1 -v "$1" | tr -s ' ' '\n' | sed '/^$/d'; }
command_of() { tr '\0' '\n' <"$1" | head -n 1; }
# days_of FILE, number_of FILE K: MAXDAYS, and the NUMBER of entry K.
days_of() {
  local -a b
  mapfile -t b < <(bytes "$1")
  local z=$(($(command_of "$1" | wc -c) - 1))
  echo $((b[z + 2] * 256 + b[z + 3]))
}
number_of() {
  local -a b
  mapfile -t b < <(bytes "$1")
  local z=$(($(command_of "$1" | wc -c) - 1))
  echo "${b[z + 4 + ($2 - 1) * 11]}"
}

dosname() { printf 'C:%s' "${1//\//\\}"; }

# The prefix that runs a command without root's privileges.
AS_USER=()
[ "$(id -u)" = 0 ] && AS_USER=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
# own PATH...: makes PATH belong to the unprivileged user.
own() { [ "$(id -u)" = 0 ] && chown -R 65534:65534 "$@"; return 0; }

# run NAME COMMAND...: runs COMMAND (5 s at most); RC, OUT and ERR as it left them.
run() {
  local name=$1
  shift
  timeout 5 "$@" >"$D/$name.out" 2>"$D/$name.err"
  RC=$?
  OUT=$(cat "$D/$name.out")
  ERR=$(cat "$D/$name.err")
}
expect_rc() { [ "$RC" = "$1" ] || fail "$2: exit code $RC, expected $1 (out: $OUT; err: $ERR)"; }
one_line() { [ "$(wc -l <<<"$ERR")" = 1 ] && [ -n "$ERR" ] || fail "$1: not one line on standard error: $ERR"; }

WAIT_TRIES=200
wait_until() {
  local what=$1 i
  shift
  for ((i = 0; i < WAIT_TRIES; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  fail "timed out waiting for $what"
}
pane_has() { tmux -S "$BASE/$1.sock" capture-pane -p 2>/dev/null | grep -qF -- "$2"; }

# reminder NAME CONFIG: the reminder started on CONFIG with /F in an 80 x 25
# pane of its own; its exit code goes to NAME.rc, its text to NAME.out/.err.
reminder() {
  env -i HOME="$D" PATH="/usr/bin:/bin" LANG=C.UTF-8 \
    tmux -S "$BASE/$1.sock" -f /dev/null new-session -d -x 80 -y 25 -c "$D" \
    "'$KELVANE' '$2' /F >'$D/$1.out' 2>'$D/$1.err'; echo \$? >'$D/$1.rc'; sleep 60" ||
    fail "tmux did not start"
  wait_until "the question of $1" pane_has "$1" "Want to do one now?"
}
# answer NAME KEY TEXT: KEY at the question, then TEXT shown.
answer() {
  tmux -S "$BASE/$1.sock" send-keys "$2"
  wait_until "$3" pane_has "$1" "$3"
}
go() { tmux -S "$BASE/$1.sock" send-keys Enter; }
reminder_rc() {
  wait_until "the end of $1" test -s "$D/$1.rc"
  RC=$(cat "$D/$1.rc")
  OUT=$(cat "$D/$1.out")
  ERR=$(cat "$D/$1.err")
  tmux -S "$BASE/$1.sock" kill-server 2>/dev/null
}

# mkbackup SCRIPT-BODY: the backup program $D/backup, which runs the body.
mkbackup() {
  printf '#!/bin/sh\ncd "%s" || exit 1\n%s\n' "$D" "$1" >"$D/backup"
  chmod +x "$D/backup"
  BACKUP=$(dosname "$D/backup")
}

# --- Scenarios ------------------------------------------------------------------

t_dot_name() {
  mkcfg .kv.kvc "keep me" 2 7 "1 $(days_ago 3)"
  cp .kv.kvc orig
  run show "$KVCONFIG" ./.kv.kvc --show
  expect_rc 0 "--show of a dot name"
  grep -qF "Backup command: keep me" <<<"$OUT" || fail "--show did not show the file: $OUT"
  run check "$KVCONFIG" ./.kv.kvc --check
  expect_rc 0 "--check of a dot name"
  grep -q "^KELVANE OK - 3 days" <<<"$OUT" || fail "--check: $OUT"
  run change "$KVCONFIG" ./.kv.kvc --days 14
  expect_rc 2 "a change to a name the reminder cannot reach"
  one_line "the refusal"
  cmp -s .kv.kvc orig || fail "the dot-named file was changed"
}

t_read_only() {
  mkcfg ro.kvc "keep me" 1 7 "1 $(days_ago 30)"
  chmod 444 ro.kvc
  cp ro.kvc orig
  run check "${AS_USER[@]}" "$KVCONFIG" ./ro.kvc --check
  expect_rc 1 "--check of a read-only file 30 days overdue"
  grep -q "^KELVANE WARNING - 30 days" <<<"$OUT" || fail "--check: $OUT"
  run show "${AS_USER[@]}" "$KVCONFIG" ./ro.kvc --show
  expect_rc 0 "--show of a read-only file"
  grep -qF "Backup command: keep me" <<<"$OUT" || fail "--show: $OUT"
  run change "${AS_USER[@]}" "$KVCONFIG" ./ro.kvc --days 9
  expect_rc 101 "a change to a read-only file"
  grep -qF "Error opening output file - " <<<"$ERR" || fail "no save-failure report: $ERR"
  cmp -s ro.kvc orig || fail "the read-only file was changed"
}

t_pipe() {
  mkfifo f.kvc
  ln -s f.kvc l.kvc
  local name args
  for name in f l; do
    for args in --check --show "--days 3" "--command x"; do
      # shellcheck disable=SC2086
      run pipe "$KVCONFIG" "./$name.kvc" $args
      expect_rc 3 "kvconfig ./$name.kvc $args"
      if [ "$args" = --check ]; then
        # A monitoring plugin's UNKNOWN goes to standard output.
        [ "$(wc -l <<<"$OUT")" = 1 ] && [ "${OUT#KELVANE UNKNOWN - }" != "$OUT" ] && [ -z "$ERR" ] ||
          fail "kvconfig ./$name.kvc --check: not one UNKNOWN line (out: $OUT; err: $ERR)"
      else
        one_line "kvconfig ./$name.kvc $args"
      fi
    done
    run pipe "$KELVANE" "./$name.kvc"
    expect_rc 1 "kelvane ./$name.kvc"
  done
}

t_links() {
  # cfg -> real/cfg; real/cfg/w.kvc -> ../data/w.kvc, which the kernel takes
  # as real/data/w.kvc. A decoy stands where the link's text would lead.
  mkdir -p real/cfg real/data data
  mkbackup "true"
  mkcfg real/data/w.kvc "$BACKUP" 3 7 "1 $(days_ago 10)"
  mkcfg data/w.kvc "decoy" 1 1
  cp data/w.kvc decoy
  ln -s real/cfg cfg
  ln -s ../data/w.kvc real/cfg/w.kvc
  run change "$KVCONFIG" ./cfg/w.kvc --days 9
  expect_rc 0 "kvconfig through the links"
  [ "$(days_of real/data/w.kvc)" = 9 ] || fail "the change did not reach the file the links lead to"
  reminder links ./cfg/w.kvc
  answer links y 'Prepare backup "B"'
  go links
  reminder_rc links
  expect_rc 0 "the reminder through the links"
  [ "$(number_of real/data/w.kvc 2)" = 2 ] || fail "the backup was not recorded in the file read"
  [ "$(days_of real/data/w.kvc)" = 9 ] || fail "the reminder's save lost the limit"
  cmp -s data/w.kvc decoy || fail "a file other than the one read was written"
  [ -L real/cfg/w.kvc ] && [ -L cfg ] || fail "a link is no longer a link"
}

# swap NAME BODY RC: the backup program runs BODY; the run ends with RC.
swap() {
  mkbackup "$2"
  mkcfg k.kvc "$BACKUP" 3 7 "1 $(days_ago 10)"
  printf 'victim\n' >victim.txt
  reminder "$1" ./k.kvc
  answer "$1" y 'Prepare backup "B"'
  go "$1"
  reminder_rc "$1"
  expect_rc "$3" "the save after: $2"
  [ "$(cat victim.txt)" = victim ] || fail "$2: the record went into another file"
}

t_swapped() {
  local body
  for body in "ln -sf victim.txt k.kvc" "rm k.kvc; mkfifo k.kvc" "rm k.kvc; mkdir k.kvc"; do
    swap "swap$((++n))" "$body" 101
    grep -qF "Error opening output file - " <<<"$OUT$ERR" || fail "$body: no save-failure report"
    grep -qF "has been updated" <<<"$OUT" && fail "$body: the run says the file was updated"
    rm -rf k.kvc
  done
  # Simply gone: made anew under its name.
  swap gone "rm k.kvc" 0
  [ -f k.kvc ] && [ ! -L k.kvc ] || fail "the gone file was not made anew"
  [ "$(number_of k.kvc 2)" = 2 ] || fail "the new file lacks the backup"
}

t_changed_during_backup() {
  # kvconfig changes the limit while the backup runs, and from the second
  # round on again, in a loop, while the reminder saves: no change of either
  # program is lost.
  local round loop expected
  for round in 1 2 3 4; do
    rm -f loop.done
    loop=true
    expected=30
    if [ "$round" -gt 1 ]; then
      loop=
      expected=140
    fi
    mkbackup "'$KVCONFIG' ./k.kvc --days 30 >/dev/null
${loop:+touch loop.done; exit 0}
setsid sh -c 'for i in \$(seq 1 40); do \"\$0\" ./k.kvc --days \$((100 + i)) >/dev/null || exit 1; done; touch loop.done' '$KVCONFIG' &"
    mkcfg k.kvc "$BACKUP" 3 7 "1 $(days_ago 10)"
    reminder "meanwhile$round" ./k.kvc
    answer "meanwhile$round" y 'Prepare backup "B"'
    go "meanwhile$round"
    reminder_rc "meanwhile$round"
    expect_rc 0 "round $round"
    wait_until "the kvconfig loop" test -e loop.done
    [ "$(days_of k.kvc)" = "$expected" ] || fail "round $round: a kvconfig change was lost (limit $(days_of k.kvc))"
    [ "$(number_of k.kvc 2)" = 2 ] || fail "round $round: the reminder's entry was lost"
  done
}

t_two_kvconfigs() {
  mkcfg k.kvc "cmd0" 1 0
  local i lost=0
  for ((i = 1; i <= 100; i++)); do
    "$KVCONFIG" ./k.kvc --days "$i" >/dev/null &
    "$KVCONFIG" ./k.kvc --command "cmd$i" >/dev/null &
    wait
    [ "$(days_of k.kvc)" = "$i" ] && [ "$(command_of k.kvc)" = "cmd$i" ] || lost=$((lost + 1))
  done
  [ "$lost" = 0 ] || fail "$lost of 100 rounds lost a change"
}

t_two_reminders() {
  # Both name set B on screen; both backups are recorded, each as set B.
  mkbackup 'i=0; while [ ! -e go ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done'
  mkcfg k.kvc "$BACKUP" 3 7 "1 $(days_ago 10)"
  reminder one ./k.kvc
  reminder two ./k.kvc
  answer one y 'Prepare backup "B"'
  answer two y 'Prepare backup "B"'
  go one
  go two
  sleep 0.3
  touch go
  reminder_rc one
  expect_rc 0 "the first reminder"
  reminder_rc two
  expect_rc 0 "the second reminder"
  [ "$(number_of k.kvc 1) $(number_of k.kvc 2) $(number_of k.kvc 3)" = "1 2 2" ] ||
    fail "entries hold sets $(number_of k.kvc 1) $(number_of k.kvc 2) $(number_of k.kvc 3), not A B B"
}

t_exact_case_directory() {
  mkdir x X
  cp "$KELVANE" x/kelvane
  mkcfg x/w.kvc "cmd" 1 9 "1 $(days_ago 5)"
  mkcfg X/w.kvc "cmd" 1 9 "1 $(days_ago 2)"
  run exact x/kelvane "$D/X/w.kvc"
  expect_rc 0 "the exact-case directory"
  grep -qF "2 days since the last backup" <<<"$OUT" || fail "the other directory's file was read: $OUT"
}

t_long_names() {
  mkcfg WORK-LAP.KVC "other" 1 9 "1 $(days_ago 2)"
  run long "$KVCONFIG" ./work-laptop.kvc --command x
  expect_rc 2 "kvconfig with a name longer than 8.3"
  one_line "the refusal"
  [ ! -e work-laptop.kvc ] || fail "kvconfig wrote a file the reminder cannot read"
  mkcfg work-laptop.kvc "cmd" 1 9 "1 $(days_ago 2)"
  run long "$KELVANE" ./work-laptop.kvc
  expect_rc 1 "kelvane with a name longer than 8.3"
  grep -qF 'WORK-LAPTOP.KVC' <<<"$OUT" || fail "the report does not name the file: $OUT"
}

t_dark_directory() {
  # Write and search, no read: the new content is in place, so it is saved.
  mkdir dark
  mkcfg dark/W.KVC "cmd" 1 7 "1 $(days_ago 2)"
  own dark
  chmod 300 dark
  run dark "${AS_USER[@]}" "$KVCONFIG" ./dark/W.KVC --days 5
  chmod 755 dark
  expect_rc 0 "a change in a directory without read permission"
  [ "$OUT" = "Wrote .\\dark\\W.KVC" ] || fail "kvconfig said: $OUT"
  [ "$(days_of dark/W.KVC)" = 5 ] || fail "the change is not in the file"
}

t_hard_link() {
  mkcfg w.kvc "cmd" 1 7 "1 $(days_ago 2)"
  ln w.kvc other.kvc
  run link "$KVCONFIG" ./w.kvc --days 5
  expect_rc 0 "a change to a file with two links"
  [ "$(days_of other.kvc)" = 5 ] || fail "the other link does not see the change"
  [ "$(stat -c %h w.kvc)" = 2 ] || fail "the link count is $(stat -c %h w.kvc)"
}

SCENARIOS=(dot_name read_only pipe links swapped changed_during_backup two_kvconfigs two_reminders
  exact_case_directory long_names dark_directory hard_link)

main() {
  local selected=("$@") name failed=0
  [ ${#selected[@]} -eq 0 ] && selected=("${SCENARIOS[@]}")
  command -v tmux >/dev/null 2>&1 || { echo "tmux is not installed" >&2; exit 2; }
  declare -A pid
  for name in "${selected[@]}"; do
    declare -F "t_$name" >/dev/null || { echo "no such scenario: $name" >&2; exit 2; }
    (D=$BASE/$name && mkdir -p "$D" && chmod 755 "$D" && cd "$D" && n=0 && "t_$name") >"$BASE/$name.log" 2>&1 &
    pid[$name]=$!
  done
  for name in "${selected[@]}"; do
    if wait "${pid[$name]}"; then
      echo "ok $name"
    else
      echo "FAIL $name"
      cat "$BASE/$name.log"
      failed=1
    fi
  done
  [ "$failed" = 0 ] || KEEP_BASE=1
  return "$failed"
}

main "$@"
