#!/usr/bin/env bash
# End-to-end speed of kensora-scan against ripgrep on the same files and words.
#
#   bench/e2e/run.sh [BUILD_DIR] [MB] [RUNS] [CORPUS]
#
# BUILD_DIR (default build) must hold a built kensora-scan and detect_bench; this
# script builds nothing. MB (default 60) is the corpus size, RUNS (default 5) the
# number of timed runs per case; the best (shortest wall time) counts. CORPUS is
# the generated text (detect_bench --corpus): business (default), dense or
# addressbook. Everything
# runs with a temporary data root (KENSORA_HOME) that is removed at the end.
#
# Cases, each with the 10000 surnames of name-search level 6:
#   a  --items myouji, default settings (counts capped: most files stop early)
#   b  --items myouji with the counts uncapped and MAXFINDMODE=0: every byte searched
#   c  all eleven categories uncapped
#   d  --items shimei (full names) uncapped
# and, for comparison, `rg -F -f surnames.txt CORPUS` (all cores) and `rg -j1`.
# ripgrep is only for measuring: apt-get install ripgrep (or see
# https://github.com/BurntSushi/ripgrep); without it (or with RG= set empty) the
# comparison is skipped.
set -euo pipefail

BUILD=${1:-build}
MB=${2:-60}
RUNS=${3:-5}
KIND=${4:-business}
SCAN="$BUILD/src/cli/kensora-scan"
GEN="$BUILD/bench/detect/detect_bench"
for f in "$SCAN" "$GEN"; do
  if [[ ! -x "$f" ]]; then
    echo "missing $f: build the kensora-scan and detect_bench targets first" >&2
    exit 2
  fi
done
RG=${RG-$(command -v rg || true)}  # RG= skips the comparison

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kensora-e2e.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export KENSORA_HOME="$WORK/home"
mkdir -p "$KENSORA_HOME"
CORPUS="$WORK/data/corpus"
WORDS="$WORK/data/surnames.txt"
OUT="$WORK/out"

"$GEN" --write "$CORPUS" --mb "$MB" --corpus "$KIND" >/dev/null
echo "corpus ($KIND): $(find "$CORPUS" -type f | wc -l) files, $(du -sm --apparent-size "$CORPUS" | cut -f1) MB; $(wc -l <"$WORDS") words; best of $RUNS runs"

ALL="shimei,myouji,jhusho,tel,credit,mail,free,kouza,kimitsu,pw,pi"
UNCAPPED=(--set MAXFINDMODE=0)
for n in $(seq 1 11); do UNCAPPED+=(--set "MAXCOUNT$n=2147483647"); done
CASE_A=(--items myouji --name-level 6)
CASE_B=(--items myouji --name-level 6 "${UNCAPPED[@]}")
CASE_C=(--items "$ALL" --name-level 6 --free "マル秘" "${UNCAPPED[@]}")
CASE_D=(--items shimei --name-level 6 "${UNCAPPED[@]}")

# Runs the command once; prints "wall cpu" in seconds. kensora-scan ends with 1
# when it lists files and rg with 1 when it finds nothing: both are fine.
run_once() {
  local t0 t1 times
  times=$( { TIMEFORMAT='%U %S'; time "$@" >"$OUT" 2>>"$WORK/err"; } 2>&1 ) || true
  t0=${times%% *}
  t1=${times##* }
  echo "$t0 $t1"
}

# Prints the best wall time and its CPU time (user + system) over RUNS runs.
best_of() {
  local best="" cpu="" s e u k wall
  for ((i = 0; i < RUNS; i++)); do
    s=$(date +%s%N)
    read -r u k < <(run_once "$@")
    e=$(date +%s%N)
    wall=$(( (e - s) / 1000 ))
    if [[ -z "$best" || $wall -lt $best ]]; then
      best=$wall
      cpu=$(awk -v u="$u" -v k="$k" 'BEGIN { printf "%.3f", u + k }')
    fi
  done
  awk -v w="$best" -v c="$cpu" 'BEGIN { printf "%.3f %s\n", w / 1e6, c }'
}

check_scan() {
  if ! grep -q '"type":"summary"' "$OUT"; then
    echo "kensora-scan failed:" >&2
    cat "$WORK/err" >&2
    exit 1
  fi
}

# First run: the word lists are compiled and the matcher cache written.
s=$(date +%s%N)
"$SCAN" "${CASE_A[@]}" "$CORPUS" >"$OUT" 2>>"$WORK/err" || true
e=$(date +%s%N)
check_scan
printf 'first run of case a (compiles the word lists): %.3f s\n' "$(awk -v d=$((e - s)) 'BEGIN { print d / 1e9 }')"

EMPTY="$WORK/empty"
mkdir -p "$EMPTY"
read -r w c < <(best_of "$SCAN" "${CASE_A[@]}" "$EMPTY")
echo "start-up only (case a over an empty folder): $w s wall, $c s CPU"

if [[ -n "$RG" ]]; then
  "$RG" -F -f "$WORDS" "$CORPUS" >/dev/null || true  # warm the page cache
  read -r rw rc < <(best_of "$RG" -F -f "$WORDS" "$CORPUS")
  read -r r1w r1c < <(best_of "$RG" -j1 -F -f "$WORDS" "$CORPUS")
  echo "rg -F -f surnames.txt: $rw s wall ($rc s CPU); rg -j1: $r1w s wall ($r1c s CPU)"
else
  echo "rg not found: comparison skipped (apt-get install ripgrep)"
fi

printf '%-34s %9s %9s %12s %12s %14s\n' case "wall s" "CPU s" "kensora/rg" "kensora/rg-j1" "CPU/rg-j1 CPU"
for name in a b c d; do
  case $name in
    a) args=("${CASE_A[@]}"); label="a myouji, default counts" ;;
    b) args=("${CASE_B[@]}"); label="b myouji, uncapped" ;;
    c) args=("${CASE_C[@]}"); label="c all eleven, uncapped" ;;
    d) args=("${CASE_D[@]}"); label="d shimei, uncapped" ;;
  esac
  "$SCAN" "${args[@]}" "$CORPUS" >"$OUT" 2>>"$WORK/err" || true  # warm-up
  check_scan
  read -r w c < <(best_of "$SCAN" "${args[@]}" "$CORPUS")
  check_scan
  if [[ -n "$RG" ]]; then
    r=$(awk -v a="$w" -v b="$rw" 'BEGIN { printf "%.2f", a / b }')
    r1=$(awk -v a="$w" -v b="$r1w" 'BEGIN { printf "%.2f", a / b }')
    # CPU times are the steadier figures on a machine shared with other work.
    rc1=$(awk -v a="$c" -v b="$r1c" 'BEGIN { printf "%.2f", a / b }')
  else
    r=-; r1=-; rc1=-
  fi
  printf '%-34s %9s %9s %12s %12s %14s\n' "$label" "$w" "$c" "$r" "$r1" "$rc1"
done
