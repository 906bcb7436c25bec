#!/usr/bin/env bash
# Runs the fuzz targets one after another (nice 19, one process each), each
# for SECONDS, and prints per target the runs, the processor time and the
# inputs that failed.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]      (default 600 s, every target)
#
# Needs the fuzz build (see fuzz/CMakeLists.txt) in build/fuzz. Each target
# keeps its corpus in build/fuzz-corpus/<target> (started from
# fuzz/seeds/<target>) and writes failing inputs to
# build/fuzz-findings/<target>/; copy an input worth keeping to
# fuzz/regressions/<target>/ once its fault is mended. The time limit of one
# input is a minute of wall time: at nice 19 on a busy machine an input that
# needs a few seconds of processor time may wait long for it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
build=build/fuzz/fuzz
if [ $# -gt 0 ]; then targets=("$@"); else
  targets=()
  for f in "$build"/*_fuzz; do [ -x "$f" ] && targets+=("$(basename "$f")"); done
fi
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $build: build them first" >&2; exit 2; }

max_len() {
  case "$1" in
    xbase_table_fuzz|graphics_*) echo 16384 ;;
    *) echo 4096 ;;
  esac
}

for t in "${targets[@]}"; do
  corpus=build/fuzz-corpus/$t
  findings=build/fuzz-findings/$t
  mkdir -p "$corpus" "$findings"
  seeds=()
  [ -d "fuzz/seeds/$t" ] && seeds+=("fuzz/seeds/$t")
  dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
  log=$findings/run-$(date +%Y%m%d-%H%M%S).log
  /usr/bin/time -f "%U %S" -o "$findings/time" nice -n 19 "$build/$t" "$corpus" "${seeds[@]}" \
    "${dict[@]}" -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=60 \
    -rss_limit_mb=2048 -artifact_prefix="$findings/" -print_final_stats=1 >"$log" 2>&1 || true
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  cpu=$(awk '{printf "%.0f", $1 + $2}' "$findings/time")
  found=$(find "$findings" -maxdepth 1 \( -name 'crash-*' -o -name 'timeout-*' -o -name 'leak-*' -o -name 'oom-*' \) | wc -l)
  echo "$t: runs $runs, processor ${cpu} s, corpus $(ls "$corpus" | wc -l), failing inputs $found (log $log)"
done
