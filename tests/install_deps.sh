#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing:
# the compiler and CMake with CPack, GoogleTest, Google Benchmark, tmux for
# the real-terminal tests, clang with its libFuzzer runtime, groff for the
# manual page, dpkg-deb, dpkg-shlibdeps and file for the Debian package,
# clang-format for the layout check, Chromium and html5lib for the web page.
# Uses sudo when not run as root.
set -euo pipefail

need=()
{ command -v cmake && command -v cpack; } >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
command -v tmux >/dev/null || need+=(tmux)
command -v clang++ >/dev/null || need+=(clang)
command -v clang-format >/dev/null || need+=(clang-format)
command -v groff >/dev/null || need+=(groff-base)
command -v setsid >/dev/null || need+=(util-linux)
command -v dpkg-deb >/dev/null || need+=(dpkg)
# The package's dependency on the C library is computed from the binaries.
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
command -v file >/dev/null || need+=(file)
# The web page is parsed as HTML5 and drawn by a browser in the tests.
command -v chromium >/dev/null || need+=(chromium)
[ -f /usr/lib/python3/dist-packages/html5lib/__init__.py ] || need+=(python3-html5lib)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev libgmock-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
  need+=(libclang-rt-dev)

[ ${#need[@]} -eq 0 ] && exit 0
echo "Installing: ${need[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${need[@]}"
