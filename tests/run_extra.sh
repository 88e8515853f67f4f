#!/usr/bin/env bash
# Fuzzing, after the test suite: builds the libFuzzer targets of fuzz/ with
# clang++ and runs each for a bounded time from its seed corpus. A crash,
# a sanitizer report or a broken invariant fails the script.
# MBTALLY_FUZZ_SECONDS sets the time per target (20 s by default).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${MBTALLY_FUZZ_SECONDS:-20}
jobs=$(nproc 2>/dev/null || echo 2)
targets=(control records scan options jam)

fail() {
  echo "run_extra.sh: $*" >&2
  exit 1
}
command -v clang++ >/dev/null ||
  fail "clang++ is missing: the fuzz targets need it (install clang; .ci/run does)"
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
  'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >"$probe/p.cpp"
clang++ -fsanitize=fuzzer,address "$probe/p.cpp" -o "$probe/p" >"$probe/log" 2>&1 ||
  fail "clang++ cannot link a fuzzer: the libFuzzer runtime is missing (libclang-rt-dev)
$(cat "$probe/log")"

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DMBTALLY_FUZZ=ON -DMBTALLY_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$jobs" --target "${targets[@]/#/fuzz_}"

for t in "${targets[@]}"; do
  # A working corpus of its own, so that the seeds in the tree stay small.
  work=build-fuzz/corpus-$t
  mkdir -p "$work"
  log=build-fuzz/fuzz_$t.log
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    build-fuzz/fuzz/fuzz_"$t" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix=build-fuzz/finding-"$t"- "$work" fuzz/corpus/"$t" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    fail "fuzz_$t found a failure; the input is kept as build-fuzz/finding-$t-*"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz_$t: $runs runs in $seconds s, no finding"
done
