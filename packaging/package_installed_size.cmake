# Run by CPack after it made the Debian package. CPack counts the staging directories' own
# sizes into Installed-Size, which differ between file systems (4096 bytes a directory on ext4,
# a few dozen on tmpfs), so the same files would give another package elsewhere. The field is
# set here from the files' sizes alone, in KiB rounded up, and the package is built again from
# its own contents with dpkg-deb, whose archives are sorted, owned by root and, under
# SOURCE_DATE_EPOCH, stamped with that time.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  get_filename_component(work "${package}" DIRECTORY)
  set(tree "${work}/installed_size")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${package}" "${tree}"
                  COMMAND_ERROR_IS_FATAL ANY)

  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${tree}" "${tree}/*")
  set(bytes 0)
  foreach(file IN LISTS files)
    if(file MATCHES "^DEBIAN/" OR IS_SYMLINK "${tree}/${file}")
      continue()
    endif()
    file(SIZE "${tree}/${file}" size)
    math(EXPR bytes "${bytes} + ${size}")
  endforeach()
  math(EXPR kib "(${bytes} + 1023) / 1024")

  file(READ "${tree}/DEBIAN/control" control)
  if(NOT control MATCHES "\nInstalled-Size: [0-9]+\n")
    message(FATAL_ERROR "package_installed_size: no Installed-Size in ${package}")
  endif()
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control
                       "${control}")
  file(WRITE "${tree}/DEBIAN/control" "${control}")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${tree}" "${package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
  message(STATUS "package_installed_size: Installed-Size: ${kib} (${bytes} bytes)")
endforeach()
