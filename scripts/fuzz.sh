#!/usr/bin/env bash
# Fuzzes the MXF-to-RegXML converter with libFuzzer for a bounded time, seeded with the fixture
# media and the kept corpus. Fails on any crash, leak or timeout, and keeps the input that caused
# it under mxf-regxml/tests/corpus/ so the ordinary tests replay it from then on.
#   ZELK_FUZZ_SECONDS   time budget (default 60), a quarter of it for the JSON reader (scripts/fuzz-json.sh)
#   ZELK_FIXTURES_DIR   seed media (default ../shared/fixtures/mxf)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/fuzz-keep.sh
root=$(pwd)
total_seconds=${ZELK_FUZZ_SECONDS:-60}
export ZELK_FUZZ_JSON_SECONDS=$(( total_seconds / 4 ))
seconds=$(( total_seconds - ZELK_FUZZ_JSON_SECONDS ))
fixtures=${ZELK_FIXTURES_DIR:-$root/../shared/fixtures/mxf}
build=build/fuzz
kept=mxf-regxml/tests/corpus

echo "== fuzzing the MXF-to-RegXML converter for ${seconds} s =="
scripts/fuzz-build.sh fuzz_convert

work="$build/corpus"
artifacts="$build/artifacts"
rm -rf "$artifacts"
mkdir -p "$work" "$artifacts"
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
n=0
while IFS= read -r -d '' f; do
  n=$((n + 1))
  cp "$f" "$seeds/seed-$n.mxf"
done < <(find "$fixtures" -type f -iname '*.mxf' -print0 | sort -z)
find "$kept" -type f ! -name README.md -exec cp {} "$seeds/" \;

status=0
# Inputs up to 4 MiB, so a header that grows its RegXML (tests/corpus/enumeration-growth-in-one-set
# is such a seed) can reach the converter's caps. No single allocation may pass 64 MB and the
# process may not pass 256 MB: a blow-up is a crash. A small quarantine keeps the sanitizer's own
# hold on freed memory from counting as one.
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0:quarantine_size_mb=32 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build/fuzzers/mxf-regxml/fuzz/fuzz_convert -max_total_time="$seconds" -rss_limit_mb=256 -malloc_limit_mb=64 -timeout=10 \
  -max_len=4194304 -dict=mxf-regxml/fuzz/mxf.dict -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "$seeds" \
  > "$build/fuzz.log" 2>&1 || status=$?
tail -n 20 "$build/fuzz.log"

keep_findings "$status" "$artifacts" "$kept" "$build/fuzz.log"
echo "fuzzing found nothing in ${seconds} s"
scripts/fuzz-json.sh
