#!/usr/bin/env bash
# Benchmarks the reading side: dictionary build, extraction per file, then the whole-process time
# and peak memory of analysing a folder of >= 1,000 small OP-Atom files, side by side with
# `mediainfo --Output=JSON` on the folder and `ffprobe -show_format -show_streams` over its files;
# then an Avid card (the fixtures' avid-bmx files copied 40 times under new names) against mediainfo
# in the same run, with the time and the instructions of each stage per file; peak memory for one
# file with a large essence against one small file; last, peak memory and growth of hostile headers,
# converted alone and through the whole extraction.
#
# Usage: scripts/bench-analysis.sh            (ZELK_BENCH_FILES=N sets the folder size, default 1100)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh bench

files=${ZELK_BENCH_FILES:-1100}
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELK_BUILD_BENCHMARKS=ON \
  -DZELK_BUILD_TESTS=OFF -DZELK_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target zelk_reader_bench zelk_analyze_folder \
  zelk_analysis_stages mxf_regxml_bounds_bench zelk_hostile_bench
fixtures=$(sed -n 's/^ZELK_FIXTURES_DIR:PATH=//p' "$build/CMakeCache.txt")
bench_bin="$build/kavri-zelk-core/bench"

echo "== dictionary build and extraction per file =="
"$bench_bin/zelk_reader_bench" --benchmark_min_time=0.5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
media="$work/media"

