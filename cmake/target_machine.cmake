# The machine that the compiler builds for, as the compiler itself says (-dumpmachine), never
# the machine that CMake runs on: under setarch i686, or in a 32-bit chroot, CMake's
# CMAKE_SYSTEM_PROCESSOR says i686 while the same compiler builds x86-64 code. The hardening
# options per architecture and the packages' architecture are decided from it.
#   vornik_target_machine  the compiler's triple (x86_64-linux-gnu), empty where it gives none
#   vornik_target_arch     Debian's name of that architecture (amd64, arm64), empty if unknown
set(vornik_target_machine "")
set(vornik_target_arch "")
if(CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
                  OUTPUT_VARIABLE vornik_target_machine OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} -dumpmachine failed (${status})")
  endif()
  if(vornik_target_machine MATCHES "^(x86_64|amd64)-")
    set(vornik_target_arch amd64)
  elseif(vornik_target_machine MATCHES "^(aarch64|arm64)-")
    set(vornik_target_arch arm64)
  endif()
endif()
