# SPDX-License-Identifier: GPL-3.0-or-later
# The hardening Debian builds its packages with (dpkg-buildflags with hardening=+all): stack
# protector, glibc's checked functions, read-only relocations bound at start, PIE. Every
# build but the sanitizer ones gets it, so the programs tested are the programs packaged.
if(SUITE_SANITIZE OR SUITE_THREAD_SANITIZE)
  return()
endif()

include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong)
# The checked functions need an optimised build; glibc warns without one.
add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
add_link_options(LINKER:-z,relro LINKER:-z,now)