# The folder: the fixtures' readable OP-Atom files (both writers), copied round-robin under
# unique names that keep each file's track letter and digits, 100 to a sub-folder.
mapfile -t sources < <(find "$fixtures/avid-bmx" "$fixtures/ffmpeg" -name '*.mxf' | sort)
for ((i = 0; i < files; i++)); do
  src=${sources[i % ${#sources[@]}]}
  base=$(basename "$src")
  track=$(grep -o '[VA][0-9][0-9]' <<<"$base" | head -n1)
  dir="$media/$(printf 'reel%02d' $((i / 100)))"
  mkdir -p "$dir"
  cp "$src" "$dir/$(printf 'CLIP%05d_%s.%08X.mxf' "$i" "$track" "$i")"
done
total_bytes=$(du -sb "$media" | cut -f1)
echo
echo "== folder: $files OP-Atom files, $((total_bytes / 1024)) KiB =="

# Runs a command N times, after one warm-up run when N > 1 (the page cache is warm for every tool
# alike), and prints the median wall time in seconds and the largest peak resident size in KiB.
# The wall time is taken to the microsecond around GNU time, whose own figure has two decimals: too
# coarse for a tenth of a second.
measure() {
  local runs=$1 out="$work/time.txt" walls=() peak=0 start end rss
  shift
  if ((runs > 1)); then "$@" >/dev/null 2>&1 || true; fi
  for ((r = 0; r < runs; r++)); do
    start=$(date +%s%N)
    /usr/bin/time -f '%M' -o "$out" "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    read -r rss <"$out"
    walls+=("$(awk -v ns=$((end - start)) 'BEGIN { printf "%.4f", ns / 1e9 }')")
    ((rss > peak)) && peak=$rss
  done
  printf '%s %s\n' "$(printf '%s\n' "${walls[@]}" | sort -g | sed -n "$(( (runs + 1) / 2 ))p")" "$peak"
}

ffprobe_all() {
  find "$1" -name '*.mxf' -print0 | xargs -0 -n1 ffprobe -v error -show_format -show_streams
}
export -f ffprobe_all

read -r zelk_wall zelk_rss < <(measure 5 "$bench_bin/zelk_analyze_folder" "$media")
read -r mi_wall mi_rss < <(measure 3 mediainfo --Output=JSON "$media")
# One process per file takes minutes: one timed run.
read -r ff_wall ff_rss < <(measure 1 bash -c 'ffprobe_all "$0"' "$media")
"$bench_bin/zelk_analyze_folder" "$media"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "n/a" }'; }
printf '\n%-44s %10s %12s %10s\n' "whole process" "wall (s)" "peak (KiB)" "vs zelk"
printf '%-44s %10s %12s %10s\n' "zelk_analyze_folder" "$zelk_wall" "$zelk_rss" "1.0"
printf '%-44s %10s %12s %10s\n' "mediainfo --Output=JSON (folder)" "$mi_wall" "$mi_rss" "$(ratio "$mi_wall" "$zelk_wall")x"
printf '%-44s %10s %12s %10s\n' "ffprobe -show_format -show_streams (each)" "$ff_wall" "$ff_rss" "$(ratio "$ff_wall" "$zelk_wall")x"
printf 'per file: zelk %s ms\n' "$(awk -v w="$zelk_wall" -v n="$files" 'BEGIN { printf "%.3f", w * 1000 / n }')"

# The Avid card: every avid-bmx fixture copied ZELK_BENCH_CARD_COPIES times (default 40: 560
# files) under new names, analysed side by side with mediainfo.
echo
copies=${ZELK_BENCH_CARD_COPIES:-40}
card="$work/card"
mapfile -t avid < <(find "$fixtures/avid-bmx" -name '*.mxf' | sort)
n=0
for ((c = 0; c < copies; c++)); do
  dir="$card/$(printf 'reel%02d' "$c")"
  mkdir -p "$dir"
  for src in "${avid[@]}"; do
    track=$(grep -o '[VA][0-9][0-9]' <<<"$(basename "$src")" | head -n1)
    cp "$src" "$dir/$(printf 'CLIP%05d_%s.%08X.mxf' "$n" "$track" "$n")"
    n=$((n + 1))
  done
done
echo "== Avid card: $n files, $(($(du -sb "$card" | cut -f1) / 1024)) KiB =="
read -r card_wall card_rss < <(measure 11 "$bench_bin/zelk_analyze_folder" "$card")
read -r card_mi_wall card_mi_rss < <(measure 3 mediainfo --Output=JSON "$card")
printf '%-44s %10s %12s\n' "whole process" "wall (s)" "peak (KiB)"
printf '%-44s %10s %12s\n' "zelk_analyze_folder" "$card_wall" "$card_rss"
printf '%-44s %10s %12s\n' "mediainfo --Output=JSON (folder)" "$card_mi_wall" "$card_mi_rss"
printf 'mediainfo / zelk: %sx (goal: 20x); per file: zelk %s ms, mediainfo %s ms\n' \
  "$(ratio "$card_mi_wall" "$card_wall")" \
  "$(awk -v w="$card_wall" -v n="$n" 'BEGIN { printf "%.3f", w * 1000 / n }')" \
  "$(awk -v w="$card_mi_wall" -v n="$n" 'BEGIN { printf "%.3f", w * 1000 / n }')"
echo
echo "== Avid card: time of each stage per file =="
"$bench_bin/zelk_analysis_stages" "$card"

# Instructions are steadier than times on a shared machine: callgrind counts them for the whole
# process, and for the stages by the functions that run them.
echo
echo "== Avid card: instructions (callgrind) =="
valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$bench_bin/zelk_analyze_folder" "$card" \
  >/dev/null 2>&1
callgrind_annotate --inclusive=yes "$work/callgrind.out" 2>/dev/null | awk -v n="$n" '
  /PROGRAM TOTALS/ { gsub(",", "", $1); total = $1 }
  /mxf_regxml::convert_header_to_regxml\(/ && !convert { gsub(",", "", $1); convert = $1 }
  /zelk::mxf::parser::parse_regxml_in_place\(/ && !back { gsub(",", "", $1); back = $1 }
  /zelk::mxf::parser::build_dictionary\(/ && !dict { gsub(",", "", $1); dict = $1 }
  END {
    printf "%-44s %12.0f\n", "whole process", total
    printf "%-44s %12.0f\n", "dictionary build (once)", dict
    printf "%-44s %12.0f\n", "convert to RegXML, per file", convert / n
    printf "%-44s %12.0f\n", "read back (RegXML reader), per file", back / n
  }'

# Memory per file follows the header, not the essence: one file with about 100 MB of essence
# against the small file written the same way.
echo
echo "== memory: large essence against small essence =="
big="$work/big"
mkdir -p "$big"
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "smptehdbars=size=1920x1080:rate=25" \
  -frames:v 500 -pix_fmt yuv422p -c:v dnxhd -b:v 36M -threads 4 -f mxf_opatom "$big/BIG_V01.0000BEEF.mxf"
small="$work/small"
mkdir -p "$small"
cp "$fixtures/ffmpeg/DOC_C_0415_09hV01.1C2D3E4F.mxf" "$small/"
read -r _ big_rss < <(measure 3 "$bench_bin/zelk_analyze_folder" "$big")
read -r _ small_rss < <(measure 3 "$bench_bin/zelk_analyze_folder" "$small")
printf '%-44s %12s KiB peak\n' "one file, $(( $(stat -c %s "$big/BIG_V01.0000BEEF.mxf") / 1048576 )) MiB" "$big_rss"
printf '%-44s %12s KiB peak\n' "one file, $(( $(stat -c %s "$small/DOC_C_0415_09hV01.1C2D3E4F.mxf") / 1024 )) KiB" "$small_rss"

echo
echo "== hostile headers: peak memory and growth =="
"$build/mxf-regxml/mxf_regxml_bounds_bench"
# The same through the whole extraction (conversion, the RegXML reader and the metadata it builds):
# crafted counts, repetition and nesting of sets, items and references; at most 100 MB each.
echo
"$bench_bin/zelk_hostile_bench"
