#include "platform/windows/windows_files.hpp"

#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

namespace vornik::platform::windows {
namespace {

// A full path is at most this long on Windows; a longer answer is not believed.
constexpr DWORD path_limit = 32767;
// One transfer moves at most this much, well inside a DWORD.
constexpr std::size_t transfer_limit = 1u << 30;

// Kernel handles fit in 32 bits, also in 64-bit processes, so that they can pass between
// processes of either width: the documented HandleToLong and LongToHandle.
FileId id_of(HANDLE handle) {
  return static_cast<FileId>(HandleToLong(handle));
}
HANDLE handle_of(FileId id) {
  return LongToHandle(static_cast<long>(id));
}

DWORD desired_access(Access access) {
  switch (access) {
    case Access::read:
      return GENERIC_READ;
    case Access::write:
      return GENERIC_WRITE;
    case Access::read_write:
      break;
  }
  return GENERIC_READ | GENERIC_WRITE;
}

// Another program may hold an existing file open in any way; a new file's handle shares nothing.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD share_none = 0;

// A name holding a NUL would name another file once passed on as a C string.
bool holds_nul(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}

OVERLAPPED at(std::uint64_t pos) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(pos & 0xFFFF'FFFFu);
  where.OffsetHigh = static_cast<DWORD>(pos >> 32);
  return where;
}

}  // namespace

FailureKind WindowsFiles::kind_of(unsigned long error, bool creating) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return FailureKind::file_not_found;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return FailureKind::path_not_found;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FailureKind::sharing_violation;
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_ACCESS:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_CANT_ACCESS_FILE:
      return FailureKind::access_denied;
    case ERROR_WRITE_PROTECT:
      return FailureKind::write_protected;
    case ERROR_NOT_READY:
      return FailureKind::not_ready;
    case ERROR_NOT_DOS_DISK:
    case ERROR_UNRECOGNIZED_MEDIA:
    case ERROR_WRONG_DISK:
      return FailureKind::unknown_medium;
    case ERROR_BAD_UNIT:
    case ERROR_INVALID_DRIVE:
    case ERROR_DEV_NOT_EXIST:
      return FailureKind::no_such_drive;
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_SHARING_BUFFER_EXCEEDED:
      return FailureKind::no_free_handle;
    case ERROR_CANNOT_MAKE:
      return FailureKind::directory_full;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return creating ? FailureKind::directory_full : FailureKind::disk_full;
    case ERROR_WRITE_FAULT:
      return FailureKind::write_fault;
    case ERROR_READ_FAULT:
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_GEN_FAILURE:
    case ERROR_BAD_LENGTH:
    case ERROR_IO_DEVICE:
    case ERROR_FILE_CORRUPT:
    case ERROR_DISK_CORRUPT:
      return FailureKind::device_error;
    default:
      return FailureKind::other;
  }
}

// The full path: Windows names ignore case, and the file channels make the whole of it capitals,
// so that a resolved path identifies the file whichever way the name was written.
std::string WindowsFiles::resolve(std::string_view name_view) {
  const std::string name(name_view);
  std::string full(MAX_PATH, '\0');
  for (;;) {
    const DWORD n =
        GetFullPathNameA(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0 || n > path_limit + 1) return name;  // opening it reports what is wrong
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.assign(n, '\0');
  }
}

bool WindowsFiles::names_ignore_case() {
  return true;
}

// No sharing restriction is asked for. A read-only file opened to be written is refused, also
// where the system itself would let it pass (wine run as root keeps the attribute as a Unix mode,
// which root's writes ignore).
FailureKind WindowsFiles::open(std::string_view path, Access access, FileHandle& file) {
  if (holds_nul(path)) return FailureKind::other;
  const std::string name(path);
  const HANDLE handle = CreateFileA(name.c_str(), desired_access(access), share_all, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // A run that has just created the file, or another program that holds it unshared.
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION ? FailureKind::held_unshared : kind_of(error);
  }
  FileHandle opened(*this, id_of(handle));
  BY_HANDLE_FILE_INFORMATION info{};
  if (access != Access::read && GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return FailureKind::access_denied;
  }
  file = std::move(opened);
  return FailureKind::none;
}

