#!/usr/bin/env bash
# The window at card scale: a 2,000-file job beside a 10-file one in the real web view under Xvfb,
# from the input event to the painted change (see kavri-zelk-gui/bench/card_bench.cpp).
# ZELK_BENCH_RUNS (default 10) repetitions per interaction, ZELK_BENCH_COPIES (default 3) copies.
# Then a card whose rollback history holds 20,000 and 200,000 runs
# (kavri-zelk-gui/bench/history_bench.cpp; ZELK_BENCH_HISTORY_RUNS lists other sizes).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target zelk_card_bench zelk_history_bench
xvfb-run -a -s "-screen 0 1920x1200x24" build/release/kavri-zelk-gui/zelk_card_bench
xvfb-run -a -s "-screen 0 1920x1200x24" build/release/kavri-zelk-gui/zelk_history_bench
