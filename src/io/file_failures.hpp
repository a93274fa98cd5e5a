#pragma once

#include "io/file_mode.hpp"
#include "platform/platform.hpp"

namespace vornik {

// A channel's file that did not open: what the platform reported, and whether it was while the
// file was being created.
struct OpenFailure {
  platform::FailureKind kind;
  bool creating;
};

// The error codes of the platform's failures, by the step of the file channels that met them
// and, where it matters, the channel's mode. A failure of the drive itself maps the same way at
// every step. Only the channels raise them.
int open_failure_code(const OpenFailure& failure, FileMode mode);
// Writing, reading and closing.
int transfer_failure_code(platform::FailureKind kind);

}  // namespace vornik
