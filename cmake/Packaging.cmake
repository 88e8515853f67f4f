# A Debian package of what `cmake --install` installs, under /usr:
#   cd build && cpack -G DEB        -> mbtally_2.7-1_<arch>.deb
set(MBTALLY_PACKAGE_MAINTAINER
    "MBTALLY maintainers <maintainers@users.noreply.c-seed-8a0c6916.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mbtally)
set(CPACK_PACKAGE_CONTACT "${MBTALLY_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "top-N statistics of a Hudson message base, posted back as echomail")
# The long description as the package shows it, one line each.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "A batch utility for the operator of a bulletin-board system. It reads a"
  "Hudson-format message base shared with a running BBS and mail processors,"
  "counts who received the most messages, who wrote the most, or which"
  "subjects were used most over a list of boards, and writes a top-N report."
  "It can post the report back into the base as an echomail message, under"
  "the base's lock, and list it for export. It runs unattended from cron or"
  "a systemd timer."
  "."
  "mbtally-check-base checks the files of a base.")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The build keeps its debug information; the package does not need it.
set(CPACK_STRIP_FILES ON)

# The C++ runtime is linked in, so the binaries need only the C library;
# dpkg-shlibdeps names the lowest version of it they were linked against
# (and whatever a build without the static runtime, a sanitizer build,
# needs more). Without dpkg-dev the package depends on libc6 as such.
find_program(MBTALLY_SHLIBDEPS dpkg-shlibdeps)
find_program(MBTALLY_FILE file)
mark_as_advanced(MBTALLY_SHLIBDEPS MBTALLY_FILE)
if(MBTALLY_SHLIBDEPS AND MBTALLY_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()

include(CPack)
