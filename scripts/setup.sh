#!/usr/bin/env bash
# Installs every Debian package Brimlet needs to build, run and test. Safe to run again.
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-webengine-dev qt6-networkauth-dev
  libsqlite3-dev libexpat1-dev libmpv-dev libavformat-dev libpulse-dev libsecret-1-dev libavahi-client-dev
  libicu-dev libplist-dev libgtest-dev libgmock-dev qt6-multimedia-dev
  dbus dbus-x11 gnome-keyring xvfb xauth ffmpeg curl pulseaudio pulseaudio-utils
  clang clang-format libclang-rt-14-dev lld ccache
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
