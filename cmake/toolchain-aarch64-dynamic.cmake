# Linux on 64-bit ARM, linked as on Debian: the C library dynamically, against Debian's cross C
# library (libc6-dev-arm64-cross), unless the build links statically (the package-static-arm64
# preset links the same library's static form). Its programs run under user-mode qemu, which is
# given as the emulator because binfmt is not registered for it, with that library's folder as
# the prefix where the loader and the shared libraries are found. The compilers are Debian's
# unversioned ones unless the caller names its own (packaging/release.sh names each by its full
# name, with its version).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
if(NOT CMAKE_C_COMPILER)
  set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
endif()
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L ${CMAKE_FIND_ROOT_PATH})
