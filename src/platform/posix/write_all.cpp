/*
 * Sends a buffer to a descriptor by repeated partial writes, with an optional zero-timeout poll
 * ahead of each one.
 */
#include "write_all.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace vornik::platform::posix {
namespace {

bool takes_output_now(int fd) noexcept {
  for (;;) {
    pollfd out{fd, POLLOUT, 0};
    const int ready = ::poll(&out, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    // An error or hang-up alone also makes poll return 1, so POLLOUT itself is checked.
    return ready == 1 && (out.revents & POLLOUT) != 0;
  }
}

}  // namespace

bool write_all(int fd, std::string_view bytes, Waiting waiting) noexcept {
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    if (waiting == Waiting::never && !takes_output_now(fd)) return false;
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take only part: 10 of 25 bytes leaves 15 for the next round.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace vornik::platform::posix
