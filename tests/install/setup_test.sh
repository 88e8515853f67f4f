#!/usr/bin/env bash
# The README's set-up on a machine that has only the build tools:
#   demo  examples/demo.sh on a copy of the source tree, with GoogleTest
#         hidden (a mount namespace lays empty file systems over its headers,
#         libraries and CMake files): it must build the program without the
#         tests, run it on the sample base and print the report;
#   deps  tests/install_deps.sh as a user without root and without sudo,
#         with tools missing: it must install nothing, print the apt-get
#         line to run as root and end with 1; with nothing missing, 0.
# Exit 77 (skipped) when this machine cannot make the namespace or drop root.
#
# Usage: setup_test.sh demo|deps SOURCE_DIR
set -uo pipefail

mode=$1 source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/mbtally-setup.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

case $mode in
demo)
  # A namespace of our own: as a user, a user namespace maps us to root in
  # it; as root, a mount namespace alone will do.
  if unshare -rm true 2>/dev/null; then
    ns=(unshare -rm)
  elif [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
    ns=(unshare -m)
  else
    echo "SKIPPED: no mount namespace can be made here: GoogleTest cannot be hidden"
    exit 77
  fi
  # The tracked tree as a fresh clone has it: no build trees, no runs.
  mkdir -p "$work/src"
  tar -C "$source" --exclude='./build*' --exclude=./run --exclude=./.git -cf - . |
    tar -C "$work/src" -xf - || {
    echo "FAIL: the source tree could not be copied"
    exit 1
  }
  cat >"$work/hidden.sh" <<'EOF'
# Empty file systems over GoogleTest's headers and CMake files, /dev/null
# over its libraries; then the proof that CMake finds it no more, and the demo.
set -u
for d in /usr/include/gtest /usr/include/gmock /usr/lib/*/cmake/GTest /usr/lib/cmake/GTest \
  /usr/src/googletest /usr/src/gtest; do
  [ -d "$d" ] && { mount -t tmpfs none "$d" || exit 3; }
done
for f in /usr/lib/*/libgtest* /usr/lib/*/libgmock* /usr/lib/libgtest* /usr/lib/libgmock*; do
  [ -f "$f" ] && { mount --bind /dev/null "$f" || exit 3; }
done
[ ! -e /usr/include/gtest/gtest.h ] || exit 3
if cmake -S "$1" -B "$2/with-tests" -DMBTALLY_TESTS=ON >"$2/with-tests.log" 2>&1; then
  echo "GoogleTest is still found: a build with the tests configured" >&2
  exit 4
fi
cd "$1" && setsid -w examples/demo.sh </dev/null
EOF
  "${ns[@]}" bash "$work/hidden.sh" "$work/src" "$work" >"$work/demo.out" 2>"$work/demo.err"
  status=$?
  case $status in
  3)
    echo "SKIPPED: GoogleTest could not be hidden in the namespace"
    cat "$work/demo.err"
    exit 77
    ;;
  4) fail "GoogleTest was not hidden: $(cat "$work/demo.err")" ;;
  0) ;;
  *) fail "examples/demo.sh ended with status $status:$(printf '\n'; tail -n 30 "$work/demo.out" "$work/demo.err")" ;;
  esac
  [ "$failures" -eq 0 ] || exit 1
  grep -q 'mbtally ended with exit code 0' "$work/demo.out" ||
    fail "the demo's run did not end with 0:$(printf '\n'; tail -n 20 "$work/demo.out")"
  grep -q 'Best Message Writers found on The Example BBS' "$work/demo.out" ||
    fail "the demo printed no report:$(printf '\n'; tail -n 20 "$work/demo.out")"
  [ -x "$work/src/build/mbtally" ] || fail "the demo built no build/mbtally"
  grep -q '^MBTALLY_TESTS:BOOL=OFF$' "$work/src/build/CMakeCache.txt" 2>/dev/null ||
    fail "the demo's build tree was configured with the tests"
  [ ! -e "$work/src/build/tests" ] || fail "the demo's build tree has the tests"
  ;;
deps)
  # Only the shell and what the script itself calls; no cmake, g++, make,
  # sudo or apt-get, so everything is missing and nothing can be installed.
  # The user it runs as must reach the scratch directory, and a copy of the
  # script there (the source tree may lie where that user cannot go).
  chmod 755 "$work"
  cp "$source/tests/install_deps.sh" "$work/install_deps.sh" && chmod 755 "$work/install_deps.sh"
  mkdir -p "$work/bin"
  for tool in bash id ls; do
    ln -s "$(type -P "$tool")" "$work/bin/$tool" || exit 1
  done
  as_user=()
  if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null || {
      echo "SKIPPED: setpriv is missing: the script cannot be run without root"
      exit 77
    }
    as_user=("$(type -P setpriv)" --reuid=65534 --regid=65534 --clear-groups)
  fi
  # Each case: mode, exit status, the line it must print on standard error.
  cases=(
    "--build|1|  apt-get update && apt-get install -y --no-install-recommends cmake g++ make"
    "|1|  apt-get update && apt-get install -y --no-install-recommends cmake g++ make tmux clang"
  )
  for entry in "${cases[@]}"; do
    IFS='|' read -r args want_status want_line <<<"$entry"
    # shellcheck disable=SC2086 # an empty mode is no argument
    "${as_user[@]}" env -i PATH="$work/bin" "$work/bin/bash" "$work/install_deps.sh" $args \
      >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq "$want_status" ] ||
      fail "install_deps.sh $args ended with $status, expected $want_status:$(printf '\n'; cat "$work/out" "$work/err")"
    grep -qF -- "$want_line" "$work/err" ||
      fail "install_deps.sh $args did not print [$want_line]:$(printf '\n'; cat "$work/err")"
    [ ! -s "$work/out" ] || fail "install_deps.sh $args wrote to standard output: $(cat "$work/out")"
  done
  # Nothing missing: nothing to do, whoever runs it.
  for tool in cmake cpack g++ make; do
    ln -s "$(type -P "$tool")" "$work/bin/$tool" 2>/dev/null || true
  done
  if [ -x "$work/bin/cmake" ] && [ -x "$work/bin/g++" ] && [ -x "$work/bin/make" ]; then
    "${as_user[@]}" env -i PATH="$work/bin" "$work/bin/bash" "$work/install_deps.sh" --build \
      >"$work/out" 2>&1
    status=$?
    [ "$status" -eq 0 ] || fail "install_deps.sh --build with the tools there ended with $status: $(cat "$work/out")"
  fi
  ;;
*)
  echo "usage: setup_test.sh demo|deps SOURCE_DIR"
  exit 2
  ;;
esac

[ "$failures" -eq 0 ] || exit 1
echo "$mode: all checks passed"
