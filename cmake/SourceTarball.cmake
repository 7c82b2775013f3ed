# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# The `dist` target's script (cmake -P): the source tree as a build needs
# it, without the version-control folder, build trees, CI's script or
# benchmark results, as NAME.tar.gz. The same bytes whoever makes it,
# wherever, on whatever file system: its members in byte order of their
# names (not the order the file system lists them in), owned by 0/0 with no
# names, stamped with the release's time (or SOURCE_DATE_EPOCH), with modes
# that follow no umask (folders and programs 0755, the rest 0644), and
# compressed without a name or time of its own.
#
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DNAME=proctex-1.0.0 -DEPOCH=... -P SourceTarball.cmake
foreach(proctex_variable SOURCE_DIR BINARY_DIR NAME EPOCH)
  if(NOT DEFINED ${proctex_variable})
    message(FATAL_ERROR "SourceTarball.cmake needs -D${proctex_variable}=...")
  endif()
endforeach()
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(EPOCH "$ENV{SOURCE_DATE_EPOCH}")
endif()
find_program(PROCTEX_TAR NAMES tar REQUIRED)
find_program(PROCTEX_GZIP NAMES gzip REQUIRED)

# The top level first, and only what is kept of it walked: a build tree may
# hold a release root, whose names ("[", a program of coreutils) a CMake
# list cannot carry, and whose links run in circles.
file(GLOB proctex_top RELATIVE "${SOURCE_DIR}" LIST_DIRECTORIES true "${SOURCE_DIR}/*")
set(proctex_members)
foreach(proctex_member IN LISTS proctex_top)
  if(proctex_member MATCHES "^(\\.git|\\.ci|build[^/]*)$")
    continue()
  endif()
  list(APPEND proctex_members "${proctex_member}")
  if(IS_DIRECTORY "${SOURCE_DIR}/${proctex_member}" AND NOT IS_SYMLINK "${SOURCE_DIR}/${proctex_member}")
    file(GLOB_RECURSE proctex_below RELATIVE "${SOURCE_DIR}" LIST_DIRECTORIES true
      "${SOURCE_DIR}/${proctex_member}/*")
    list(APPEND proctex_members ${proctex_below})
  endif()
endforeach()
file(RELATIVE_PATH proctex_binary_member "${SOURCE_DIR}" "${BINARY_DIR}")
set(proctex_kept)
foreach(proctex_member IN LISTS proctex_members)
  # The build tree, wherever in the source tree it lies.
  string(FIND "${proctex_member}/" "${proctex_binary_member}/" proctex_in_binary)
  if(proctex_member MATCHES "^(\\.git|\\.ci|build[^/]*)(/|$)" OR proctex_member STREQUAL ".gitignore"
     OR proctex_member STREQUAL "bench/results.json" OR proctex_member MATCHES "~$" OR proctex_in_binary EQUAL 0)
    continue()
  endif()
  list(APPEND proctex_kept "${proctex_member}")
endforeach()
# Byte order, whatever the locale.
list(SORT proctex_kept COMPARE STRING CASE SENSITIVE)
list(JOIN proctex_kept "\n" proctex_list)
set(proctex_list_file "${BINARY_DIR}/${NAME}.members")
file(WRITE "${proctex_list_file}" "${proctex_list}\n")

set(proctex_tarball "${BINARY_DIR}/${NAME}.tar")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C TZ=UTC
          "${PROCTEX_TAR}" --create --file "${proctex_tarball}" --directory "${SOURCE_DIR}" --format=gnu
          --no-recursion --verbatim-files-from --files-from "${proctex_list_file}"
          --owner=0 --group=0 --numeric-owner "--mtime=@${EPOCH}" --mode=u=rwX,go=rX
          "--transform=flags=r;s,^,${NAME}/,"
  RESULT_VARIABLE proctex_tar_status)
if(NOT proctex_tar_status EQUAL 0)
  message(FATAL_ERROR "tar could not make ${proctex_tarball}")
endif()
execute_process(COMMAND "${PROCTEX_GZIP}" -n -9 -f "${proctex_tarball}" RESULT_VARIABLE proctex_gzip_status)
if(NOT proctex_gzip_status EQUAL 0)
  message(FATAL_ERROR "gzip could not compress ${proctex_tarball}")
endif()
file(REMOVE "${proctex_list_file}")
