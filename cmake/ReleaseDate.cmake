# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# The release's date and time come from the changelog's newest entry
# (" -- NAME <ADDRESS>  Fri, 18 Dec 2026 10:00:00 +0000"): PROCTEX_RELEASE_DATE
# (2026-12-18), which the manual page and the AppStream release carry, and
# PROCTEX_RELEASE_EPOCH (seconds since 1970, UTC), the time every file in the
# package and the source tarball is stamped with, unless SOURCE_DATE_EPOCH
# is set, so that they come out the same byte for byte whenever and wherever
# they are made.
file(STRINGS packaging/changelog proctex_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT proctex_trailer MATCHES
   ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([+-])([0-9][0-9])([0-9][0-9])$")
  message(FATAL_ERROR "packaging/changelog: no date and time in its newest entry's trailer line")
endif()
# Each match is kept before string() and math() overwrite CMAKE_MATCH_n;
# leading zeros go, since math() would read them as octal.
set(proctex_fields day month_name year hour minute second zone_sign zone_hours zone_minutes)
foreach(proctex_index RANGE 1 9)
  math(EXPR proctex_field_index "${proctex_index} - 1")
  list(GET proctex_fields ${proctex_field_index} proctex_field)
  set(proctex_${proctex_field} "${CMAKE_MATCH_${proctex_index}}")
endforeach()
foreach(proctex_field day hour minute second zone_hours zone_minutes)
  string(REGEX REPLACE "^0([0-9])" "\\1" proctex_${proctex_field} "${proctex_${proctex_field}}")
endforeach()
set(proctex_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND proctex_months "${proctex_month_name}" proctex_month_index)
math(EXPR proctex_month "${proctex_month_index} + 1")
set(proctex_day_number "${proctex_day}")

if(proctex_month LESS 10)
  set(PROCTEX_RELEASE_DATE "${proctex_year}-0${proctex_month}")
else()
  set(PROCTEX_RELEASE_DATE "${proctex_year}-${proctex_month}")
endif()
if(proctex_day_number LESS 10)
  string(APPEND PROCTEX_RELEASE_DATE "-0${proctex_day_number}")
else()
  string(APPEND PROCTEX_RELEASE_DATE "-${proctex_day_number}")
endif()

# Days since 1970-01-01 of a date in the proleptic Gregorian calendar, counted
# from a year that starts in March (so that the leap day comes last).
if(proctex_month LESS_EQUAL 2)
  math(EXPR proctex_march_year "${proctex_year} - 1")
  math(EXPR proctex_march_month "${proctex_month} + 9")
else()
  set(proctex_march_year "${proctex_year}")
  math(EXPR proctex_march_month "${proctex_month} - 3")
endif()
math(EXPR proctex_days "365 * ${proctex_march_year} + ${proctex_march_year} / 4 - ${proctex_march_year} / 100 \
  + ${proctex_march_year} / 400 + (153 * ${proctex_march_month} + 2) / 5 + ${proctex_day_number} - 1 - 719468")
# The trailer gives local time and its offset east of UTC: UTC is local time less the offset.
if(proctex_zone_sign STREQUAL "+")
  set(proctex_to_utc "-")
else()
  set(proctex_to_utc "+")
endif()
math(EXPR PROCTEX_RELEASE_EPOCH "${proctex_days} * 86400 + ${proctex_hour} * 3600 + ${proctex_minute} * 60 \
  + ${proctex_second} ${proctex_to_utc} (${proctex_zone_hours} * 3600 + ${proctex_zone_minutes} * 60)")
