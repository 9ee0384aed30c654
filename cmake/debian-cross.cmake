# Cross-compiles for Linux on another processor with one of Debian's cross
# compilers (g++-aarch64-linux-gnu, ...), named by its GNU triplet:
#   cmake -S . -B build/arm64 --toolchain cmake/debian-cross.cmake -DTAVIK_CROSS_TRIPLET=aarch64-linux-gnu
# The same as Debian's own flags (CMAKE_SYSTEM_NAME, CMAKE_SYSTEM_PROCESSOR,
# CMAKE_CXX_COMPILER); the tests run under qemu-user-static either way.
# Passed on to the compiler checks, which read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVIK_CROSS_TRIPLET)
if(NOT TAVIK_CROSS_TRIPLET)
  message(FATAL_ERROR "Set TAVIK_CROSS_TRIPLET to a cross compiler's triplet, e.g. aarch64-linux-gnu")
endif()
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${TAVIK_CROSS_TRIPLET}")
find_program(CMAKE_CXX_COMPILER NAMES ${TAVIK_CROSS_TRIPLET}-g++ REQUIRED)
set(CMAKE_FIND_ROOT_PATH /usr/${TAVIK_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
