#!/usr/bin/env bash
# Builds and runs the whole test suite: the layout and layer checks, once normally,
# once with AddressSanitizer and UndefinedBehaviorSanitizer, then fuzzing.
# Warnings are errors here (MBTALLY_WERROR).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

# What the build and the tests need, installed when missing.
tests/install_deps.sh

# The code follows .clang-format, and src/ its layer rule.
git ls-files -- '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
tools/check_layers.sh

cmake -S . -B build -DMBTALLY_TESTS=ON -DMBTALLY_WERROR=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-asan -DMBTALLY_TESTS=ON -DMBTALLY_WERROR=ON -DCMAKE_BUILD_TYPE=Debug \
  -DMBTALLY_SANITIZE=address,undefined
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

if [ -x tests/run_extra.sh ]; then tests/run_extra.sh; fi
echo "All tests passed."
