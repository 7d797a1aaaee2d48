#!/usr/bin/env bash
# Runs every fuzz target for a bounded time, starting from the seeds in
# fuzz/corpus/<target>/. What a run finds worth keeping goes into a working
# corpus in the build directory, never into the repository's seeds unless
# FUZZ_MERGE=1 (then only inputs that add coverage are merged in).
#
#   fuzz/run.sh BUILD_DIR SECONDS [WORKERS]
#
# A failing input is saved as BUILD_DIR/fuzz-artifacts/<target>-crash-...;
# replay it with BUILD_DIR/fuzz/<target>_fuzz FILE. Exits non-zero when any
# target fails.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:?build directory}
seconds=${2:?seconds per target}
workers=${3:-1}
merge=${FUZZ_MERGE:-0}

# Longest input per target: beyond a reply string's bound for the key
# decoder, many statements for the encoder and the decoder, a long edit for
# a field.
max_len() {
  case $1 in
    line_encoder) echo 4096 ;;
    key_decoder) echo 8192 ;;
    field_editor) echo 256 ;;
    procedure_roundtrip) echo 4096 ;;
    canvas_layout) echo 4096 ;;
    screen_roundtrip) echo 4096 ;;
  esac
}

status=0
mkdir -p "$build/fuzz-artifacts"
for target in line_encoder key_decoder field_editor procedure_roundtrip canvas_layout screen_roundtrip; do
  binary="$build/fuzz/${target}_fuzz"
  work="$build/fuzz-corpus/$target"
  seeds="fuzz/corpus/$target"
  log="$build/fuzz-artifacts/$target.log"
  mkdir -p "$work"
  options=(-max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=10 -print_final_stats=1
           -artifact_prefix="$build/fuzz-artifacts/$target-")
  if [ "$workers" -gt 1 ]; then
    # Parallel workers share the working corpus; each writes its own log.
    options+=(-fork="$workers")
  fi
  if "$binary" "${options[@]}" "$work" "$seeds" >"$log" 2>&1; then
    # One process prints its total; forked workers only their progress lines.
    runs=$(awk '/stat::number_of_executed_units/ {total += $2} END {print total + 0}' "$log")
    if [ "$runs" = 0 ]; then
      runs=$(awk 'match($0, /^#[0-9]+/) {last = substr($0, 2, RLENGTH - 1)} END {print last + 0}' "$log")
    fi
    echo "fuzz $target: ${runs} runs in ${seconds} s, no failure"
  else
    status=1
    echo "fuzz $target: FAILED, see $log" >&2
    grep -aE 'fault|ERROR|SUMMARY|Test unit written' "$log" >&2 || tail -20 "$log" >&2
  fi
  if [ "$merge" = 1 ]; then
    "$binary" -merge=1 -max_len="$(max_len "$target")" "$seeds" "$work" >>"$log" 2>&1
    echo "fuzz $target: merged into $seeds ($(ls "$seeds" | wc -l) files)"
  fi
done
exit $status
