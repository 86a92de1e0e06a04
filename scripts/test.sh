#!/usr/bin/env bash
# Sets up the machine, builds Talvo and runs every test: once in the normal
# build, once more under AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer (a finding fails the run).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTALVO_SANITIZE=ON -DTALVO_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
# Sanitizer exit codes differ from the engine's own (0, 1) so tests notice them.
export ASAN_OPTIONS="exitcode=86:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=87"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 900)
