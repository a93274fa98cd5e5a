#include "file_opening.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "file_failures.hpp"
#include "text/text.hpp"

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
    waited_ += system_.sleep(pause_);
    pause_ = std::min(pause_ * 2, longest_lock_pause);
    return true;
  }

 private:
  platform::System& system_;
  std::chrono::microseconds waited_{0};
  std::chrono::microseconds pause_ = first_lock_pause;
};

// The folders of a name end at its last slash; a backslash is one too, for the system that
// writes them so. Neither is in a name that the program gives.
std::size_t own_name_start(std::string_view name) {
  const std::size_t separator = name.find_last_of("/\\");
  return separator == std::string_view::npos ? 0 : separator + 1;
}

class Opening {
 public:
  Opening(platform::Files& files, platform::System& system, const std::string& name, Access access)
      : files_(files), wait_(system), name_(name), existing_name_(name), access_(access) {}

  // An existing file, or a handle that shares nothing waited out.
  FailureKind open_existing(FileHandle& file, std::uint64_t& length) {
    if (const FailureKind kind = look_at_folder(); kind != FailureKind::none) return kind;
    for (;;) {
      const FailureKind kind = open_name(file);
      if (kind == FailureKind::held_unshared) {
        if (wait_.pause()) continue;
        return FailureKind::sharing_violation;
      }
      if (kind == FailureKind::file_not_found && !other_case_looked_for_) {
        other_case_looked_for_ = true;
        const FailureKind found = look_for_other_case();
        if (found == FailureKind::none) continue;
        return found;
      }
      if (kind != FailureKind::none) return kind;
      return check_lock_and_measure(file, false, false, length);
    }
  }

  FailureKind create(FileHandle& file, std::uint64_t& length) {
    bool locked = false;
    const FailureKind kind = files_.create(name_, access_, file, locked);
    if (kind == FailureKind::already_exists) {
      // Another run created it first: its file is this run's too. A name that exists but does
      // not open (a dangling link) is refused.
      const FailureKind opened = open_existing(file, length);
      return opened == FailureKind::file_not_found ? FailureKind::access_denied : opened;
    }
    if (kind != FailureKind::none) return kind;
    return check_lock_and_measure(file, true, locked, length);
  }

  // Whether the name that did not open is a link that leads nowhere: that is refused, as it is
  // when a file is to be made under it.
  FailureKind missing_or_dangling() {
    platform::NameStatus name;
    const FailureKind kind = files_.name_status(name_, platform::Follow::no_links, name);
    return kind == FailureKind::none && name.symbolic_link ? FailureKind::access_denied
                                                           : FailureKind::file_not_found;
  }

 private:
  // In a folder that every user may write and in which only a name's owner may replace it (the
  // sticky bit, as on /tmp), anyone may plant a name for the file that a run is to write or
  // read, but only its owner may take it away again. There a symbolic link is followed only
  // when its owner is the user of this run or the folder's owner, as a kernel that protects
  // symbolic links decides, and a file with a second name is refused, whoever owns it: a name
  // that another user linked to a file of this user's would pass an owner rule. The program
  // keeps both rules itself, whatever the kernel's switches say. Asked once for the opening.
  FailureKind look_at_folder() {
    if (folder_) return FailureKind::none;
    platform::FolderStatus folder;
    if (const FailureKind kind = files_.folder_status(name_, folder); kind != FailureKind::none) {
      return kind;
    }
    folder_ = folder;
    return FailureKind::none;
  }

  // A folder that all may write, whose names their owners keep.
  bool shared() const { return folder_ && folder_->all_may_write && folder_->names_kept_by_owners; }

  FailureKind open_name(FileHandle& file) {
    if (!shared()) return files_.open(existing_name_, access_, file);
    const FailureKind kind = files_.open_unless_link(existing_name_, access_, file);
    return kind == FailureKind::symbolic_link ? open_trusted_link(file) : kind;
  }

