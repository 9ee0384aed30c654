# The release tarball, run by `cmake --build BUILD --target dist`:
# tavik-VERSION.tar.gz of the commit checked out (git archive: every file's
# time the commit's, gzip without a name or a time, so a second run gives the
# same bytes), its SHA-256 beside it, and the Arch Linux PKGBUILD and the RPM
# spec for it.
#   cmake -DSOURCE=DIR -DOUT=DIR -DVERSION=V -DEMAIL=E -DAUTHORS=A -DCHANGELOG=RPM-CHANGELOG -P packaging/dist.cmake
# A tree that is not the top of a git checkout (an unpacked tarball, an
# export) is refused: the tarball is the commit, and only git knows it. So is
# a checkout whose tracked files differ from that commit, or whose commit
# names another version than VERSION (a bump not yet committed): the
# tarball's name and its content must agree. Every
# command's status is checked, and the files appear only once all of them
# succeeded, so a failed run leaves no tarball, checksum, PKGBUILD or spec.
set(name tavik-${VERSION})
set(tarball ${OUT}/${name}.tar.gz)
file(REMOVE ${tarball} ${tarball}.sha256 ${OUT}/PKGBUILD ${OUT}/tavik.spec)

function(refuse why)
  file(REMOVE ${tarball}.partial)
  message(FATAL_ERROR "no release tarball: ${why}")
endfunction()

find_program(GIT git)
if(NOT GIT)
  refuse("it is made from a git checkout with git, and git is not installed")
endif()
# The top of the checkout git finds from SOURCE must be SOURCE itself: a tree
# without .git inside another repository (a home folder kept in git) would
# otherwise be archived as that repository.
execute_process(COMMAND ${GIT} -C ${SOURCE} rev-parse --show-toplevel
                OUTPUT_VARIABLE top ERROR_VARIABLE why RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
if(failed)
  refuse("${SOURCE} is not a git checkout (${why}); it is made by git archive of the commit checked out, in a clone")
endif()
file(REAL_PATH ${SOURCE} source_path)
file(REAL_PATH ${top} top_path)
if(NOT source_path STREQUAL top_path)
  refuse("${SOURCE} is not the top of a git checkout but a folder inside ${top}; it is made in a clone of tavik")
endif()

# What git archive takes is HEAD, not the working tree: a tracked file
# changed, staged or not, would be left out of the tarball named after it.
execute_process(COMMAND ${GIT} -C ${SOURCE} status --porcelain --untracked-files=no
                OUTPUT_VARIABLE changed ERROR_VARIABLE why RESULT_VARIABLE failed)
if(failed)
  refuse("git status failed in ${SOURCE}: ${why}")
endif()
if(changed)
  refuse("the tracked files of ${SOURCE} differ from the commit checked out, which is what it archives; "
         "commit or stash them first:\n${changed}")
endif()
# (Without a commit, git archive fails below and says so.)
execute_process(COMMAND ${GIT} -C ${SOURCE} rev-parse --verify --quiet HEAD
                OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE no_commit)
if(NOT no_commit)
  execute_process(COMMAND ${GIT} -C ${SOURCE} show HEAD:CMakeLists.txt
                  OUTPUT_VARIABLE committed ERROR_QUIET)
  if(NOT committed MATCHES "project\\(tavik VERSION ([0-9.]+)")
    refuse("the commit checked out has no project(tavik VERSION ...) in its CMakeLists.txt")
  elseif(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    refuse("the commit checked out is version ${CMAKE_MATCH_1}, not ${VERSION} as configured; "
           "commit the new version, or configure again at the commit")
  endif()
endif()

file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${GIT} -C ${SOURCE} archive --format=tar --prefix=${name}/ HEAD
                COMMAND gzip -n -9
                OUTPUT_FILE ${tarball}.partial ERROR_VARIABLE why RESULTS_VARIABLE statuses)
if(NOT statuses STREQUAL "0;0")
  refuse("git archive | gzip -n -9 ended with statuses ${statuses}: ${why}")
endif()
file(RENAME ${tarball}.partial ${tarball})
file(SHA256 ${tarball} TARBALL_SHA256)
file(WRITE ${tarball}.sha256 "${TARBALL_SHA256}  ${name}.tar.gz\n")
# The Arch Linux names of the table of architectures, for the PKGBUILD's arch=().
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/architectures.cmake)
tavik_architectures(names)
set(TAVIK_ARCH_ARCHITECTURES "")
foreach(name IN LISTS names)
  tavik_architecture_cell(${name} arch arch)
  if(NOT arch STREQUAL "-")
    string(APPEND TAVIK_ARCH_ARCHITECTURES " '${arch}'")
  endif()
endforeach()
string(STRIP "${TAVIK_ARCH_ARCHITECTURES}" TAVIK_ARCH_ARCHITECTURES)
set(PROJECT_VERSION ${VERSION})
set(TAVIK_CONTACT_EMAIL ${EMAIL})
set(TAVIK_AUTHORS ${AUTHORS})
configure_file(${SOURCE}/packaging/arch/PKGBUILD.in ${OUT}/PKGBUILD @ONLY)
# The RPM spec, with the RPM changelog that NEWS.md makes.
file(READ ${CHANGELOG} RPM_CHANGELOG)
string(STRIP "${RPM_CHANGELOG}" RPM_CHANGELOG)
configure_file(${SOURCE}/packaging/rpm/tavik.spec.in ${OUT}/tavik.spec @ONLY)
message(STATUS "${tarball}: sha256 ${TARBALL_SHA256}")
