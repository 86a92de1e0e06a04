#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (build-fuzz) and runs every
# target for a time budget, all of them side by side:
#
#     scripts/fuzz.sh [seconds-per-target] [target...]
#
# The budget defaults to 600 seconds. Each target starts from its seeds in
# fuzz/corpus/<target>/ and from what earlier runs found, kept in
# build-fuzz/corpus/<target>/. A crash, a sanitizer report, a leak, an input
# running longer than 20 seconds or a run over 3 GiB is a finding: the
# reproducer lands in build-fuzz/findings/ and the script fails. Replay one with
#     build-fuzz/fuzz/fuzz_<target> <file>     (TALVO_FUZZ_LOG=1 shows the log)
# A target may add libFuzzer flags of its own in fuzz/targets/<target>.flags.
# The sequence target's findings also get their input as a Lua main script
# (<finding>.lua), to replay with the runtime.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-600}
shift || true

scripts/setup.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVO_FUZZ=ON \
    -DTALVO_BUILD_TESTS=OFF -DTALVO_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)"

if [ $# -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for source in fuzz/targets/*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

out=$root/build-fuzz
mkdir -p "$out/findings" "$out/logs"
source scripts/sanitizers.sh
# The targets write their files into a temporary folder: in memory when possible.
[ -w /dev/shm ] && export TMPDIR=/dev/shm

run_target() {
    local target=$1 flags=()
    mkdir -p "$out/corpus/$target"
    [ -f "$root/fuzz/targets/$target.flags" ] && read -ra flags < "$root/fuzz/targets/$target.flags"
    # Paths are absolute: a target makes a temporary folder its working folder.
    "$out/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 "${flags[@]}" \
        -print_final_stats=1 -artifact_prefix="$out/findings/$target-" \
        "$out/corpus/$target" "$root/fuzz/corpus/$target" >"$out/logs/$target.log" 2>&1
}
export -f run_target
export out root seconds

failed=0
printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'run_target {}' || failed=1

for finding in "$out"/findings/sequence-*; do
    [ -f "$finding" ] && [[ $finding != *.lua ]] || continue
    TALVO_FUZZ_SCRIPT=only "$out/fuzz/fuzz_sequence" "$finding" 2>&1 >/dev/null |
        sed -n '/^-- The input as a main script$/,$p' >"$finding.lua"
done

printf '%-18s %14s  %s\n' target executions result
for target in "${targets[@]}"; do
    log=$out/logs/$target.log
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    if grep -qE '^==[0-9]+==ERROR|^SUMMARY: |runtime error:|Test unit written to|^ERROR:' "$log"; then
        result="FINDING (see $log)"
        failed=1
    else
        result=ok
    fi
    printf '%-18s %14s  %s\n' "$target" "${runs:-?}" "$result"
done
exit $failed
