#!/usr/bin/env bash
# Installs dependencies, builds, and runs the whole test suite under CTest.
# Every fuzz target (the detection engines and the parsers of stored and outside
# input) runs for a few seconds first when clang is available, reported as one line.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
bash fuzz/run.sh --summary "${KENSORA_FUZZ_SECONDS:-3}"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j "$(nproc)"
