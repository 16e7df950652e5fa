#!/usr/bin/env bash
# scripts/run.sh SRC DST [options]: installs what is missing, builds texmill (incrementally), runs it.
# The build's lines go to standard error, and only when it builds something: on a warm tree the
# converter's own messages stand alone. The built binary is build/release/Tools/texmill/texmill.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build="$root/build/release"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTEXMILL_TESTS=OFF >&2
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake --build "$build" --target texmill -j"$(nproc)" > "$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
# A build with nothing to do says only which targets are built.
if grep -qv -E '^\[ *[0-9]+%\] Built target ' "$log"; then
  cat "$log" >&2
fi
rm -f "$log"
trap - EXIT
exec "$build/Tools/texmill/texmill" "$@"
