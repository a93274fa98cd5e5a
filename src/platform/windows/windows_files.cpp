#include "windows_files.hpp"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

namespace vornik::platform::windows {
namespace {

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

// The name as the wide-character calls take it: no folder's name passes through the ANSI code
// page, which turns what it cannot hold into '?' and has trail bytes in the range of a to z in
// its double-byte forms; only the program's own name is converted, from that code page. Empty
// when the name holds a NUL (it would name another file) or is no text in the code page.
std::wstring wide_name(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos || name.size() > INT_MAX) {
    return {};
  }
  const int size = static_cast<int>(name.size());
  const int length =
      MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), size, wide.data(), length) !=
      length) {
    return {};
  }
  return wide;
}

// A directory entry's name in the ANSI code page, as the program spells names; nothing when the
// code page cannot hold it exactly (no best fit, which would turn a full-width letter into an
// ASCII one).
bool narrow_name(const wchar_t* wide, std::string& name) {
  const int length =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return false;
  name.assign(static_cast<std::size_t>(length), '\0');
  BOOL lossy = FALSE;
  if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, name.data(), length, nullptr,
                          &lossy) != length ||
      lossy) {
    return false;
  }
  name.pop_back();  // the terminator
  return true;
}

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

OVERLAPPED at(std::uint64_t pos) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(pos & 0xFFFF'FFFFu);
  where.OffsetHigh = static_cast<DWORD>(pos >> 32);
  return where;
}

// How a Windows error code reads as one of the program's failure kinds; creating tells a full
// directory from a full disk.
FailureKind kind_of(DWORD error, bool creating = false) {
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
    // A loop of links, which leads to no file.
    case ERROR_CANT_RESOLVE_FILENAME:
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

// A failing open, where a handle that shares nothing stands in the way.
FailureKind open_failure(DWORD error) {
  // A run that has just created the file, or another program that holds it unshared.
  return error == ERROR_SHARING_VIOLATION ? FailureKind::held_unshared : kind_of(error);
}

// A failing create, where the name may be taken and a full disk is a full directory.
FailureKind create_failure(DWORD error) {
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
    return FailureKind::already_exists;
  }
  return kind_of(error, true);
}

// A failing flush: a volume that cannot flush answers ERROR_INVALID_FUNCTION or
// ERROR_NOT_SUPPORTED; any other failure reads as kind_of sorts it.
FailureKind sync_failure_of(DWORD error) {
  if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED) {
    return FailureKind::cannot_sync;
  }
  return kind_of(error);
}

}  // namespace

// No sharing restriction is asked for.
FailureKind WindowsFiles::open(std::string_view name, Access access, FileHandle& file) {
  const std::wstring wide = wide_name(name);
  if (wide.empty()) return FailureKind::other;
  const HANDLE handle = CreateFileW(wide.c_str(), desired_access(access), share_all, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return open_failure(GetLastError());
  file = FileHandle(*this, id_of(handle));
  return FailureKind::none;
}

// A link under the name is a reparse point: opened as itself, it shows as one.
FailureKind WindowsFiles::open_unless_link(std::string_view name, Access access, FileHandle& file) {
  const std::wstring wide = wide_name(name);
  if (wide.empty()) return FailureKind::other;
  const HANDLE handle =
      CreateFileW(wide.c_str(), desired_access(access), share_all, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return open_failure(GetLastError());
  FileHandle opened(*this, id_of(handle));
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return FailureKind::symbolic_link;
  }
  file = std::move(opened);
  return FailureKind::none;
}

// Windows has no folder that every user may write and in which only a name's owner may replace
// the name: a folder's access list decides who may do what, and the program trusts it.
FailureKind WindowsFiles::folder_status(std::string_view /*name*/, FolderStatus& status) {
  status = FolderStatus{};
  return FailureKind::none;
}

// The owner is not told: no folder asks for it (folder_status).
FailureKind WindowsFiles::name_status(std::string_view name, Follow follow, NameStatus& status) {
  const std::wstring wide = wide_name(name);
  if (wide.empty()) return FailureKind::other;
  const DWORD flags =
      FILE_FLAG_BACKUP_SEMANTICS | (follow == Follow::no_links ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  const HANDLE handle =
      CreateFileW(wide.c_str(), 0, share_all, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return kind_of(GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL told = GetFileInformationByHandle(handle, &info);
  const DWORD error = told ? ERROR_SUCCESS : GetLastError();
  CloseHandle(handle);
  if (!told) return kind_of(error);
  status = NameStatus{};
  status.symbolic_link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  status.identity = identity_of(info);
  return FailureKind::none;
}

// The handle shares nothing, so that no other run opens the new file before this one holds its
// lock; the others wait for its close as they wait for a lock.
FailureKind WindowsFiles::create(std::string_view name, Access access, FileHandle& file,
                                 bool& locked) {
  locked = false;
  const std::wstring wide = wide_name(name);
  if (wide.empty()) return FailureKind::other;
  const HANDLE handle = CreateFileW(wide.c_str(), desired_access(access), share_none, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return create_failure(GetLastError());
  file = FileHandle(*this, id_of(handle));
  return FailureKind::none;
}

// Names ignore case on Windows, but a folder may be made case-sensitive: the file channels
// then look among these.
FailureKind WindowsFiles::list_names(std::vector<std::string>& names) {
  names.clear();
  WIN32_FIND_DATAW entry{};
  const HANDLE find = FindFirstFileW(L"*", &entry);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES ? FailureKind::none
                                                                         : kind_of(error);
  }
  DWORD error = ERROR_SUCCESS;
  for (;;) {
    std::string name;
    if (narrow_name(entry.cFileName, name) && name != "." && name != "..") {
      names.push_back(std::move(name));
    }
    if (!FindNextFileW(find, &entry)) {
      error = GetLastError();
      break;
    }
  }
  FindClose(find);
  return error == ERROR_NO_MORE_FILES ? FailureKind::none : kind_of(error);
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
  // wine run as root keeps the attribute as a Unix mode, which root's writes pass by.
  status.read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  status.length = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  status.links = info.nNumberOfLinks;
  status.identity = identity_of(info);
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

FailureKind WindowsFiles::sync(FileId id) {
  if (FlushFileBuffers(handle_of(id))) return FailureKind::none;
  return sync_failure_of(GetLastError());
}

FailureKind WindowsFiles::close(FileId id) noexcept {
  if (!CloseHandle(handle_of(id))) return kind_of(GetLastError());
  return FailureKind::none;
}

}  // namespace vornik::platform::windows
