# Read by cpack once per package it makes: the .deb alone gets the files
# under packaging/deb, in /usr.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALLED_DIRECTORIES "${CPACK_TAVIK_DEB_ONLY};usr")
endif()
