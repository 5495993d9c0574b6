#!/usr/bin/env bash
# Usage: run-long.sh BUILD_DIR SECONDS [OUT_DIR]
# Runs every fuzzer of a fuzz build at once, each for SECONDS on a scratch copy of its seed
# corpus, and prints one line per fuzzer: executions, coverage, corpus size, peak memory and
# whether it found anything. The logs, grown corpora and any failing inputs stay in OUT_DIR.
# FUZZ_TIMEOUT (seconds, default 120) is the time one input may take before it counts as a
# hang: generous, because on a loaded machine a whole process can stall for many seconds.
set -uo pipefail
build=$1 seconds=$2 out=${3:-$(mktemp -d)}
here=$(cd "$(dirname "$0")" && pwd)
export DOMIVO_RESOURCES=${DOMIVO_RESOURCES:-$here/../resources}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
declare -A corpus=([fuzz_decimal]=decimal [fuzz_uuid]=uuid [fuzz_logformat]=logformat
  [fuzz_storyboard]=storyboard [fuzz_catalog]=catalog [fuzz_demohome]=demohome [fuzz_input]=input)
pids=()
for name in "${!corpus[@]}"; do
  seeds=$here/corpus/${corpus[$name]}
  mkdir -p "$out/$name/corpus" "$out/$name/artifacts"
  cp -r "$seeds"/. "$out/$name/corpus"/
  dict=()
  [ -f "$seeds.dict" ] && dict=(-dict="$seeds.dict")
  "$build/fuzz/$name" "${dict[@]}" -max_total_time="$seconds" -timeout="${FUZZ_TIMEOUT:-120}" -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/$name/artifacts/" "$out/$name/corpus" \
    >"$out/$name/log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
printf '%-16s %12s %8s %8s %9s %8s %s\n' fuzzer executions cov ft corpus rss_mb found
for name in $(printf '%s\n' "${!corpus[@]}" | sort); do
  log=$out/$name/log
  execs=$(grep -oP 'stat::number_of_executed_units: \K[0-9]+' "$log" | tail -1)
  rss=$(grep -oP 'stat::peak_rss_mb: +\K[0-9]+' "$log" | tail -1)
  last=$(grep -E '#[0-9]+[[:space:]]+(DONE|NEW|REDUCE|pulse|INITED)' "$log" | tail -1)
  cov=$(grep -oP 'cov: \K[0-9]+' <<<"$last") ft=$(grep -oP 'ft: \K[0-9]+' <<<"$last")
  corp=$(grep -oP 'corp: \K[0-9]+/[0-9]+[a-zA-Z]*' <<<"$last")
  found=$(ls "$out/$name/artifacts" | head -3 | tr '\n' ' ')
  printf '%-16s %12s %8s %8s %9s %8s %s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "${rss:-?}" "${found:-none}"
done
echo "logs and corpora: $out"
exit $status
