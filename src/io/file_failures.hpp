#pragma once

#include "io/file_mode.hpp"
#include "platform/platform.hpp"

namespace vornik {

// The error codes of the platform's failures, by the step of the file channels that met them
// and, where it matters, the channel's mode. A failure of the drive itself maps the same way at
// every step.
int open_failure_code(platform::FailureKind kind, FileMode mode);
int create_failure_code(platform::FailureKind kind, FileMode mode);
// Writing, reading and closing.
int transfer_failure_code(platform::FailureKind kind);

}  // namespace vornik
