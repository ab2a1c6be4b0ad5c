#!/usr/bin/env bash
# Measures what Kelvane costs at log-in and at its question, with public tools
# only (valgrind, perf, hyperfine, strace, tmux, GNU time), and prints one
# table.
#
# A developer's tool, never a test: timings on a shared CI machine mean
# nothing, so this is not registered with ctest. It exits 0 whatever the
# figures say and non-zero only when it cannot do its own work.
#
#   bench/run.sh
#
# Environment:
#   KELVANE_BUILD_DIR  build directory (default: build/ of the source tree)
#   BENCH_ROUNDS       paired perf rounds for the CPU-time ratios (default 7)
#   BENCH_RUNS         runs per perf round (default 200)
#   BENCH_KEYS         rejected keys typed at the question (default 300; each
#                      beeps for 100 ms of real time)
#   BENCH_KEEP=1       keep the scratch directory and print its name
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bench=$root/bench
build=${KELVANE_BUILD_DIR:-$root/build}
rounds=${BENCH_ROUNDS:-7}
runs=${BENCH_RUNS:-200}
keys=${BENCH_KEYS:-300}

log() { printf 'bench: %s\n' "$*" >&2; }
die() { log "error: $*"; exit 2; }

# ---------------------------------------------------------------- tools ---

# Tool -> Debian package; a row whose tools are missing is skipped.
declare -A package=([valgrind]=valgrind [perf]=linux-perf [hyperfine]=hyperfine
                    [strace]=strace [tmux]=tmux [/usr/bin/time]=time)
declare -A have=()
probe_tools() {
  local t
  for t in "${!package[@]}"; do
    if command -v "$t" >/dev/null 2>&1; then have[$t]=1; else have[$t]=0; fi
  done
}
probe_tools
missing=()
for t in "${!package[@]}"; do
  [ "${have[$t]}" = 1 ] || missing+=("${package[$t]}")
