# Install rules and the packages users install.
#
# On Linux, cmake --install puts the program in bin/, the manual page in share/man/man1/ and the
# documents in share/doc/vornik/, under CMAKE_INSTALL_PREFIX and DESTDIR; the Debian package is
# that same tree under /usr, so the two cannot drift apart. On Windows everything goes into one
# folder, and the zip archive is that folder.
#
# The version of every package and of the manual page is the project's (project() at the top).
# The packages are made only when vornik is the top-level project: included in another, it
# installs its files with the parent's, and the parent's cpack stays the parent's.

include(GNUInstallDirs)

set(vornik_doc_dir ${PROJECT_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${vornik_doc_dir})

# The manual page as shipped: its header names the project's version, which the source page
# leaves to the build.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/vornik.1)
file(READ ${PROJECT_SOURCE_DIR}/doc/vornik.1 vornik_page)
set(vornik_header "(\n\\.TH VORNIK 1 [^ ]+ \"vornik )[^\"]*\"")
if(NOT vornik_page MATCHES "${vornik_header}")
  message(FATAL_ERROR "doc/vornik.1 has no .TH line that names the version")
endif()
string(REGEX REPLACE "${vornik_header}" "\\1${PROJECT_VERSION}\"" vornik_stamped "${vornik_page}")
set(vornik_manual_source ${vornik_doc_dir}/vornik.1)
file(WRITE ${vornik_manual_source}.new "${vornik_stamped}")
# Written only when it changes, so that an unchanged page is not compressed again.
file(COPY_FILE ${vornik_manual_source}.new ${vornik_manual_source} ONLY_IF_DIFFERENT)

if(WIN32)
  set(vornik_bin_dir .)
else()
  set(vornik_bin_dir ${CMAKE_INSTALL_BINDIR})
endif()

# Directories that install creates are 0755 whatever the umask: CMake makes them with mkdir,
# which applies the umask in spite of CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS, and a umask
# of 077 would leave the program where no other user can run it. The directories missing
# before the first file are noted, and set after the last; those that were there are the
# user's, and stay as they are. Where install puts a folder: a relative prefix is taken from
# the current folder (the base of relative paths in the install script), and DESTDIR, relative
# or not, goes before the absolute path; made absolute, the walk up ends at the root at the
# latest.
set(vornik_install_dirs ${vornik_bin_dir})
if(NOT WIN32)
  list(APPEND vornik_install_dirs ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_DOCDIR})
