#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Talvo need.
# Idempotent and quiet: does nothing when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  # clang for the fuzz targets, with libFuzzer's runtime (clang only recommends
  # it, and recommends are not installed) and llvm-symbolizer, which puts
  # function names and lines into sanitizer reports.
  clang libclang-rt-dev llvm
  libsdl2-dev libluajit-5.1-dev libfreetype-dev libglew-dev
  zlib1g-dev libzip-dev liblodepng-dev libvorbis-dev libmpg123-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # Independent GIF readers and writer the tests and benchmarks compare with.
  libgif-dev libstb-dev
  # Instruction counts of the benchmarks (scripts/bench_callgrind.sh).
  valgrind
  libx11-dev libxext-dev libxtst-dev
  xvfb xauth
  libgl1-mesa-dri libegl-mesa0 libegl1 libgles2
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq >/dev/null
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
