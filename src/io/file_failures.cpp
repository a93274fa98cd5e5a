#include "file_failures.hpp"

#include <cstdint>

#include "error/run_time_error.hpp"

namespace vornik {

using platform::FailureKind;

namespace {

enum class Step : std::uint8_t { open, create, transfer };

// One switch names every kind, with no default, so that a new kind fails the build until it says
// what it means at each step. The mode counts only where a file fails to open.
int failure_code(FailureKind kind, Step step, FileMode mode) {
  // No free handle, and any other failure to open.
  const int failed_open = mode == FileMode::Read    ? error_code::file_not_found
                          : mode == FileMode::Write ? error_code::too_many_files
                                                    : error_code::path_file_access_error;
  const int otherwise = step == Step::open ? failed_open : error_code::path_file_access_error;
  switch (kind) {
    // The drive's own failures read the same at every step.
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
    case FailureKind::path_not_found:
      return step == Step::transfer ? otherwise : error_code::path_not_found;
    case FailureKind::file_not_found:
      return step == Step::open ? error_code::file_not_found : otherwise;
    case FailureKind::access_denied:
    // Data files are regular files: a FIFO, a socket or a device under the name is refused as a
    // file that cannot be accessed, whichever step met it.
    case FailureKind::not_regular:
    // A link that was not to be followed: the opening decides on it first, and refuses it so.
    case FailureKind::symbolic_link:
      return error_code::path_file_access_error;
    // Creating opens the new file too, so running out of handles there reads as it does at
    // opening.
    case FailureKind::no_free_handle:
      return step == Step::transfer ? otherwise : failed_open;
    case FailureKind::directory_full:
      return step == Step::create ? error_code::too_many_files : otherwise;
    case FailureKind::disk_full:
      return step == Step::transfer ? error_code::disk_full : otherwise;
    case FailureKind::other:
    case FailureKind::none:
    // The rules above the steps take these before a step's failure is mapped: the opening's,
    // and the close's for a file system that cannot sync.
    case FailureKind::already_exists:
    case FailureKind::held_unshared:
    case FailureKind::cannot_sync:
      return otherwise;
  }
  return otherwise;
}

}  // namespace

int open_failure_code(const OpenFailure& failure, FileMode mode) {
  return failure_code(failure.kind, failure.creating ? Step::create : Step::open, mode);
}

int transfer_failure_code(FailureKind kind) {
  return failure_code(kind, Step::transfer, FileMode::Read);
}

}  // namespace vornik
