# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# The table of desktops (tests/desktops.table), read through its one
# reader (scripts/lib/desktop-table.awk), which takes each row's Like in.
# Sets PROCTEX_DESKTOPS, the rows in the table's order, and
# PROCTEX_DESKTOP_<row>_<Field> for each field, a field's "-" as "_"
# (Known_Skip a list of "TEXT | WHY"); writes the rows' fields as C++
# initialisers to PROCTEX_DESKTOP_TABLE_DIR/DesktopTable.inc, for the test
# support. A change to the table or its reader configures the build anew.
find_program(PROCTEX_AWK NAMES awk mawk gawk)
if(NOT PROCTEX_AWK)
  message(FATAL_ERROR "Reading the table of desktops needs awk")
endif()
set(PROCTEX_DESKTOP_TABLE "${PROJECT_SOURCE_DIR}/tests/desktops.table")
set(desktop_table_reader "${PROJECT_SOURCE_DIR}/scripts/lib/desktop-table.awk")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${PROCTEX_DESKTOP_TABLE}" "${desktop_table_reader}")
set(PROCTEX_DESKTOP_TABLE_DIR "${PROJECT_BINARY_DIR}/desktop-table")
file(MAKE_DIRECTORY "${PROCTEX_DESKTOP_TABLE_DIR}")
execute_process(COMMAND "${PROCTEX_AWK}" -f "${desktop_table_reader}" "${PROCTEX_DESKTOP_TABLE}"
  OUTPUT_FILE "${PROCTEX_DESKTOP_TABLE_DIR}/fields.tsv" ERROR_VARIABLE desktop_table_error
  RESULT_VARIABLE desktop_table_status)
if(NOT desktop_table_status EQUAL 0)
  message(FATAL_ERROR "The table of desktops cannot be read: ${desktop_table_error}")
endif()
file(STRINGS "${PROCTEX_DESKTOP_TABLE_DIR}/fields.tsv" desktop_table_lines ENCODING UTF-8)
set(PROCTEX_DESKTOPS)
set(desktop_table_cpp "")
foreach(line IN LISTS desktop_table_lines)
  if(NOT line MATCHES "^([^\t]+)\t([^\t]+)\t(.*)$")
    message(FATAL_ERROR "The table's reader printed a line of another shape: ${line}")
  endif()
  set(row "${CMAKE_MATCH_1}")
  set(field "${CMAKE_MATCH_2}")
  set(value "${CMAKE_MATCH_3}")
  string(REPLACE "-" "_" key "${field}")
  if(field STREQUAL "Desktop")
    list(APPEND PROCTEX_DESKTOPS "${row}")
    set(PROCTEX_DESKTOP_${row}_Known_Skip)
  endif()
  if(field STREQUAL "Known-Skip")
    list(APPEND PROCTEX_DESKTOP_${row}_Known_Skip "${value}")
  else()
    set(PROCTEX_DESKTOP_${row}_${key} "${value}")
  endif()
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(APPEND desktop_table_cpp "{\"${row}\", \"${field}\", \"${value}\"},\n")
endforeach()
# Written where it changed only, so that an unchanged table rebuilds nothing.
file(WRITE "${PROCTEX_DESKTOP_TABLE_DIR}/DesktopTable.inc.new" "${desktop_table_cpp}")
configure_file("${PROCTEX_DESKTOP_TABLE_DIR}/DesktopTable.inc.new" "${PROCTEX_DESKTOP_TABLE_DIR}/DesktopTable.inc"
  COPYONLY)
