# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# What is installed beside the binary (the icon, made by tools/, the manual,
# the desktop entry, the AppStream metadata, the licence and changelog), the
# Debian package (`deb` target) and the source tarball (`dist` target).
set(PROCTEX_ICON "${CMAKE_CURRENT_BINARY_DIR}/proctex.png")
add_custom_command(OUTPUT "${PROCTEX_ICON}"
  COMMAND proctex_make_icon "${PROCTEX_ICON}"
  DEPENDS proctex_make_icon
  COMMENT "Making the icon from the texture")
configure_file(${PROJECT_SOURCE_DIR}/packaging/proctex.1.in proctex.1 @ONLY)
# Named for the component id, as AppStream 1.x expects.
configure_file(${PROJECT_SOURCE_DIR}/packaging/proctex.metainfo.xml.in org.example.proctex.metainfo.xml @ONLY)
set(PROCTEX_METAINFO "${CMAKE_CURRENT_BINARY_DIR}/org.example.proctex.metainfo.xml")
set(PROCTEX_CHANGELOG "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz")
set(PROCTEX_MANUAL "${CMAKE_CURRENT_BINARY_DIR}/proctex.1.gz")
add_custom_command(OUTPUT "${PROCTEX_CHANGELOG}" "${PROCTEX_MANUAL}"
  COMMAND gzip -n -9 -c "${PROJECT_SOURCE_DIR}/packaging/changelog" > "${PROCTEX_CHANGELOG}"
  COMMAND gzip -n -9 -c "${CMAKE_CURRENT_BINARY_DIR}/proctex.1" > "${PROCTEX_MANUAL}"
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog "${CMAKE_CURRENT_BINARY_DIR}/proctex.1")
add_custom_target(proctex_data ALL DEPENDS "${PROCTEX_ICON}" "${PROCTEX_CHANGELOG}" "${PROCTEX_MANUAL}")

install(TARGETS proctex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/proctex.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${PROCTEX_ICON}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
install(FILES "${PROCTEX_MANUAL}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${PROCTEX_METAINFO}" DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright "${PROCTEX_CHANGELOG}" DESTINATION ${CMAKE_INSTALL_DOCDIR})

# `cpack -G DEB` in the build folder makes an installable Debian package; its
# run-time dependencies are worked out by dpkg-shlibdeps from the binary.
set(CPACK_PACKAGE_NAME proctex)
set(CPACK_PACKAGE_VENDOR "The proctex developers")
# A placeholder address until the project has a real one.
set(CPACK_PACKAGE_CONTACT "proctex developers <proctex@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "procedural texture shown in an OpenGL window")
set(CPACK_PACKAGE_DESCRIPTION "proctex opens a 600 x 300 OpenGL window through SDL 1.2 and shows a
64 x 64 RGB texture, computed from a closed formula, on a quad in the
middle of the window over black, redrawing about every 50 ms until
Escape is pressed.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SDL opens the OpenGL library with dlopen(), which dpkg-shlibdeps cannot
# see: without this a system with no Mesa installs a proctex that cannot
# open its window. libgl1 brings GLX and, through it, Mesa's driver.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dist target makes proctex-VERSION.tar.gz, the source tree as a build
# needs it (below). cpack's own source package (`package_source`) leaves out
# the same files but is not reproducible; its name is the one the dist
# target and the version check go by.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}")
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" PROCTEX_SOURCE_PATTERN "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES
  "^${PROCTEX_SOURCE_PATTERN}/\\.git/" "^${PROCTEX_SOURCE_PATTERN}/\\.gitignore$" "^${PROCTEX_SOURCE_PATTERN}/\\.ci/"
  "^${PROCTEX_SOURCE_PATTERN}/build[^/]*/" "^${PROCTEX_SOURCE_PATTERN}/bench/results\\.json$" "~$")
# The same bytes every time: the release's time and fixed modes (cmake/).
configure_file(${PROJECT_SOURCE_DIR}/cmake/CPackProject.cmake.in CPackProject.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_BINARY_DIR}/CPackProject.cmake")
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/NormalizeModes.cmake")
include(CPack)
# The tarball is made by a script of its own rather than by cpack, whose
# archives follow the order the file system lists files in and name their
# owners (cmake/SourceTarball.cmake).
add_custom_target(dist
  COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}" "-DBINARY_DIR=${CMAKE_CURRENT_BINARY_DIR}"
          "-DNAME=${CPACK_SOURCE_PACKAGE_FILE_NAME}" "-DEPOCH=${PROCTEX_RELEASE_EPOCH}"
          -P "${PROJECT_SOURCE_DIR}/cmake/SourceTarball.cmake"
  COMMENT "Making ${CPACK_SOURCE_PACKAGE_FILE_NAME}.tar.gz"
  VERBATIM)
# `cmake --build build --target deb` makes the Debian package. cpack gives the
# package's own members (debian-binary, control.tar.gz, data.tar.gz) the
# modes of the files it writes them from, so it runs under umask 022 here:
# the package is then the same whatever the umask of whoever builds it.
add_custom_target(deb
  COMMAND sh -c "umask 022 && exec \"$0\" -G DEB" "${CMAKE_CPACK_COMMAND}"
  WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
  COMMENT "Making the Debian package"
  VERBATIM)

