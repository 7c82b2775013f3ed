# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# The hardening Debian gives its packages: a position-independent
# executable, a stack protector, fortified libc calls, control-flow
# protection, relocations made read-only at start and a stack that cannot
# run code. In every build type, so that a distribution's own build (CMake's
# build type None, with its build flags in CXXFLAGS and LDFLAGS) ships the
# same binary as Release. A flag that the toolchain's or the distribution's
# flags already give is not added again, and a level they chose (the
# fortify level, say) is kept.
#
# Fortified calls need an optimising build: PROCTEX_HARDENED tells whether
# this one is, and with it whether the binary checks apply. Not under the
# sanitizers, which replace what fortification checks.

include(CheckCXXCompilerFlag)
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

string(TOUPPER "${CMAKE_BUILD_TYPE}" proctex_build_type)
set(proctex_given_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${proctex_build_type}}")
set(proctex_given_link_flags "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${proctex_build_type}}")

set(PROCTEX_HARDENED OFF)
if(NOT PROCTEX_SANITIZE AND proctex_given_flags MATCHES "(^| )-O([1-3sgz]|fast)?( |$)")
  set(PROCTEX_HARDENED ON)
endif()

if(PROCTEX_HARDENED)
  set(proctex_hardening_flags)
  if(NOT proctex_given_flags MATCHES "-fstack-protector")
    list(APPEND proctex_hardening_flags -fstack-protector-strong)
  endif()
  check_cxx_compiler_flag(-fcf-protection PROCTEX_HAS_CF_PROTECTION)
  if(PROCTEX_HAS_CF_PROTECTION AND NOT proctex_given_flags MATCHES "-fcf-protection")
    list(APPEND proctex_hardening_flags -fcf-protection)
  endif()
  if(NOT proctex_given_flags MATCHES "_FORTIFY_SOURCE")
    # A compiler that defines it by default (Ubuntu's) is told the same level.
    list(APPEND proctex_hardening_flags -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
  endif()
  add_compile_options(${proctex_hardening_flags})

  foreach(proctex_link_flag relro now noexecstack)
    if(NOT proctex_given_link_flags MATCHES "-z,${proctex_link_flag}|-z ${proctex_link_flag}")
      add_link_options("LINKER:-z,${proctex_link_flag}")
    endif()
  endforeach()
endif()
