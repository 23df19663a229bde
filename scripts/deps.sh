#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12 (root or sudo).
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
PKGS=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-declarative-dev qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev qt6-multimedia-dev libgl-dev
  libsqlite3-dev nlohmann-json3-dev libicu-dev libcurl4-openssl-dev libssl-dev libxmlrpc-c++8-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-apps chromium xdg-utils twm dbus-daemon dbus-bin
  libhamlib-utils libhamlib-dev libserialport-dev socat flrig pulseaudio pulseaudio-utils espeak-ng sox sqlite3
)
missing=()
# Node.js may come from another package source that bundles npm: only add Debian's when none is there.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -q -o DPkg::Lock::Timeout=120
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q -o DPkg::Lock::Timeout=120 --no-install-recommends "${missing[@]}"
fi
# The page's packages, exactly as locked.
cd "$(dirname "$0")/../desktop/ui"
npm ci --no-audit --no-fund --loglevel=error
