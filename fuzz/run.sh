#!/usr/bin/env bash
# Builds the fuzz targets with clang (when installed) and runs each for a while.
# Usage: bash fuzz/run.sh [SECONDS per target, default 60]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
seconds="${1:-60}"
build="${FUZZ_BUILD_DIR:-$here/../build-fuzz}"
if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is not installed; skipping" >&2
  exit 0
fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j2
mkdir -p "$build/corpus/detect_engines"
"$build/fuzz_detect_engines" -max_total_time="$seconds" -max_len=8192 -rss_limit_mb=2048 \
  "$build/corpus/detect_engines" "$here/seeds/detect_engines"
