#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the application need.
# Usage: scripts/deps.sh [build|test|bench]   (test adds what the test suite runs: Xvfb, xdotool, clang for fuzzing,
#        clang-format and clang-tidy for scripts/check-style.sh, exFAT tools for the file-system test;
#        bench adds the tools the analysis benchmark compares with: ffmpeg, mediainfo, GNU time, and
#        valgrind, whose callgrind counts its instructions)
set -euo pipefail
set_name=${1:-build}

build_pkgs=(
  build-essential cmake ninja-build pkg-config
  libsqlite3-dev libpcre2-dev nlohmann-json3-dev libpugixml-dev libfmt-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libsodium-dev libssl-dev
  fonts-material-design-icons-iconfont
)
test_pkgs=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang-14 libclang-rt-14-dev clang-format-14 clang-tidy-14 git python3
  xvfb xauth xdotool imagemagick dbus-x11 openssl ca-certificates
  exfat-fuse exfatprogs
)

bench_pkgs=(libbenchmark-dev ffmpeg mediainfo time valgrind)

pkgs=("${build_pkgs[@]}")
if [ "$set_name" = test ]; then pkgs+=("${test_pkgs[@]}"); fi
if [ "$set_name" = bench ]; then pkgs+=("${bench_pkgs[@]}"); fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}"
