# Read by cpack once per package it makes: the .deb alone gets the files
# under packaging/deb, in /usr, and, for a static executable, Built-Using:
# the source packages of the libraries linked into it. cpack has no
# variable for that field, so it follows the Priority field's value on a
# line of its own (the control file's fields are written in name order).
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALLED_DIRECTORIES "${CPACK_TAVIK_DEB_ONLY};usr")
  if(CPACK_TAVIK_BUILT_USING)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional\nBuilt-Using: ${CPACK_TAVIK_BUILT_USING}")
  endif()
endif()
