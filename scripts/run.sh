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
if [ ! -d samples ]; then
  exec build/src/cli/kensora-scan --help
fi

echo
echo "Searching samples/ for names, addresses, telephone, card numbers and mail addresses:"
echo
# CODE_UTF8=1: the UTF-8 sample is searched for names and addresses as well.
status=0
build/src/cli/kensora-scan --set CODE_UTF8=1 --items shimei,jhusho,tel,mail,credit \
  --name-level 3 --format text samples || status=$?
echo
# The scanner's exit status 1 means "files were listed": the demonstration worked.
case "$status" in
  0) echo "Done: nothing was listed." ;;
  1) echo "Done: the files above were listed. 'kensora-scan --help' shows every option." ;;
  *) echo "kensora-scan failed with exit status $status." >&2
     exit "$status" ;;
esac
exit 0
