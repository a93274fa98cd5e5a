#pragma once

#include <string_view>

namespace vornik::platform::posix {

// Whether a write may wait until the descriptor takes its bytes.
enum class Waiting : bool { allowed, never };

// Writes every byte, again after EINTR; false when a byte did not go. With Waiting::never each
// write is made only once a poll with no timeout says that the descriptor takes output now, and
// what cannot go at once is dropped: a signal handler must not sleep on a terminal stopped by
// Ctrl-S or on a reader that takes nothing. Async-signal-safe (write and poll only).
bool write_all(int fd, std::string_view bytes, Waiting waiting = Waiting::allowed) noexcept;

}  // namespace vornik::platform::posix
