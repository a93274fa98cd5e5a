#include "platform/native.hpp"

#include "platform/windows/windows_console.hpp"
#include "platform/windows/windows_files.hpp"
#include "platform/windows/windows_system.hpp"

namespace vornik::platform {

// Windows hands the program its command line whole; the arguments are not used.
struct Native::Impl {
  windows::WindowsSystem system;
  windows::WindowsFiles files;
  windows::WindowsConsole console;
};

Native::Native(int, char**) : impl_(std::make_unique<Impl>()) {}
Native::~Native() = default;

Platform Native::platform() {
  return Platform{impl_->system, impl_->files, impl_->console, impl_->console};
}

}  // namespace vornik::platform
