# Run by CPack after it made the tarball of the static program. CPack's archive holds the
# staging directory's entries in the order of the disk, with the builder's user and group ids
# and the files' own times. The archive is made again from its contents by GNU tar: entries
# sorted by name, owned by root, directories and programs 0755 and other files 0644, every
# time SOURCE_DATE_EPOCH (or the time of this build when that is not set), and gzip -n, which
# leaves the name and the time out of its header.
find_program(tar_program tar)
find_program(gzip_program gzip)
if(NOT tar_program OR NOT gzip_program)
  message(FATAL_ERROR "package_tarball_normalised: the tarball needs GNU tar and gzip")
endif()
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(time "$ENV{SOURCE_DATE_EPOCH}")
else()
  string(TIMESTAMP time "%s" UTC)
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.tar\\.gz$")
    continue()
  endif()
  get_filename_component(work "${package}" DIRECTORY)
  set(tree "${work}/normalised")
  file(REMOVE_RECURSE "${tree}")
  file(MAKE_DIRECTORY "${tree}")
  execute_process(COMMAND ${tar_program} -xzf "${package}" -C "${tree}"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB top LIST_DIRECTORIES true RELATIVE "${tree}" "${tree}/*")
  list(LENGTH top count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "package_tarball_normalised: ${package} holds '${top}', not one folder")
  endif()
  execute_process(
    COMMAND ${tar_program} --sort=name --format=gnu --owner=0 --group=0 --numeric-owner
            --mode=u+rwX,go=rX --mtime=@${time} -C "${tree}" -cf - "${top}"
    COMMAND ${gzip_program} -9n
    OUTPUT_FILE "${package}.new" COMMAND_ERROR_IS_FATAL ANY)
  file(RENAME "${package}.new" "${package}")
  file(REMOVE_RECURSE "${tree}")
endforeach()
