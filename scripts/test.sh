#!/usr/bin/env bash
# Builds and runs every test: a normal build, the layout and clang-tidy checks, then the same tests
# under ASan+UBSan, then the fuzzers. Compiler warnings fail the builds (ZELK_WERROR).
#   ZELK_CHECK_FORMAT=0   skips the layout check (scripts/check-style.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs=$(nproc)

run_ctest() {
  # Every test but the window tests must pass the first time.
  local status=0
  ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 600 -LE gui || status=$?
  # The window tests (label gui) need an X display and drive a real web view with real input
  # events, so one that fails is run once more before it counts as failed; its first failure
  # stays in the output.
  xvfb-run -a -s "-screen 0 1920x1200x24" ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 600 \
    -L gui --repeat until-pass:2 || status=$?
  return "$status"
}

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$jobs"

ZELK_CHECK_FORMAT="${ZELK_CHECK_FORMAT:-1}" ZELK_STYLE_JOBS="$jobs" scripts/check-style.sh

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELK_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$jobs"

# The application as scripts/start.sh builds it, without the tests.
cmake -S . -B build/app -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELK_BUILD_TESTS=OFF >/dev/null
cmake --build build/app -j "$jobs"

if [ -x scripts/fuzz.sh ]; then scripts/fuzz.sh; fi

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions="$PWD/scripts/ubsan.supp" \
  run_ctest build/asan
echo "== tests =="
run_ctest build/release
