#!/usr/bin/env bash
# Every speed target in one run, each with its measured ratio, side by side.
#
#   bench/targets.sh [BUILD_DIR]
#
# BUILD_DIR (default build) must hold kensora-scan and detect_bench; this script builds
# nothing. ripgrep (rg) is the yardstick of the end-to-end targets (apt-get install
# ripgrep); without it those lines say "rg not found".
#
# Sizes and runs, from the environment (defaults in brackets); a short run is e.g.
#   RUNS=1 SMALL=10000 OFFICE=100 MB=5 bash bench/targets.sh
#   RUNS    timed runs per case [3]; the median counts. The two sides of a ratio run
#           alternately, so that a busy machine slows both alike
#   SMALL   1 KB files of the quick small-file tree [100000]; 0 skips the target
#   OFFICE  documents of the quick office tree [2000]; 0 skips the target
#   MB      size of the dense and the address-book corpus [20]; 0 skips their targets
#   TREES   folder for the generated trees and corpora, kept and reused [a temporary one]
#
# Targets:
#   quick small files   normal search / second quick search of SMALL unchanged files   >= 3
#   quick office        the same over OFFICE unchanged .docx/.xlsx/.pdf (20 KB-2 MB)    >= 20
#   dense vs rg -j1     all eleven categories uncapped at level 6 on the dense corpus,
#                       wall time over rg -j1 -F -f (10,000 surnames)                   <= 1.0
#   detection dense     detect_bench alone on the dense corpus, MB/s per core (the
#                       slowest of its Shift_JIS, UTF-16LE and UTF-8 forms)            >= 250
#   address book vs rg  as "dense vs rg -j1" on the address-book corpus                 <= 2.0
#   --jobs 2 vs 1       the dense search with --jobs 1 over --jobs 2 (wall)             >= 1.6
#                       ("not available" when kensora-scan has no --jobs)
# The quick ratios are wall time; their CPU-time ratio is printed beside them.
set -euo pipefail

BUILD=${1:-build}
RUNS=${RUNS:-3}
SMALL=${SMALL:-100000}
OFFICE=${OFFICE:-2000}
MB=${MB:-20}
HERE=$(cd "$(dirname "$0")" && pwd)
SCAN="$BUILD/src/cli/kensora-scan"
GEN="$BUILD/bench/detect/detect_bench"
for f in "$SCAN" "$GEN"; do
  if [[ ! -x "$f" ]]; then
    echo "missing $f: build the kensora-scan and detect_bench targets first" >&2
    exit 2
  fi
done
RG=${RG-$(command -v rg || true)}

if [[ -n "${TREES:-}" ]]; then
  mkdir -p "$TREES"
  CLEAN=""
else
  TREES=$(mktemp -d "${TMPDIR:-/tmp}/kensora-targets.XXXXXX")
  CLEAN=$TREES
fi
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kensora-targets-run.XXXXXX")
trap 'rm -rf "$WORK" ${CLEAN:+"$CLEAN"}' EXIT
export KENSORA_HOME="$WORK/home"
mkdir -p "$KENSORA_HOME"

