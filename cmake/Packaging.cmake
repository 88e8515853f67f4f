# The licence, and the Debian package of what `cmake --install` installs,
# under /usr. The package is built the way Debian builds (MBTALLY_DEBIAN,
# in a build tree of its own):
#   tools/make_deb.sh        -> build-deb/mbtally_2.7-1_<arch>.deb
set(MBTALLY_PACKAGE_MAINTAINER
    "MBTALLY developers <mbtally-devel@lists.mbtally.org>"
    CACHE STRING "Maintainer field of the Debian package")
include(GNUInstallDirs)

if(NOT MBTALLY_DEBIAN)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  return()
endif()

set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(MBTALLY_DEBIAN_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})

# Debian keeps the licence as a machine-readable copyright file; its
# licence paragraph is LICENSE's text from the permission on, so the two
# never differ.
file(READ LICENSE licence)
string(FIND "${licence}" "Permission is hereby granted" start)
if(start LESS 0)
  message(FATAL_ERROR "LICENSE: no permission paragraph found")
endif()
string(SUBSTRING "${licence}" ${start} -1 licence)
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " MBTALLY_LICENSE_PARAGRAPH " ${licence}")
configure_file(cmake/debian/copyright.in debian/copyright @ONLY)

# The package's version is the changelog's top entry: a version bump that
# forgot the changelog stops here instead of shipping a stale one.
file(STRINGS cmake/debian/changelog top LIMIT_COUNT 1)
if(NOT top MATCHES "^mbtally \\(${MBTALLY_DEBIAN_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog: the top entry [${top}] is not for "
                      "mbtally (${MBTALLY_DEBIAN_VERSION}); add one")
endif()
mb_gzip(${PROJECT_SOURCE_DIR}/cmake/debian/changelog
        ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
add_custom_target(debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
install(FILES ${PROJECT_BINARY_DIR}/debian/copyright
              ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES cmake/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME mbtally)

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
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The build keeps its debug information; the package does not need it.
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/strip_comments.cmake)

# dpkg-shlibdeps names the C and C++ libraries the binaries were linked
# against, at the lowest versions they need.
find_program(MBTALLY_SHLIBDEPS dpkg-shlibdeps REQUIRED)
find_program(MBTALLY_FILE file REQUIRED)
mark_as_advanced(MBTALLY_SHLIBDEPS MBTALLY_FILE)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
