#!/usr/bin/env bash
# Installs the Debian packages that are missing, with apt-get:
#   tests/install_deps.sh          what the build and the whole test command
#                                  need: the compiler and CMake with CPack,
#                                  GoogleTest, Google Benchmark, tmux for the
#                                  real-terminal tests, clang with its
#                                  libFuzzer runtime, groff for the manual
#                                  pages, dpkg-deb, dpkg-dev and file for the
#                                  Debian package, lintian to lint it,
#                                  systemd for systemd-analyze, clang-format
#                                  for the layout check, Chromium and
#                                  html5lib for the web page;
#   tests/install_deps.sh --build  only what building the program needs
#                                  (examples/demo.sh): cmake, g++, make.
# Uses sudo when not run as root. Without root and without sudo it installs
# nothing: it prints the apt-get line to run as root and exits with 1.
set -euo pipefail

build_only=no
case ${1:-} in
--build) build_only=yes ;;
"") ;;
*)
  echo "usage: tests/install_deps.sh [--build]" >&2
  exit 2
  ;;
esac

need=()
{ command -v cmake && command -v cpack; } >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
if [ "$build_only" = no ]; then
  command -v tmux >/dev/null || need+=(tmux)
  command -v clang++ >/dev/null || need+=(clang)
  command -v clang-format >/dev/null || need+=(clang-format)
  command -v groff >/dev/null || need+=(groff-base)
  command -v setsid >/dev/null || need+=(util-linux)
  command -v dpkg-deb >/dev/null || need+=(dpkg)
  # The package is built with dpkg-buildflags' flags, and its dependencies
  # are computed from the binaries.
  { command -v dpkg-shlibdeps && command -v dpkg-buildflags; } >/dev/null || need+=(dpkg-dev)
  command -v file >/dev/null || need+=(file)
  command -v lintian >/dev/null || need+=(lintian)
  command -v systemd-analyze >/dev/null || need+=(systemd)
  # The web page is parsed as HTML5 and drawn by a browser in the tests.
  command -v chromium >/dev/null || need+=(chromium)
  [ -f /usr/lib/python3/dist-packages/html5lib/__init__.py ] || need+=(python3-html5lib)
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev libgmock-dev)
  [ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
    need+=(libclang-rt-dev)
fi

[ ${#need[@]} -eq 0 ] && exit 0
install_line="apt-get install -y --no-install-recommends ${need[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install_deps.sh: missing: ${need[*]}" >&2
    echo "install_deps.sh: this needs root; as root, run:" >&2
    echo "  apt-get update && $install_line" >&2
    exit 1
  fi
  sudo="sudo"
fi
echo "Installing: ${need[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${need[@]}"
