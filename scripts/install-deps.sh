#!/usr/bin/env bash
# Installs every Debian package the project needs that is not there yet.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git jq
  libgtest-dev libgmock-dev libbenchmark-dev
  libpoco-dev libjsoncpp-dev libplist-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev
  curl tar bash xvfb xauth x11-utils imagemagick
  dbus-x11 at-spi2-core pkexec
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
