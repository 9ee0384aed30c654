# Configures the project for other systems, with the host compiler standing in
# for theirs, and checks the TAVIK_STATIC default each one gets; systems that
# cannot be configured here (iOS needs Xcode, Windows its compilers) are put
# to the rule itself.
#   cmake -DSOURCE=DIR -DWORK=DIR -P static_default_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/static_default.cmake)
set(passed 0)
set(failed 0)

# One line per case; on failure `details` follows it.
macro(report_case label got wanted details)
  if("${got}" STREQUAL "${wanted}")
    message(STATUS "ok   ${label}: ${got}")
    math(EXPR passed "${passed} + 1")
  else()
    message(STATUS "FAIL ${label}: ${got}, expected ${wanted}${details}")
    math(EXPR failed "${failed} + 1")
  endif()
endmacro()

# SYSTEM;MINGW;MSVC;WANTED
foreach(rule "iOS;0;0;OFF" "Android;0;0;OFF" "Windows;1;0;ON" "Windows;0;1;ON" "MSYS;0;0;OFF")
  list(GET rule 0 system)
  list(GET rule 1 mingw)
  list(GET rule 2 msvc)
  list(GET rule 3 wanted)
  tavik_static_default("${system}" ${mingw} ${msvc} got)
  report_case("${system} (MinGW ${mingw}, MSVC ${msvc})" "${got}" "${wanted}" "")
endforeach()

# SYSTEM;WANTED, each configured for real
foreach(case "Darwin;OFF" "FreeBSD;OFF" "OpenBSD;OFF" "Linux;ON")
  list(GET case 0 system)
  list(GET case 1 wanted)
  set(build "${WORK}/${system}")
  file(REMOVE_RECURSE "${build}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${build}" -DCMAKE_SYSTEM_NAME=${system}
            -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY -DTAVIK_BUILD_TESTS=OFF
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(got "(configure failed)")
  if(status EQUAL 0)
    file(STRINGS "${build}/CMakeCache.txt" line REGEX "^TAVIK_STATIC:BOOL=")
    string(REPLACE "TAVIK_STATIC:BOOL=" "" got "${line}")
  endif()
  report_case("${system}, configured" "${got}" "${wanted}" "\n${output}")
endforeach()

message(STATUS "${passed} passed, ${failed} failed")
if(failed)
  message(FATAL_ERROR "the TAVIK_STATIC default is wrong for ${failed} systems")
endif()
