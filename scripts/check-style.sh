#!/usr/bin/env bash
# Fails on any layout difference from .clang-format and on any clang-tidy warning of .clang-tidy,
# over the C++ sources git tracks.
#   ZELK_CHECK_FORMAT   1 (default): check the layout; 0: skip it (tidy only)
#   ZELK_STYLE_JOBS     parallel runs (default: the number of processors)
# clang-tidy reads the compile commands of build/style: every target (libraries, tests,
# benchmarks, fuzzers, the window) configured, not built, with clang-14, so no source is left out
# and each is read with the flags it is built with. build/style/tidy-passed remembers what passed.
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
# clang-tidy runs again only where its input changed: a file is passed over when the same
# clang-tidy with the same settings already found nothing in the same preprocessed text (comments
# kept, so a NOLINT counts; line markers kept, so a header's path counts).
python3 - "$build" "$jobs" <<'EOF' || status=1
import concurrent.futures, hashlib, json, os, shlex, subprocess, sys

build, jobs = sys.argv[1], int(sys.argv[2])
files = [f for f in subprocess.run(["git", "ls-files", "-z", "--", "*.cpp"], capture_output=True,
                                   text=True).stdout.split("\0") if f]
commands = {}
for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
    commands.setdefault(entry["file"], entry)
settings = hashlib.sha256(subprocess.run(["clang-tidy-14", "--version"], capture_output=True).stdout)
for config in subprocess.run(["git", "ls-files", "-z", "--", ".clang-tidy", "*/.clang-tidy"],
                             capture_output=True).stdout.split(b"\0"):
    if config:
        settings.update(config + b"\0" + open(config, "rb").read())
passed = os.path.join(build, "tidy-passed")
os.makedirs(passed, exist_ok=True)

def check(file):
    entry = commands.get(os.path.abspath(file))
    if entry is None:  # reported above
        return False, ""
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    keep, skip = [], False
    for a in args:
        if skip or a == "-c":
            skip = False
            continue
        if a == "-o":
            skip = True
            continue
        keep.append(a)
    pre = subprocess.run(keep + ["-E", "-C"], cwd=entry["directory"], capture_output=True)
    key = hashlib.sha256(settings.digest() + file.encode() + b"\0" + " ".join(keep).encode() + b"\0" + pre.stdout)
    mark = os.path.join(passed, key.hexdigest()) if pre.returncode == 0 else None
    if mark and os.path.exists(mark):
        return True, ""
    run = subprocess.run(["clang-tidy-14", "-p", build, "--quiet", "--warnings-as-errors=*", file],
                         capture_output=True, text=True)
    if run.returncode != 0:
        return False, run.stdout + run.stderr
    if mark:
        open(mark, "w").close()
    return True, ""

with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    results = list(pool.map(check, files))
for ok, output in results:
    if output:
        print(output, end="")
sys.exit(0 if all(ok for ok, _ in results) else 1)
EOF

exit "$status"
