#!/usr/bin/env bash
# Benchmarks plan execution: copying large files into a folder on the same disk, side by side with
# `cp` of the same files (alone, and followed by a flush as durable as ours), and a 10,000-file move
# in place with and without the periodic history saves; and the undo of each (for the copy, every
# copy compared byte for byte with its original before it is deleted). Then what a large history
# costs a run: 3,000 files of 64 KiB copied into a folder holding a generated 250,000-entry history
# (about 55 MiB) and the undo of that run alone, each against the same into a fresh folder.
#
# Usage: scripts/bench-plan.sh [work-folder]   (default: build/bench-plan, on the build's disk)
#   ZELK_BENCH_COPY_MB=N   size of each of the four large files (default 600, 2.4 GB in all)
#   ZELK_BENCH_ROUNDS=N    copy repetitions, medians reported (default 3)
#   ZELK_BENCH_MOVE_ROUNDS=N  move repetitions, means reported (default 10)
#   ZELK_BENCH_HISTORY_ROUNDS=N  rounds of the copy with and without the large history, medians
#                          reported (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELK_BUILD_BENCHMARKS=ON \
  -DZELK_BUILD_TESTS=OFF -DZELK_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target zelk_plan_bench
bench="$build/kavri-zelk-core/bench/zelk_plan_bench"

work=${1:-build/bench-plan}
mb=${ZELK_BENCH_COPY_MB:-600}
rounds=${ZELK_BENCH_ROUNDS:-3}
mkdir -p "$work"
work=$(cd "$work" && pwd)
trap 'rm -rf "$work/src" "$work/dst" "$work/move" "$work/hsrc" "$work/hfresh" "$work/hdst" "$work/history.zelk"' EXIT

need=$(( 2 * 4 * mb * 1024 ))
free=$(df -Pk "$work" | awk 'NR==2 {print $4}')
if (( free < need + 1024 * 1024 )); then
  echo "not enough space in $work: need $((need / 1024)) MB plus 1 GB" >&2
  exit 1
fi

echo "== copy: 4 files of $mb MB into a folder on the same disk ($(df -P "$work" | awk 'NR==2 {print $1}'), $(stat -f -c %T "$work")) =="
mkdir -p "$work/src"
for i in 1 2 3 4; do
  [ -f "$work/src/big$i.mxf" ] || head -c "$((mb * 1024 * 1024))" /dev/urandom >"$work/src/big$i.mxf"
done
sync
total=$(( 4 * mb * 1024 * 1024 ))

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now() { date +%s.%N; }
fresh_dst() { rm -rf "$work/dst"; mkdir -p "$work/dst"; sync; }

zelk=() undo=() cp_plain=() cp_sync=()
for ((r = 0; r < rounds; r++)); do
  fresh_dst
  read -r copy_s _ undo_s < <("$bench" copy "$work/dst" "$work"/src/big*.mxf)
  zelk+=("$copy_s")
  undo+=("$undo_s")
  [ ! -e "$work/dst/big1.mxf" ] || { echo "undo left a copy" >&2; exit 1; }
  fresh_dst
  t0=$(now); cp "$work"/src/big*.mxf "$work/dst/"; t1=$(now); sync -f "$work/dst"; t2=$(now)
  cp_plain+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}')")
  cp_sync+=("$(awk -v a="$t0" -v b="$t2" 'BEGIN {print b - a}')")
done
z=$(printf '%s\n' "${zelk[@]}" | median)
c=$(printf '%s\n' "${cp_plain[@]}" | median)
cs=$(printf '%s\n' "${cp_sync[@]}" | median)
u=$(printf '%s\n' "${undo[@]}" | median)
rate() { awk -v t="$total" -v s="$1" 'BEGIN {printf "%.1f", t / s / 1e6}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
printf '%-28s %7.2f s  %7s MB/s\n' "zelk copy (flushed)" "$z" "$(rate "$z")"
printf '%-28s %7.2f s  %7s MB/s\n' "cp" "$c" "$(rate "$c")"
printf '%-28s %7.2f s  %7s MB/s\n' "cp + sync" "$cs" "$(rate "$cs")"
echo "throughput ratio zelk/cp:        $(ratio "$c" "$z")"
echo "throughput ratio zelk/(cp+sync): $(ratio "$cs" "$z")"
printf '%-28s %7.2f s  %7s MB/s of copies checked\n' "undo of the copy" "$u" "$(rate "$u")"
rm -rf "$work/src" "$work/dst"

echo
hrounds=${ZELK_BENCH_HISTORY_ROUNDS:-5}
echo "== history: 3,000 files of 64 KiB copied into a folder holding a 250,000-entry history, and undone, against a fresh folder (medians of $hrounds rounds) =="
rm -rf "$work/hsrc" "$work/hdst" && mkdir -p "$work/hsrc" "$work/hdst"
head -c $((3000 * 65536)) /dev/urandom | split -b 65536 -a 4 -d --additional-suffix=_V01.mxf - "$work/hsrc/A014C"
# Generated where the copies go, so that its entries name that folder as a real one would.
"$bench" history "$work/hdst" 250000 5000
mv "$work/hdst/rollback.zelk" "$work/history.zelk"
fresh_copy=() fresh_undo=() hist_copy=() hist_undo=()
for ((r = 0; r < hrounds; r++)); do
  rm -rf "$work/hfresh" "$work/hdst" && mkdir -p "$work/hfresh" "$work/hdst"
  cp "$work/history.zelk" "$work/hdst/rollback.zelk"
  sync
  # Alternating which goes first, so that neither always meets a cooler disk cache.
  for which in $( ((r % 2)) && echo "hist fresh" || echo "fresh hist"); do
    sync  # what the last run wrote or deleted is on disk before the next is timed
    if [ "$which" = fresh ]; then
      read -r copy_s _ undo_s < <("$bench" copy "$work/hfresh" "$work"/hsrc/*.mxf)
      fresh_copy+=("$copy_s") fresh_undo+=("$undo_s")
    else
      read -r copy_s _ undo_s < <("$bench" copy "$work/hdst" "$work"/hsrc/*.mxf)
      hist_copy+=("$copy_s") hist_undo+=("$undo_s")
    fi
  done
done
fc=$(printf '%s\n' "${fresh_copy[@]}" | median) hc=$(printf '%s\n' "${hist_copy[@]}" | median)
fu=$(printf '%s\n' "${fresh_undo[@]}" | median) hu=$(printf '%s\n' "${hist_undo[@]}" | median)
printf '%-36s %7.3f s\n' "copy into a fresh folder" "$fc" "copy into the history's folder" "$hc" \
  "undo of the copy, fresh folder" "$fu" "undo of the copy, history's folder" "$hu"
echo "copy ratio history/fresh:            $(ratio "$hc" "$fc")"
echo "undo ratio history/fresh:            $(ratio "$hu" "$fu")"
rm -rf "$work/hsrc" "$work/hfresh" "$work/hdst" "$work/history.zelk"

echo
echo "== move: 10,000 small files renamed in place, mean of ${ZELK_BENCH_MOVE_ROUNDS:-10} rounds =="
"$bench" move "$work/move" 10000 "${ZELK_BENCH_MOVE_ROUNDS:-10}"

# ---- Reading histories and profiles ----------------------------------------------------------
echo
echo "== histories: a 250,000-entry history read against python3 json.load, and crafted files with their peak memory =="
cmake --build "$build" -j 6 --target zelk_limits_bench
"$build/kavri-zelk-core/bench/zelk_limits_bench" histories "$work/histories"
rm -rf "$work/histories"
