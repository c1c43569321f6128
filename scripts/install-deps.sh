#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the renderer need.
# Idempotent and non-interactive; run as root (or through sudo) on Debian 12.
set -euo pipefail

packages=(
  build-essential cmake ninja-build libpng-dev libjpeg-dev zlib1g-dev pkg-config ccache git clang-format
  juce-modules-source
  libfftw3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libflac-dev libvorbis-dev libogg-dev
  libasound2-dev libjack-jackd2-dev
  libfreetype-dev libfontconfig1-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
  fonts-inter
  xvfb xauth
  lilv-utils dpkg-dev file help2man
  jackd2 jalv
  clang-22 libclang-rt-22-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