// The handle shares nothing, so that no other run opens the new file before this one holds its
// lock; the others wait for its close as they wait for a lock.
FailureKind WindowsFiles::create(std::string_view path, Access access, FileHandle& file,
                                 bool& locked) {
  if (holds_nul(path)) return FailureKind::other;
  const std::string name(path);
  locked = false;
  const HANDLE handle = CreateFileA(name.c_str(), desired_access(access), share_none, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
      return FailureKind::already_exists;
    }
    return kind_of(error, true);
  }
  file = FileHandle(*this, id_of(handle));
  return FailureKind::none;
}

// The whole file, and all that may ever be appended to it. Any refusal but a conflict is a file
// system that keeps no locks.
FailureKind WindowsFiles::try_lock(FileId id, Access access, LockResult& result) {
  const DWORD flags =
      LOCKFILE_FAIL_IMMEDIATELY | (access == Access::read ? 0 : LOCKFILE_EXCLUSIVE_LOCK);
  OVERLAPPED whole{};
  if (LockFileEx(handle_of(id), flags, 0, MAXDWORD, MAXDWORD, &whole)) {
    result = LockResult::taken;
    return FailureKind::none;
  }
  const DWORD error = GetLastError();
  const bool conflict = error == ERROR_LOCK_VIOLATION || error == ERROR_SHARING_VIOLATION ||
                        error == ERROR_IO_PENDING;
  result = conflict ? LockResult::conflict : LockResult::no_locks;
  return FailureKind::none;
}

// Only a disk file is regular: a device (CON, NUL, COM1, a pipe) under the name is not.
FailureKind WindowsFiles::status(FileId id, FileStatus& status) {
  const HANDLE handle = handle_of(id);
  status = FileStatus{};
  if (GetFileType(handle) != FILE_TYPE_DISK) return FailureKind::none;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return FailureKind::access_denied;
  status.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  status.length = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return FailureKind::none;
}

FailureKind WindowsFiles::read_at(FileId id, std::uint64_t pos, std::span<char> data,
                                  std::size_t& got) {
  got = 0;
  while (got < data.size()) {
    OVERLAPPED where = at(pos + got);
    const DWORD want = static_cast<DWORD>(std::min(data.size() - got, transfer_limit));
    DWORD n = 0;
    if (!ReadFile(handle_of(id), data.data() + got, want, &n, &where)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      return kind_of(error);
    }
    if (n == 0) break;
    got += n;
  }
  return FailureKind::none;
}

FailureKind WindowsFiles::write_at(FileId id, std::uint64_t pos, std::span<const char> data,
                                   std::size_t& put) {
  put = 0;
  while (put < data.size()) {
    OVERLAPPED where = at(pos + put);
    const DWORD want = static_cast<DWORD>(std::min(data.size() - put, transfer_limit));
    DWORD n = 0;
    if (!WriteFile(handle_of(id), data.data() + put, want, &n, &where)) {
      put += n;
      return kind_of(GetLastError());
    }
    if (n == 0) return FailureKind::disk_full;
    put += n;
  }
  return FailureKind::none;
}

FailureKind WindowsFiles::truncate(FileId id, std::uint64_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  if (!SetFileInformationByHandle(handle_of(id), FileEndOfFileInfo, &end, sizeof end)) {
    return kind_of(GetLastError());
  }
  return FailureKind::none;
}

// A volume that cannot flush answers ERROR_INVALID_FUNCTION or ERROR_NOT_SUPPORTED.
FailureKind WindowsFiles::sync_failure_of(unsigned long error) {
  if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED) {
    return FailureKind::cannot_sync;
  }
  return kind_of(error);
}

FailureKind WindowsFiles::sync(FileId id) {
  if (FlushFileBuffers(handle_of(id))) return FailureKind::none;
  return sync_failure_of(GetLastError());
}

FailureKind WindowsFiles::close(FileId id) noexcept {
  if (!CloseHandle(handle_of(id))) return kind_of(GetLastError());
  return FailureKind::none;
}

}  // namespace vornik::platform::windows
