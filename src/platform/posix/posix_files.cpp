#include "platform/posix/posix_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

namespace vornik::platform::posix {
namespace {

int open_flags(Access access) {
  const int rw = access == Access::read ? O_RDONLY : access == Access::write ? O_WRONLY : O_RDWR;
  // O_NONBLOCK: a FIFO or a device under a data file's name must not block the open; it has no
  // effect on the regular files that are accepted.
  return rw | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// A file carried over from a system whose names ignore case: the first entry of the directory
// whose name matches ignoring ASCII case.
std::optional<std::string> case_insensitive_match(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string_view name = slash == std::string::npos
                                    ? std::string_view(path)
                                    : std::string_view(path).substr(slash + 1);
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = readdir(dir)) {
    if (equal_ignoring_case(entry->d_name, name)) {
      found = slash == std::string::npos ? std::string(entry->d_name) : directory + entry->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

// Accepts the descriptor only for a regular file.
FailureKind accept_regular(int fd, FileId& id) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return PosixFiles::kind_of(error);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return FailureKind::access_denied;
  }
  id = fd;
  return FailureKind::none;
}

// Opening a FIFO for writing without a reader fails with ENXIO before fstat could tell.
FailureKind kind_after_failed_open(const std::string& path, int error) {
  if (error == ENXIO || error == ENODEV || error == EWOULDBLOCK) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return FailureKind::access_denied;
  }
  return PosixFiles::kind_of(error);
}

}  // namespace

FailureKind PosixFiles::kind_of(int error, bool creating) {
  switch (error) {
    case ENOENT:
      return FailureKind::file_not_found;
    case ENOTDIR:
      return FailureKind::path_not_found;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
    case ENAMETOOLONG:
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

// The current directory does not change during a run, so the name itself identifies the file.
std::string PosixFiles::resolve(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return upper;
}

FailureKind PosixFiles::open(std::string_view path, Access access, FileId& id) {
  std::string name(path);
  int fd = ::open(name.c_str(), open_flags(access));
  if (fd < 0 && errno == ENOENT) {
    if (const auto match = case_insensitive_match(name)) {
      name = *match;
      fd = ::open(name.c_str(), open_flags(access));
    } else {
      errno = ENOENT;
    }
  }
  if (fd < 0) {
    // A missing directory on the way reads as a missing path, not a missing file.
    if (errno == ENOENT && name.find('/') != std::string::npos) {
      struct stat st {};
      if (stat(name.substr(0, name.rfind('/') + 1).c_str(), &st) != 0) {
        return FailureKind::path_not_found;
      }
      errno = ENOENT;
    }
    return kind_after_failed_open(name, errno);
  }
  return accept_regular(fd, id);
}

FailureKind PosixFiles::create(std::string_view path, Access access, FileId& id) {
  const std::string name(path);
  const int fd = ::open(name.c_str(), open_flags(access) | O_CREAT | O_EXCL, 0666);
  if (fd < 0) {
    if (errno == ENOENT) return FailureKind::path_not_found;
    if (errno == EEXIST) return open(path, access, id);  // made by someone else meanwhile
    return kind_of(errno, true);
  }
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

FailureKind PosixFiles::length(FileId id, std::uint64_t& length) {
  struct stat st {};
  if (fstat(id, &st) != 0) return kind_of(errno);
  length = static_cast<std::uint64_t>(st.st_size);
  return FailureKind::none;
}

FailureKind PosixFiles::truncate(FileId id, std::uint64_t length) {
  while (ftruncate(id, static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) return kind_of(errno);
  }
  return FailureKind::none;
}

// close is not retried on EINTR: on Linux the descriptor is gone either way.
FailureKind PosixFiles::close(FileId id) {
  if (::close(id) != 0 && errno != EINTR) return kind_of(errno);
  return FailureKind::none;
}

}  // namespace vornik::platform::posix
