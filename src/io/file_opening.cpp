#include "io/file_opening.hpp"

#include <algorithm>

#include "error/run_time_error.hpp"
#include "io/file_failures.hpp"

namespace vornik {

using platform::Access;
using platform::FailureKind;
using platform::FileHandle;

namespace {

// One bound for all the conflicts met while one file is opened and locked.
class ConflictWait {
 public:
  explicit ConflictWait(platform::System& system) : system_(system) {}

  // False once the bound is spent.
  bool pause() {
    if (waited_ >= lock_wait_limit) return false;
    system_.sleep(pause_);
    waited_ += pause_;
    pause_ = std::min(pause_ * 2, longest_lock_pause);
    return true;
  }

 private:
  platform::System& system_;
  std::chrono::microseconds waited_{0};
  std::chrono::microseconds pause_ = first_lock_pause;
};

class Opening {
 public:
  Opening(platform::Files& files, platform::System& system, const std::string& path, Access access)
      : files_(files), wait_(system), path_(path), access_(access) {}

  // An existing file, or a handle that shares nothing waited out.
  FailureKind open_existing(FileHandle& file, std::uint64_t& length) {
    for (;;) {
      const FailureKind kind = files_.open(path_, access_, file);
      if (kind == FailureKind::held_unshared) {
        if (wait_.pause()) continue;
        return FailureKind::sharing_violation;
      }
      if (kind != FailureKind::none) return kind;
      return settle(file, false, length);
    }
  }

  FailureKind create(FileHandle& file, std::uint64_t& length) {
    bool locked = false;
    const FailureKind kind = files_.create(path_, access_, file, locked);
    if (kind == FailureKind::already_exists) {
      // Another run created it first: its file is this run's too. A name that exists but does
      // not open (a dangling link) is refused.
      const FailureKind opened = open_existing(file, length);
      return opened == FailureKind::file_not_found ? FailureKind::access_denied : opened;
    }
    if (kind != FailureKind::none) return kind;
    return settle(file, locked, length);
  }

 private:
  // A file that is not regular is refused before any lock is waited for; the length is taken
  // under the lock.
  FailureKind settle(const FileHandle& file, bool locked, std::uint64_t& length) {
    platform::FileStatus status;
    if (const FailureKind kind = files_.status(file.id(), status); kind != FailureKind::none) {
      return kind;
    }
    if (!status.regular) return FailureKind::access_denied;
    if (!locked) {
      for (;;) {
        platform::LockResult lock = platform::LockResult::conflict;
        if (const FailureKind kind = files_.try_lock(file.id(), access_, lock);
            kind != FailureKind::none) {
          return kind;
        }
        if (lock != platform::LockResult::conflict) break;
        if (!wait_.pause()) return FailureKind::sharing_violation;
      }
      if (const FailureKind kind = files_.status(file.id(), status); kind != FailureKind::none) {
        return kind;
      }
    }
    length = status.length;
    return FailureKind::none;
  }

  platform::Files& files_;
  ConflictWait wait_;
  const std::string& path_;
  Access access_;
};

}  // namespace

std::string path_in_capitals(platform::Files& files, std::string_view name) {
  std::string path = files.resolve(name);
  std::size_t start = 0;
  if (!files.names_ignore_case()) {
    const std::size_t slash = path.rfind('/');
    start = slash == std::string::npos ? 0 : slash + 1;
  }
  std::transform(path.begin() + static_cast<std::ptrdiff_t>(start), path.end(),
                 path.begin() + static_cast<std::ptrdiff_t>(start), platform::capital_letter);
  return path;
}

FileHandle open_channel_file(platform::Files& files, platform::System& system,
                             const std::string& path, FileMode mode, std::uint64_t& length) {
  const Access access = mode == FileMode::Read    ? Access::read
                        : mode == FileMode::Write ? Access::write
                                                  : Access::read_write;
  Opening opening(files, system, path, access);
  FileHandle file;
  const FailureKind failure = opening.open_existing(file, length);
  if (failure == FailureKind::file_not_found && mode != FileMode::Read) {
    // A handle that was refused closes before the new file is made.
    file = FileHandle();
    if (const FailureKind created = opening.create(file, length); created != FailureKind::none) {
      raise_run_time_error(create_failure_code(created, mode));
    }
  } else if (failure != FailureKind::none) {
    raise_run_time_error(open_failure_code(failure, mode));
  }
  return file;
}

}  // namespace vornik
