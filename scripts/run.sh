#!/usr/bin/env bash
# Installs dependencies, builds, and starts KENSORA: the desktop window when a
# display exists, otherwise the headless scanner on the bundled sample folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
if [ -x build/src/pullwords/pullwords-register ]; then
  build/src/pullwords/pullwords-register --quiet || true
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/src/ui/kensora ]; then
  exec build/src/ui/kensora "$@"
fi
if [ -d samples ] && build/src/cli/kensora-scan --help 2>/dev/null | grep -q -- '--items'; then
  # CODE_UTF8=1: the UTF-8 sample is searched for names and addresses as well.
  exec build/src/cli/kensora-scan --set CODE_UTF8=1 --items shimei,jhusho,tel,mail,credit \
    --name-level 3 samples
fi
exec build/src/cli/kensora-scan --help
