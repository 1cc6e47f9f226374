#!/usr/bin/env bash
# Fails on any layout difference from .clang-format and on any clang-tidy warning of .clang-tidy,
# over the C++ sources git tracks.
#   ZELK_CHECK_FORMAT   1 (default): check the layout; 0: skip it (tidy only)
#   ZELK_STYLE_JOBS     parallel runs (default: the number of processors)
# clang-tidy reads the compile commands of build/style: every target (libraries, tests,
# benchmarks, fuzzers, the window) configured, not built, with clang-14, so no source is left out
# and each is read with the flags it is built with.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${ZELK_STYLE_JOBS:-$(nproc)}
build=build/style
status=0

if [ "${ZELK_CHECK_FORMAT:-1}" != 0 ]; then
  echo "== clang-format =="
  git ls-files -z -- '*.cpp' '*.hpp' '*.h' |
    xargs -0 -n 16 -P "$jobs" clang-format-14 --dry-run --Werror || status=1
fi

echo "== clang-tidy =="
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DZELK_BUILD_TESTS=ON -DZELK_BUILD_BENCHMARKS=ON -DZELK_BUILD_FUZZERS=ON >/dev/null
# A tracked source that no target compiles would escape the check unseen.
missing=$(git ls-files -- '*.cpp' | while IFS= read -r f; do
  grep -qF "\"file\": \"$PWD/$f\"" "$build/compile_commands.json" || echo "$f"
done)
if [ -n "$missing" ]; then
  echo "not compiled by any target, so not checked:"
  echo "$missing"
  status=1
fi
git ls-files -z -- '*.cpp' |
  xargs -0 -n 1 -P "$jobs" clang-tidy-14 -p "$build" --quiet --warnings-as-errors='*' || status=1

exit "$status"
