#!/usr/bin/env bash
# Builds Talvo optimised and runs every benchmark, each beside its reference.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTALVO_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)"
build-bench/bench/talvo_bench "$@"
