# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# Run by cpack on the staged files, before it archives them: the modes in
# the package and the tarball follow neither the umask the tree was cloned
# or built under nor its owner. Folders and executables 0755, other files
# 0644, as Debian's policy asks.
execute_process(COMMAND chmod -R u=rwX,go=rX "${CPACK_TEMPORARY_DIRECTORY}" RESULT_VARIABLE proctex_chmod_status)
if(NOT proctex_chmod_status EQUAL 0)
  message(FATAL_ERROR "cannot set the modes of the staged files in ${CPACK_TEMPORARY_DIRECTORY}")
endif()
