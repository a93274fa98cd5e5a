// Placeholder: a first, minimal implementation.
#include "platform/posix/posix_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vornik::platform::posix {
namespace {
FailureKind kind_of(int error) {
  switch (error) {
    case ENOENT:
      return FailureKind::file_not_found;
    case ENOTDIR:
      return FailureKind::path_not_found;
    case EACCES:
    case EPERM:
    case EISDIR:
      return FailureKind::access_denied;
    case ENOSPC:
      return FailureKind::disk_full;
    default:
      return FailureKind::other;
  }
}
}  // namespace

std::string PosixFiles::resolve(std::string_view name) {
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return upper;
}

FailureKind PosixFiles::open(std::string_view path, Access access, FileId& id) {
  const int flags = access == Access::read ? O_RDONLY : access == Access::write ? O_WRONLY : O_RDWR;
  const int fd = ::open(std::string(path).c_str(), flags | O_CLOEXEC);
  if (fd < 0) return kind_of(errno);
  id = fd;
  return FailureKind::none;
}

FailureKind PosixFiles::create(std::string_view path) {
  const int fd = ::open(std::string(path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return kind_of(errno);
  ::close(fd);
  return FailureKind::none;
}

FailureKind PosixFiles::read_at(FileId id, std::uint64_t pos, std::span<char> data,
                                std::size_t& got) {
  const ssize_t n = ::pread(id, data.data(), data.size(), static_cast<off_t>(pos));
  if (n < 0) return kind_of(errno);
  got = static_cast<std::size_t>(n);
  return FailureKind::none;
}

FailureKind PosixFiles::write_at(FileId id, std::uint64_t pos, std::span<const char> data,
                                 std::size_t& put) {
  put = 0;
  const ssize_t n = ::pwrite(id, data.data(), data.size(), static_cast<off_t>(pos));
  if (n < 0) return kind_of(errno);
  put = static_cast<std::size_t>(n);
  return put < data.size() ? FailureKind::disk_full : FailureKind::none;
}

FailureKind PosixFiles::length(FileId id, std::uint64_t& length) {
  struct stat st {};
  if (fstat(id, &st) != 0) return kind_of(errno);
  length = static_cast<std::uint64_t>(st.st_size);
  return FailureKind::none;
}

FailureKind PosixFiles::truncate(FileId id, std::uint64_t length) {
  if (ftruncate(id, static_cast<off_t>(length)) != 0) return kind_of(errno);
  return FailureKind::none;
}

FailureKind PosixFiles::close(FileId id) {
  if (::close(id) != 0) return kind_of(errno);
  return FailureKind::none;
}

}  // namespace vornik::platform::posix
