#include "platform/posix/posix_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vornik::platform::posix {
namespace {

FailureKind kind_of(int error, bool creating = false) {
  switch (error) {
    case ENOENT:
      // Creating fails so only when a directory of the path is missing.
      return creating ? FailureKind::path_not_found : FailureKind::file_not_found;
    case ENOTDIR:
      return FailureKind::path_not_found;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:  // a name that appeared between the look and the creation
      return FailureKind::access_denied;
    case EROFS:
      return FailureKind::write_protected;
    case EMFILE:
    case ENFILE:
      return FailureKind::no_free_handle;
    case ENOSPC:
    case EDQUOT:
      return creating ? FailureKind::directory_full : FailureKind::disk_full;
    case EIO:
      return FailureKind::device_error;
    case ENXIO:
    case ENODEV:
      return FailureKind::no_such_drive;
    case ETXTBSY:
    case EAGAIN:
      return FailureKind::sharing_violation;
    default:
      return FailureKind::other;
  }
}

int access_flags(Access access) {
  return access == Access::read ? O_RDONLY : access == Access::write ? O_WRONLY : O_RDWR;
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Where the file's own name starts in a path.
std::size_t name_start(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// An existing file in the same directory whose name matches ignoring case, for files carried
// over from a system whose names ignore case. Several matches: the first in byte order, so the
// choice does not depend on the directory's order. Gives nothing when none exists; a missing
// directory shows here as path_not_found.
FailureKind find_ignoring_case(const std::string& path, std::string& found) {
  const std::size_t start = name_start(path);
  const std::string directory = start == 0 ? std::string(".") : path.substr(0, start);
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) {
    return errno == ENOENT || errno == ENOTDIR ? FailureKind::path_not_found
                                               : FailureKind::file_not_found;
  }
  const std::string_view wanted = std::string_view(path).substr(start);
  std::string best;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name.size() != wanted.size() || name == wanted) continue;
    bool same = true;
    for (std::size_t i = 0; same && i < name.size(); ++i) same = upper(name[i]) == wanted[i];
    if (same && (best.empty() || name < best)) best = name;
  }
  ::closedir(dir);
  if (best.empty()) return FailureKind::file_not_found;
  found = path.substr(0, start) + best;
  return FailureKind::none;
}

// Opens without blocking, so that a FIFO or a device under the name cannot hold the check up,
// and keeps only a regular file.
FailureKind open_regular(const std::string& path, Access access, FileId& id,
                         std::uint64_t& length) {
  const int fd = ::open(path.c_str(), access_flags(access) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    // A FIFO without a reader, a socket or a device without a driver refuse before fstat could.
    struct stat st {};
    if ((error == ENXIO || error == ENODEV) && ::stat(path.c_str(), &st) == 0 &&
        !S_ISREG(st.st_mode)) {
      return FailureKind::access_denied;
    }
    return kind_of(error);
  }
  struct stat st {};
  FailureKind kind = FailureKind::none;
  if (::fstat(fd, &st) != 0) {
    kind = kind_of(errno);
  } else if (!S_ISREG(st.st_mode)) {
    kind = FailureKind::access_denied;
  }
  // O_NONBLOCK stays set: it changes nothing for a regular file's reads and writes.
  if (kind != FailureKind::none) {
    ::close(fd);
    return kind;
  }
  id = fd;
  length = static_cast<std::uint64_t>(st.st_size);
  return FailureKind::none;
}

bool holds_nul(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}

}  // namespace

std::string PosixFiles::resolve(std::string_view name) {
  // Only the file's own name goes into capitals: the directories above it are the system's,
  // whose names are case-sensitive.
  std::string path(name);
  for (std::size_t i = name_start(path); i < path.size(); ++i) path[i] = upper(path[i]);
  return path;
}

FailureKind PosixFiles::open(std::string_view path, Access access, FileId& id,
                             std::uint64_t& length) {
  if (holds_nul(path)) return FailureKind::other;
  const std::string name(path);
  const FailureKind kind = open_regular(name, access, id, length);
  if (kind != FailureKind::file_not_found) return kind;
  std::string other_case;
  if (const FailureKind look = find_ignoring_case(name, other_case); look != FailureKind::none) {
    return look;
  }
  return open_regular(other_case, access, id, length);
}

FailureKind PosixFiles::create(std::string_view path, Access access, FileId& id) {
  if (holds_nul(path)) return FailureKind::other;
  // O_EXCL: never through a dangling link, never over a file that appeared meanwhile.
  const int fd = ::open(std::string(path).c_str(),
                        access_flags(access) | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return kind_of(errno, true);
  id = fd;
  return FailureKind::none;
}

FailureKind PosixFiles::read_at(FileId id, std::uint64_t pos, std::span<char> data,
                                std::size_t& got) {
  got = 0;
  while (got < data.size()) {
    const ssize_t n =
        ::pread(id, data.data() + got, data.size() - got, static_cast<off_t>(pos + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return kind_of(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return FailureKind::none;
}

FailureKind PosixFiles::write_at(FileId id, std::uint64_t pos, std::span<const char> data,
                                 std::size_t& put) {
  put = 0;
  while (put < data.size()) {
    const ssize_t n =
        ::pwrite(id, data.data() + put, data.size() - put, static_cast<off_t>(pos + put));
    if (n < 0) {
      if (errno == EINTR) continue;
      return kind_of(errno);
    }
    if (n == 0) return FailureKind::disk_full;
    put += static_cast<std::size_t>(n);
  }
  return FailureKind::none;
}

FailureKind PosixFiles::truncate(FileId id, std::uint64_t length) {
  while (::ftruncate(id, static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) return kind_of(errno);
  }
  return FailureKind::none;
}

FailureKind PosixFiles::close(FileId id) {
  // The descriptor is gone after an interrupted close too; trying again could close another.
  if (::close(id) != 0 && errno != EINTR) return kind_of(errno);
  return FailureKind::none;
}

}  // namespace vornik::platform::posix
