#!/usr/bin/env bash
# Installs what is missing, builds a release and a sanitizer configuration, runs every test of both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
mkdir -p "$root/build"
jobs=$(nproc)
status=0
for config in release asan; do
  build="$root/build/test-$config"
  if [ "$config" = asan ]; then
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEXMILL_SANITIZE=ON)
  else
    flags=(-DCMAKE_BUILD_TYPE=Release -DTEXMILL_BENCH=ON)
  fi
  echo "== $config: configure and build"
  cmake -S "$root" -B "$build" "${flags[@]}" > "$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
  cmake --build "$build" -j"$jobs"
  echo "== $config: tests"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  (cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 900) || status=1
done
exit $status
