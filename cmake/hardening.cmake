# The hardening of the program users install, as Debian's packagers build theirs: one list of
# compile options and one of link options, which the build applies and which it writes to
# hardening-flags.txt in the build folder, where bench/process.sh reads them for its floor.
# An option, not a default: the fault-injection tests interpose on the C library's plain calls,
# and a fortified build calls the checked variants instead. What each architecture adds follows
# the compiler's target (cmake/target_machine.cmake), so that the same compiler gives the same
# program whatever the machine calls itself.
#
# VORNIK_STATIC_PIE links the program statically, as a position-independent executable
# (-static-pie, on glibc's static library), for any Linux of its architecture. It takes the
# place of -pie: a -pie later on the link line would win and give a dynamic program. libstdc++
# and libgcc are linked in with the C library; -static-libstdc++ and -static-libgcc beside
# -static-pie gave a program that wanted libc.so.6 and crashed.
set(vornik_hardening_compile)
set(vornik_hardening_link)
if(VORNIK_STATIC_PIE)
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    message(FATAL_ERROR "VORNIK_STATIC_PIE is for Linux (ELF) builds")
  endif()
  if(VORNIK_STATIC_RUNTIME)
    message(FATAL_ERROR "VORNIK_STATIC_PIE links the whole runtime in: turn VORNIK_STATIC_RUNTIME off")
  endif()
  set(vornik_pie_link -static-pie)
else()
  set(vornik_pie_link -pie)
endif()
if(VORNIK_HARDENING)
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    message(FATAL_ERROR "VORNIK_HARDENING is for Linux (ELF) builds")
  endif()
  # A position-independent executable, its static libraries included (CMake's property would
  # build those as shared-library code). A compiler may define _FORTIFY_SOURCE itself, at
  # another level.
  set(vornik_hardening_compile -fPIE -fstack-protector-strong -fstack-clash-protection
                               -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3)
  if(vornik_target_arch STREQUAL "amd64")
    list(APPEND vornik_hardening_compile -fcf-protection)
  elseif(vornik_target_arch STREQUAL "arm64")
    list(APPEND vornik_hardening_compile -mbranch-protection=standard)
  endif()
  # Code in segments of its own, so that the read-only data, the symbols and the unwinding
  # tables are not executable: the linker's default on x86-64, not on aarch64. It costs a run
  # a few more pages mapped, about 50 us at start-up on x86-64 (bench/process.sh).
  set(vornik_hardening_link ${vornik_pie_link} -Wl,-z,relro,-z,now,-z,separate-code)
elseif(VORNIK_STATIC_PIE)
  set(vornik_hardening_compile -fPIE)
  set(vornik_hardening_link ${vornik_pie_link})
endif()
add_compile_options(${vornik_hardening_compile})
add_link_options(${vornik_hardening_link})

list(JOIN vornik_hardening_compile " " vornik_compile_line)
list(JOIN vornik_hardening_link " " vornik_link_line)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/hardening-flags.txt
     CONTENT "compile ${vornik_compile_line}\nlink ${vornik_link_line}\n")
