#!/usr/bin/env bash
# The full hostile-script sweep: every engine function the build registers,
# called with every hostile argument in every position and count, under the
# sanitizer build (build-asan), one function per process, all cores busy:
#
#     scripts/hostile.sh [function...]
#
# CI (scripts/test.sh) runs a fixed share of the same calls; a function name
# also selects its actions with Steam and Discord on (online_steam_init ...). A crash, a
# hang, a sanitizer report or a game that ends without an error is a failure;
# each function's report is in build-asan/hostile/<test>.log.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTALVO_SANITIZE=ON -DTALVO_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$(nproc)"
source scripts/sanitizers.sh
export TALVO_HOSTILE=full

binary=$PWD/build-asan/tests/talvo_e2e_tests
out=$PWD/build-asan/hostile
rm -rf "$out"
mkdir -p "$out"
# Test names as "Engine/HostileCalls.NeitherCrashNorHang/<setting>_<function>[_<action>]".
tests=$("$binary" --gtest_list_tests --gtest_filter='*HostileCalls*' |
    awk '/^[^ ]/ {suite=$1} /^  / {print suite $1}')
if [ $# -gt 0 ]; then
    pattern=$(printf '_%s(_[a-z_]+)?$|' "$@")
    tests=$(grep -E "${pattern%|}" <<<"$tests" || true)
fi

run_one() {
    local name=${1##*/}
    "$binary" --gtest_filter="$1" >"$out/$name.log" 2>&1 && echo "ok      $name" || echo "FAILED  $name"
}
export -f run_one
export binary out

start=$SECONDS
results=$(xargs -P "$(nproc)" -I{} bash -c 'run_one {}' <<<"$tests")
sort <<<"$results"
echo "$(wc -l <<<"$tests") functions in $((SECONDS - start)) s"
! grep -q '^FAILED' <<<"$results"
