#!/usr/bin/env bash
# Builds mbtally the way Debian builds its packages, in a build tree of its
# own, and makes the Debian package of it:
#   - the compiler and linker flags of dpkg-buildflags (optimisation, the
#     hardening flags: stack protector, fortified functions, format checks,
#     RELRO and immediate binding), CMake build type None so that they are
#     the only ones;
#   - position-independent executables linked dynamically against the
#     system's C and C++ libraries (MBTALLY_DEBIAN), not statically as the
#     developers' build tree links them for speed;
#   - no tests: the package's build needs no GoogleTest.
#
#   tools/make_deb.sh [BUILD [OUTDIR]]   # build-deb; the .deb goes to OUTDIR (BUILD)
#   tools/make_deb.sh --build-only [BUILD]
#
# Prints the path of the package (or of the built program) last.
# CMAKE and CPACK name the tools (cmake and cpack by default), JOBS the
# parallel jobs (4), DEB_BUILD_MAINT_OPTIONS what dpkg-buildflags adds
# (hardening=+all by default, which turns on immediate binding too).
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
source_dir=$PWD

package=yes
if [ "${1:-}" = --build-only ]; then
  package=no
  shift
fi
# Paths given are taken from where the script was started; the defaults
# lie in the repository.
build=${1:-build-deb}
out=${2:-$build}
[ -z "${1:-}" ] || [[ $build == /* ]] || build=$caller/$build
[ -z "${2:-}" ] || [[ $out == /* ]] || out=$caller/$out
[ -n "${2:-}" ] || out=$build
cmake=${CMAKE:-cmake}
cpack=${CPACK:-cpack}

command -v dpkg-buildflags >/dev/null ||
  { echo "make_deb.sh: dpkg-buildflags is missing (apt-get install dpkg-dev)" >&2; exit 1; }
export DEB_BUILD_MAINT_OPTIONS=${DEB_BUILD_MAINT_OPTIONS:-hardening=+all}
# CMake takes no CPPFLAGS; Debian's own CMake helper passes them with the
# compiler flags, and so does this. Asked from the source directory, so
# that the file-prefix map takes this tree's paths out of the binaries.
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$cmake" -S "$source_dir" -B "$build" -DMBTALLY_DEBIAN=ON -DMBTALLY_TESTS=OFF \
  -DMBTALLY_BENCH=OFF -DMBTALLY_FUZZ=OFF -DMBTALLY_SANITIZE= -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
"$cmake" --build "$build" -j"${JOBS:-4}" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
if [ "$package" = no ]; then
  echo "$build/mbtally"
  exit 0
fi

mkdir -p "$out"
rm -f "$out"/mbtally_*.deb
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$log" 2>&1 ||
  { cat "$log" >&2; exit 1; }
debs=("$out"/mbtally_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "make_deb.sh: cpack made [${debs[*]}] in $out, expected one package" >&2
  exit 1
fi
echo "${debs[0]}"