endif()
set(vornik_installed_path "
  function(vornik_installed_path variable dir)
    if(IS_ABSOLUTE \"\${dir}\")
      set(path \"\${dir}\")
    else()
      set(path \"\${CMAKE_INSTALL_PREFIX}/\${dir}\")
    endif()
    get_filename_component(path \"\${path}\" ABSOLUTE)
    get_filename_component(path \"\$ENV{DESTDIR}\${path}\" ABSOLUTE)
    set(\${variable} \"\${path}\" PARENT_SCOPE)
  endfunction()")
install(CODE "${vornik_installed_path}
  set(vornik_made_dirs)
  foreach(dir IN ITEMS ${vornik_install_dirs})
    vornik_installed_path(path \"\${dir}\")
    while(NOT EXISTS \"\${path}\")
      list(APPEND vornik_made_dirs \"\${path}\")
      get_filename_component(parent \"\${path}\" DIRECTORY)
      if(parent STREQUAL path)
        break()
      endif()
      set(path \"\${parent}\")
    endwhile()
  endforeach()
  if(vornik_made_dirs)
    list(REMOVE_DUPLICATES vornik_made_dirs)
  endif()")
set(vornik_set_made_dirs "
  foreach(path IN LISTS vornik_made_dirs)
    file(CHMOD \"\${path}\" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()")
install(TARGETS vornik RUNTIME DESTINATION ${vornik_bin_dir})
# A stripped install (cpack, or cmake --install --strip) also drops the compiler's
# identification, as Debian's own packaging does.
if(CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      vornik_installed_path(bin_dir \"${vornik_bin_dir}\")
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\${bin_dir}/$<TARGET_FILE_NAME:vornik>\" COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endif()

set(CPACK_PACKAGE_NAME vornik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The vornik developers")
set(CPACK_PACKAGE_CONTACT "The vornik developers <vornik@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sign-in and sign-out log of periods of use")
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_permissions.cmake)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  # Text with CR LF line ends, as Windows programs show it. Windows has no man: the page goes
  # as plain text, without the overstrikes that make bold and underline on a terminal.
  find_program(VORNIK_GROFF groff REQUIRED)
  execute_process(COMMAND ${VORNIK_GROFF} -man -Tascii -P-cbou ${vornik_manual_source}
                  OUTPUT_VARIABLE vornik_page_text ERROR_VARIABLE vornik_groff_errors
                  COMMAND_ERROR_IS_FATAL ANY)
  if(vornik_groff_errors)
    message(FATAL_ERROR "groff on doc/vornik.1: ${vornik_groff_errors}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright)
  file(READ ${PROJECT_SOURCE_DIR}/README.md vornik_readme)
  file(READ ${PROJECT_SOURCE_DIR}/packaging/copyright vornik_licence)
  set(vornik_windows_texts)
  foreach(text IN ITEMS "README.md;vornik_readme" "LICENSE.txt;vornik_licence"
                        "vornik.1.txt;vornik_page_text")
    list(GET text 0 name)
    list(GET text 1 variable)
    string(REPLACE "\r\n" "\n" lines "${${variable}}")
    string(REPLACE "\n" "\r\n" lines "${lines}")
    file(WRITE ${vornik_doc_dir}/${name}.new "${lines}")
    file(COPY_FILE ${vornik_doc_dir}/${name}.new ${vornik_doc_dir}/${name} ONLY_IF_DIFFERENT)
    list(APPEND vornik_windows_texts ${vornik_doc_dir}/${name})
  endforeach()
  install(FILES ${vornik_windows_texts} DESTINATION .)
  install(CODE "${vornik_set_made_dirs}")

  # The zip archive (cpack -G ZIP, or the workflow preset "package-windows"): one folder
  # named after the archive.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME vornik-${PROJECT_VERSION}-win64)
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/package_zip_normalised.cmake)
  if(PROJECT_IS_TOP_LEVEL)
    include(CPack)
  endif()
  return()
endif()

# The manual page and the changelog are installed compressed, as Debian wants them; -n keeps
# the name and the time stamp out of the gzip header, so the package is reproducible.
find_program(VORNIK_GZIP gzip)
set(vornik_compressed)
function(vornik_compressed source name)
  if(VORNIK_GZIP)
    add_custom_command(
      OUTPUT ${vornik_doc_dir}/${name}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${vornik_doc_dir}/${name}.plain
      COMMAND ${VORNIK_GZIP} -9nf ${vornik_doc_dir}/${name}.plain
      COMMAND ${CMAKE_COMMAND} -E rename ${vornik_doc_dir}/${name}.plain.gz
              ${vornik_doc_dir}/${name}.gz
      DEPENDS ${source}
      COMMENT "Compressing ${name}"
      VERBATIM)
    set(vornik_compressed ${vornik_compressed} ${vornik_doc_dir}/${name}.gz PARENT_SCOPE)
  else()
    configure_file(${source} ${vornik_doc_dir}/${name} COPYONLY)
    set(vornik_compressed ${vornik_compressed} ${vornik_doc_dir}/${name} PARENT_SCOPE)
  endif()
endfunction()

vornik_compressed(${vornik_manual_source} vornik.1)
vornik_compressed(${PROJECT_SOURCE_DIR}/packaging/changelog changelog)
add_custom_target(vornik_docs ALL DEPENDS ${vornik_compressed})
list(GET vornik_compressed 0 vornik_manual_page)
list(GET vornik_compressed 1 vornik_changelog)

install(FILES ${vornik_manual_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${vornik_changelog}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(CODE "${vornik_set_made_dirs}")

# The static program for any Linux (cpack -G TGZ, or the workflow presets "package-static" and
# "package-static-arm64"): the installed tree, bin/, share/man/man1/ and share/doc/vornik/, in
# one folder named after the archive, so that it unpacks into a prefix with
# --strip-components=1. The archive is made again by GNU tar, sorted and with fixed owners,
# modes and times (packaging/package_tarball_normalised.cmake).
if(VORNIK_STATIC_PIE)
  if(NOT vornik_target_arch)
    message(FATAL_ERROR "No architecture known for ${vornik_target_machine}")
  endif()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME vornik-${PROJECT_VERSION}-linux-${vornik_target_arch})
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/package_tarball_normalised.cmake)
  if(PROJECT_IS_TOP_LEVEL)
    include(CPack)
  endif()
  return()
endif()

# The Debian package (cpack -G DEB, or the workflow presets "package" and "package-arm64").
# Lines of at most 80 characters, as the package's long description shows them.
set(CPACK_PACKAGE_DESCRIPTION_FILE ${PROJECT_SOURCE_DIR}/packaging/description)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# Depends is worked out from the staged program by dpkg-shlibdeps, for a cross build with the
# target's architecture and the symbols of Debian's own C library for it, multiarch
# (packaging/package_depends.cmake).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_VORNIK_PROGRAM ${CMAKE_INSTALL_BINDIR}/vornik)
# The architecture that the compiler builds for; CPack would ask dpkg for the machine's. It is
# dpkg-shlibdeps' too, which would otherwise ask the compiler that gcc names on the PATH.
if(vornik_target_arch)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${vornik_target_arch})
  set(CPACK_VORNIK_HOST_ARCH ${vornik_target_arch})
elseif(CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "No Debian architecture known for ${vornik_target_machine}")
endif()
list(APPEND CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/package_depends.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/package_installed_size.cmake)

if(PROJECT_IS_TOP_LEVEL)
  include(CPack)
endif()
