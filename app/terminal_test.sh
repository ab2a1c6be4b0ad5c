#!/usr/bin/env bash
# Terminal runs of the built programs: each scenario starts its own tmux
# server with a plain bash in an 80 x 25 pane, types commands, presses keys
# and reads the pane as a person would see it (text, colours, cursor, the
# alternate screen), then checks the files left behind and that the shell
# got its terminal back exactly as it was.
#
#   terminal_test.sh KELVANE KVCONFIG [SCENARIO...]
#
# KELVANE_TERMINAL_JOBS sets how many scenarios run at once (default 6).
set -u
export LC_ALL=C.UTF-8

if [ $# -lt 2 ]; then
  echo "usage: $0 KELVANE KVCONFIG [SCENARIO...]" >&2
  exit 2
fi
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: terminal runs skipped"
  exit 0
fi
KELVANE=$(readlink -f "$1")
KVCONFIG=$(readlink -f "$2")
shift 2
for program in "$KELVANE" "$KVCONFIG"; do
  [ -x "$program" ] || { echo "not an executable program: $program" >&2; exit 2; }
done

# Short, dot-free paths: the configuration's directory part is a DOS one.
BASE=$(mktemp -d /tmp/kvtXXXXXX) || exit 2
cleanup() {
  local sock
  for sock in "$BASE"/*.sock; do
    [ -S "$sock" ] && tmux -S "$sock" kill-server 2>/dev/null
  done
  if [ "${KEEP_BASE:-0}" = 1 ]; then
    echo "files of the failed scenarios are kept in $BASE"
  else
    rm -rf "$BASE"
  fi
}
trap cleanup EXIT

# ---------------------------------------------------------------------------
# Helpers. Every scenario runs in its own subshell, so these globals are per
# scenario: D (its directory), SOCK, STEP (commands typed so far), TYPED and
# CUR (the last command line and its number), RC (its exit code).

WAIT_TRIES=200  # polls 50 ms apart, plus the time of each look at the pane

tm() { tmux -S "$SOCK" "$@"; }

fail() {
  echo "  $*"
  if tm has-session 2>/dev/null; then
    echo "  --- pane (${PANE_ROWS:-25} lines) ---"
    tm capture-pane -p | awk '{ printf "  %2d|%s\n", NR, $0 }'
    echo "  --- alternate_on=$(tm display -p '#{alternate_on}')" \
      "cursor_flag=$(tm display -p '#{cursor_flag}')" \
      "cursor=$(tm display -p '#{cursor_x},#{cursor_y}')"
  else
    echo "  (the tmux server is gone)"
  fi
  exit 1
}

# snap: the pane's lines, trailing blanks trimmed, into SCR[0..rows-1].
snap() { mapfile -t SCR < <(tm capture-pane -p); }

fmt() { tm display -p "$1"; }

repeat() {
  local s="" i
  for ((i = 0; i < $2; i++)); do s+=$1; done
  printf '%s' "$s"
}

# centre WIDTH TEXT: blanks on both sides, the odd one on the right.
centre() {
  local left=$((($1 - ${#2}) / 2))
  printf '%*s%s%*s' "$left" '' "$2" $(($1 - left - ${#2})) ''
}

upper() { printf '%s' "${1^^}"; }

# dosname HOSTPATH: the DOS name of an absolute host path.
dosname() { printf 'C:%s' "${1//\//\\}"; }

plural() { if [ "$1" = 1 ]; then printf '1 %s' "$2"; else printf '%s %ss' "$1" "$2"; fi; }

# wait_until DESCRIPTION COMMAND...: poll until COMMAND succeeds; a
# COMMAND may leave what it saw instead in WHY. Every check of the screen
# polls: the terminal gets a screen in several writes.
wait_until() {
  local what=$1 i
  shift
  WHY=
  for ((i = 0; i < WAIT_TRIES; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  fail "timed out waiting for $what${WHY:+ ($WHY)}"
}

screen_has() { tm capture-pane -p | grep -qF -- "$1"; }
screen_lacks() { ! screen_has "$1"; }
# line_is N TEXT: pane line N (1-based) is TEXT, trailing blanks ignored.
line_is() {
  snap
  WHY="shown [${SCR[$1 - 1]:-}]"
  [ "${SCR[$1 - 1]:-}" = "$(sed 's/ *$//' <<<"$2")" ]
}
fmt_is() {
  local got
  got=$(fmt "$1")
  WHY="shown $got"
  [ "$got" = "$2" ]
}

# expect_line N TEXT [WHAT]
expect_line() { wait_until "${3:-line $1}: [$(sed 's/ *$//' <<<"$2")]" line_is "$1" "$2"; }

# expect_fmt FORMAT VALUE [WHAT]: a tmux format of the pane, such as
# #{cursor_flag}, comes to show VALUE.
expect_fmt() { wait_until "${3:-$1}: $2" fmt_is "$1" "$2"; }

# term_start [ROWS]: a tmux server of its own with a plain bash in $D.
term_start() {
  PANE_ROWS=${1:-25}
  env -i HOME="$D" PATH="$D/bin:$PATH" LANG=C.UTF-8 HISTFILE=/dev/null \
    tmux -S "$SOCK" -f /dev/null new-session -d -x 80 -y "$PANE_ROWS" -c "$D" \
    "PS1='\$ ' exec bash --norc --noprofile" || fail "tmux did not start"
  tm set-option -g status off >/dev/null
  wait_until "the shell prompt" line_is 1 '$'
  expect_fmt '#{pane_width}x#{pane_height}' "80x$PANE_ROWS" "pane size"
  shell "stty -a > stty.before"
  TITLE_BEFORE=$(fmt '#{pane_title}')
}

rc_line_shown() {
  snap
  local i
  for ((i = 0; i + 1 < ${#SCR[@]}; i++)); do
    if [[ ${SCR[i]} =~ ^\<$CUR:([0-9]+)\>$ ]] && [ "${SCR[i + 1]}" = '$' ]; then
      RC=${BASH_REMATCH[1]}
      return 0
    fi
  done
  return 1
}

# launch COMMAND: type COMMAND with an exit-code mark after it; do not wait.
launch() {
  STEP=$((STEP + 1))
  CUR=$STEP
  TYPED="$1; echo \"<$CUR:\$?>\""
  [ ${#TYPED} -le 78 ] || fail "test fault: command line too long for one pane line: $TYPED"
  tm send-keys -l -- "$TYPED"
  tm send-keys Enter
}

# wait_rc: wait for the mark of the last launched command and the new prompt.
wait_rc() { wait_until "the end of: $TYPED" rc_line_shown; }

expect_rc() {
  wait_rc
  [ "$RC" = "$1" ] || fail "exit code of [$TYPED]: expected $1, got $RC"
}

# shell COMMAND: a shell command that must end with exit code 0.
shell() {
  launch "$1"
  expect_rc 0
}

# fresh_screen: clear the pane and leave a line of the shell's own.
fresh_screen() { shell "printf '\\033[H\\033[2J'; echo 'shell text before the run'"; }

banner_ok() { # banner_ok INDEX: the banner's seven lines from SCR[INDEX]
  local i=$1
  [ "${SCR[i]-x}" = "" ] &&
    [ "${SCR[i + 1]:-}" = " ┌──────────────╖" ] &&
    [[ ${SCR[i + 2]:-} == " │ Kelvane 2.03 ║  "?* ]] &&
    [[ ${SCR[i + 3]:-} == " │              ║  "?* ]] &&
    [[ ${SCR[i + 4]:-} == " │              ║  "?* ]] &&
    [ "${SCR[i + 5]:-}" = " ╘══════════════╝" ] &&
    [ "${SCR[i + 6]-x}" = "" ]
}

# terminal_back: the terminal as the shell left it (alternate screen off,
# cursor visible, no attributes on the shell's text, the same line modes).
terminal_back() {
  expect_fmt '#{alternate_on}' 0 "alternate screen after the run"
  expect_fmt '#{cursor_flag}' 1 "cursor visible after the run"
  ! tm capture-pane -p -e | grep -q $'\e' ||
    fail "attributes on the shell's text after the run: $(tm capture-pane -p -e | grep -F $'\e' | cat -v)"
  shell "stty -a > stty.after"
  cmp -s "$D/stty.before" "$D/stty.after" ||
    fail "stty -a differs after the run: $(diff "$D/stty.before" "$D/stty.after" | tr '\n' ' ')"
}

# check_back [LINE...]: after a run started on a fresh_screen, the pane shows
# the shell's own text, the command line, the banner, then exactly LINEs,
# then the exit mark; and the terminal is back as it was.
# expect_dated_between ENTRY BEFORE AFTER WHAT: the entry's date and time lie
# between the two stamps taken around the run.
expect_dated_between() {
  local s
  s=$(entry_stamp "$1")
  [[ $s > $2 || $s = "$2" ]] && [[ $s < $3 || $s = "$3" ]] ||
    fail "$4 is not dated now ($2..$3): $1"
}

# expect_unchanged NAME MESSAGE: NAME.kvc still holds what NAME.orig holds.
expect_unchanged() { cmp -s "$1.kvc" "$1.orig" || fail "$2"; }

check_back() {
  snap
  [ "${SCR[0]:-}" = "shell text before the run" ] || fail "the shell's own text is not back on line 1"
  [ "${SCR[2]:-}" = "\$ $TYPED" ] || fail "the command line is not back on line 3"
  banner_ok 3 || fail "the banner is not below the command line"
  local i=10 line
  for line in "$@"; do
    [ "${SCR[i]:-}" = "$line" ] || fail "line $((i + 1)): expected [$line], shown [${SCR[i]:-}]"
    i=$((i + 1))
  done
  [ "${SCR[i]:-}" = "<$CUR:$RC>" ] || fail "line $((i + 1)): expected only the exit mark, shown [${SCR[i]:-}]"
  screen_lacks "░" || fail "parts of the reminder's screen are left in the shell's screen"
  terminal_back
}

# ---------------------------------------------------------------------------
# Files.

byte() { printf "\\$(printf %03o "$1")"; }
word() { byte $(($1 >> 8)); byte $(($1 & 255)); }

# mkcfg FILE COMMAND CYCLES MAXDAYS [ENTRY...]: a configuration file written
# byte by byte; an ENTRY is "NUMBER YEAR MONTH DAY HOUR MIN".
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

# days_ago N [HH:MM]: a history entry date N days back, "YEAR MONTH DAY HOUR MIN".
days_ago() { date -d "$1 days ago ${2:-10:00}" '+%Y %-m %-d %-H %-M'; }

# entry FILE K: history entry K (1 to 5) as "NUMBER YEAR MONTH DAY HOUR MIN".
entry() {
  local -a b
  mapfile -t b < <(od -An -tu1 -v "$1" | tr -s ' ' '\n' | sed '/^$/d')
  local z=0
  while [ "${b[z]}" != 0 ]; do z=$((z + 1)); done
  local o=$((z + 4 + ($2 - 1) * 11))
  echo "${b[o]} $((b[o + 1] * 256 + b[o + 2])) $((b[o + 3] * 256 + b[o + 4])) $((b[o + 5] * 256 + b[o + 6])) $((b[o + 7] * 256 + b[o + 8])) $((b[o + 9] * 256 + b[o + 10]))"
}

command_of() { tr '\0' '\n' <"$1" | head -n 1; }

# stamp: now as YYYYMMDDhhmm, to bracket a recorded time.
stamp() { date '+%Y%m%d%H%M'; }
entry_stamp() { # "N Y M D h m" -> YYYYMMDDhhmm
  local n y mo d h mi
  read -r n y mo d h mi <<<"$1"
  printf '%04d%02d%02d%02d%02d' "$y" "$mo" "$d" "$h" "$mi"
}

# mkbackup PATH: a backup program that leaves its arguments in $D/marker and
# the terminal's modes in $D/stty.child, prints a line, and waits for $D/go
# while $D/hold exists.
mkbackup() {
  cat >"$1" <<EOF
#!/bin/sh
printf '%s\n' "\$*" > "$D/marker"
stty -a < /dev/tty > "$D/stty.child" 2>&1
echo "backup running"
if [ -e "$D/hold" ]; then
  i=0
  while [ ! -e "$D/go" ] && [ \$i -lt 400 ]; do sleep 0.05; i=\$((i + 1)); done
fi
EOF
  chmod +x "$1"
}

# listing: the directory's entries, to see that no temporary file is left.
listing() { (cd "$D" && ls -A | grep -v -e '^stty\.' -e '^marker$'); }

MONTHS=(x January February March April May June July August September October November December)

# history_line LETTER YEAR MONTH DAY HOUR MIN: a history line as shown (3 sets).
history_line() {
  local text="$1 ...... $4 ${MONTHS[$3]}, $2 " h=$5 ampm=am time
  while [ ${#text} -lt 30 ]; do text+=.; done
  [ "$h" -ge 12 ] && ampm=pm
  h=$((h % 12))
  [ "$h" = 0 ] && h=12
  time=$(printf ' %d:%02d %s' "$h" "$6" "$ampm")
  while [ ${#time} -lt 11 ]; do time=.$time; done
  printf '%s%s' "$text" "$time"
}

# ---------------------------------------------------------------------------
# The main screen, as drawn for a configuration NAME, DAYS elapsed, CYCLES,
# MAXDAYS and the texts of history lines 10 to 14 (41 characters or empty).

BG17=$(repeat ░ 17)
BG18=$(repeat ░ 18)
FULL=$(repeat ░ 80)
BLANK45=$(repeat ' ' 45)
HELP="Yes, do a backup      No, don't do a backup      Re-do the last backup"

question() { printf " It's been %s since your last backup. Want to do one now? (Y/N/R)   " "$(plural "$1" day)"; }

# box_line DAYS TEXT: a line of the question box holding TEXT (L characters).
box_line() {
  local q
  q=$(question "$1")
  local l=${#q}
  local left=$((40 - l / 2))
  printf '%s%s %s' "$(repeat ░ $((left - 1)))" "$2" "$(repeat ░ $((80 - left - l)))"
}

# main_screen NAME DAYS CYCLES MAXDAYS H1..H5: fills MAIN[1..25]; lines 3
# and 4 hold the maker's notice and are checked by their frame only.
main_screen() {
  local name=$1 days=$2 cycles=$3 maxdays=$4 k letters=""
  shift 4
  local q l
  q=$(question "$days")
  l=${#q}
  MAIN=()
  MAIN[1]=$FULL
  MAIN[2]=$BG17$BLANK45$BG18
  MAIN[5]=$BG17$BLANK45$BG18
  MAIN[6]=$FULL
  MAIN[7]=$FULL
  MAIN[8]=$BG17$(centre 45 "Backup History - $name")$BG18
  MAIN[9]=$BG17$(repeat ─ 45)$BG18
  for ((k = 1; k <= 5; k++)); do
    if [ -n "${1:-}" ]; then MAIN[9 + k]="$BG17  $1  $BG18"; else MAIN[9 + k]=$BG17$BLANK45$BG18; fi
    shift
  done
  MAIN[15]=${MAIN[9]}
  for ((k = 1; k <= cycles; k++)); do
    letters+=$(printf "\\$(printf %03o $((64 + k)))")
    [ "$k" -lt "$cycles" ] && letters+=", "
  done
  if [ "$cycles" -gt 1 ]; then MAIN[16]=$BG17$(centre 45 "Backup cycle: $letters")$BG18; else MAIN[16]=$BG17$BLANK45$BG18; fi
  if [ "$maxdays" -ne 0 ]; then MAIN[17]=$BG17$(centre 45 "Backup request after $(plural "$maxdays" day)")$BG18; else MAIN[17]=$BG17$BLANK45$BG18; fi
  MAIN[18]=$FULL
  MAIN[19]=$FULL
  MAIN[20]=$(box_line "$days" "$(repeat ' ' "$l")")
  MAIN[21]=$(box_line "$days" "$q")
  MAIN[22]=${MAIN[20]}
  MAIN[23]=$FULL
  MAIN[24]=$FULL
  MAIN[25]=$(centre 80 "$HELP")
}

# main_screen_shown OFFSET: the pane shows MAIN, pane line = main line -
# OFFSET (lines above 1 are cut).
main_screen_shown() {
  local off=$1 k p want
  snap
  for ((k = 1 + off; k <= 25; k++)); do
    p=$((k - off))
    if [ "$k" = 3 ] || [ "$k" = 4 ]; then
      WHY="main screen line $k (pane line $p) is not the title box: [${SCR[p - 1]}]"
      [[ ${SCR[p - 1]} == "$BG17"?*"$BG18" ]] && [ ${#SCR[p - 1]} = 80 ] || return 1
    else
      WHY="main screen line $k (pane line $p): expected [${MAIN[k]}], shown [${SCR[p - 1]}]"
      want=${MAIN[k]%"${MAIN[k]##*[! ]}"}
      [ "${SCR[p - 1]}" = "$want" ] || return 1
    fi
  done
  WHY="the title box does not name Kelvane 2.03"
  [[ ${SCR[2 - off]} == *"Kelvane 2.03, "* ]] || [ "$off" -gt 2 ]
}
expect_main_screen() { wait_until "the main screen" main_screen_shown "${1:-0}"; }

# ---------------------------------------------------------------------------
# Colours: the cells of `capture-pane -e` into AT[(line-1)*80+col-1] as
# "FG/BG/FLAGS": FG and BG an SGR colour number (30-37, 90-97, 40-47,
# 100-107), #rrggbb, c<n> for the 256-colour palette, or - for the default;
# FLAGS from b(old) d(im) i(talic) u(nderline) k (blink) r(everse).

apply_sgr() {
  local -a ps
  IFS=';:' read -r -a ps <<<"$1"
  [ ${#ps[@]} -eq 0 ] && ps=(0)
  local i=0 p
  while [ $i -lt ${#ps[@]} ]; do
    p=${ps[i]:-0}
    case $p in
      0) fg=-; bg=-; fb=; fd=; fi=; fu=; fk=; fr= ;;
      1) fb=b ;; 2) fd=d ;; 3) fi=i ;; 4) fu=u ;; 5 | 6) fk=k ;; 7) fr=r ;;
      21 | 22) fb=; fd= ;; 23) fi= ;; 24) fu= ;; 25) fk= ;; 27) fr= ;;
      3[0-7] | 9[0-7]) fg=$p ;;
      39) fg=- ;;
      4[0-7] | 10[0-7]) bg=$p ;;
      49) bg=- ;;
      38 | 48)
        local c
        if [ "${ps[i + 1]:-}" = 5 ]; then
          c=c${ps[i + 2]}; i=$((i + 2))
        else
          [ "${ps[i + 2]+set}" = set ] && [ -z "${ps[i + 2]}" ] && i=$((i + 1))  # 38:2::r:g:b
          c=$(printf '#%02x%02x%02x' "${ps[i + 2]}" "${ps[i + 3]}" "${ps[i + 4]}"); i=$((i + 4))
        fi
        if [ "$p" = 38 ]; then fg=$c; else bg=$c; fi ;;
    esac
    i=$((i + 1))
  done
}

load_cells() {
  AT=()
  CH=()
  local fg=- bg=- fb= fd= fi= fu= fk= fr= s line=0 col re=$'^\e\\[([0-9;:]*)m'
  while IFS= read -r s; do
    col=0
    while [ -n "$s" ]; do
      if [[ $s =~ $re ]]; then
        apply_sgr "${BASH_REMATCH[1]}"
        s=${s:${#BASH_REMATCH[0]}}
      else
        AT[line * 80 + col]="$fg/$bg/$fb$fd$fi$fu$fk$fr"
        CH[line * 80 + col]=${s:0:1}
        s=${s:1}
        col=$((col + 1))
      fi
    done
    line=$((line + 1))
  done < <(tm capture-pane -p -e)
}

# expect_attr LINE COL1 COL2 ATTR WHAT: every cell of the range shows ATTR.
expect_attr() {
  local c
  for ((c = $2; c <= $3; c++)); do
    [ "${AT[($1 - 1) * 80 + c - 1]:-}" = "$4" ] ||
      fail "$5 (line $1, column $c, '${CH[($1 - 1) * 80 + c - 1]:-}'): expected attribute $4, shown ${AT[($1 - 1) * 80 + c - 1]:-none}"
  done
}

# ---------------------------------------------------------------------------
# Scenarios.

t_within() {
  mkcfg w.kvc "$(dosname "$D/backup")" 3 7 "1 $(days_ago 3)"
  cp w.kvc w.orig
  term_start
  fresh_screen
  launch "kelvane ./w.kvc"
  expect_rc 0
  check_back "  3 days since the last backup, within the 7 day limit." \
    "  Add a \"/F\" to the command line to force Kelvane to activate." \
    ""
  expect_unchanged w "the within-limit run changed the file"
}

t_missing() {
  term_start
  fresh_screen
  launch "kelvane $D/missing.kvc"
  expect_rc 1
  check_back "Kelvane 2.03 Error -" "" \
    "I can't find the requested configuration" \
    "file. The file should probably be on the same" \
    "drive and in the same subdirectory as KELVANE.EXE" "" \
    "The file I was looking for was:" "" \
    "$(upper "$(dosname "$D/missing.kvc")")" "" \
    "If the file doesn't exist, you can create it" \
    "by using the KVCONFIG.EXE program." ""

  # No file named, and no Kelvane.KVC beside the program (a copy of it).
  mkdir prog
  cp "$KELVANE" prog/kelvane
  fresh_screen
  launch "./prog/kelvane"
  expect_rc 2
  check_back "Kelvane 2.03 Error -" "" \
    "You did not specify a configuration file on the" \
    "command line, and the default configuration file" \
    "KELVANE.KVC isn't in the same subdirectory as" \
    "the Kelvane.EXE program. To create this file, you" \
    "should run the KVCONFIG.EXE program." ""
}

SCREEN_ENTRIES=("1 1991 3 5 14 5" "2 1991 12 25 0 30")
SCREEN_LINES=("A ...... 5 March, 1991 .......... 2:05 pm" "B ...... 25 December, 1991 ..... 12:30 am")
screen_days() { echo $((($(date -u -d "$(date +%F)" +%s) - $(date -u -d 1991-12-25 +%s)) / 86400)); }

t_screen() {
  mkcfg main.kvc "$(dosname "$D/backup")" 3 7 "${SCREEN_ENTRIES[@]}"
  cp main.kvc main.orig
  local days
  days=$(screen_days)
  main_screen MAIN.KVC "$days" 3 7 "${SCREEN_LINES[@]}"
  term_start

  # 16 colours: what tmux's own TERM offers without COLORTERM.
  fresh_screen
  launch "kelvane ./main.kvc /f"
  expect_main_screen
  local q
  q=$(question "$days")
  local l=${#q}
  local left=$((40 - l / 2))
  expect_fmt '#{alternate_on}' 1 "alternate screen while the reminder shows"
  expect_fmt '#{cursor_flag}' 1 "cursor visible at the question"
  expect_fmt '#{cursor_x},#{cursor_y}' "$((left + l - 3)),20" "cursor in the answer cell"
  load_cells
  expect_attr 1 1 80 "97/40/" "background shading"
  expect_attr 2 18 62 "93/44/" "title box"
  expect_attr 3 18 62 "93/44/" "title text"
  expect_attr 3 63 64 "37/40/" "title box shadow"
  expect_attr 6 20 64 "37/40/" "title box shadow"
  expect_attr 6 19 19 "97/40/" "background left of the shadow"
  expect_attr 8 18 62 "93/44/" "history title"
  expect_attr 9 18 62 "97/44/" "history rule"
  expect_attr 10 18 19 "93/44/" "history box"
  expect_attr 10 20 60 "97/44/" "history line"
  expect_attr 11 20 60 "97/44/" "history line"
  expect_attr 12 18 62 "93/44/" "empty history line"
  expect_attr 16 18 62 "93/44/" "cycle line"
  expect_attr 17 18 62 "93/44/" "request line"
  expect_attr 18 20 64 "37/40/" "history box shadow"
  expect_attr 21 "$left" $((left + l)) "97/44/" "question box"
  expect_attr 21 $((left + l + 1)) $((left + l + 2)) "37/40/" "question box shadow"
  expect_attr 23 $((left + 2)) $((left + l + 2)) "37/40/" "question box shadow"
  expect_attr 25 1 5 "97/44/" "help line"
  expect_attr 25 6 6 "93/44/" "help line Y"
  expect_attr 25 7 27 "97/44/" "help line"
  expect_attr 25 28 28 "93/44/" "help line N"
  expect_attr 25 29 54 "97/44/" "help line"
  expect_attr 25 55 55 "93/44/" "help line R"
  expect_attr 25 56 75 "97/44/" "help line"
  tm send-keys n
  expect_rc 0
  check_back
  expect_unchanged main "N changed the file"

  # 24-bit colour: the CGA palette itself.
  fresh_screen
  launch "COLORTERM=truecolor kelvane ./main.kvc /f"
  expect_main_screen
  expect_fmt '#{cursor_x},#{cursor_y}' "$((left + l - 3)),20" "cursor in the answer cell"
  load_cells
  expect_attr 1 1 80 "#ffffff/#000000/" "background shading (24-bit)"
  expect_attr 3 18 62 "#ffff55/#0000aa/" "title text (24-bit)"
  expect_attr 6 20 64 "#aaaaaa/#000000/" "title box shadow (24-bit)"
  expect_attr 21 "$left" $((left + l)) "#ffffff/#0000aa/" "question box (24-bit)"
  expect_attr 25 6 6 "#ffff55/#0000aa/" "help line Y (24-bit)"
  expect_attr 25 7 27 "#ffffff/#0000aa/" "help line (24-bit)"
  tm send-keys n
  expect_rc 0
  check_back

  # Monochrome: intensity as bold, no colour at all.
  fresh_screen
  launch "NO_COLOR=1 kelvane ./main.kvc /f"
  expect_main_screen
  expect_fmt '#{cursor_x},#{cursor_y}' "$((left + l - 3)),20" "cursor in the answer cell"
  load_cells
  local k
  for k in "${!AT[@]}"; do
    [[ ${AT[k]} == -/-/* ]] ||
      fail "a colour in monochrome at line $((k / 80 + 1)), column $((k % 80 + 1)): ${AT[k]}"
  done
  expect_attr 1 1 80 "-/-/b" "background shading (mono)"
  expect_attr 3 18 62 "-/-/b" "title text (mono)"
  expect_attr 6 20 64 "-/-/" "title box shadow (mono)"
  expect_attr 9 18 62 "-/-/" "history rule (mono)"
  expect_attr 10 20 60 "-/-/" "history line (mono)"
  expect_attr 10 18 19 "-/-/b" "history box (mono)"
  expect_attr 21 "$left" $((left + l)) "-/-/" "question box (mono)"
  expect_attr 25 6 6 "-/-/b" "help line Y (mono)"
  expect_attr 25 7 27 "-/-/" "help line (mono)"
  expect_attr 25 28 28 "-/-/b" "help line N (mono)"
  expect_attr 25 55 55 "-/-/b" "help line R (mono)"
  tm send-keys n
  expect_rc 0
  check_back
  expect_unchanged main "N changed the file"
}

t_screen_24() {
  mkcfg main.kvc "$(dosname "$D/backup")" 3 7 "${SCREEN_ENTRIES[@]}"
  local days
  days=$(screen_days)
  main_screen MAIN.KVC "$days" 3 7 "${SCREEN_LINES[@]}"
  term_start 24
  fresh_screen
  launch "kelvane ./main.kvc /f"
  expect_main_screen 1
  local q
  q=$(question "$days")
  expect_fmt '#{cursor_x},#{cursor_y}' "$((40 - ${#q} / 2 + ${#q} - 3)),19" "cursor in the answer cell (24 lines)"
  tm send-keys n
  expect_rc 0
  check_back
}

# wait_question: the question is up and the cursor waits in its line.
wait_question() {
  wait_until "the question" screen_has "Want to do one now? (Y/N/R)"
  expect_fmt '#{cursor_flag},#{cursor_y}' "1,20" "the cursor at the question"
}

# start_due NAME ENTRY...: a due configuration NAME.kvc (3 sets, 7 days)
# with the backup program $D/backup; the reminder started on a fresh screen.
start_due() {
  local name=$1
  shift
  mkbackup "$D/backup"
  mkcfg "$name.kvc" "$(dosname "$D/backup")" 3 7 "$@"
  cp "$name.kvc" "$name.orig"
  term_start
  fresh_screen
  launch "kelvane ./$name.kvc /f"
  wait_question
}

t_no() {
  start_due no "1 $(days_ago 10)"
  tm send-keys n
  expect_rc 0
  check_back
  expect_unchanged no "N changed the history file"
  [ ! -e marker ] || fail "N ran the backup program"
}

# expect_prepare DAYS MESSAGE CHOICE: the prepare box (in the question box
# of Q) and the choice line.
expect_prepare() {
  expect_line 21 "$(box_line "$1" "$(centre ${#Q} "$2")")" "prepare message line"
  expect_line 25 "$(centre 80 "$3")" "choice line"
  expect_fmt '#{cursor_flag}' 0 "cursor hidden at the prepare message"
}

t_yes() {
  local old
  old="1 $(days_ago 10 9:30)"
  start_due yes "$old"
  Q=$(question 10)
  tm send-keys y
  local msg='Prepare backup "B" and press any key to continue'
  wait_until "the prepare message" screen_has "$msg"
  expect_prepare 10 "$msg" "Yes, do a backup (Press <ESC> to cancel)"
  touch hold
  local before
  before=$(stamp)
  tm send-keys Enter
  # The backup program owns a cleared screen, under the command's echo line.
  wait_until "the backup program's output" screen_has "backup running"
  snap
  [ -z "${SCR[0]}" ] || fail "line 1 is not cleared for the backup program"
  [ "${SCR[1]}" = "Kelvane > $(upper "$(dosname "$D/backup")").EXE" ] ||
    fail "echo line of the backup run: [${SCR[1]}]"
  [ "${SCR[2]}" = "backup running" ] || fail "the backup program's output is not on line 3"
  screen_lacks "░" || fail "the reminder's screen is still showing during the backup run"
  expect_fmt '#{cursor_flag}' 1 "cursor visible during the backup run"
  cmp -s stty.before stty.child ||
    fail "the backup program's terminal modes are not the ordinary ones: $(diff stty.before stty.child | tr '\n' ' ')"
  touch go
  expect_rc 0
  local after
  after=$(stamp)
  check_back "  The backup history file has been updated"
  [ "$(cat marker)" = "" ] || fail "the backup program got arguments: $(cat marker)"
  [ "$(entry yes.kvc 1)" = "$old" ] || fail "entry 1 changed: $(entry yes.kvc 1)"
  local new
  new=$(entry yes.kvc 2)
  [ "${new%% *}" = 2 ] || fail "entry 2 is not on set B: $new"
  expect_dated_between "$new" "$before" "$after" "entry 2"
  [ "$(entry yes.kvc 3)" = "0 0 0 0 0 0" ] || fail "entry 3 is no longer empty: $(entry yes.kvc 3)"
  [ "$(command_of yes.kvc)" = "$(dosname "$D/backup")" ] ||
    fail "the saved command is not the one written: $(command_of yes.kvc)"
}

t_redo() {
  local first
  first="1 $(days_ago 20 9:00)"
  start_due redo "$first" "2 $(days_ago 10 8:15)"
  Q=$(question 10)
  tm send-keys r
  local msg='Prepare backup "B" and press any key to continue'
  wait_until "the prepare message" screen_has "$msg"
  expect_prepare 10 "$msg" "Redo the last backup (Press <ESC> to cancel)"
  local before
  before=$(stamp)
  tm send-keys Enter
  expect_rc 0
  local after
  after=$(stamp)
  check_back "  The backup history file has been updated"
  [ -e marker ] || fail "the backup program did not run"
  [ "$(entry redo.kvc 1)" = "$first" ] || fail "entry 1 changed: $(entry redo.kvc 1)"
  local redone
  redone=$(entry redo.kvc 2)
  [ "${redone%% *}" = 2 ] || fail "entry 2 is not on set B: $redone"
  expect_dated_between "$redone" "$before" "$after" "the redone entry"
  [ "$(entry redo.kvc 3)" = "0 0 0 0 0 0" ] || fail "redo added an entry: $(entry redo.kvc 3)"
}

t_esc() {
  start_due esc "1 $(days_ago 10)"
  Q=$(question 10)
  local left=$((40 - ${#Q} / 2))
  tm send-keys y
  wait_until "the prepare message" screen_has "Prepare backup \"B\""
  tm send-keys Escape
  expect_line 25 "$(centre 80 "$HELP")" "the help line back"
  expect_line 21 "$(box_line 10 "$Q")" "the question again"
  expect_fmt '#{cursor_flag}' 1 "cursor visible at the question again"
  expect_fmt '#{cursor_x},#{cursor_y}' "$((left + ${#Q} - 3)),20" "cursor in the answer cell again"
  load_cells
  expect_attr 25 1 5 "97/44/" "help line"
  expect_attr 25 6 6 "93/44/" "help line Y"
  expect_attr 25 7 27 "97/44/" "help line"
  expect_attr 25 28 28 "93/44/" "help line N"
  expect_attr 25 55 55 "93/44/" "help line R"
  expect_attr 21 "$left" $((left + ${#Q})) "97/44/" "question box"
  tm send-keys n
  expect_rc 0
  check_back
  expect_unchanged esc "Esc and N changed the history file"
  [ ! -e marker ] || fail "the backup program ran after Esc"
}

# run_backup_of COMMAND: a due run with COMMAND as the backup command, Y and
# Enter pressed; leaves the echo line in ECHO_LINE (the program holds while
# $D/hold exists).
run_backup_of() {
  mkcfg t.kvc "$1" 3 7 "1 $(days_ago 10)"
  cp t.kvc t.orig
  fresh_screen
  launch "kelvane ./t.kvc /f"
  wait_question
  tm send-keys y
  wait_until "the prepare message" screen_has "Prepare backup"
  touch hold
  rm -f go
  tm send-keys Enter
  wait_until "the backup program's output" screen_has "backup running"
  snap
  ECHO_LINE=${SCR[1]}
  touch go
  expect_rc 0
  check_back "  The backup history file has been updated"
}

t_bat() {
  # A batch file is a shell script, run by the command interpreter; it
  # needs no execute permission. The echo line shows the command in DOS
  # form; the script gets its words as they were written.
  mkbackup night.bat
  chmod -x night.bat
  term_start
  run_backup_of "night.bat One /home/Ann"
  [ "$(cat marker)" = "One /home/Ann" ] || fail "the batch file's arguments: [$(cat marker)]"
  [[ $ECHO_LINE == 'Kelvane > C:\bin\sh /C '*'\NIGHT.BAT ONE /HOME/ANN' ]] ||
    fail "echo line of the batch run: [$ECHO_LINE]"
  [ "$(entry t.kvc 2 | cut -d' ' -f1)" = 2 ] || fail "the batch backup was not recorded"
  [ "$(command_of t.kvc)" = "night.bat One /home/Ann" ] || fail "the saved command changed: $(command_of t.kvc)"
}

t_bat_blank() {
  # The current directory's name holds blanks: the batch file found there
  # still runs, with its words.
  mkdir "my  dir"
  mkbackup "my  dir/night.bat"
  mkcfg "my  dir/t.kvc" "night.bat Here" 3 7 "1 $(days_ago 10)"
  term_start
  fresh_screen
  launch "(cd 'my  dir' && kelvane ./t.kvc /f)"
  wait_question
  tm send-keys y
  wait_until "the prepare message" screen_has "Prepare backup"
  tm send-keys Enter
  expect_rc 0
  [ "$(cat marker)" = "Here" ] || fail "the batch file's arguments: [$(cat marker 2>&1)]"
  [ "$(entry "my  dir/t.kvc" 2 | cut -d' ' -f1)" = 2 ] || fail "the backup was not recorded"
  check_back "  The backup history file has been updated"
}

t_path() {
  mkdir tools
  mkbackup tools/mybackup
  term_start
  shell "export PATH=\$PWD/tools:\$PATH"
  run_backup_of "mybackup now"
  [ "$(cat marker)" = "now" ] || fail "the program's arguments: [$(cat marker)]"
  [ "$ECHO_LINE" = "Kelvane > $(dosname "$D/tools")\\MYBACKUP.EXE NOW" ] ||
    fail "echo line of the PATH run: [$ECHO_LINE]"
  [ "$(entry t.kvc 2 | cut -d' ' -f1)" = 2 ] || fail "the backup was not recorded"
}

# fatal_run COMMAND CODE LINE...: Y and a key with COMMAND as the backup
# command end with CODE and the report LINEs; nothing is recorded.
fatal_run() {
  local command=$1 code=$2
  shift 2
  mkcfg t.kvc "$command" 3 7 "1 $(days_ago 10)"
  cp t.kvc t.orig
  fresh_screen
  launch "kelvane ./t.kvc /f"
  wait_question
  tm send-keys y
  wait_until "the prepare message" screen_has "Prepare backup"
  tm send-keys Enter
  expect_rc "$code"
  check_back "Kelvane 2.03 Error -" "" "$@"
  expect_unchanged t "[$command]: the history file changed"
  [ ! -e marker ] || fail "[$command]: a backup program ran"
}

t_cannot_start() {
  term_start
  printf 'garbage, no program\n' >badfmt.exe
  chmod +x badfmt.exe
  fatal_run "badfmt.exe" 5 \
    "A DOS error was reported when I attempted to run the backup" \
    "program. The DOS error code reports \"Backup program has an invalid format\"" "" \
    "This backup has not been recorded."
  mkbackup broken.exe
  chmod -x broken.exe
  fatal_run "broken.exe all" 5 \
    "A DOS error was reported when I attempted to run the backup" \
    "program. The DOS error code reports \"Access denied\"" "" \
    "This backup has not been recorded."
  mkbackup notes.txt
  fatal_run "notes.txt" 3 \
    "The specified backup program isn't an executable program." \
    "Executable program files must end with \".COM\", \".EXE\", or" \
    "\".BAT\". You can fix this by running the KVCONFIG.EXE program." "" \
    "The specified backup program I'm looking for is:" "" \
    "NOTES.TXT"
  fatal_run "nosuch /x" 4 \
    "I can't find the backup program specified in the configuration" \
    "file. The specified program is:" "" \
    "NOSUCH"
}

t_ctrl_c() {
  start_due cc "1 $(days_ago 10)"
  tm send-keys C-c
  expect_rc 130
  check_back
  expect_unchanged cc "Ctrl-C changed the history file"
}

t_sigterm() {
  mkbackup backup
  mkcfg term.kvc "$(dosname "$D/backup")" 3 7 "1 $(days_ago 10)"
  cp term.kvc term.orig
  term_start
  fresh_screen
  launch "sh -c 'echo \$\$ > kv.pid; exec kelvane ./term.kvc /f'"
  wait_question
  kill -TERM "$(cat kv.pid)"
  expect_rc 143
  check_back
  expect_unchanged term "SIGTERM changed the history file"
}

t_sighup() {
  mkbackup backup
  mkcfg hup.kvc "$(dosname "$D/backup")" 3 7 "1 $(days_ago 10)"
  cp hup.kvc hup.orig
  # The wrapper outlives the hang-up (a trap, not an ignored signal, so the
  # reminder gets the default) and keeps the reminder's exit code.
  cat >run.sh <<'EOF'
#!/bin/bash
trap : HUP
sh -c 'echo $$ > kv.pid; exec "$@"' sh "$@"
echo $? > kv.rc
EOF
  chmod +x run.sh
  term_start
  fresh_screen
  tm send-keys -l -- "./run.sh kelvane ./hup.kvc /f"
  tm send-keys Enter
  wait_question
  local before pid
  before=$(listing)
  pid=$(cat kv.pid)
  tm kill-pane
  wait_until "the exit code after the hang-up" test -s kv.rc
  [ "$(cat kv.rc)" = 129 ] || fail "exit code after the hang-up: $(cat kv.rc)"
  wait_until "the reminder to end" eval "! kill -0 $pid 2>/dev/null"
  expect_unchanged hup "the hang-up changed the history file"
  [ "$(listing | grep -v '^kv\.rc$')" = "$before" ] || fail "files left after the hang-up: $(listing | tr '\n' ' ')"
}

t_suspend() {
  start_due stop "1 $(days_ago 10)"
  tm send-keys C-z
  expect_rc 148
  screen_has "Stopped" || fail "the shell does not report the stopped job"
  screen_lacks "░" || fail "the reminder's screen stays while it is stopped"
  local cmdline=$TYPED
  terminal_back
  launch "fg"
  wait_until "the redrawn reminder" screen_has "Want to do one now? (Y/N/R)"
  main_screen STOP.KVC 10 3 7 "$(history_line A $(days_ago 10))"
  expect_main_screen
  expect_fmt '#{alternate_on}' 1 "alternate screen after fg"
  expect_fmt '#{cursor_flag}' 1 "cursor visible at the question after fg"
  tm send-keys n
  expect_rc 0
  snap
  [ "${SCR[2]}" = "\$ $cmdline" ] && banner_ok 3 || fail "the shell's text and the banner are not back"
  screen_lacks "░" || fail "parts of the reminder's screen are left in the shell's screen"
  terminal_back
  expect_unchanged stop "Ctrl-Z, fg and N changed the history file"
}

# start_child_run NAME: a due NAME.kvc whose backup program is $D/child
# (written by the caller); Y and Enter start it.
start_child_run() {
  mkcfg "$1.kvc" "$(dosname "$D/child")" 3 7 "1 $(days_ago 10)"
  cp "$1.kvc" "$1.orig"
  term_start
  fresh_screen
  launch "kelvane ./$1.kvc /f"
  wait_question
  tm send-keys y
  wait_until "the prepare message" screen_has "Prepare backup"
  tm send-keys Enter
}

# stopped_with_child NAME: the job is stopped as a shell's job stops, the
# terminal the shell's own again, nothing recorded yet.
stopped_with_child() {
  expect_rc 148
  screen_has "Stopped" || fail "the shell does not report the stopped job"
  terminal_back
  expect_unchanged "$1" "the history changed while the backup program was stopped"
}

# resumed_child_ends NAME: after fg the backup program goes on with its own
# modes on the alternate screen; once it ends the backup is recorded and
# the terminal is the shell's again.
resumed_child_ends() {
  launch "fg"
  wait_until "the backup program going on" test -e resumed
  expect_fmt '#{alternate_on}' 1 "the backup program back on the alternate screen"
  expect_fmt '#{cursor_flag}' 1 "cursor visible for the backup program after fg"
  cmp -s stty.before stty.resumed ||
    fail "the backup program's modes after fg: $(diff stty.before stty.resumed | tr '\n' ' ')"
  touch go
  expect_rc 0
  screen_has "The backup history file has been updated" || fail "no confirmation after fg"
  screen_lacks "░" || fail "parts of the reminder's screen are left in the shell's screen"
  terminal_back
  [ "$(entry "$1.kvc" 2 | cut -d' ' -f1)" = 2 ] || fail "the backup was not recorded after fg"
}

# mkchild STEP: the backup program $D/child prints a line, runs the shell
# STEP, then leaves its modes in stty.resumed and waits for $D/go.
mkchild() {
  cat >child <<EOF
#!/bin/sh
echo "child running"
$1
stty -a < /dev/tty > "$D/stty.resumed" 2>&1
: > "$D/resumed"
i=0
while [ ! -e "$D/go" ] && [ \$i -lt 400 ]; do sleep 0.05; i=\$((i + 1)); done
EOF
  chmod +x child
}

t_child_stops() {
  # A backup program that stops itself: the reminder stops with it, so the
  # shell gets its terminal back; fg continues both.
  mkchild 'kill -STOP $$'
  start_child_run cs
  stopped_with_child cs
  resumed_child_ends cs
}

t_child_ctrl_z() {
  # Ctrl-Z while the backup program runs: the job stops with the terminal
  # the shell's own (not left on the alternate screen); fg continues both.
  mkchild "while [ ! -e '$D/zed' ]; do sleep 0.05; done"
  start_child_run cz
  wait_until "the backup program's output" screen_has "child running"
  tm send-keys C-z
  stopped_with_child cz
  touch zed
  resumed_child_ends cz
}

t_child_ctrl_c() {
  # Ctrl-C while the backup program runs is the program's: it ends, and the
  # reminder, which only waits for it, records the backup.
  mkchild 'while :; do sleep 0.05; done'
  start_child_run ci
  wait_until "the backup program's output" screen_has "child running"
  tm send-keys C-c
  expect_rc 0
  check_back "  The backup history file has been updated"
  [ "$(entry ci.kvc 2 | cut -d' ' -f1)" = 2 ] || fail "the backup was not recorded"
  [ ! -e resumed ] || fail "the backup program went on after Ctrl-C"
}

t_child_sigterm() {
  # A termination signal while the backup program runs ends the run: the
  # program gets it too, the terminal comes back, nothing is recorded.
  cat >child <<EOF
#!/bin/sh
echo \$\$ > "$D/child.pid"
echo "child running"
while :; do sleep 0.05; done
EOF
  chmod +x child
  mkcfg ct.kvc "$(dosname "$D/child")" 3 7 "1 $(days_ago 10)"
  cp ct.kvc ct.orig
  term_start
  fresh_screen
  launch "sh -c 'echo \$\$ > kv.pid; exec kelvane ./ct.kvc /f'"
  wait_question
  tm send-keys y
  wait_until "the prepare message" screen_has "Prepare backup"
  tm send-keys Enter
  wait_until "the backup program's output" screen_has "child running"
  kill -TERM "$(cat kv.pid)"
  expect_rc 143
  check_back
  expect_unchanged ct "SIGTERM during the backup program changed the history file"
  ! kill -0 "$(cat child.pid)" 2>/dev/null || fail "the backup program still runs"
}

t_redirect() {
  mkbackup backup
  mkcfg t.kvc "$(dosname "$D/backup")" 3 7 "1 $(days_ago 10)"
  term_start
  fresh_screen
  launch "kelvane ./t.kvc /f > out.txt"
  wait_question
  screen_has "Backup History - T.KVC" || fail "the main screen is not on the terminal"
  tm send-keys n
  expect_rc 0
  snap
  [ "${SCR[2]}" = "\$ $TYPED" ] && [ "${SCR[3]}" = "<$CUR:0>" ] ||
    fail "the terminal shows more than the shell's own text"
  terminal_back
  mapfile -t SCR < <(sed 's/ *$//' out.txt)
  banner_ok 0 && [ ${#SCR[@]} = 7 ] || fail "out.txt does not hold just the banner: $(cat -A out.txt)"
  ! grep -q $'\e' out.txt || fail "escape sequences went to standard output"
}

t_escapes() {
  # ESC, BEL, C1 CSI, a letter above 127, BS and TAB in the command, which
  # the report of error 3 shows: BEL rings, BS and TAB act as on a terminal,
  # everything else is a glyph.
  local command=$'\e]0;HACKED\a\e[31mRED\x9b31m\xe9AB\bC\tT.TXT'
  mkcfg e.kvc "$command" 3 7 "1 $(days_ago 10)"
  cp e.kvc e.orig
  term_start
  fresh_screen
  launch "kelvane ./e.kvc /f"
  wait_question
  tm send-keys y
  wait_until "the prepare message" screen_has "Prepare backup"
  tm send-keys Enter
  expect_rc 3
  check_back "Kelvane 2.03 Error -" "" \
    "The specified backup program isn't an executable program." \
    "Executable program files must end with \".COM\", \".EXE\", or" \
    "\".BAT\". You can fix this by running the KVCONFIG.EXE program." "" \
    "The specified backup program I'm looking for is:" "" \
    "←]0;HACKED←[31MRED¢31MΘAC       T.TXT"
  expect_fmt '#{pane_title}' "$TITLE_BEFORE" "window title"
  # Text typed after the run comes out plain.
  shell "echo plain text after"
  ! tm capture-pane -p -e | grep -q $'\e' || fail "attributes leaked into the shell's text: $(tm capture-pane -p -e | grep -F $'\e' | cat -v)"
  expect_unchanged e "the history file changed"
}

t_full_disk() {
  mkbackup backup
  mkcfg t.kvc "$(dosname "$D/backup")" 3 7 "1 $(days_ago 10)"
  cp t.kvc t.orig
  term_start
  fresh_screen
  launch "(ulimit -f 0; kelvane ./t.kvc /f)"
  wait_question
  local before
  before=$(listing)
  tm send-keys y
  wait_until "the prepare message" screen_has "Prepare backup"
  tm send-keys Enter
  wait_rc
  [ "$RC" = 101 ] || fail "exit code of a save past the file-size limit: expected 101, got $RC" \
    "$( [ "$RC" = 153 ] && echo '(128 + SIGXFSZ: the signal ended the program)')"
  check_back 'Error writing output file - .\T.KVC'
  expect_unchanged t "the old history file is not intact"
  [ "$(listing)" = "$before" ] || fail "files left after the failed save: $(listing | tr '\n' ' ')"
}

SCENARIOS=(within missing screen screen_24 no yes redo esc bat path cannot_start
  ctrl_c sigterm sighup suspend redirect escapes full_disk bat_blank child_stops child_ctrl_z
  child_ctrl_c child_sigterm)

run_scenario() {
  D=$BASE/$1
  SOCK=$BASE/$1.sock
  STEP=0
  mkdir -p "$D/bin" && cd "$D" || exit 1
  ln -s "$KELVANE" bin/kelvane
  ln -s "$KVCONFIG" bin/kvconfig
  "t_$1"
}

main() {
  local selected=("$@") name
  [ ${#selected[@]} -eq 0 ] && selected=("${SCENARIOS[@]}")
  for name in "${selected[@]}"; do
    declare -F "t_$name" >/dev/null || { echo "no such scenario: $name" >&2; exit 2; }
  done
  local jobs=${KELVANE_TERMINAL_JOBS:-6} running=0
  declare -A pid
  for name in "${selected[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
      wait -n
      running=$((running - 1))
    fi
    (run_scenario "$name") >"$BASE/$name.log" 2>&1 &
    pid[$name]=$!
    running=$((running + 1))
  done
  local failed=0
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
