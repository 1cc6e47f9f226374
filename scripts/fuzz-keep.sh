# Sourced by the fuzz scripts: keeps every input libFuzzer left in $artifacts under $kept, so the
# ordinary tests replay it, and fails the run when the fuzzer failed or left anything.
#   keep_findings STATUS ARTIFACTS KEPT LOG
keep_findings() {
  local status=$1 artifacts=$2 kept=$3 log=$4 found=0 a
  for a in "$artifacts"/*; do
    [ -e "$a" ] || continue
    found=1
    cp "$a" "$kept/$(basename "$a")"
    echo "kept $(basename "$a") in $kept/"
  done
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    echo "fuzzing found a problem (exit $status); the input is kept in $kept/ and the log in $log" >&2
    exit 1
  fi
}
