#include "io/file_failures.hpp"

#include <optional>

#include "error/run_time_error.hpp"

namespace vornik {

using platform::FailureKind;

// Every switch here names every kind, with no default, so that a new kind fails the build until
// each step says what it means there.

namespace {

// The device's failures read the same at every step.
std::optional<int> device_code(FailureKind kind) {
  switch (kind) {
    case FailureKind::write_protected:
    case FailureKind::sharing_violation:
      return error_code::permission_denied;
    case FailureKind::not_ready:
      return error_code::disk_not_ready;
    case FailureKind::unknown_medium:
      return error_code::disk_media_error;
    case FailureKind::no_such_drive:
      return error_code::device_unavailable;
    case FailureKind::write_fault:
      return error_code::device_fault;
    case FailureKind::device_error:
      return error_code::device_io_error;
    case FailureKind::none:
    case FailureKind::file_not_found:
    case FailureKind::path_not_found:
    case FailureKind::access_denied:
    case FailureKind::no_free_handle:
    case FailureKind::directory_full:
    case FailureKind::disk_full:
    case FailureKind::other:
    // The opening's rules take these before a step's failure is mapped.
    case FailureKind::already_exists:
    case FailureKind::held_unshared:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

int open_failure_code(FailureKind kind, FileMode mode) {
  if (const auto code = device_code(kind)) return *code;
  switch (kind) {
    case FailureKind::path_not_found:
      return error_code::path_not_found;
    case FailureKind::file_not_found:
      return error_code::file_not_found;
    case FailureKind::access_denied:
      return error_code::path_file_access_error;
    case FailureKind::no_free_handle:
    case FailureKind::directory_full:
    case FailureKind::disk_full:
    case FailureKind::other:
    // The opening's rules take these before a step's failure is mapped.
    case FailureKind::already_exists:
    case FailureKind::held_unshared:
    case FailureKind::none:
    // The device's, taken above.
    case FailureKind::write_protected:
    case FailureKind::sharing_violation:
    case FailureKind::not_ready:
    case FailureKind::unknown_medium:
    case FailureKind::no_such_drive:
    case FailureKind::write_fault:
    case FailureKind::device_error:
      break;
  }
  // No free handle, and any other failure to open.
  return mode == FileMode::Read    ? error_code::file_not_found
         : mode == FileMode::Write ? error_code::too_many_files
                                   : error_code::path_file_access_error;
}

// Creating opens the new file too, so running out of handles there reads as it does at opening.
int create_failure_code(FailureKind kind, FileMode mode) {
  if (const auto code = device_code(kind)) return *code;
  switch (kind) {
    case FailureKind::directory_full:
      return error_code::too_many_files;
    case FailureKind::path_not_found:
      return error_code::path_not_found;
    case FailureKind::no_free_handle:
      return open_failure_code(kind, mode);
    case FailureKind::file_not_found:
    case FailureKind::access_denied:
    case FailureKind::disk_full:
    case FailureKind::other:
    // The opening's rules take these before a step's failure is mapped.
    case FailureKind::already_exists:
    case FailureKind::held_unshared:
    case FailureKind::none:
    // The device's, taken above.
    case FailureKind::write_protected:
    case FailureKind::sharing_violation:
    case FailureKind::not_ready:
    case FailureKind::unknown_medium:
    case FailureKind::no_such_drive:
    case FailureKind::write_fault:
    case FailureKind::device_error:
      break;
  }
  return error_code::path_file_access_error;
}

int transfer_failure_code(FailureKind kind) {
  if (const auto code = device_code(kind)) return *code;
  switch (kind) {
    case FailureKind::disk_full:
      return error_code::disk_full;
    case FailureKind::file_not_found:
    case FailureKind::path_not_found:
    case FailureKind::access_denied:
    case FailureKind::no_free_handle:
    case FailureKind::directory_full:
    case FailureKind::other:
    // The opening's rules take these before a step's failure is mapped.
    case FailureKind::already_exists:
    case FailureKind::held_unshared:
    case FailureKind::none:
    // The device's, taken above.
    case FailureKind::write_protected:
    case FailureKind::sharing_violation:
    case FailureKind::not_ready:
    case FailureKind::unknown_medium:
    case FailureKind::no_such_drive:
    case FailureKind::write_fault:
    case FailureKind::device_error:
      break;
  }
  return error_code::path_file_access_error;
}

}  // namespace vornik
