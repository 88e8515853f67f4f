#!/bin/sh
# The kill loop at full length: the real program killed with SIGKILL 240
# times while it posts into a 20,000-message base (ctest runs 40). Builds in
# build/ when that has no test program yet. KILLS and SEED change the run.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
if [ ! -x "$build/tests/test_post" ]; then
  cmake -S "$root" -B "$build" -DMBTALLY_TESTS=ON >/dev/null
  cmake --build "$build" -j2 --target test_post mbtally
fi
MBTALLY_KILLS=${KILLS:-240} MBTALLY_KILL_SEED=${SEED:-1994} \
  "$build/tests/test_post" --gtest_filter='KillLoop.*'
