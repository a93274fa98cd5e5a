#include "platform/native.hpp"

#include <windows.h>

#include "windows_console.hpp"
#include "windows_files.hpp"
#include "windows_system.hpp"

namespace vornik::platform {
namespace {

// A process started without a standard handle (a service, a detached process, or a parent that
// passed an invalid one) gets the null device in its place, as on POSIX: writes meant for
// standard output then go nowhere, and the display is the console, as for any redirected output.
void open_standard_handles() {
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) continue;
    const HANDLE null_device =
        CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (null_device != INVALID_HANDLE_VALUE) SetStdHandle(which, null_device);
  }
}

struct StandardHandles {
  StandardHandles() { open_standard_handles(); }
};

}  // namespace

// Windows hands the program its command line whole; the arguments are not used.
struct Native::Impl {
  StandardHandles standard_handles;  // before the console takes its handles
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
