# The hardening of the program users install, as Debian's packagers build theirs: one list of
# compile options and one of link options, which the build applies and which it writes to
# hardening-flags.txt in the build folder, where bench/process.sh reads them for its floor.
# An option, not a default: the fault-injection tests interpose on the C library's plain calls,
# and a fortified build calls the checked variants instead.
set(vornik_hardening_compile)
set(vornik_hardening_link)
if(VORNIK_HARDENING)
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    message(FATAL_ERROR "VORNIK_HARDENING is for Linux (ELF) builds")
  endif()
  # A position-independent executable, its static libraries included (CMake's property would
  # build those as shared-library code). A compiler may define _FORTIFY_SOURCE itself, at
  # another level.
  set(vornik_hardening_compile -fPIE -fstack-protector-strong -fstack-clash-protection
                               -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    list(APPEND vornik_hardening_compile -fcf-protection)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    list(APPEND vornik_hardening_compile -mbranch-protection=standard)
  endif()
  # Code in segments of its own, so that the read-only data, the symbols and the unwinding
  # tables are not executable: the linker's default on x86-64, not on aarch64. It costs a run
  # a few more pages mapped, about 50 us at start-up on x86-64 (bench/process.sh).
  set(vornik_hardening_link -pie -Wl,-z,relro,-z,now,-z,separate-code)
endif()
add_compile_options(${vornik_hardening_compile})
add_link_options(${vornik_hardening_link})

list(JOIN vornik_hardening_compile " " vornik_compile_line)
list(JOIN vornik_hardening_link " " vornik_link_line)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/hardening-flags.txt
     CONTENT "compile ${vornik_compile_line}\nlink ${vornik_link_line}\n")
