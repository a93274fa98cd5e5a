# Run by CPack on the staged Debian package tree before it is archived: the package's Depends,
# worked out by dpkg-shlibdeps from the shared libraries that the staged program needs.
#
# DEB_HOST_ARCH tells dpkg-shlibdeps the target's architecture (without it, dpkg asks gcc), and
# so the binutils to read the program with and the multiarch folders to find its libraries in:
# for a cross build, those of Debian's own C library for that architecture (libc6:arm64), whose
# symbols file gives each symbol's minimum version. The cross C library that the program is linked against has only a
# shlibs file, which names its own version as the minimum.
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
if(CPACK_VORNIK_HOST_ARCH)
  list(APPEND environment DEB_HOST_ARCH=${CPACK_VORNIK_HOST_ARCH})
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${environment} dpkg-shlibdeps -O "${program}"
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
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
message(STATUS "package_depends: Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
