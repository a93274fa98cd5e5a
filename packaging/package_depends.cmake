# Run by CPack on the staged Debian package tree before it is archived: the package's Depends,
# worked out by dpkg-shlibdeps from the shared libraries that the staged program needs.
#
# For a cross build, DEB_HOST_ARCH tells dpkg-shlibdeps the target's architecture (and so the
# binutils to read the program with), and the cross C library's folder is searched first. The
# cross C library names its package libc6:arm64, with the architecture; a package's
# dependencies are of its own architecture already, so the qualifier is dropped.
set(program
    "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_VORNIK_PROGRAM}")
if(NOT EXISTS "${program}")
  message(FATAL_ERROR "package_depends: no staged program ${program}")
endif()

set(work "${CPACK_TOPLEVEL_DIRECTORY}/package_depends")
file(REMOVE_RECURSE "${work}")
# dpkg-shlibdeps wants a source package's control file, and the program inside a package
# folder, which a DEBIAN folder marks.
file(WRITE "${work}/debian/control" "")
file(MAKE_DIRECTORY "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/DEBIAN")

set(environment LC_ALL=C)
set(library_dirs)
if(CPACK_VORNIK_HOST_ARCH)
  list(APPEND environment DEB_HOST_ARCH=${CPACK_VORNIK_HOST_ARCH})
endif()
foreach(dir IN LISTS CPACK_VORNIK_LIBRARY_DIRS)
  list(APPEND library_dirs "-l${dir}")
endforeach()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${environment} dpkg-shlibdeps ${library_dirs} -O "${program}"
  WORKING_DIRECTORY "${work}"
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status
  OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE "${work}" "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/DEBIAN")
if(NOT status EQUAL 0 OR errors)
  message(FATAL_ERROR "package_depends: dpkg-shlibdeps failed (${status}): ${errors}")
endif()
if(NOT output MATCHES "^shlibs:Depends=(.+)$")
  message(FATAL_ERROR "package_depends: no dependencies from dpkg-shlibdeps: '${output}'")
endif()
# A qualifier follows a package name and precedes a blank, a comma or the end; an epoch in a
# version is followed by the version's digits and so is left alone.
string(REGEX REPLACE "([a-z0-9][a-z0-9+.-]*):[a-z0-9]+( |,|$)" "\\1\\2" depends
       "${CMAKE_MATCH_1}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
message(STATUS "package_depends: Depends: ${depends}")
