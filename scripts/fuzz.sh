#!/usr/bin/env bash
# Builds one fuzz target for libFuzzer with Debian's clang (AddressSanitizer and
# UndefinedBehaviorSanitizer, the whole project instrumented for coverage) and runs it.
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# TARGET is a file name of fuzz/ without ".cpp" (dds_reader, container, ...). The committed seeds
# in fuzz/corpus/TARGET are read, never written: new inputs go to build/fuzz/corpus/TARGET, and an
# input that makes the target fail goes to build/fuzz/findings/TARGET/. The executions are printed
# at the end. FUZZ_JOBS sets the build's parallelism (3 by default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
entry='^extern "C" int LLVMFuzzerTestOneInput'
if [ $# -lt 2 ] || ! grep -qs "$entry" "$root/fuzz/$1.cpp" || ! [[ $2 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 TARGET SECONDS [libFuzzer options...]" >&2
  echo "targets:" $(cd "$root/fuzz" && grep -l "$entry" -- *.cpp | sed 's/\.cpp$//') >&2
  exit 2
fi
target=$1
seconds=$2
shift 2

# Debian 12: clang is the compiler, libclang-rt-dev holds the libFuzzer and sanitizer runtimes.
"$root/scripts/deps.sh" clang libclang-rt-dev

build="$root/build/fuzz"
mkdir -p "$root/build"
flags="-fsanitize=fuzzer-no-link -fsanitize-ignorelist=$root/fuzz/ubsan-ignorelist.txt"
cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEXMILL_SANITIZE=ON -DTEXMILL_FUZZ=ON -DTEXMILL_TESTS=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  > "$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j"${FUZZ_JOBS:-3}" --target "fuzz_$target"

corpus="$build/corpus/$target"
findings="$build/findings/$target"
log="$build/logs/$target.log"
mkdir -p "$corpus" "$findings" "$(dirname "$log")"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# -close_fd_mask=3: the target's own messages (refusals on standard output and error) are
# dropped; libFuzzer's output and the sanitizers' reports still come through.
status=0
"$build/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 -close_fd_mask=3 -timeout=30 \
  -artifact_prefix="$findings/" "$@" "$corpus" "$root/fuzz/corpus/$target" > "$log" 2>&1 || status=$?
tail -n 25 "$log"
runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -n 1 | awk '{print $2}' || true)
if [ -z "$runs" ]; then
  # A run in fork mode prints no final statistics: its last status line counts.
  runs=$(grep -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#' || true)
fi
echo "fuzz $target: ${runs:-0} executions in ${seconds} s (log $log, exit $status)"
exit $status
