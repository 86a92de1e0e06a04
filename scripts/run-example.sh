#!/usr/bin/env bash
# Sets up the machine, builds Talvo, packs an example game and runs it.
#   scripts/run-example.sh [example-name] [game arguments...]
# Without a display (a server, CI) the game runs on a virtual display (Xvfb)
# with SDL's dummy audio driver and the argument "screenshot", which makes the
# example save a screenshot and quit; the command then says where it is. A game
# that reports an error there is stopped at once: nobody could click its
# error window.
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

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "Running $out/talvo"
  exec ./talvo "$@"
fi

echo "No display: running $out/talvo on a virtual display to take a screenshot"
rm -f screenshot.png log.txt
SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy \
  setsid xvfb-run -a -s "-screen 0 1280x720x24" ./talvo screenshot "$@" >run.out 2>&1 &
game=$!
status=0
for _ in $(seq 1200); do  # two minutes at most
  if ! kill -0 "$game" 2>/dev/null; then
    wait "$game" || status=$?
    break
  fi
  if grep -qE '^(ERR|ABORT) ' log.txt 2>/dev/null; then
    sleep 0.5  # let the log reach its end
    kill -TERM -- "-$game" 2>/dev/null || true
    wait "$game" 2>/dev/null || true
    status=1
    echo "The game reported an error; it was stopped rather than left waiting on its error window." >&2
    break
  fi
  sleep 0.1
done
if kill -0 "$game" 2>/dev/null; then
  kill -TERM -- "-$game" 2>/dev/null || true
  echo "The game did not finish in two minutes; it was stopped." >&2
  status=1
fi

if [ "$status" -eq 0 ] && [ -f screenshot.png ]; then
  echo "Screenshot: $PWD/screenshot.png"
else
  echo "No screenshot was saved; the game's log is $PWD/log.txt:" >&2
  tail -n 20 log.txt >&2 2>/dev/null || true
  exit 1
fi