RESULTS=()
# Adds a line of the closing table: name, measured, goal ("<= x" or ">= x"), note.
result() {
  local met
  met=$(awk -v m="$2" -v g="$3" 'BEGIN { split(g, a, " "); if (m == "") { print "-"; exit }
        print ((a[1] == ">=" && m >= a[2]) || (a[1] == "<=" && m <= a[2])) ? "met" : "NOT met" }')
  RESULTS+=("$(printf '%-22s %10s %8s %8s  %s' "$1" "${2:--}" "$3" "$met" "${4:-}")")
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs a command once; prints its wall seconds. Exit status 1 (kensora-scan: files listed;
# rg: nothing found) is fine.
wall_of() {
  local s e
  s=$(date +%s%N)
  "$@" >"$WORK/out" 2>>"$WORK/err" || true
  e=$(date +%s%N)
  awk -v d=$((e - s)) 'BEGIN { printf "%.4f\n", d / 1e9 }'
}

# Median wall seconds of two commands run alternately RUNS times: "a b".
# The commands are given as two names of arrays.
alternate() {
  local -n first_cmd=$1 second_cmd=$2
  local a="" b=""
  "${first_cmd[@]}" >/dev/null 2>&1 || true  # warm-up: page cache, compiled word lists
  "${second_cmd[@]}" >/dev/null 2>&1 || true
  for ((i = 0; i < RUNS; i++)); do
    a+="$(wall_of "${first_cmd[@]}")"$'\n'
    b+="$(wall_of "${second_cmd[@]}")"$'\n'
  done
  echo "$(printf '%s' "$a" | median) $(printf '%s' "$b" | median)"
}

echo "kensora-scan: $SCAN; runs per case: $RUNS (medians); trees under $TREES"

# Quick re-search: bench/quick/run.sh prints "...: quick is Wx faster (wall), Cx (cpu)".
quick_target() {
  local name=$1 small=$2 office=$3 goal=$4 line
  line=$(QUICK_BENCH_DIR="$TREES/quick" bash "$HERE/quick/run.sh" "$BUILD" "$RUNS" "$small" "$office" | tee >(cat >&2) |
         grep 'quick is' | tail -1)
  result "$name" "$(sed -n 's/.*quick is \([0-9.]*\)x faster (wall).*/\1/p' <<<"$line")" "$goal" \
    "cpu ratio $(sed -n 's/.*(wall), \([0-9.]*\)x (cpu).*/\1/p' <<<"$line")"
}
if [[ "$SMALL" -gt 0 ]]; then quick_target "quick small files" "$SMALL" 0 ">= 3"; else result "quick small files" "" ">= 3" "skipped"; fi
if [[ "$OFFICE" -gt 0 ]]; then quick_target "quick office" 0 "$OFFICE" ">= 20"; else result "quick office" "" ">= 20" "skipped"; fi

ALL="shimei,myouji,jhusho,tel,credit,mail,free,kouza,kimitsu,pw,pi"
UNCAPPED=(--set MAXFINDMODE=0)
for n in $(seq 1 11); do UNCAPPED+=(--set "MAXCOUNT$n=2147483647"); done
SEARCH=(--items "$ALL" --name-level 6 --free "マル秘" "${UNCAPPED[@]}" --no-auto-save --no-progress)

corpus() {  # corpus KIND: writes it once under TREES; prints its folder
  local dir="$TREES/$1-$MB/corpus"
  [[ -d "$dir" ]] || "$GEN" --write "$dir" --mb "$MB" --corpus "$1" >/dev/null
  echo "$dir"
}

versus_rg() {  # versus_rg NAME KIND GOAL
  local dir words w r
  if [[ "$MB" -le 0 ]]; then result "$1" "" "$3" "skipped"; return; fi
  if [[ -z "$RG" ]]; then result "$1" "" "$3" "rg not found"; return; fi
  dir=$(corpus "$2")
  words="$(dirname "$dir")/surnames.txt"
  local scan=("$SCAN" "${SEARCH[@]}" "$dir") rg=("$RG" -j1 -F -f "$words" "$dir")
  read -r w r < <(alternate scan rg)
  echo "$1: kensora-scan $w s, rg -j1 $r s ($MB MB, $2)"
  result "$1" "$(awk -v a="$w" -v b="$r" 'BEGIN { printf "%.2f", a / b }')" "$3" "kensora $w s, rg -j1 $r s"
}
versus_rg "dense vs rg -j1" dense "<= 1.0"

if [[ "$MB" -gt 0 ]]; then
  # The slowest encoding of the corpus at level 6, optional decodings off.
  det=$("$GEN" --corpus dense --mb "$MB" --fast-only --level 6 --optional-off | tee >(cat >&2) |
        awk '$2 == 6 && $3 == "off" { if (min == "" || $4 < min) min = $4 } END { print min }')
  result "detection dense" "$det" ">= 250" "MB/s per core, slowest encoding"
else
  result "detection dense" "" ">= 250" "skipped"
fi

versus_rg "address book vs rg" addressbook "<= 2.0"

if [[ "$MB" -le 0 ]]; then
  result "--jobs 2 vs 1" "" ">= 1.6" "skipped"
elif "$SCAN" --help 2>&1 | grep -q -- '--jobs'; then
  dir=$(corpus dense)
  jobs1=("$SCAN" "${SEARCH[@]}" --jobs 1 "$dir")
  jobs2=("$SCAN" "${SEARCH[@]}" --jobs 2 "$dir")
  read -r w1 w2 < <(alternate jobs1 jobs2)
  echo "--jobs: 1 job $w1 s, 2 jobs $w2 s"
  result "--jobs 2 vs 1" "$(awk -v a="$w1" -v b="$w2" 'BEGIN { printf "%.2f", a / b }')" ">= 1.6" \
    "1 job $w1 s, 2 jobs $w2 s"
else
  result "--jobs 2 vs 1" "" ">= 1.6" "not available"
fi

echo
printf '%-22s %10s %8s %8s  %s\n' target measured goal "" note
printf '%s\n' "${RESULTS[@]}"
