#!/usr/bin/env bash
# Sets up the machine, builds Talvo and runs every test: once in the normal
# build, once more under AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer (a finding fails the run, also in the games the end-to-end
# tests start); then every fuzz target for a short while (a finding fails).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTALVO_SANITIZE=ON -DTALVO_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
source scripts/sanitizers.sh
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 900)

# scripts/fuzz.sh [seconds] runs them longer; scripts/hostile.sh runs every
# hostile-script call instead of the share the test suites run.
scripts/fuzz.sh 30
