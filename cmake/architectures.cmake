# Reads cmake/architectures.txt, the table of architectures:
#   tavik_architectures(OUT)            the Debian names of every row, in order
#   tavik_architecture_cell(DEBIAN COLUMN OUT)  one cell of a row: processor, triplet,
#                                       rpm, arch, emulator or static_pie ("-": none);
#                                       empty for an architecture the table lacks
set(tavik_architecture_columns debian processor triplet rpm arch emulator static_pie)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/architectures.txt tavik_architecture_rows REGEX "^[a-z0-9]")

function(tavik_architectures out)
  set(names)
  foreach(row IN LISTS tavik_architecture_rows)
    string(REGEX MATCH "^[^ ]+" name "${row}")
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(tavik_architecture_cell debian column out)
  list(FIND tavik_architecture_columns ${column} index)
  if(index LESS 0)
    message(FATAL_ERROR "cmake/architectures.txt has no column ${column}")
  endif()
  set(value "")
  foreach(row IN LISTS tavik_architecture_rows)
    string(REGEX REPLACE " +" ";" cells "${row}")
    list(GET cells 0 name)
    if(name STREQUAL debian)
      list(GET cells ${index} value)
    endif()
  endforeach()
  set(${out} ${value} PARENT_SCOPE)
endfunction()
