#!/usr/bin/env bash
# The window at card scale: a 2,000-file job beside a 10-file one in the real web view under Xvfb,
# from the input event to the painted change (see kavri-zelk-gui/bench/card_bench.cpp).
# ZELK_BENCH_RUNS (default 10) repetitions per interaction, ZELK_BENCH_COPIES (default 3) copies.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target zelk_card_bench
xvfb-run -a -s "-screen 0 1920x1200x24" build/release/kavri-zelk-gui/zelk_card_bench
