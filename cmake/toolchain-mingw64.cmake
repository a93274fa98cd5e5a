# Windows x86-64 with mingw-w64 (POSIX threads), linked statically so that the program needs
# nothing but the system's own DLLs. Programs built for the tests run under wine. The compilers
# are these unless the caller names its own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
if(NOT CMAKE_C_COMPILER)
  set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
endif()
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
endif()
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# No time stamp in the programs' headers, so that a rebuild gives the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
# A prefix of its own inside the build tree, wine's debug chatter off so that test output is
# the program's alone, and no .NET or HTML engine offered for installation when it is made.
# The address space is laid out the same every time (setarch -R): randomized, about one wine
# process in a few thousand fails to start ("failed to map the shared user data").
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all WINEPREFIX=${CMAKE_BINARY_DIR}/wine
                                  WINEDLLOVERRIDES=mscoree,mshtml= setarch -R /usr/lib/wine/wine64)
