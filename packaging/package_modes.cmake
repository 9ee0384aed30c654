# Run by cpack on each package's staged files before it packs them: every
# folder and every program in a bin folder 0755, every other file 0644,
# whatever the source tree and the umask gave (a release tarball's are 0664).
set(folder_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(CHMOD_RECURSE ${CPACK_TEMPORARY_DIRECTORY}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     DIRECTORY_PERMISSIONS ${folder_mode})
file(GLOB_RECURSE programs LIST_DIRECTORIES false ${CPACK_TEMPORARY_DIRECTORY}/*/bin/* ${CPACK_TEMPORARY_DIRECTORY}/bin/*)
foreach(program IN LISTS programs)
  file(CHMOD ${program} PERMISSIONS ${folder_mode})
endforeach()
# And every staged file the time of SOURCE_DATE_EPOCH, when it is set: the
# RPM keeps the files' own times (rpm clamps only those after it), which
# differ from build to build.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT CMAKE_HOST_WIN32)
  file(GLOB_RECURSE staged LIST_DIRECTORIES true ${CPACK_TEMPORARY_DIRECTORY}/*)
  if(staged)
    execute_process(COMMAND touch -h -d @$ENV{SOURCE_DATE_EPOCH} ${staged} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endif()
