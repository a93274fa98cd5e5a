#include "posix_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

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
    // A loop of links leads to no file, as a dangling link leads to none that can be used.
    case ELOOP:
      return FailureKind::access_denied;
    case EROFS:
      return FailureKind::write_protected;
    case EMFILE:
    case ENFILE:
      return FailureKind::no_free_handle;
    case ENOSPC:
    case EDQUOT:
      return creating ? FailureKind::directory_full : FailureKind::disk_full;
    case EFBIG:
      // Past the file-size limit: the file takes no more, as on a full disk.
      return FailureKind::disk_full;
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

// Where the file's own name starts in a path.
std::size_t name_start(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// The directory that holds a path's file, as a path of its own.
std::string directory_of(const std::string& path) {
  const std::size_t start = name_start(path);
  return start == 0 ? std::string(".") : path.substr(0, start);
}

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A file system that keeps no locks: the file is used without one.
bool keeps_no_locks(int error) {
#if ENOTSUP != EOPNOTSUPP
  if (error == ENOTSUP) return true;
#endif
  return error == ENOLCK || error == EOPNOTSUPP;
}

bool holds_nul(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}

// Creates the file under its name, as a file system without unnamed files allows. O_EXCL: never
// through a dangling link, never over a file that appeared meanwhile.
FailureKind create_named(const std::string& name, Access access, int& fd) {
  fd = open_retrying(name.c_str(), access_flags(access) | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                     0666);
  if (fd >= 0) return FailureKind::none;
  return errno == EEXIST ? FailureKind::already_exists : kind_of(errno, true);
}

// The file system has no unnamed files: EOPNOTSUPP, or EISDIR and EINVAL from kernels and file
// systems that do not know the flag.
bool refuses_unnamed(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Gives an unnamed file, already locked, the name. The link goes through /proc/self/fd: the
// AT_EMPTY_PATH form needs a capability that ordinary users lack.
int link_name(int fd, const std::string& name) {
  char proc_path[32];
  std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
  int result;
  do {
    result = ::linkat(AT_FDCWD, proc_path, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

int sync_retrying(int fd, int (*call)(int)) {
  while (call(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// A file system that offers no sync for this file (some FUSE ones, 9p, a virtual machine's
// shared folder): EINVAL and EROFS, as fsync(2) lists them, and ENOTSUP or EOPNOTSUPP, which are
// one number on Linux and two elsewhere.
FailureKind sync_failure(int error) {
  if (error == 0) return FailureKind::none;
  if (error == EINVAL || error == EROFS || error == ENOTSUP || error == EOPNOTSUPP) {
    return FailureKind::cannot_sync;
  }
  return kind_of(error);
}

// The new name's entry. A directory that this user may write but not read cannot be opened to
// be synced; its entry is then left to the system's own write-back.
FailureKind sync_directory(const std::string& directory) {
  const int fd = open_retrying(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return errno == EACCES || errno == EPERM ? FailureKind::none : kind_of(errno);
  }
  const int error = sync_retrying(fd, ::fsync);
  ::close(fd);
  return sync_failure(error);
}

}  // namespace

FailureKind PosixFiles::open(std::string_view name, Access access, FileHandle& file) {
  int error = 0;
  return open_with(name, access, 0, file, error);
}

// A link as the name's last part fails with ELOOP under O_NOFOLLOW.
FailureKind PosixFiles::open_unless_link(std::string_view name, Access access, FileHandle& file) {
  int error = 0;
  const FailureKind kind = open_with(name, access, O_NOFOLLOW, file, error);
  return error == ELOOP ? FailureKind::symbolic_link : kind;
}

// Opens without blocking, so that a FIFO or a device under the name cannot hold the check up.
// O_NONBLOCK stays set: it changes nothing for a regular file's reads and writes. error: the
// open's errno when it failed.
FailureKind PosixFiles::open_with(std::string_view name_view, Access access, int flags,
                                  FileHandle& file, int& error) {
  if (holds_nul(name_view)) return FailureKind::other;
  const std::string name(name_view);
  const int fd =
      open_retrying(name.c_str(), access_flags(access) | flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0) {
    file = FileHandle(*this, fd);
    return FailureKind::none;
  }
  error = errno;
  // A FIFO without a reader, a socket or a device without a driver refuse before the file's
  // status could tell what it is.
  struct stat st = {};
  if ((error == ENXIO || error == ENODEV) && ::stat(name.c_str(), &st) == 0 &&
      !S_ISREG(st.st_mode)) {
    return FailureKind::not_regular;
  }
  // ENOENT also when a folder of the name is missing.
  if (error == ENOENT && name_start(name) != 0 && ::stat(directory_of(name).c_str(), &st) != 0) {
    return FailureKind::path_not_found;
  }
  return kind_of(error);
}

// The current directory is looked at once a run, for both files: it stays the same folder for
// the whole process, and only its owner (or root) may change its mode, who could as well leave
// it open to all without the sticky bit, where no link is refused. The user is asked only
// where a shared folder needs it.
FailureKind PosixFiles::folder_status(std::string_view name_view, FolderStatus& status) {
  if (holds_nul(name_view)) return FailureKind::other;
  const std::string name(name_view);
  const bool current = name_start(name) == 0;
  if (current && current_folder_) {
    status = *current_folder_;
    return FailureKind::none;
  }
  struct stat st = {};
  if (::stat(directory_of(name).c_str(), &st) != 0) {
    return errno == ENOENT ? FailureKind::path_not_found : kind_of(errno);
  }
  status = FolderStatus{};
  status.all_may_write = (st.st_mode & S_IWOTH) != 0;
  status.names_kept_by_owners = (st.st_mode & S_ISVTX) != 0;
  status.owner = st.st_uid;
  if (status.all_may_write && status.names_kept_by_owners) {
    status.user = static_cast<UserId>(::geteuid());
  }
  if (current) current_folder_ = status;
  return FailureKind::none;
}

FailureKind PosixFiles::name_status(std::string_view name_view, Follow follow, NameStatus& status) {
  if (holds_nul(name_view)) return FailureKind::other;
  const std::string name(name_view);
  struct stat st = {};
  if ((follow == Follow::links ? ::stat(name.c_str(), &st) : ::lstat(name.c_str(), &st)) != 0) {
    return kind_of(errno);
  }
  status.symbolic_link = S_ISLNK(st.st_mode);
  status.owner = st.st_uid;
  status.identity = FileIdentity{st.st_dev, st.st_ino};
  return FailureKind::none;
}

// Every entry but "." and "..". A directory that has been removed while it is the current one
// still opens, but has no links left and can hold no file.
FailureKind PosixFiles::list_names(std::vector<std::string>& names) {
  names.clear();
  DIR* const dir = ::opendir(".");
  if (dir == nullptr) return errno == ENOENT ? FailureKind::path_not_found : kind_of(errno);
  struct stat st = {};
  if (::fstat(::dirfd(dir), &st) == 0 && st.st_nlink == 0) {
    ::closedir(dir);
    return FailureKind::path_not_found;
  }
  FailureKind kind = FailureKind::none;
  for (;;) {
    errno = 0;
    const dirent* const entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) kind = kind_of(errno);
      break;
    }
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return kind;
}

// Made unnamed in its directory and locked before it gets its name, so that no other run can
// open it before this one holds its lock. Without unnamed files, or without /proc, it is made
// under its name and locked afterwards.
FailureKind PosixFiles::create(std::string_view name_view, Access access, FileHandle& file,
                               bool& locked) {
  if (holds_nul(name_view)) return FailureKind::other;
  const std::string name(name_view);
  locked = false;
  int fd = -1;
  if (access != Access::read) {
    fd = open_retrying(directory_of(name).c_str(),
                       access_flags(access) | O_TMPFILE | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && !refuses_unnamed(errno)) return kind_of(errno, true);
  }
  if (fd >= 0) {
    FileHandle unnamed(*this, fd);
    LockResult lock = LockResult::conflict;
    if (const FailureKind kind = try_lock(fd, access, lock); kind != FailureKind::none) {
      return kind;
    }
    const int error = link_name(fd, name);
    if (error == EEXIST) return FailureKind::already_exists;
    if (error == 0) {
      created_.push_back(Created{fd, directory_of(name)});
      file = std::move(unnamed);
      locked = lock != LockResult::conflict;
      return FailureKind::none;
    }
    // No /proc, or a link refused for another reason: the unnamed file goes.
  }
  const FailureKind kind = create_named(name, access, fd);
  if (kind != FailureKind::none) return kind;
  file = FileHandle(*this, fd);
  created_.push_back(Created{fd, directory_of(name)});
  return FailureKind::none;
}

// An open file description lock, so that it belongs to this open file and goes with its close
// however the process ends. A kernel without such locks (EINVAL) gets a classic one instead: it
// would go with the close of any descriptor of the file in this process, but the program opens
// each data file once.
FailureKind PosixFiles::try_lock(FileId id, Access access, LockResult& result) {
  struct flock request = {};
  request.l_type = access == Access::read ? F_RDLCK : F_WRLCK;
  request.l_whence = SEEK_SET;
  for (;;) {
    if (::fcntl(id, classic_locks_ ? F_SETLK : F_OFD_SETLK, &request) == 0) {
      result = LockResult::taken;
      return FailureKind::none;
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EACCES) {
      result = LockResult::conflict;
      return FailureKind::none;
    }
    if (keeps_no_locks(error)) {
      result = LockResult::no_locks;
      return FailureKind::none;
    }
    if (error == EINVAL && !classic_locks_) {
      classic_locks_ = true;
      continue;
    }
    return kind_of(error);
  }
}

FailureKind PosixFiles::status(FileId id, FileStatus& status) {
  struct stat st = {};
  if (::fstat(id, &st) != 0) return kind_of(errno);
  status.regular = S_ISREG(st.st_mode);
  status.read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  status.length = static_cast<std::uint64_t>(st.st_size);
  status.links = st.st_nlink;
  status.identity = FileIdentity{st.st_dev, st.st_ino};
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

// The data and the length only: the file's times need not survive a power cut.
// A file system that cannot sync the file may still sync its directory; a failure of either is
// told before cannot_sync, which only says that nothing is promised.
FailureKind PosixFiles::sync(FileId id) {
  const FailureKind file = sync_failure(sync_retrying(id, ::fdatasync));
  if (file != FailureKind::none && file != FailureKind::cannot_sync) return file;
  const auto made = std::find_if(created_.begin(), created_.end(),
                                 [id](const Created& created) { return created.id == id; });
  if (made == created_.end()) return file;
  const std::string directory = std::move(made->directory);
  created_.erase(made);
  const FailureKind entry = sync_directory(directory);
  return entry == FailureKind::none ? file : entry;
}

FailureKind PosixFiles::close(FileId id) noexcept {
  std::erase_if(created_, [id](const Created& file) { return file.id == id; });
  // The descriptor is gone after an interrupted close too; trying again could close another.
  if (::close(id) != 0 && errno != EINTR) return kind_of(errno);
  return FailureKind::none;
}

}  // namespace vornik::platform::posix
