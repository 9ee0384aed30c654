# The release tarball, run by `cmake --build BUILD --target dist`:
# tavik-VERSION.tar.gz of the commit checked out (git archive: every file's
# time the commit's, gzip without a name or a time, so a second run gives the
# same bytes), its SHA-256 beside it, and the Arch Linux PKGBUILD for it.
#   cmake -DSOURCE=DIR -DOUT=DIR -DVERSION=V -DEMAIL=E -P packaging/dist.cmake
set(name tavik-${VERSION})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND git -C ${SOURCE} archive --format=tar --prefix=${name}/ HEAD
                COMMAND gzip -n -9
                OUTPUT_FILE ${OUT}/${name}.tar.gz RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "git archive of ${SOURCE} failed: a release tarball needs the git checkout")
endif()
file(SHA256 ${OUT}/${name}.tar.gz TARBALL_SHA256)
file(WRITE ${OUT}/${name}.tar.gz.sha256 "${TARBALL_SHA256}  ${name}.tar.gz\n")
set(PROJECT_VERSION ${VERSION})
set(TAVIK_CONTACT_EMAIL ${EMAIL})
configure_file(${SOURCE}/packaging/arch/PKGBUILD.in ${OUT}/PKGBUILD @ONLY)
message(STATUS "${OUT}/${name}.tar.gz: sha256 ${TARBALL_SHA256}")
