# Hardened like a distribution's package, on Linux with GCC or Clang: stack
# protector, _FORTIFY_SOURCE, control-flow protection on x86-64, full RELRO,
# and a static executable that is position-independent (-static-pie) where
# the C library has the start file for it (rcrt1.o: cmake/architectures.txt
# says which architectures have it);
# elsewhere it stays static, with everything else. The stack is asked to be
# non-executable, whatever the toolchain's default. Unused sections are
# dropped and relative relocations packed where the linker packs them (DT_RELR),
# which keeps the self-relocation of a static PIE cheap at start-up.
#   tavik_harden(TARGET)    the executable's link options
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)

# Sets tavik_packs_relative_relocations (cached): whether the linker packs
# relative relocations (DT_RELR) when asked, decided by what it makes: a
# probe with a relative relocation, linked as the executable is, and its
# dynamic section read. A linker without DT_RELR for the target (Debian 12's
# for arm64, armhf, riscv64, s390x) links with "-z pack-relative-relocs
# ignored", a success that packs nothing; where no readelf is found that
# message of the linker's own decides. The generator's echo of the link
# command, which names the flag too, decides nothing.
function(tavik_check_relocation_packing)
  if(DEFINED CACHE{tavik_packs_relative_relocations})
    return()
  endif()
  set(probe_dir ${CMAKE_BINARY_DIR}/CMakeFiles/relocation_packing)
  file(WRITE ${probe_dir}/probe.cpp
       "static int target;\nint* volatile pointer = &target;\nint main() { return *pointer; }\n")
  set(options -Wl,-z,pack-relative-relocs)
  if(tavik_links_static_pie)
    list(APPEND options -static-pie)
  endif()
  try_compile(linked ${probe_dir}/build ${probe_dir}/probe.cpp LINK_OPTIONS ${options}
              COPY_FILE ${probe_dir}/probe OUTPUT_VARIABLE output)
  set(packs FALSE)
  if(linked AND CMAKE_READELF)
    execute_process(COMMAND ${CMAKE_READELF} -dW ${probe_dir}/probe OUTPUT_VARIABLE tags
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed AND tags MATCHES "\\(RELR\\)")
      set(packs TRUE)
    endif()
  elseif(linked AND NOT output MATCHES "pack-relative-relocs ignored")
    set(packs TRUE)
  endif()
  message(STATUS "Packing relative relocations (DT_RELR): ${packs}")
  set(tavik_packs_relative_relocations ${packs} CACHE INTERNAL "The linker packs relative relocations (DT_RELR)")
endfunction()

set(tavik_hardened FALSE)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT MSVC)
  set(tavik_hardened TRUE)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  check_cxx_source_compiles("int main() { return __builtin_dynamic_object_size(\"\", 0) == 0; }"
                            tavik_has_dynamic_object_size)
  if(tavik_has_dynamic_object_size)
    set(tavik_fortify_level 3)
  else()
    set(tavik_fortify_level 2)
  endif()
  target_compile_options(tavik_options INTERFACE
    -fstack-protector-strong -ffunction-sections -fdata-sections
    # Level 3 where the compiler has __builtin_dynamic_object_size; it needs optimization.
    $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=${tavik_fortify_level}>)
  if(tavik_target_cpu STREQUAL "x86_64")
    target_compile_options(tavik_options INTERFACE -fcf-protection)
  endif()
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
  check_cxx_source_compiles("int main() { return 0; }" tavik_links_static_pie)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  check_linker_flag(CXX "-Wl,-z,noexecstack" tavik_links_noexecstack)
  tavik_check_relocation_packing()
endif()

function(tavik_harden target)
  if(NOT tavik_hardened)
    return()
  endif()
  target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now -Wl,--gc-sections)
  if(tavik_links_noexecstack)
    target_link_options(${target} PRIVATE -Wl,-z,noexecstack)
  endif()
  if(tavik_packs_relative_relocations)
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
endfunction()
