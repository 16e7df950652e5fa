#!/usr/bin/env bash
# scripts/run.sh SRC DST [options]: installs what is missing, builds texmill (incrementally), runs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build="$root/build/release"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTEXMILL_TESTS=OFF >&2
fi
cmake --build "$build" --target texmill -j"$(nproc)" >&2
exec "$build/Tools/texmill/texmill" "$@"
