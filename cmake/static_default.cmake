# Where a static executable links: Linux (glibc and musl ship static C
# libraries) and Windows with mingw-w64 or MSVC (static runtimes). Apple's
# toolchain cannot link one at all, and elsewhere it is not counted on.
#   tavik_static_default(SYSTEM_NAME IS_MINGW IS_MSVC OUTPUT_VARIABLE)
function(tavik_static_default system_name is_mingw is_msvc output)
  if(system_name STREQUAL "Linux" OR (system_name STREQUAL "Windows" AND (is_mingw OR is_msvc)))
    set(${output} ON PARENT_SCOPE)
  else()
    set(${output} OFF PARENT_SCOPE)
  endif()
endfunction()
