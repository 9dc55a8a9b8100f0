#!/usr/bin/env bash
# Installs dependencies, builds, and runs the whole test suite under CTest.
# The differential fuzz target (both detection engines on the same input) runs
# briefly first when clang is available.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
bash fuzz/run.sh "${KENSORA_FUZZ_SECONDS:-20}" 2>&1 | tail -n 5
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j "$(nproc)"