  // A link in a shared folder: followed only when its owner is trusted, and then only to a file
  // that the link still leads to once it is open, through the same link, so that a link or a
  // folder swapped in between cannot pass. A name gone meanwhile is missing, as it is now.
  FailureKind open_trusted_link(FileHandle& file) {
    platform::NameStatus link;
    if (const FailureKind kind =
            files_.name_status(existing_name_, platform::Follow::no_links, link);
        kind != FailureKind::none) {
      return kind;
    }
    // Asked already: only an opening in a shared folder comes here.
    const platform::FolderStatus folder = folder_.value_or(platform::FolderStatus{});
    if (!link.symbolic_link || (link.owner != folder.user && link.owner != folder.owner)) {
      return FailureKind::access_denied;
    }
    if (const FailureKind kind = files_.open(existing_name_, access_, file);
        kind != FailureKind::none) {
      return kind;
    }
    platform::FileStatus opened;
    if (const FailureKind kind = files_.status(file.id(), opened); kind != FailureKind::none) {
      return kind;
    }
    platform::NameStatus target;
    platform::NameStatus again;
    const FailureKind led = files_.name_status(existing_name_, platform::Follow::links, target);
    if (led != FailureKind::none) return moved(led);
    const FailureKind stands =
        files_.name_status(existing_name_, platform::Follow::no_links, again);
    if (stands != FailureKind::none) return moved(stands);
    if (opened.identity != target.identity || !again.symbolic_link ||
        again.identity != link.identity || again.owner != link.owner) {
      return FailureKind::access_denied;
    }
    return FailureKind::none;
  }

  // A name that is gone once its file is open has been moved under the run.
  static FailureKind moved(FailureKind kind) {
    return kind == FailureKind::file_not_found ? FailureKind::access_denied : kind;
  }

  // A file of the current directory whose name differs only in case becomes the one opened.
  // file_not_found when there is none; a directory that cannot be listed holds none that could
  // be found, and a removed one shows here as path_not_found.
  FailureKind look_for_other_case() {
    if (own_name_start(name_) != 0) return FailureKind::file_not_found;
    std::vector<std::string> names;
    const FailureKind listed = files_.list_names(names);
    if (listed == FailureKind::path_not_found) return listed;
    if (listed != FailureKind::none) return FailureKind::file_not_found;
    std::optional<std::string> match = match_in_other_case(names, name_);
    if (!match) return FailureKind::file_not_found;
    existing_name_ = std::move(*match);
    return FailureKind::none;
  }

  // Checks the file before any lock is waited for, locks it unless it came locked, and takes
  // its length under the lock. Data files are regular files. One marked read-only is not
  // written, also where this process's opens would pass the mark by (root's do); a file that
  // this run has just created keeps whatever mode the system gave it.
  FailureKind check_lock_and_measure(const FileHandle& file, bool created, bool locked,
                                     std::uint64_t& length) {
    platform::FileStatus status;
    if (const FailureKind kind = files_.status(file.id(), status); kind != FailureKind::none) {
      return kind;
    }
    if (!status.regular) return FailureKind::not_regular;
    if (shared() && status.links > 1) return FailureKind::access_denied;
    if (status.read_only && !created && access_ != Access::read) {
      return FailureKind::access_denied;
    }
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
  const std::string& name_;  // in capitals: a new file bears it
  // The name that an existing file is opened by: a match in another case once one is found.
  std::string existing_name_;
  Access access_;
  bool other_case_looked_for_ = false;
  std::optional<platform::FolderStatus> folder_;  // the name's folder, once asked
};

}  // namespace

std::string name_in_capitals(std::string_view name) {
  std::string capitals(name);
  const auto own = capitals.begin() + static_cast<std::ptrdiff_t>(own_name_start(name));
  std::transform(own, capitals.end(), own, capital_letter);
  return capitals;
}

std::optional<std::string> match_in_other_case(const std::vector<std::string>& names,
                                               std::string_view name) {
  const std::string wanted = name_in_capitals(name);
  const std::string* best = nullptr;
  for (const std::string& candidate : names) {
    if (candidate.size() != wanted.size() || candidate == wanted) continue;
    if (!std::equal(candidate.begin(), candidate.end(), wanted.begin(),
                    [](char a, char b) { return capital_letter(a) == b; })) {
      continue;
    }
    if (best == nullptr || candidate < *best) best = &candidate;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

std::optional<OpenFailure> open_channel_file(platform::Files& files, platform::System& system,
                                             const std::string& name, FileMode mode,
                                             FileHandle& file, std::uint64_t& length) {
  const Access access = mode == FileMode::Read    ? Access::read
                        : mode == FileMode::Write ? Access::write
                                                  : Access::read_write;
  Opening opening(files, system, name, access);
  FailureKind failure = opening.open_existing(file, length);
  if (failure == FailureKind::file_not_found && mode == FileMode::Read) {
    failure = opening.missing_or_dangling();
  }
  if (failure == FailureKind::file_not_found && mode != FileMode::Read) {
    // A handle that was refused closes before the new file is made.
    file = FileHandle();
    if (const FailureKind created = opening.create(file, length); created != FailureKind::none) {
      return OpenFailure{created, true};
    }
  } else if (failure != FailureKind::none) {
    return OpenFailure{failure, false};
  }
  return std::nullopt;
}

}  // namespace vornik
