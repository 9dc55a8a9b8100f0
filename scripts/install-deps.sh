#!/usr/bin/env bash
# Installs the Debian packages KENSORA needs to build, test and run.
# Idempotent: only missing packages are installed, and the package lists are
# refreshed only when something has to be installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite
  libicu-dev nettle-dev libsqlite3-dev libxml2-dev libxlsxwriter-dev
  libgtest-dev libgmock-dev
  p7zip-full jlha-utils
  libpoppler-private-dev poppler-data libgsf-1-dev
  libvectorscan-dev
  clang
  shared-mime-info xvfb xauth
  fonts-noto-cjk qt6-svg-dev
  python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
