# Cross-compiles for Linux on another processor of cmake/architectures.txt
# with Debian's cross compiler for it (g++-aarch64-linux-gnu, ...), named by
# its Debian architecture or its GNU triplet:
#   cmake -S . -B build/cross-arm64 --toolchain cmake/debian-cross.cmake -DTAVIK_CROSS_ARCHITECTURE=arm64
#   cmake -S . -B build/cross-arm64 --toolchain cmake/debian-cross.cmake -DTAVIK_CROSS_TRIPLET=aarch64-linux-gnu
# The same as Debian's own flags (CMAKE_SYSTEM_NAME, CMAKE_SYSTEM_PROCESSOR,
# CMAKE_CXX_COMPILER), the processor's name and the triplet from the table;
# the tests run under qemu-user-static either way.
# Passed on to the compiler checks, which read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVIK_CROSS_ARCHITECTURE TAVIK_CROSS_TRIPLET)
include(${CMAKE_CURRENT_LIST_DIR}/architectures.cmake)
if(NOT TAVIK_CROSS_ARCHITECTURE AND TAVIK_CROSS_TRIPLET)
  tavik_architectures(names)
  foreach(name IN LISTS names)
    tavik_architecture_cell(${name} triplet triplet)
    if(triplet STREQUAL TAVIK_CROSS_TRIPLET)
      set(TAVIK_CROSS_ARCHITECTURE ${name})
    endif()
  endforeach()
endif()
if(NOT TAVIK_CROSS_ARCHITECTURE)
  message(FATAL_ERROR "Set TAVIK_CROSS_ARCHITECTURE to a Debian architecture of cmake/architectures.txt "
                      "(arm64, armhf, ...), or TAVIK_CROSS_TRIPLET to its triplet")
endif()
tavik_architecture_cell(${TAVIK_CROSS_ARCHITECTURE} processor processor)
tavik_architecture_cell(${TAVIK_CROSS_ARCHITECTURE} triplet triplet)
if(NOT processor)
  message(FATAL_ERROR "cmake/architectures.txt has no architecture ${TAVIK_CROSS_ARCHITECTURE}")
endif()
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${processor})
find_program(CMAKE_CXX_COMPILER NAMES ${triplet}-g++ REQUIRED)
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
