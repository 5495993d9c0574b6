#!/usr/bin/env bash
# Usage: run-fuzzer.sh FUZZER SEED_DIR SECONDS
# Runs a libFuzzer harness for a bounded time on a scratch copy of its seed corpus (the
# committed seeds stay as they are), with SEED_DIR.dict as its dictionary when there is one,
# and prints what it covered.
set -euo pipefail
fuzzer=$1 seeds=$2 seconds=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/artifacts"
cp -r "$seeds"/. "$work/corpus"/ 2>/dev/null || true
dict=()
[ -f "$seeds.dict" ] && dict=(-dict="$seeds.dict")
"$fuzzer" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$work/corpus" 2>"$work/log" || {
  status=$?
  tail -n 60 "$work/log"
  for f in "$work/artifacts"/*; do [ -f "$f" ] && { echo "input that failed (base64):"; base64 "$f" | head -c 4000; echo; }; done
  exit "$status"
}
grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|cov: ' "$work/log" | tail -n 3
