# Run by CPack after it made the zip archive. CPack writes the entries in the order of the
# staging directory on the disk, which differs between file systems, and records the builder's
# user and group ids. strip-nondeterminism, the reproducible-builds project's normaliser, sorts
# the entries, clears the ids and gives every entry one time: SOURCE_DATE_EPOCH, or the time of
# this build when that is not set.
find_program(strip_nondeterminism strip-nondeterminism)
if(NOT strip_nondeterminism)
  message(FATAL_ERROR "package_zip_normalised: the zip archive needs strip-nondeterminism")
endif()
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(time "$ENV{SOURCE_DATE_EPOCH}")
else()
  string(TIMESTAMP time "%s" UTC)
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.zip$")
    execute_process(COMMAND ${strip_nondeterminism} --type zip --timestamp "${time}" "${package}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
