#!/usr/bin/env bash
# Builds the application and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake -S . -B build/app -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELK_BUILD_TESTS=OFF >/dev/null
cmake --build build/app -j "$(nproc)"
if [ -x build/app/kavri-zelk-gui/kavri-zelk ]; then
  exec build/app/kavri-zelk-gui/kavri-zelk
fi
echo "Built the engine libraries; the application window is not part of this build yet."
