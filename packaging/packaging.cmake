# Installing and packaging: what an install puts where, and the packages
# cpack makes of it (a .deb, a .tar.gz and, where rpmbuild is, a .rpm of a
# Linux build; a .zip of a Windows build, and its .msi where wixl is).
# Included by the top-level CMakeLists.txt.
include(GNUInstallDirs)

include(packaging/changelogs.cmake)
# Folders that an install creates are 0755 whatever the umask; the packages'
# modes are set once more, file by file, by packaging/package_modes.cmake.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS tavik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The manual page, with this build's contact address and the release date in it.
configure_file(docs/tavik.1.in ${PROJECT_BINARY_DIR}/tavik.1 @ONLY)
if(WIN32)
  install(FILES README.md LICENSE DESTINATION .)
else()
  # Debian's layout, which suits the .tar.gz as well: the licence in a
  # machine-readable copyright file, the changelog and the manual page
  # compressed by build rules, without a name or a time in them, so every
  # build is the same.
  # The copyright file and the changelog name this build's contact address too.
  configure_file(packaging/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
  install(FILES README.md ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  find_program(GZIP gzip)
  set(compressed)
  foreach(document ${PROJECT_BINARY_DIR}/changelog:${CMAKE_INSTALL_DOCDIR}
                   ${PROJECT_BINARY_DIR}/tavik.1:${CMAKE_INSTALL_MANDIR}/man1)
    string(REPLACE ":" ";" document "${document}")
    list(GET document 0 source)
    list(GET document 1 destination)
    if(GZIP)
      get_filename_component(name ${source} NAME)
      set(copy ${PROJECT_BINARY_DIR}/compressed/${name})
      add_custom_command(OUTPUT ${copy}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
        COMMAND ${GZIP} -9nf ${copy}
        DEPENDS ${source}
        COMMENT "Compressing ${name}" VERBATIM)
      list(APPEND compressed ${copy}.gz)
      install(FILES ${copy}.gz DESTINATION ${destination})
    else()
      install(FILES ${source} DESTINATION ${destination})
    endif()
  endforeach()
  if(compressed)
    add_custom_target(compressed_documents ALL DEPENDS ${compressed})
  endif()
endif()

# The removal of a from-source install: cmake -P BUILD/remove_install.cmake.
configure_file(packaging/remove_install.cmake.in ${PROJECT_BINARY_DIR}/remove_install.cmake @ONLY)

# The source packages whose code a static executable carries, for the
# .deb's Built-Using: those of the C library, the C++ library and GCC's
# runtime that this compiler links (-print-file-name), as dpkg names their
# owners' sources, at the versions installed. Empty where the executable is
# not static, or dpkg knows none of them.
function(tavik_built_using out)
  set(sources)
  find_program(DPKG_QUERY dpkg-query)
  if(TAVIK_STATIC AND DPKG_QUERY)
    foreach(library libc.a libstdc++.a libgcc.a libgcc_eh.a)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library}
                      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
        continue()
      endif()
      file(REAL_PATH "${path}" path)
      execute_process(COMMAND ${DPKG_QUERY} -S ${path} OUTPUT_VARIABLE owner RESULT_VARIABLE failed ERROR_QUIET)
      # "libc6-dev:amd64: /usr/lib/x86_64-linux-gnu/libc.a": the first owner.
      if(failed OR NOT owner MATCHES "^([^:, ]+)")
        continue()
      endif()
      execute_process(COMMAND ${DPKG_QUERY} -W "-f=\${source:Package} (= \${source:Version})" ${CMAKE_MATCH_1}
                      OUTPUT_VARIABLE source RESULT_VARIABLE failed ERROR_QUIET)
      if(NOT failed AND source)
        list(APPEND sources "${source}")
      endif()
    endforeach()
  endif()
  list(REMOVE_DUPLICATES sources)
  list(SORT sources)
  list(JOIN sources ", " sources)
  set(${out} "${sources}" PARENT_SCOPE)
endfunction()

# Packages: cpack makes a .deb, a .tar.gz and an .rpm of a Linux build, a .zip of a
# Windows build; the .msi is a target of its own (msi, below).
set(CPACK_PACKAGE_NAME tavik)
set(CPACK_PACKAGE_VENDOR "${TAVIK_AUTHORS}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small interactive calculator with Korean menus")
set(CPACK_PACKAGE_DESCRIPTION "\
tavik is a calculator for a text console, with Korean menus and prompts.
One run does one calculation: addition, subtraction, multiplication or
division (quotient and remainder) of two 32-bit integers, the same four
operations on single-precision decimal numbers, or an integer power by
repeated multiplication. Keystrokes can be piped into it, so a calculation
can be scripted.")
set(CPACK_PACKAGE_CONTACT "${TAVIK_CONTACT_EMAIL}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
# Every packaged file and folder gets its mode from the package rules.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/package_modes.cmake)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
  # The installer, where wixl and msibuild are there to make it:
  # cmake --build BUILD --target msi gives tavik-VERSION-windows-x86_64.msi.
  find_program(WIXL wixl)
  find_program(MSIBUILD msibuild)
  if(WIXL AND MSIBUILD AND CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(msi ${PROJECT_BINARY_DIR}/tavik-${PROJECT_VERSION}-windows-x86_64.msi)
    add_custom_command(OUTPUT ${msi}
      COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/windows/build_msi.sh $<TARGET_FILE:tavik> ${msi}
              ${PROJECT_VERSION} ${TAVIK_CONTACT_EMAIL} ${CMAKE_STRIP} ${TAVIK_AUTHORS}
      DEPENDS tavik ${PROJECT_SOURCE_DIR}/packaging/windows/tavik.wxs
              ${PROJECT_SOURCE_DIR}/packaging/windows/environment.sql
              ${PROJECT_SOURCE_DIR}/packaging/windows/build_msi.sh ${PROJECT_SOURCE_DIR}/README.md
      COMMENT "Building the Windows installer" VERBATIM)
    add_custom_target(msi DEPENDS ${msi})
  endif()
else()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # The target's architecture, not the building machine's, in the .deb and in
  # the .tar.gz's name, so that the archives of every architecture can share a folder.
  if(tavik_debian_architecture)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${tavik_debian_architecture})
    set(CPACK_SYSTEM_NAME Linux-${tavik_debian_architecture})
  else()
    set(CPACK_SYSTEM_NAME Linux-${tavik_target_cpu})
  endif()
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAVIK_AUTHORS} <${TAVIK_CONTACT_EMAIL}>")
  # A static executable needs no shared library; a dynamic one gets its list.
  if(NOT TAVIK_STATIC)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
  # An RPM too, where rpmbuild is there to make it: the architecture in RPM's
  # terms, its own metadata and changelog, and only its own folders (the
  # system owns /usr/bin, /usr/share/man/man1 and /usr/share/doc).
  find_program(RPMBUILD rpmbuild)
  tavik_architecture_cell("${tavik_debian_architecture}" rpm rpm_architecture)
  if(RPMBUILD AND rpm_architecture)
    list(APPEND CPACK_GENERATOR RPM)
    set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
    set(CPACK_RPM_PACKAGE_ARCHITECTURE ${rpm_architecture})
    set(CPACK_RPM_PACKAGE_RELEASE 1)
    set(CPACK_RPM_PACKAGE_LICENSE MIT)
    set(CPACK_RPM_PACKAGE_GROUP "Applications/Productivity")
    set(CPACK_RPM_PACKAGE_SUMMARY "Small interactive calculator with Korean menus")
    set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
    set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_BINARY_DIR}/rpm-changelog)
    set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1 /usr/share/doc)
    # A static executable needs nothing of the system; cpack has stripped it,
    # and rpmbuild's own post-install steps (the host's strip among them)
    # would not know another processor's files. The package's times and
    # build host come from SOURCE_DATE_EPOCH, so two builds give the same bytes.
    set(CPACK_RPM_PACKAGE_AUTOREQPROV OFF)
    set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${TAVIK_AUTHORS} <${TAVIK_CONTACT_EMAIL}>
%define __os_install_post %{nil}
%define debug_package %{nil}
%define _build_id_links none
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _buildhost reproducible")
  endif()
  tavik_built_using(CPACK_TAVIK_BUILT_USING)
  # What only the .deb holds (lintian's override for the static executable).
  set(CPACK_TAVIK_DEB_ONLY ${PROJECT_SOURCE_DIR}/packaging/deb)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack_per_generator.cmake)
endif()
include(CPack)


# The release tarball, the Arch package's PKGBUILD and the RPM spec (packaging/dist.cmake).
add_custom_target(dist
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DOUT=${PROJECT_BINARY_DIR}/dist
          -DVERSION=${PROJECT_VERSION} -DEMAIL=${TAVIK_CONTACT_EMAIL} -DAUTHORS=${TAVIK_AUTHORS}
          -DCHANGELOG=${PROJECT_BINARY_DIR}/rpm-changelog -P ${PROJECT_SOURCE_DIR}/packaging/dist.cmake
  COMMENT "Making the release tarball tavik-${PROJECT_VERSION}.tar.gz" VERBATIM)
