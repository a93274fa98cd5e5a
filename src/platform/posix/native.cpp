#include "platform/native.hpp"

#include "platform/posix/posix_files.hpp"
#include "platform/posix/posix_system.hpp"
#include "platform/posix/posix_terminal.hpp"

namespace vornik::platform {

struct Native::Impl {
  Impl(int argc, char** argv) : system(argc, argv) {}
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
