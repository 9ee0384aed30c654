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
  # A linker without DT_RELR for the target (Debian 12's for arm64, armhf,
  # riscv64, s390x) links with "-z pack-relative-relocs ignored": a success
  # that packs nothing, so its message counts as a failure.
  set(CMAKE_REQUIRED_LINK_OPTIONS -Wl,-z,pack-relative-relocs)
  check_cxx_source_compiles("int main() { return 0; }" tavik_linker_packs_relr
                            FAIL_REGEX "pack-relative-relocs")
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
endif()

function(tavik_harden target)
  if(NOT tavik_hardened)
    return()
  endif()
  target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now -Wl,--gc-sections)
  if(tavik_links_noexecstack)
    target_link_options(${target} PRIVATE -Wl,-z,noexecstack)
  endif()
  if(tavik_linker_packs_relr)
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
endfunction()
