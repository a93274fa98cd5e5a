# Linux on 64-bit ARM, linked statically, for the tests: a static program runs under user-mode
# qemu without a prefix for the loader (the package is built with toolchain-aarch64-dynamic).
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-aarch64-dynamic.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
