#include "platform/native.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "posix_files.hpp"
#include "posix_system.hpp"
#include "posix_terminal.hpp"

namespace vornik::platform {
namespace {

// A standard descriptor that the process was started without would go to the next file it
// opens: a data file or /dev/tty would then take standard output, and what is meant for it
// would land there. So each closed one is opened on /dev/null first, as standard output
// redirected to nothing. Without /dev/null (a bare chroot), a pipe's end stands in: reading it
// ends at once, and writing it fails as a closed pipe does.
// One poll asks after all three: a closed descriptor comes back as POLLNVAL.
void open_standard_descriptors() {
  pollfd standard[] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  int polled;
  do {
    polled = ::poll(standard, 3, 0);
  } while (polled < 0 && errno == EINTR);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    const bool closed = polled >= 0 ? (standard[fd].revents & POLLNVAL) != 0
                                    : ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
    if (!closed) continue;
    int opened;
    do {
      opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) {
      int ends[2];
      if (::pipe(ends) != 0) continue;
      const bool reading = fd == STDIN_FILENO;
      ::close(reading ? ends[1] : ends[0]);
      opened = reading ? ends[0] : ends[1];
    }
    // The lowest free descriptor is taken, which is fd itself as the ones below are open.
    if (opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

struct StandardDescriptors {
  StandardDescriptors() { open_standard_descriptors(); }
};

}  // namespace

struct Native::Impl {
  Impl(int argc, char** argv) : system(argc, argv) {}
  StandardDescriptors standard_descriptors;  // before anything else opens a file
  posix::PosixSystem system;
  posix::PosixFiles files;
  posix::PosixTerminal terminal;
};

Native::Native(int argc, char** argv) : impl_(std::make_unique<Impl>(argc, argv)) {}
Native::~Native() = default;

Platform Native::platform() {
  return Platform{impl_->system, impl_->files, impl_->terminal, impl_->terminal};
}

}  // namespace vornik::platform
