#!/usr/bin/env bash
# Documents and archives searched at once: kensora-scan --jobs 1 against --jobs N on a
# tree of office documents and archives of text and documents.
#
#   bench/arch/run.sh [BUILD_DIR] [RUNS] [JOBS] [DOCS] [ARCHIVES]
#
# BUILD_DIR (default build) must hold kensora-scan and the PullWords targets; this script
# builds nothing. RUNS (default 3) timed runs of each side, JOBS (default 2) the workers of
# the second side, DOCS (default 40) office documents (.docx/.xlsx/.pdf of 20 KB to 2 MB,
# made by bench/quick/make_trees.py) and ARCHIVES (default 20) archives: .zip and .tgz,
# each of a text file with numbers and two documents, every fourth a .zip inside a .zip.
# The sides run alternately, so that a busy machine slows both alike; medians count.
# Prints wall and CPU (user + system, the converters and 7z included) per side and their
# ratios. The rows of both sides must be identical. With BASE=path of another build's
# kensora-scan, each round also runs that one with --jobs N, compared with this one's.
set -euo pipefail

BUILD=${1:-build}
RUNS=${2:-3}
JOBS=${3:-2}
DOCS=${4:-40}
ARCHIVES=${5:-20}
HERE=$(cd "$(dirname "$0")" && pwd)
SCAN=${SCAN:-$BUILD/src/cli/kensora-scan}  # SCAN=path measures another binary
REGISTER="$BUILD/src/pullwords/pullwords-register"
for f in "$SCAN" "$REGISTER"; do
  if [[ ! -x "$f" ]]; then
    echo "missing $f: build kensora-scan and the pullwords targets first" >&2
    exit 2
  fi
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kensora-arch.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export KENSORA_HOME="$WORK/home"
mkdir -p "$KENSORA_HOME"
export KENSORA_COMPONENT_REGISTRY="$WORK/components"
"$REGISTER" --quiet "$BUILD/src/pullwords/libPullWords.so" >/dev/null

# The tree: DOCS documents as they are, and 2 x ARCHIVES more packed into archives.
TREE="$WORK/tree"
python3 "$HERE/../quick/make_trees.py" office "$TREE/docs" "$DOCS"
python3 "$HERE/../quick/make_trees.py" office "$WORK/members" $((ARCHIVES * 2))
mapfile -t MEMBERS < <(find "$WORK/members" -type f | sort)
mkdir -p "$TREE/archives" "$WORK/pack"
for ((i = 0; i < ARCHIVES; i++)); do
  pack="$WORK/pack/$i"
  mkdir -p "$pack"
  printf '担当 03-5555-%04d a%d@example.jp\n' "$i" "$i" | iconv -f UTF-8 -t CP932 >"$pack/note$i.txt"
  cp "${MEMBERS[$((2 * i))]}" "${MEMBERS[$((2 * i + 1))]}" "$pack/"
  if ((i % 2)); then
    tar czf "$TREE/archives/a$i.tgz" -C "$pack" .
  elif ((i % 4 == 0)); then
    (cd "$pack" && 7z a -tzip inner.zip ./* >/dev/null && 7z a -tzip "$TREE/archives/a$i.zip" inner.zip >/dev/null)
  else
    (cd "$pack" && 7z a -tzip "$TREE/archives/a$i.zip" ./* >/dev/null)
  fi
done
rm -rf "$WORK/pack" "$WORK/members"
echo "tree: $(find "$TREE" -type f | wc -l) files ($(find "$TREE/docs" -type f | wc -l) documents," \
     "$ARCHIVES archives), $(du -sm --apparent-size "$TREE" | cut -f1) MB; $(nproc) processors;" \
     "load average $(cut -d' ' -f1-3 /proc/loadavg)"

ARGS=(--items shimei,jhusho,tel,mail --no-auto-save --set FINDMODE=0 --set PDFMODE=1 --set ZIPMODE=1
      --set TARMODE=1)

# One run; prints "wall cpu" in seconds (the CPU of the scanner and of every child it waited for).
run_once() {
  local jobs=$1 scan=${2:-$SCAN} side=${3:-$1}
  /usr/bin/time -f '%e %U %S' -o "$WORK/time" "$scan" "${ARGS[@]}" --jobs "$jobs" "$TREE" \
    >"$WORK/out.$side" 2>>"$WORK/err" || true
  grep -v '"type":"summary"' "$WORK/out.$side" | sed -E 's/"time":"[^"]*"//' >"$WORK/rows.$side" || true
  tail -1 "$WORK/time" | awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }'
}

median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

run_once 1 >/dev/null  # warm the cache and the compiled word lists
w1=() c1=() wn=() cn=() wb=() cb=()
for ((i = 0; i < RUNS; i++)); do
  read -r w c < <(run_once 1)
  w1+=("$w") c1+=("$c")
  read -r w c < <(run_once "$JOBS")
  wn+=("$w") cn+=("$c")
  sides=("$JOBS")
  if [[ -n "${BASE:-}" ]]; then
    read -r w c < <(run_once "$JOBS" "$BASE" base)
    wb+=("$w") cb+=("$c")
    sides+=(base)
  fi
  for side in "${sides[@]}"; do
    if ! cmp -s "$WORK/rows.1" "$WORK/rows.$side"; then
      echo "rows of --jobs 1 and $side differ" >&2
      diff "$WORK/rows.1" "$WORK/rows.$side" | head -5 >&2
      exit 1
    fi
  done
done
mw1=$(printf '%s\n' "${w1[@]}" | median) mc1=$(printf '%s\n' "${c1[@]}" | median)
mwn=$(printf '%s\n' "${wn[@]}" | median) mcn=$(printf '%s\n' "${cn[@]}" | median)
printf '%-10s wall %s  median %s s; cpu %s  median %s s\n' "--jobs 1" "${w1[*]}" "$mw1" "${c1[*]}" "$mc1"
printf '%-10s wall %s  median %s s; cpu %s  median %s s\n' "--jobs $JOBS" "${wn[*]}" "$mwn" "${cn[*]}" "$mcn"
awk -v a="$mw1" -v b="$mwn" -v ca="$mc1" -v cb="$mcn" -v j="$JOBS" -v rows="$(wc -l <"$WORK/rows.1")" 'BEGIN {
  printf "rows identical (%d); --jobs %d is %.2fx faster in wall time, at %.2fx the CPU of --jobs 1\n", rows, j, a / b, cb / ca
}'
if [[ -n "${BASE:-}" ]]; then
  mwb=$(printf '%s\n' "${wb[@]}" | median) mcb=$(printf '%s\n' "${cb[@]}" | median)
  printf '%-10s wall %s  median %s s; cpu %s  median %s s\n' "base -j $JOBS" "${wb[*]}" "$mwb" "${cb[*]}" "$mcb"
  awk -v a="$mwb" -v b="$mwn" -v ca="$mcb" -v cb="$mcn" -v j="$JOBS" 'BEGIN {
    printf "--jobs %d: this build %.2fx faster in wall time than the base, at %.2fx its CPU\n", j, a / b, cb / ca
  }'
fi
if [[ -n "$(find "$KENSORA_HOME/EXTRACT" "$KENSORA_HOME/WORK" -mindepth 1 2>/dev/null | head -1)" ]]; then
  echo "work folders not empty after the runs" >&2
  exit 1
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
