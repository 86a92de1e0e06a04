#!/usr/bin/env bash
# Sets up the machine, builds Talvo, packs an example game and runs it.
#   scripts/run-example.sh [example-name] [game arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
example=${1:-hello}
shift || true
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target talvo talvo-pack

src="examples/$example"
out="build/examples/$example"
rm -rf "$out" && mkdir -p "$out"
files=()
while IFS= read -r f; do files+=("${f#"$src"/}=$f"); done < <(find "$src" -type f | sort)
build/talvo-pack -o "$out/data.tvo" -m main.lua -t "$example" -d talvo -p "$example" "${files[@]}"
cp build/talvo "$out/talvo"
cd "$out"
echo "Running $out/talvo"
./talvo "$@"
