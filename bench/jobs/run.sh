#!/usr/bin/env bash
# Files searched at once: kensora-scan --jobs 1 against --jobs N on the same corpus.
#
#   bench/jobs/run.sh [BUILD_DIR] [MB] [RUNS] [CORPUS] [JOBS]
#
# BUILD_DIR (default build) must hold a built kensora-scan and detect_bench; this
# script builds nothing. MB (default 40) is the corpus size, RUNS (default 5) the
# number of timed runs of each side, CORPUS the generated text (detect_bench
# --corpus: dense by default, business, addressbook), JOBS (default 2) the workers
# of the second side. With TREE set (e.g. the dense corpus bench/targets.sh keeps under TREES) that
# existing tree is searched instead (read only; MB and CORPUS are then unused). The two
# sides run alternately, so that a busy machine slows
# both alike, and the medians count. The search is all eleven categories with the
# counts uncapped (every byte searched), names at level 6. The rows of both sides
# must be identical. The last lines estimate a larger machine from the measured
# ratio (Amdahl's law with the serial share the ratio implies).
set -euo pipefail

BUILD=${1:-build}
MB=${2:-40}
RUNS=${3:-5}
KIND=${4:-dense}
JOBS=${5:-2}
SCAN="$BUILD/src/cli/kensora-scan"
GEN="$BUILD/bench/detect/detect_bench"
for f in "$SCAN" "$GEN"; do
  if [[ ! -x "$f" ]]; then
    echo "missing $f: build the kensora-scan and detect_bench targets first" >&2
    exit 2
  fi
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kensora-jobs.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export KENSORA_HOME="$WORK/home"
mkdir -p "$KENSORA_HOME"
if [[ -n "${TREE:-}" ]]; then
  CORPUS="$TREE"
  KIND="$TREE"
  MB=$(du -sm --apparent-size "$CORPUS" | cut -f1)
else
  CORPUS="$WORK/data/corpus"
  "$GEN" --write "$CORPUS" --mb "$MB" --corpus "$KIND" >/dev/null
fi
echo "corpus ($KIND): $(find "$CORPUS" -type f | wc -l) files, $(du -sm --apparent-size "$CORPUS" | cut -f1) MB;" \
     "$(nproc) processors; load average $(cut -d' ' -f1-3 /proc/loadavg)"

ALL="shimei,myouji,jhusho,tel,credit,mail,free,kouza,kimitsu,pw,pi"
ARGS=(--items "$ALL" --name-level 6 --free "マル秘" --no-auto-save --set MAXFINDMODE=0)
for n in $(seq 1 11); do ARGS+=(--set "MAXCOUNT$n=2147483647"); done

# The CPU seconds (user + system) of this shell's finished children so far, from
# `times` (run in this shell itself: a pipe would run it in a child of its own).
child_cpu() {
  times >"$WORK/times"
  awk 'NR == 2 {
    t = 0
    for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); t += p[1] * 60 + p[2] }
    printf "%.3f\n", t
  }' "$WORK/times"
}

# One run; prints its wall time and its CPU time in seconds and keeps its rows (without
# the summary).
run_once() {
  local jobs=$1 s e c0 c1
  child_cpu >"$WORK/cpu0"
  s=$(date +%s%N)
  "$SCAN" "${ARGS[@]}" --jobs "$jobs" "$CORPUS" >"$WORK/out.$jobs" 2>>"$WORK/err" || true
  e=$(date +%s%N)
  child_cpu >"$WORK/cpu1"
  c0=$(<"$WORK/cpu0") c1=$(<"$WORK/cpu1")
  grep -v '"type":"summary"' "$WORK/out.$jobs" >"$WORK/rows.$jobs" || true
  awk -v n=$((e - s)) -v a="$c0" -v b="$c1" 'BEGIN { printf "%.3f %.3f\n", n / 1e9, b - a }'
}

median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

run_once 1 >/dev/null  # warm the cache and the compiled word lists
one=() many=() cpu1=() cpun=()
for ((i = 0; i < RUNS; i++)); do
  read -r w c < <(run_once 1)
  one+=("$w") cpu1+=("$c")
  read -r w c < <(run_once "$JOBS")
  many+=("$w") cpun+=("$c")
  if ! cmp -s "$WORK/rows.1" "$WORK/rows.$JOBS"; then
    echo "rows of --jobs 1 and --jobs $JOBS differ" >&2
    exit 1
  fi
done
m1=$(printf '%s\n' "${one[@]}" | median)
mn=$(printf '%s\n' "${many[@]}" | median)
c1=$(printf '%s\n' "${cpu1[@]}" | median)
cn=$(printf '%s\n' "${cpun[@]}" | median)
printf '%-10s %s\n' "--jobs 1" "${one[*]}  median $m1 s (CPU median $c1 s)"
printf '%-10s %s\n' "--jobs $JOBS" "${many[*]}  median $mn s (CPU median $cn s)"
# The workers' overhead: CPU spent beyond one thread's for the same search.
awk -v a="$c1" -v b="$cn" -v j="$JOBS" 'BEGIN { if (a > 0) printf "CPU of --jobs %d against --jobs 1: %.2fx\n", j, b / a }'
awk -v a="$m1" -v b="$mn" -v j="$JOBS" -v mb="$MB" -v rows="$(wc -l <"$WORK/rows.1")" 'BEGIN {
  r = a / b
  printf "rows identical (%d); %.1f MB/s against %.1f MB/s: --jobs %d is %.2fx faster than --jobs 1\n", rows, mb / a, mb / b, j, r
  # Parallel share p from r = 1 / ((1 - p) + p / j); then the same share on larger machines.
  p = (1 - 1 / r) / (1 - 1 / j)
  if (p > 1) p = 1
  printf "implied parallel share %.3f; estimate: 8 cores %.1fx, 16 cores %.1fx (disk and memory bandwidth permitting)\n", p, 1 / ((1 - p) + p / 8), 1 / ((1 - p) + p / 16)
}'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
