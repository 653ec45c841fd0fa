#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz") and runs each for a set time, one
# after the other, niced. New inputs are kept in build-fuzz/corpus-long/<target>
# (the seeds in tests/fuzz/corpus stay as they are), findings land in
# build-fuzz/findings/, and each run's output in build-fuzz/logs/<target>.log.
#
#   tools/fuzz.sh [-t seconds] [-n executions] [target...]
#
# -t: longest time per target (default 600); -n: stop a target after this many
# executions (default: no limit). Without targets, every one is run. One input
# may take up to 60 s before it counts as a hang: a niced run on a busy shared
# machine can be starved for seconds.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600
runs=-1
while getopts "t:n:" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    n) runs=$OPTARG ;;
    *) echo "usage: $0 [-t seconds] [-n executions] [target...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

all=(download_name server_address server_config server_script version_compare version_document)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

cmake --preset fuzz >/dev/null
nice -n 10 cmake --build --preset fuzz -j "$(nproc)" >/dev/null

out=build-fuzz
mkdir -p "$out/findings" "$out/logs"
status=0
for t in "${targets[@]}"; do
  binary=$out/tests/fuzz/${t}_fuzz
  [ -x "$binary" ] || { echo "no fuzz target $t" >&2; exit 2; }
  mkdir -p "$out/corpus-long/$t"
  log=$out/logs/$t.log
  start=$(date +%s)
  if UBSAN_OPTIONS=print_stacktrace=1 nice -n 19 "$binary" -max_total_time="$seconds" -runs="$runs" \
      -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/findings/$t-" \
      "$out/corpus-long/$t" "tests/fuzz/corpus/$t" >"$log" 2>&1; then
    result=clean
  else
    result="FINDING (see $log)"
    status=1
  fi
  elapsed=$(($(date +%s) - start))
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  corpus=$(find "$out/corpus-long/$t" -type f | wc -l)
  echo "$t: ${executions:-?} executions in ${elapsed} s, corpus $corpus inputs, $result"
done
exit $status
