#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the asset pipeline need.
# Checks first, so a second run costs a moment; runs apt-get update only when
# something is missing. Needs root (or sudo) only when it has to install.
set -euo pipefail

PACKAGES=(
  # toolchain and build
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config git ccache
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # engine: images, plist XML, glyphs, window, audio, GL
  zlib1g-dev libpng-dev libpugixml-dev libfreetype-dev
  libsdl2-dev libsdl2-mixer-dev libgl-dev libegl-dev libgles-dev
  libegl-mesa0 libgl1-mesa-dri
  # support library
  libcjson-dev libminizip-dev libzip-dev
  # reference service: HTTP server, database, MD5
  libcpp-httplib-dev libsqlite3-dev libssl-dev
  # asset upgrade benchmark: the same files fetched by curl
  curl
  # zip tests: archives checked against the standard tools both ways
  zip unzip python3
  # support library: digests and ciphers (the benchmark compares against libcrypto)
  nettle-dev
  # Java host
  openjdk-17-jdk-headless
  # Java host: the desktop toolkit for real dialogs and the ad window when windowed
  openjdk-17-jre
  # asset pipeline: vector art, sound encoding, font, word-filter tables
  librsvg2-bin librsvg2-dev libcairo2-dev lame libmp3lame-dev
  fonts-lxgw-wenkai opencc libopencc-data
  # headless display for windowed tests and screenshots; audio inspection
  xvfb xauth sox
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "bootstrap: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "bootstrap: done"
