#!/usr/bin/env bash
# Builds the fuzz targets with clang (when installed) and runs each for a while,
# under AddressSanitizer and UndefinedBehaviorSanitizer.
#
# Usage: bash fuzz/run.sh [--summary] [--parallel] [SECONDS per target, default 60] [TARGET...]
#   --summary   print one line for the whole run instead of the fuzzers' output
#               (a crash still prints the failing target's report)
#   --parallel  run the targets at the same time instead of one after the other
# Each target's output is kept in build-fuzz/logs/<target>.log, the corpus it grew in
# build-fuzz/corpus/<target>, and a failing (or slow) input in build-fuzz/artifacts/.
# The exit status is 1 when a target found a fault.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
summary=0
parallel=0
while [[ $# -gt 0 && "$1" == --* ]]; do
  case "$1" in
    --summary) summary=1 ;;
    --parallel) parallel=1 ;;
    *) echo "fuzz: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
seconds="${1:-60}"
[[ $# -gt 0 ]] && shift
build="${FUZZ_BUILD_DIR:-$here/../build-fuzz}"
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  targets=(detect_engines profile_file list_files user_dictionary search_log rtf_text xml_text
           archive_listing office_filters)
fi

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is not installed; skipping" >&2
  exit 0
fi

mkdir -p "$build/logs" "$build/artifacts"
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if ! { cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" &&
       cmake --build "$build" -j2; } >"$build/logs/build.log" 2>&1; then
  cat "$build/logs/build.log" >&2
  echo "fuzz: the fuzz targets do not build" >&2
  exit 1
fi
[[ $summary -eq 1 ]] || tail -n 1 "$build/logs/build.log"

# Longest input per target: a few block sizes for text, whole small documents for
# the binary formats.
max_len() {
  case "$1" in
    search_log | office_filters) echo 16384 ;;
    *) echo 8192 ;;
  esac
}

run_one() {
  local name="$1"
  mkdir -p "$build/corpus/$name"
  # -timeout: an input that takes this long is a hang and counts as a fault.
  "$build/fuzz_$name" -max_total_time="$seconds" -max_len="$(max_len "$name")" -timeout=25 \
    -rss_limit_mb=2048 -artifact_prefix="$build/artifacts/$name-" -print_final_stats=1 \
    "$build/corpus/$name" "$here/seeds/$name" >"$build/logs/$name.log" 2>&1
}

start=$SECONDS
declare -A status
if [[ $parallel -eq 1 ]]; then
  declare -A pids
  for name in "${targets[@]}"; do
    run_one "$name" &
    pids[$name]=$!
  done
  for name in "${targets[@]}"; do
    if wait "${pids[$name]}"; then status[$name]=0; else status[$name]=$?; fi
  done
else
  for name in "${targets[@]}"; do
    if run_one "$name"; then status[$name]=0; else status[$name]=$?; fi
  done
fi
elapsed=$((SECONDS - start))

total_runs=0
failed=()
for name in "${targets[@]}"; do
  log="$build/logs/$name.log"
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  runs="${runs:-0}"
  total_runs=$((total_runs + runs))
  if [[ ${status[$name]} -ne 0 ]]; then
    failed+=("$name")
    echo "fuzz: $name FAILED after $runs runs; its report:" >&2
    grep -v -E '^(#[0-9]+|INFO:|\s*"|Dictionary:|MS:|stat::)' "$log" | tail -n 60 >&2
  elif [[ $summary -eq 0 ]]; then
    echo "fuzz: $name: $runs runs, $(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -n 1) MB peak"
  fi
done

result="no faults"
[[ ${#failed[@]} -eq 0 ]] || result="FAULTS in ${failed[*]}"
echo "fuzz: ${#targets[@]} targets, $total_runs runs, ${elapsed} s, $result"
[[ ${#failed[@]} -eq 0 ]]