done
# Installing is for tools/packages.sh (the list in tools/packages.txt), not
# for a measurement: what is missing is named, and its rows are skipped.
if [ ${#missing[@]} -gt 0 ]; then
  log "missing tools; rows that need them are skipped. Install them with:"
  log "  sudo apt-get install -y ${missing[*]}"
fi
# perf may be installed and still unable to count (perf_event_paranoid,
# containers without perf events).
perf_note=""
if [ "${have[perf]}" = 1 ] && ! perf stat -x, -e task-clock -o /dev/null true >/dev/null 2>&1; then
  have[perf]=0
  perf_note="perf cannot count here (see kernel.perf_event_paranoid)"
fi
skip_reason() { # TOOL... -> why a row cannot run, or nothing
  local t
  for t in "$@"; do
    if [ "${have[$t]}" != 1 ]; then
      if [ "$t" = perf ] && [ -n "$perf_note" ]; then echo "$perf_note"
      else echo "needs ${package[$t]}: apt-get install -y ${package[$t]}"; fi
      return
    fi
  done
}

# ---------------------------------------------------------------- build ---

command -v cmake >/dev/null 2>&1 || die "cmake is needed to build (apt-get install -y cmake g++)"
if [ ! -f "$build/CMakeCache.txt" ]; then
  log "configuring $build (Release)"
  (cd "$root" && cmake --preset programs -B "$build") >&2
fi
grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt" \
  || log "warning: $build is not a Release build; the figures will not be representative"
log "building kelvane and kvconfig in $build"
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target kelvane kvconfig >&2 \
  || die "build failed"
kelvane=$build/app/kelvane
kvconfig=$build/app/kvconfig
[ -x "$kelvane" ] && [ -x "$kvconfig" ] || die "no $kelvane or $kvconfig after the build"

# ---------------------------------------------------------------- setup ---

work=$(mktemp -d "${TMPDIR:-/tmp}/kvbench.XXXXXX")
work=$(cd "$work" && pwd -P)
sock="kvbench-$$-$RANDOM"
# Our own server (others run tmux tests on the same machine), with no user
# configuration, and a shell that runs commands even for an account whose
# login shell does not.
tmx() { SHELL=/bin/sh tmux -L "$sock" -f /dev/null "$@"; }
cleanup() {
  if [ "${have[tmux]:-0}" = 1 ]; then tmx kill-server >/dev/null 2>&1 || true; fi
  if [ "${BENCH_KEEP:-0}" = 1 ]; then log "scratch files kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# Every program measured runs from the same small home directory, which holds
# the configurations and the stamp file and nothing else, in the same
# environment. Kelvane finds a file without regard to case by reading its
# directory, so what else lives there counts; row 1d shows how much.
home=$work/home
mkdir "$home"
base_env=(env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8)
run_env=("${base_env[@]}" TERM=xterm-256color)
in_home() { (cd "$home" && "${run_env[@]}" "$@"); }

# A configuration file with one backup, DAYS_AGO days back, and a LIMIT,
# written by the test fixtures' one writer of the layout.
write_config() { # FILE DAYS_AGO LIMIT
  PYTHONPATH="$root/tests/terminal" python3 -c '
import sys
from kvfixtures import days_ago, write_config
write_config(sys.argv[1], "backup.bat", 3, int(sys.argv[3]), [days_ago(int(sys.argv[2]))])' "$@"
}
cfg_ok=$home/ok.kvc      # backup 3 days ago, 7 day limit: the two-line note
cfg_due=$home/due.kvc    # backup 10 days ago, 7 day limit: the full screen
stamp=$home/stamp        # the peer's record of the same backup
write_config "$cfg_ok" 3 7
write_config "$cfg_due" 10 7
date -d '-3 days' +%F > "$stamp"
peer=$bench/peer_reminder.sh

# Measure only what is claimed: the files must give the runs named above.
rc=0; "$kvconfig" "$cfg_ok" --check >/dev/null || rc=$?
[ $rc = 0 ] || die "kvconfig --check says $cfg_ok is not within its limit (exit $rc)"
rc=0; "$kvconfig" "$cfg_due" --check >/dev/null || rc=$?
[ $rc = 1 ] || die "kvconfig --check says $cfg_due is not due (exit $rc)"
note=$(in_home "$kelvane" "$cfg_ok") || die "the within-limit run did not exit 0"
grep -q '3 days since the last backup, within the 7 day limit.' <<<"$note" \
  || die "the within-limit run did not write its note"
note=$(in_home sh "$peer" "$stamp" 7) || die "the peer reminder did not exit 0"
grep -q '3 days since the last backup, within the 7 day limit.' <<<"$note" \
  || die "the peer reminder did not write its note"

# ------------------------------------------------------------- helpers ---

rows=()
row() { # NUMBER MEASURE KELVANE REFERENCE TARGET RESULT
  local IFS=$'\t'; rows+=("$*")
}
median() { sort -g | awk '{ v[NR] = $1 } END {
  if (NR == 0) exit 1
  if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
verdict() { if awk "BEGIN { exit !($1) }"; then echo PASS; else echo MISS; fi; }
thousands() { sed ':a; s/\B[0-9]\{3\}\>/,&/; ta' <<<"$1"; }
joined() { local out="" s; for s in "$@"; do out+="${out:+; }$s"; done; echo "$out"; }
reads_of() { # LOG FILE -> "OPENS READS BYTES" of FILE in an strace -y log
  awk -v f="<$2>" '
    / openat\(/ && substr($0, length($0) - length(f) + 1) == f { o++ }
    / (p)?read(64)?\(/ && index($0, f ",") { r++; b += $NF }
    END { print o + 0, r + 0, b + 0 }' "$1"
}

# Waits until FILE exists, for at most SECONDS.
wait_file() { local i; for ((i = 0; i < $2 * 10; i++)); do [ -e "$1" ] && return 0; sleep 0.1; done; return 1; }
# Waits until the tmux pane of SESSION shows TEXT, for at most SECONDS; if
# it never does, logs what the pane shows and how its command ended.
wait_screen() {
  local i
  for ((i = 0; i < $3 * 10; i++)); do
    tmx capture-pane -p -t "$1" 2>/dev/null | grep -qF "$2" && return 0
    sleep 0.1
  done
  log "$1: \"$2\" never showed; exit status $(cat "$work/$1.rc" 2>/dev/null || echo "none yet"); the pane:"
  tmx capture-pane -p -t "$1" 2>/dev/null | sed '/^$/d; s/^/bench:   /' >&2 || true
  return 1
}
# Waits until FILE has not grown for half a second.
wait_quiet() {
  local a b=-1 i
  for ((i = 0; i < 100; i++)); do
    a=$(wc -c < "$1"); [ "$a" = "$b" ] && return 0; b=$a; sleep 0.5
  done
}
# Starts COMMAND... from the home directory in a fresh detached 80 x 25 tmux
# session NAME; its exit status lands in $work/NAME.rc.
start_pane() {
  local name=$1; shift
  { printf 'cd %q\n' "$home"; printf '%q ' "$@"; printf '\necho $? > %q\n' "$work/$name.rc"; } > "$work/$name.sh"
  rm -f "$work/$name.rc"
  tmx new-session -d -s "$name" -x 80 -y 25 "bash $work/$name.sh"
}
pane_env=("${base_env[@]}" TERM=tmux-256color)
prompt_text='Want to do one now?'

# ------------------------------------- 1. within-limit run: instructions ---

callgrind_ir() { # DIR COMMAND... -> total Ir over the process and its children, run from DIR
  local cwd=$1; shift
  local dir; dir=$(mktemp -d "$work/cg.XXXXXX")
  (cd "$cwd" && "${run_env[@]}" valgrind --tool=callgrind --trace-children=yes \
      --callgrind-out-file="$dir/out.%p" "$@" >/dev/null 2>"$dir/log") \
    || { log "callgrind failed for $*: $(tail -3 "$dir/log")"; return 1; }
  awk '/^totals:/ { s += $2 } END { print s + 0 }' "$dir"/out.*
}
why=$(skip_reason valgrind)
if [ -z "$why" ]; then
  log "1. counting instructions with callgrind"
  ir_k=$(callgrind_ir "$home" "$kelvane" "$cfg_ok")
  ir_t=$(callgrind_ir "$home" /bin/true)
  ir_p=$(callgrind_ir "$home" sh "$peer" "$stamp" 7)
  row 1a "Instructions, within-limit run (callgrind Ir, all processes)" \
    "$(thousands "$ir_k")" \
    "/bin/true $(thousands "$ir_t"); peer $(thousands "$ir_p")" \
    "≤ 0.8 × /bin/true" \
    "$(verdict "$ir_k <= 0.8 * $ir_t"): $(calc %.3f "$ir_k / $ir_t") × true, $(calc %.3f "$ir_k / $ir_p") × peer"
else
  row 1a "Instructions, within-limit run (callgrind Ir)" - - "≤ 0.8 × /bin/true" "skipped: $why"
fi

# ------------------------------------------ 1. within-limit run: CPU time ---

# task-clock in ms from perf stat's CSV: the first field has two decimals
# only, the fifth (the counter's running time, for task-clock the same
# quantity) is in nanoseconds.
perf_task_ms() {
  awk -F, '!/^#/ && $3 ~ /task-clock/ {
    if ($5 ~ /^[0-9]+$/ && $5 > 0) printf "%.4f\n", $5 / 1e6; else print $1; exit }' "$1"
}
perf_ms() { # COMMAND... -> mean task-clock in ms over $runs runs
  local out=$work/perf.csv
  in_home perf stat -x, -r "$runs" -e task-clock -o "$out" -- "$@" >/dev/null
  perf_task_ms "$out"
}
why=$(skip_reason perf)
if [ -z "$why" ]; then
  log "1. CPU time: $rounds paired rounds of $runs runs each"
  : > "$work/cpu.k"; : > "$work/cpu.t"; : > "$work/cpu.p"; : > "$work/cpu.rt"; : > "$work/cpu.rp"
  for ((r = 0; r < rounds; r++)); do
    k=$(perf_ms "$kelvane" "$cfg_ok"); t=$(perf_ms /bin/true); p=$(perf_ms sh "$peer" "$stamp" 7)
    echo "$k" >> "$work/cpu.k"; echo "$t" >> "$work/cpu.t"; echo "$p" >> "$work/cpu.p"
    calc '%.4f\n' "$k / $t" >> "$work/cpu.rt"; calc '%.4f\n' "$k / $p" >> "$work/cpu.rp"
  done
  row 1b "CPU time, within-limit run (perf stat -r $runs -e task-clock; medians of $rounds paired rounds)" \
    "$(calc %.3f "$(median < "$work/cpu.k")") ms" \
    "/bin/true $(calc %.3f "$(median < "$work/cpu.t")") ms; peer $(calc %.3f "$(median < "$work/cpu.p")") ms" \
    "-" \
    "$(calc %.2f "$(median < "$work/cpu.rt")") × true, $(calc %.3f "$(median < "$work/cpu.rp")") × peer (median of the rounds' ratios)"
else
  row 1b "CPU time, within-limit run (perf task-clock)" - - - "skipped: $why"
fi

# ------------------------------------------ 1. within-limit run: wall time ---

why=$(skip_reason hyperfine)
if [ -z "$why" ]; then
  log "1. wall time with hyperfine"
  # Its warnings about outliers go to a file: the medians are what we use.
  in_home hyperfine -N --style none --warmup 50 --runs 1000 --export-csv "$work/hf.csv" \
    -- "$kelvane $cfg_ok" /bin/true "sh $peer $stamp 7" >/dev/null 2>"$work/hf.log" \
    || { cat "$work/hf.log" >&2; die "hyperfine failed"; }
  hf() { awk -F, -v n="$1" 'NR == n + 1 { printf "%.3f", $4 * 1000 }' "$work/hf.csv"; }
  hk=$(hf 1); ht=$(hf 2); hp=$(hf 3)
  row 1c "Wall time, within-limit run (hyperfine -N, median of 1000)" \
    "$hk ms" "/bin/true $ht ms; peer $hp ms" "-" \
    "$(calc %.2f "$hk / $ht") × true, $(calc %.3f "$hk / $hp") × peer"
else
  row 1c "Wall time, within-limit run (hyperfine)" - - - "skipped: $why"
fi

# -------------------------- 1. within-limit run: a fuller home directory ---

# The same run with the configuration among 100 other entries, as in a real
# home directory: the name is looked up without regard to case, so the cost
# grows with the directory.
full=$work/full
mkdir "$full"
cp "$cfg_ok" "$full/ok.kvc"
for ((i = 1; i <= 100; i++)); do : > "$full/.entry$i"; done
syscalls() { # DIR COMMAND... -> calls in strace -f -c's total line, run from DIR
  local cwd=$1; shift
  (cd "$cwd" && "${run_env[@]}" strace -f -c -o "$work/sc.txt" "$@" >/dev/null)
  awk '$NF == "total" { print $4 }' "$work/sc.txt"
}
why=$(skip_reason valgrind strace)
if [ -z "$why" ]; then
  ir_f=$(callgrind_ir "$full" "$kelvane" "$full/ok.kvc")
  sc_f=$(syscalls "$full" "$kelvane" "$full/ok.kvc")
  row 1d "Same run, configuration beside 100 other entries (callgrind Ir; strace -c)" \
    "$(thousands "$ir_f") Ir; $sc_f syscalls" \
    "/bin/true $(thousands "${ir_t:-?}") Ir" "-" \
    "$(calc %.2f "$ir_f / ${ir_t:-0}") × true; $(calc %.0f "($ir_f - ${ir_k:-0}) / 100") Ir per entry"
else
  row 1d "Same run, configuration beside 100 other entries" - - - "skipped: $why"
fi

# ---------------------------------------- 2. within-limit run: syscalls ---

why=$(skip_reason strace)
if [ -z "$why" ]; then
  log "2. counting system calls with strace"
  sc_k=$(syscalls "$home" "$kelvane" "$cfg_ok"); sc_t=$(syscalls "$home" /bin/true)
  row 2a "System calls, within-limit run (strace -f -c, execve included)" \
    "$sc_k" "/bin/true $sc_t" "≤ 30" "$(verdict "$sc_k <= 30")"
  in_home strace -f -y -e trace=openat,read,pread64 -o "$work/rd.txt" "$kelvane" "$cfg_ok" >/dev/null
  read -r opens reads bytes < <(reads_of "$work/rd.txt" "$cfg_ok")
  row 2b "Reads of the configuration file (strace -y -e trace=openat,read,pread64)" \
    "$reads read ($bytes of $(wc -c < "$cfg_ok") B), $opens open" "-" "exactly 1 read" \
    "$(verdict "$reads == 1")"
else
  row 2a "System calls, within-limit run" - - "≤ 30" "skipped: $why"
  row 2b "Reads of the configuration file" - - "exactly 1 read" "skipped: $why"
fi

# ------------------------ 2. within-limit run on the default file, by spelling ---

# No name on the command line: the program asks for Kelvane.KVC beside
# itself, a name built from its own directory, which the disk may hold in
# another case, and the program may live deeper down.
default_file_row() { # ROW LABEL DIR FILE
  local id=$1 label=$2 dir=$3 file=$4
  mkdir -p "$dir"
  cp "$kelvane" "$dir/kelvane"
  write_config "$dir/$file" 3 7
  local note
  note=$(in_home "$dir/kelvane") || die "the within-limit run on $dir/$file did not exit 0"
  grep -q '3 days since the last backup, within the 7 day limit.' <<<"$note" \
    || die "the within-limit run on $dir/$file did not write its note"
  local ir="" ratio="" sc="" reads="" cells=() verdicts=()
  if [ "${have[valgrind]}" = 1 ]; then
    ir=$(callgrind_ir "$home" "$dir/kelvane")
    ratio=$(calc %.3f "$ir / $ir_t")
    cells+=("$(thousands "$ir") Ir ($ratio × true)")
    verdicts+=("$(verdict "$ir <= 0.8 * $ir_t")")
  fi
  if [ "${have[strace]}" = 1 ]; then
    sc=$(syscalls "$home" "$dir/kelvane")
    in_home strace -f -y -e trace=openat,read,pread64 -o "$work/rd.txt" "$dir/kelvane" >/dev/null
    read -r _ reads _ < <(reads_of "$work/rd.txt" "$dir/$file")
    cells+=("$sc syscalls" "$reads read")
    verdicts+=("$(verdict "$sc <= 30")" "$(verdict "$reads == 1")")
  fi
  row "$id" "Within-limit run on the default file, $label (callgrind Ir; strace -f -c; reads)" \
    "$(joined "${cells[@]}")" "/bin/true $(thousands "${ir_t:-?}") Ir, ${sc_t:-?} syscalls" \
    "≤ 0.8 × true; ≤ 30; 1 read" "$(joined "${verdicts[@]}")"
}
why=$(skip_reason valgrind)
[ -n "$why" ] || [ -n "${ir_t:-}" ] || ir_t=$(callgrind_ir "$home" /bin/true)
why2=$(skip_reason strace)
[ -n "$why2" ] || [ -n "${sc_t:-}" ] || sc_t=$(syscalls "$home" /bin/true)
if [ -z "$why" ] || [ -z "$why2" ]; then
  log "2. the within-limit run on the default file, spelled three ways"
  default_file_row 2c "spelled Kelvane.KVC beside the program" "$work/exact" Kelvane.KVC
  default_file_row 2d "spelled kelvane.kvc beside the program" "$work/lower" kelvane.kvc
  default_file_row 2e "kelvane.kvc, the program three folders deeper" "$work/deep/a/b/c" kelvane.kvc
else
  row 2c "Within-limit run on the default file" - - "≤ 0.8 × true; ≤ 30; 1 read" "skipped: $why"
fi

# ------------------------------ 3. terminal writes: first screen, one key ---

# Sizes of the writes in lines FROM..TO of strace log LOG whose fd is PATH
# (PATH "other": every fd but /dev/tty), as "a+b+c", a bell marked "(bell)".
write_sizes() { # LOG FROM TO PATH
  sed -n "$2,$3p" "$1" | awk -v want="$4" '
    /^[0-9]+ +write\(/ {
      match($0, /write\([0-9]+<[^>]*>/); fd = substr($0, RSTART, RLENGTH)
      sub(/^write\([0-9]+</, "", fd); sub(/>$/, "", fd)
      if (want == "other" ? fd == "/dev/tty" : fd != want) next
      bell = ($0 ~ /, "\\7", 1\)/)
      out = out (out == "" ? "" : "+") $NF (bell ? "(bell)" : "")
    }
    END { print out }'
}
sum_sizes() { tr '+' '\n' <<<"$1" | sed 's/(bell)//' | awk '{ s += $1 } END { print s + 0 }'; }
count_sizes() { if [ -z "$1" ]; then echo 0; else tr '+' '\n' <<<"$1" | wc -l; fi; }

screen_writes() { # ROW KEY_ROW LABEL EXTRA_ENV...
  local id=$1 key_id=$2 label=$3; shift 3
  local name="screen$id" tlog="$work/screen$id.strace"
  start_pane "$name" "${pane_env[@]}" "$@" \
    strace -f -y -s 16 -e trace=write -o "$tlog" "$kelvane" "$cfg_due" /f
  if ! wait_screen "$name" "$prompt_text" 15; then
    row "$id" "First full screen, $label" - - "1 write ≤ 8 KiB" "MISS: the question never showed"
    tmx kill-session -t "$name" 2>/dev/null || true
    return
  fi
  wait_quiet "$tlog"
  local n1; n1=$(wc -l < "$tlog")
  tmx send-keys -t "$name" x
  sleep 0.4; wait_quiet "$tlog"
  local n2; n2=$(wc -l < "$tlog")
  tmx send-keys -t "$name" n
  wait_file "$work/$name.rc" 15 || log "the $label run did not end after N"
  local rc; rc=$(cat "$work/$name.rc" 2>/dev/null || echo none)
  [ "$rc" = 0 ] || log "the $label run ended with exit status $rc"
  local before stdout_w after
  before=$(write_sizes "$tlog" 1 "$n1" /dev/tty)
  stdout_w=$(write_sizes "$tlog" 1 "$n1" other)
  after=$(write_sizes "$tlog" $((n1 + 1)) "$n2" /dev/tty)
  # The screen is what reaches the terminal before the question is answered,
  # less the few-byte mode switches (alternate screen, cursor).
  local big nbig sbig
  big=$(tr '+' '\n' <<<"$before" | awk '$1 > 64' | paste -sd+ -)
  nbig=$(count_sizes "$big"); sbig=$(sum_sizes "$big")
  row "$id" "First full screen, $label: writes to /dev/tty up to the question" \
    "$nbig write, $sbig B (all tty writes: $before)" \
    "banner on stdout: $(count_sizes "$stdout_w") write, $(sum_sizes "$stdout_w") B" \
    "1 write ≤ 8 KiB" "$(verdict "$nbig == 1 && $sbig <= 8192")"
  local echo_w bell_w n_echo detail=""
  echo_w=$(tr '+' '\n' <<<"$after" | grep -v bell | paste -sd+ -)
  bell_w=$(tr '+' '\n' <<<"$after" | grep -c bell || true)
  n_echo=$(count_sizes "$echo_w")
  [ "$n_echo" -le 1 ] || detail=" ($echo_w)"
  row "$key_id" "Echo of one rejected key (\"x\"), $label" \
    "$n_echo write, $(sum_sizes "$echo_w") B$detail" \
    "bell: $bell_w separate write of 1 B" "-" "-"
}
why=$(skip_reason tmux strace)
if [ -z "$why" ]; then
  log "3. terminal writes of the first screen and of one key, in tmux"
  screen_writes 3a 3b "16 colours (TERM=tmux-256color)"
  screen_writes 3c 3d "24-bit colour (also COLORTERM=truecolor)" COLORTERM=truecolor
else
  row 3 "First full screen and key echo" - - "1 write ≤ 8 KiB" "skipped: $why"
fi

# ------------------------------------------------ 4. CPU time per key ---

# CPU time in ms of one due run in tmux that is given KEYS rejected keys and
# then N; its wall time in ms lands in $work/NAME.wall.
cpu_of_keyed_run() { # NAME KEYS
  local name=$1 n=$2
  start_pane "$name" bash -c '
    s=$(date +%s%N)
    "${@:5}" perf stat -x, -e task-clock -o "$1" -- "$3" "$4" /f
    rc=$?; e=$(date +%s%N); echo $(((e - s) / 1000000)) > "$2"; exit $rc' \
    bash "$work/$name.perf" "$work/$name.wall" "$kelvane" "$cfg_due" "${pane_env[@]}"
  wait_screen "$name" "$prompt_text" 15 || return 1
  if [ "$n" -gt 0 ]; then
    tmx send-keys -t "$name" -l "$(printf 'x%.0s' $(seq "$n"))"
  fi
  tmx send-keys -t "$name" n
  wait_file "$work/$name.rc" $((n / 5 + 20)) || { log "$name: did not end"; return 1; }
  perf_task_ms "$work/$name.perf"
}
why=$(skip_reason tmux perf)
if [ -z "$why" ]; then
  log "4. CPU time per key: 3 runs with N alone, then $keys rejected keys (about $((keys / 10)) s)"
  : > "$work/base.ms"
  ok=1
  for i in 1 2 3; do cpu_of_keyed_run "base$i" 0 >> "$work/base.ms" || ok=0; done
  if [ $ok = 1 ] && keyed=$(cpu_of_keyed_run keyed "$keys"); then
    base=$(median < "$work/base.ms")
    wall=$(cat "$work/keyed.wall")
    per=$(calc %.4f "($keyed - $base) / $keys")
    # Each rejected key beeps for 100 ms: a run much shorter than that did
    # not see every key, and its figure would flatter.
    seen=""
    [ "$wall" -ge $((keys * 90)) ] || seen="; WARNING: only $wall ms of wall time, keys were lost"
    row 4 "CPU time per rejected key at the question (perf task-clock)" \
      "$per ms" \
      "$keys keys + N: $(calc %.2f "$keyed") ms CPU in $wall ms; N alone: $(calc %.2f "$base") ms (median of 3)$seen" \
      "< 0.2 ms" "$(verdict "$per < 0.2")"
  else
    row 4 "CPU time per rejected key" - - "< 0.2 ms" "MISS: the runs did not complete"
  fi
else
  row 4 "CPU time per rejected key" - - "< 0.2 ms" "skipped: $why"
fi

# ---------------------------------------------------- 5. peak memory ---

why=$(skip_reason tmux /usr/bin/time)
if [ -z "$why" ]; then
  log "5. peak resident memory"
  start_pane rss "${pane_env[@]}" /usr/bin/time -f %M -o "$work/rss.due" "$kelvane" "$cfg_due" /f
  if wait_screen rss "$prompt_text" 15; then
    tmx send-keys -t rss n
    wait_file "$work/rss.rc" 15 || true
  fi
  rss_due=$(tail -1 "$work/rss.due" 2>/dev/null || true)
  in_home /usr/bin/time -f %M -o "$work/rss.ok" "$kelvane" "$cfg_ok" >/dev/null
  in_home /usr/bin/time -f %M -o "$work/rss.true" /bin/true
  others="within-limit run $(tail -1 "$work/rss.ok") KiB; /bin/true $(tail -1 "$work/rss.true") KiB"
  if [[ "$rss_due" =~ ^[0-9]+$ ]]; then
    row 5 "Peak resident memory, due run answered N (/usr/bin/time %M)" \
      "$rss_due KiB" "$others" "< 4 MiB" "$(verdict "$rss_due < 4096")"
  else
    row 5 "Peak resident memory, due run" - "$others" "< 4 MiB" "MISS: the due run did not complete"
  fi
else
  row 5 "Peak resident memory, due run" - - "< 4 MiB" "skipped: $why"
fi

# ------------------------------------------------------------- table ---

printf '\n## Kelvane benchmark (%s, %s, %s cores)\n\n' \
  "$(git -C "$root" describe --always --dirty 2>/dev/null || echo '?')" "$(uname -srm)" "$(nproc)"
printf '| # | Measure | Kelvane | Reference | Target | Result |\n'
printf '|---|---|---|---|---|---|\n'
for r in "${rows[@]}"; do
  IFS=$'\t' read -r c1 c2 c3 c4 c5 c6 <<<"$r"
  printf '| %s | %s | %s | %s | %s | %s |\n' "$c1" "$c2" "$c3" "$c4" "$c5" "$c6"
done
printf '\nWithin-limit run: kelvane FILE, backup 3 days ago, 7 day limit. Due run: kelvane FILE /f, 10 days ago, in tmux 80 x 25.\n'
printf 'Peer: bench/peer_reminder.sh (dash and one date(1)) on a stamp file. Every program runs from the same\n'
printf 'directory with env -i PATH=/usr/bin:/bin HOME LANG=C.UTF-8 TERM.\n\n'
exit 0
