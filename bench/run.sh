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
cleanup() {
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
from harness.fixtures import days_ago, write_config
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

# ------------------------------------------- 3 to 5. runs in a terminal ---

# The first screen's writes and one key's (3), CPU time per key (4) and peak
# memory (5): due runs in tmux, through the terminal runs' harness.
terminal_rows=()
why3=$(skip_reason tmux strace); why4=$(skip_reason tmux perf); why5=$(skip_reason tmux /usr/bin/time)
[ -n "$why3" ] || terminal_rows+=(screen)
[ -n "$why4" ] || terminal_rows+=(keys)
[ -n "$why5" ] || terminal_rows+=(memory)
if [ ${#terminal_rows[@]} -gt 0 ]; then
  while IFS= read -r line; do rows+=("$line"); done < <(
    python3 "$bench/terminal.py" "$kelvane" "$cfg_due" "$cfg_ok" "$home" "$work/terminal" "$keys" \
      "${terminal_rows[@]}") || die "the runs in a terminal failed"
fi
[ -z "$why3" ] || row 3 "First full screen and key echo" - - "1 write ≤ 8 KiB" "skipped: $why3"
[ -z "$why4" ] || row 4 "CPU time per rejected key" - - "< 0.2 ms" "skipped: $why4"
[ -z "$why5" ] || row 5 "Peak resident memory, due run" - - "< 4 MiB" "skipped: $why5"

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
