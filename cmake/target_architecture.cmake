# The machine the build is for, as Debian names it, and, for a Linux build on
# another processor, the user-mode emulator that runs its tests here. Works
# with Debian's cross flags alone (CMAKE_SYSTEM_NAME, CMAKE_SYSTEM_PROCESSOR,
# CMAKE_CXX_COMPILER=aarch64-linux-gnu-g++, ...) and with a toolchain file.
#   tavik_target_triplet       the compiler's GNU triplet (aarch64-linux-gnu)
#   tavik_debian_architecture  Debian's name for it (arm64), empty off Linux

include(${CMAKE_CURRENT_LIST_DIR}/architectures.cmake)

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
                OUTPUT_VARIABLE tavik_target_triplet OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT tavik_target_triplet)
  # MSVC has no -dumpmachine; nothing below needs a triplet there.
  set(tavik_target_triplet "${CMAKE_SYSTEM_PROCESSOR}-unknown-${CMAKE_SYSTEM_NAME}")
endif()
string(REGEX REPLACE "-.*" "" tavik_target_cpu "${tavik_target_triplet}")

set(tavik_debian_architecture "")
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  find_program(DPKG_ARCHITECTURE dpkg-architecture)
  if(DPKG_ARCHITECTURE)
    # Its warning about a vendor part in the triplet (x86_64-pc-linux-gnu) is noise.
    execute_process(COMMAND ${DPKG_ARCHITECTURE} -t ${tavik_target_triplet} -qDEB_HOST_ARCH
                    OUTPUT_VARIABLE tavik_debian_architecture OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT tavik_debian_architecture)
    # Without dpkg-dev: the names of the table of architectures, by the
    # triplet's processor (any of i386 to i686 is i386). Others, armel and
    # the like, need dpkg-architecture.
    string(REGEX REPLACE "^i[3-6]86$" "i686" cpu "${tavik_target_cpu}")
    tavik_architectures(names)
    foreach(name IN LISTS names)
      tavik_architecture_cell(${name} triplet triplet)
      string(REGEX REPLACE "-.*" "" triplet_cpu "${triplet}")
      if(cpu STREQUAL triplet_cpu)
        set(tavik_debian_architecture ${name})
      endif()
    endforeach()
  endif()
endif()

if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  # qemu's name for the processor, from the table; the triplet's otherwise.
  tavik_architecture_cell("${tavik_debian_architecture}" emulator qemu_cpu)
  if(NOT qemu_cpu OR qemu_cpu STREQUAL "-")
    set(qemu_cpu ${tavik_target_cpu})
  endif()
  find_program(QEMU_USER NAMES qemu-${qemu_cpu}-static qemu-${qemu_cpu})
  if(QEMU_USER)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_USER})
    # Debian's cross libraries, for whatever is linked dynamically.
    if(IS_DIRECTORY /usr/${tavik_target_triplet})
      list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -L /usr/${tavik_target_triplet})
    endif()
  else()
    message(STATUS "No qemu-${qemu_cpu}-static (apt-get install qemu-user-static): the tests cannot run here")
  endif()
endif()
