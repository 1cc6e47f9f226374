#!/usr/bin/env bash
# Fuzzes the JSON reader of profiles and histories with libFuzzer for a bounded time, seeded with
# the reference profiles, crafted texts and the kept corpus. Fails on any crash, leak, timeout or
# memory blow-up, and keeps the input that caused it under kavri-zelk-core/tests/json-corpus/ so
# the ordinary tests replay it from then on. scripts/fuzz.sh runs it within its own time budget.
#   ZELK_FUZZ_JSON_SECONDS   time budget (default 15)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/fuzz-keep.sh
seconds=${ZELK_FUZZ_JSON_SECONDS:-15}
build=build/fuzz-json
kept=kavri-zelk-core/tests/json-corpus

echo "== fuzzing the JSON reader of profiles and histories for ${seconds} s =="
scripts/fuzz-build.sh fuzz_json

work="$build/corpus"
artifacts="$build/artifacts"
seeds="$build/seeds"
rm -rf "$artifacts" "$seeds"
mkdir -p "$work" "$artifacts" "$seeds"
cp kavri-zelk-core/tests/data/*.json "$seeds/"
find "$kept" -type f ! -name README.md -exec cp {} "$seeds/" \;
# A crafted profile of the kind that once cost 35 times its size: an unknown member of 3.5 MB of
# numbers, so reading it that way again would pass the memory limit.
{ printf '{"comment":[0'; head -c 1750000 /dev/zero | tr '\0' '\n' | sed 's/^/,1/' | tr -d '\n'; printf '],'
  tail -c +2 kavri-zelk-core/tests/data/default.zelkprofile.json; } > "$seeds/large-unknown-member.json"

status=0
# Inputs up to 4 MiB, so a blow-up of a few bytes into many megabytes is reached; 256 MB of memory
# turns any such blow-up into a reported crash. The sanitizer's quarantine of freed memory would
# fill those 256 MB by itself over a long run: 32 MB of it still catches a use after free.
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0:quarantine_size_mb=32 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build/fuzzers/kavri-zelk-core/fuzz/fuzz_json -max_total_time="$seconds" -rss_limit_mb=256 -malloc_limit_mb=256 -timeout=10 \
  -max_len=4194304 -dict=kavri-zelk-core/fuzz/json.dict -print_final_stats=1 -artifact_prefix="$artifacts/" \
  "$work" "$seeds" > "$build/fuzz.log" 2>&1 || status=$?
tail -n 20 "$build/fuzz.log"

keep_findings "$status" "$artifacts" "$kept" "$build/fuzz.log"
echo "fuzzing the JSON reader found nothing in ${seconds} s"
