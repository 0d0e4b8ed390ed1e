#!/usr/bin/env bash
# Installs what building and testing the launcher needs on a Debian machine:
# the toolchain and libraries from Debian, the page's packages from npm.
set -euo pipefail
cd "$(dirname "$0")/../.."

packages=(
  build-essential cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev libcurl4-openssl-dev nlohmann-json3-dev
  libgtest-dev googletest
  clang libclang-rt-14-dev
  xvfb xauth xdotool x11-utils openbox imagemagick webkit2gtk-driver openssl brotli xclip
  desktop-file-utils libglib2.0-bin
)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
# Node.js 20.19 or newer comes with the machine; Debian's own is only the fallback.
command -v node >/dev/null || missing+=(nodejs npm)
if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's packages, exactly as locked.
if [[ ! -d node_modules ]] || [[ package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --no-audit --no-fund
fi
