#!/usr/bin/env bash
# scripts/run.sh SRC DST [options]: installs what is missing, builds texmill (incrementally), runs it.
# The build's lines go to standard error as the build prints them, and only when it builds
# something: on a warm tree the converter's own messages stand alone. A failed build ends the
# script with status 1 after its lines. The built binary is build/release/Tools/texmill/texmill.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build="$root/build/release"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTEXMILL_TESTS=OFF >&2
fi

# A build with nothing to do prints only which targets are built. Those lines are held back until
# another line shows that the build does something; then they and every later line pass at once.
show_build() {
  local line building=0
  local held=()
  while IFS= read -r line || [ -n "$line" ]; do
    if [ "$building" -eq 0 ]; then
      if [[ $line =~ ^\[\ *[0-9]+%\]\ Built\ target\  ]]; then
        held+=("$line")
        continue
      fi
      building=1
      if [ ${#held[@]} -gt 0 ]; then
        printf '%s\n' "${held[@]}"
      fi
    fi
    printf '%s\n' "$line"
  done
}

if ! cmake --build "$build" --target texmill -j"$(nproc)" 2>&1 | show_build >&2; then
  exit 1
fi
exec "$build/Tools/texmill/texmill" "$@"
