#!/usr/bin/env bash
# Builds the named libFuzzer targets from the libraries' own targets, instrumented, in build/fuzzers
# (no GTK, no tests). scripts/fuzz.sh and scripts/fuzz-json.sh run what it builds.
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzzers -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELK_BUILD_FUZZERS=ON -DZELK_BUILD_TESTS=OFF -DZELK_BUILD_GUI=OFF >/dev/null
cmake --build build/fuzzers -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target "$@"
