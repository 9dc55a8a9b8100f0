#!/usr/bin/env bash
# Quick re-search against a normal search of the same tree, whole kensora-scan runs.
#
#   bench/quick/run.sh [BUILD_DIR] [RUNS] [SMALL_FILES] [OFFICE_FILES] [ITEMS]
#
# Trees (made by make_trees.py under $QUICK_BENCH_DIR, default a temporary folder; an
# existing tree there is reused): SMALL_FILES (default 100000) text files of 1 KB and
# OFFICE_FILES (default 2000) .docx/.xlsx/.pdf of 20 KB to 2 MB (0 skips a tree). ITEMS
# (default tel,mail) are the searched categories; PDFs are searched (PDFMODE=1), through a
# PullWords component registered for the runs (build the pullwords targets). Each tree is recorded by one quick
# search first; then RUNS (default 5) pairs of runs alternate, a normal search and the
# second quick search, so that a busy machine slows both alike. Printed per tree: the
# median wall and CPU (user + system) seconds of each and their ratios. This script
# builds nothing.
set -euo pipefail

BUILD=${1:-build}
RUNS=${2:-5}
SMALL=${3:-100000}
OFFICE=${4:-2000}
ITEMS=${5:-tel,mail}
SCAN="$BUILD/src/cli/kensora-scan"
HERE=$(cd "$(dirname "$0")" && pwd)
if [[ ! -x "$SCAN" ]]; then
  echo "missing $SCAN: build the kensora-scan target first" >&2
  exit 2
fi

if [[ -n "${QUICK_BENCH_DIR:-}" ]]; then
  WORK=$QUICK_BENCH_DIR
  mkdir -p "$WORK"
  CLEAN=""
else
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/kensora-quick.XXXXXX")
  CLEAN=$WORK
fi
HOME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/kensora-quick-home.XXXXXX")
trap 'rm -rf "$HOME_DIR" ${CLEAN:+"$CLEAN"}' EXIT
# Documents are read through the PullWords component: registered for these runs only.
export KENSORA_COMPONENT_REGISTRY="$HOME_DIR/components"
REGISTER="$BUILD/src/pullwords/pullwords-register"
if [[ -x "$REGISTER" ]]; then
  "$REGISTER" --quiet "$BUILD/src/pullwords/libPullWords.so" >/dev/null
else
  echo "missing $REGISTER: documents will fail with their error rows" >&2
fi

# Runs one search; prints "wall cpu" in seconds.
run_once() {
  local mode=$1 tree=$2 s e times
  s=$(date +%s%N)
  times=$( { TIMEFORMAT='%U %S'; time "$SCAN" --home "$HOME_DIR" --items "$ITEMS" --mode "$mode" \
             "${EXTRA[@]}" --no-auto-save --no-progress "$tree" >"$HOME_DIR/out" 2>>"$HOME_DIR/err"; } 2>&1 ) || true
  e=$(date +%s%N)
  if ! grep -q '"type":"summary"' "$HOME_DIR/out"; then
    echo "kensora-scan failed:" >&2
    tail -5 "$HOME_DIR/err" >&2
    exit 1
  fi
  awk -v w=$(( (e - s) / 1000 )) -v t="$times" 'BEGIN { split(t, a, " "); printf "%.3f %.3f\n", w / 1e6, a[1] + a[2] }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

bench_tree() {
  local name=$1 tree=$2 target=$3 nw="" nc="" qw="" qc="" w c
  run_once quick "$tree" >/dev/null  # records every file
  for ((i = 0; i < RUNS; i++)); do
    read -r w c < <(run_once normal "$tree"); nw+="$w"$'\n'; nc+="$c"$'\n'
    read -r w c < <(run_once quick "$tree"); qw+="$w"$'\n'; qc+="$c"$'\n'
  done
  grep -o '"skipped_unchanged":[0-9]*,"restored":[0-9]*' "$HOME_DIR/out" | sed 's/^/  second quick: /'
  local mnw mnc mqw mqc
  mnw=$(printf '%s' "$nw" | median); mnc=$(printf '%s' "$nc" | median)
  mqw=$(printf '%s' "$qw" | median); mqc=$(printf '%s' "$qc" | median)
  awk -v n="$name" -v t="$target" -v nw="$mnw" -v nc="$mnc" -v qw="$mqw" -v qc="$mqc" 'BEGIN {
    printf "  normal        wall %7.3f s  cpu %7.3f s\n", nw, nc
    printf "  second quick  wall %7.3f s  cpu %7.3f s\n", qw, qc
    printf "%s: quick is %.2fx faster (wall), %.2fx (cpu); target >= %sx\n", n, nw / qw, nc / qc, t }'
}

echo "items: $ITEMS; medians of $RUNS alternating runs"
EXTRA=()
if [[ "$SMALL" -gt 0 ]]; then
  [[ -d "$WORK/small" ]] || python3 "$HERE/make_trees.py" small "$WORK/small" "$SMALL"
  echo "small files: $(find "$WORK/small" -type f | wc -l) files of 1 KB"
  bench_tree "small files" "$WORK/small" 3
fi
if [[ "$OFFICE" -gt 0 ]]; then
  [[ -d "$WORK/office" ]] || python3 "$HERE/make_trees.py" office "$WORK/office" "$OFFICE"
  echo "office documents: $(find "$WORK/office" -type f | wc -l) files, $(du -sm --apparent-size "$WORK/office" | cut -f1) MB"
  EXTRA=(--set PDFMODE=1)  # PDFs are searched too
  bench_tree "office documents" "$WORK/office" 20
fi
