#!/usr/bin/env bash
# Instruction counts of the drawing calls beside their limits, under
# callgrind: repeatable where wall-clock figures are noisy. Arguments are
# passed to the bench (default: every DrawCall case).
#   scripts/bench_callgrind.sh [--benchmark_filter=DrawCall/spr]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTALVO_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j 4 >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
[ $# -eq 0 ] && set -- --benchmark_filter=DrawCall
valgrind --tool=callgrind --callgrind-out-file="$out/cg.%p" build-bench/bench/talvo_bench "$@" >/dev/null 2>&1
# Each dump is named by its trigger: "<call|limit> <case> <calls>".
for f in $(ls "$out"/cg.*.* | sort -V); do
  trigger=$(sed -n 's/^desc: Trigger: Client Request: //p' "$f")
  [ -n "$trigger" ] || continue
  echo "$trigger $(sed -n 's/^summary: //p' "$f")"
done | awk '
  { per = $4 / $3; if ($1 == "call") call[$2] = per; else limit[$2] = per; if (!($2 in order)) { order[$2] = n++; names[n - 1] = $2 } }
  END {
    printf "%-28s %10s %10s %7s\n", "case", "call_ir", "limit_ir", "ratio"
    for (i = 0; i < n; ++i) { k = names[i]; printf "%-28s %10.0f %10.0f %7.2f\n", k, call[k], limit[k], call[k] / limit[k] }
  }'
