# The C++ files of the tree in their own format (.clang-format): every source,
# test, fuzzer and benchmark, found anew at each run, so that a new file is
# checked too. Fails naming each file clang-format would change.
#   cmake -DSOURCE=DIR -DCLANG_FORMAT=PROGRAM -P tests/check_format.cmake
file(GLOB_RECURSE files RELATIVE ${SOURCE}
     ${SOURCE}/src/*.cpp ${SOURCE}/src/*.hpp ${SOURCE}/tests/*.cpp ${SOURCE}/tests/*.hpp
     ${SOURCE}/fuzz/*.cpp ${SOURCE}/fuzz/*.hpp ${SOURCE}/bench/*.cpp ${SOURCE}/bench/*.hpp)
if(NOT files)
  message(FATAL_ERROR "no C++ file found under ${SOURCE}")
endif()
set(unformatted)
foreach(file IN LISTS files)
  execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${file} WORKING_DIRECTORY ${SOURCE}
                  RESULT_VARIABLE status ERROR_VARIABLE found)
  if(status)
    list(APPEND unformatted ${file})
    message("${found}")
  endif()
endforeach()
list(LENGTH files checked)
if(unformatted)
  list(JOIN unformatted " " unformatted)
  message(FATAL_ERROR "not in the tree's format: ${unformatted}\nclang-format -i FILE... formats them")
endif()
message(STATUS "${checked} files in the tree's format")
