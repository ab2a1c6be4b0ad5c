#!/usr/bin/env bash
# Runs every fuzz target for a share of SECONDS (default 60) on a scratch
# copy of its seed corpus, so that the corpus in the tree stays as committed.
# Fails on the first crash, leak, sanitizer report or timeout; the input that
# did it is kept under BUILD_DIR/fuzz-artifacts/.
#
#   fuzz/run.sh BUILD_DIR [SECONDS]
set -uo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [SECONDS]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd) || exit 2
seconds=${2:-60}
targets=(config_fuzz keys_fuzz cmdline_fuzz names_fuzz)
per=$((seconds / ${#targets[@]}))
[ "$per" -ge 1 ] || per=1

declare -A max_len=([config_fuzz]=512 [keys_fuzz]=256 [cmdline_fuzz]=512 [names_fuzz]=256)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-fuzz.XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT
artifacts="$build/fuzz-artifacts"

# Appended, so that they win over options from the caller: undefined
# behaviour must stop the run, or it would only be printed.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1:halt_on_error=1"

failed=0
for target in "${targets[@]}"; do
  binary="$build/fuzz/$target"
  if [ ! -x "$binary" ]; then
    echo "$target: not built ($binary)" >&2
    failed=1
    continue
  fi
  corpus="$scratch/$target"
  mkdir -p "$corpus" "$artifacts/$target"
  cp "$here/corpus/$target/"* "$corpus/" 2>/dev/null || true
  log="$scratch/$target.log"
  "$binary" -max_total_time="$per" -timeout=10 -rss_limit_mb=2048 -max_len="${max_len[$target]}" \
    -print_final_stats=1 -artifact_prefix="$artifacts/$target/" "$corpus" >"$log" 2>&1
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log" >&2
    cp "$log" "$artifacts/$target.log"
    echo "$target: FAILED (exit $status) after ${runs:-?} executions; input and log kept in $artifacts/" >&2
    failed=1
  else
    echo "$target: ${runs:-?} executions in ${per}s, no failures"
  fi
done
exit "$failed"
