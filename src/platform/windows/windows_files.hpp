#pragma once

#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace vornik::platform::windows {

class WindowsFiles final : public Files {
 public:
  // How a Windows error code reads as one of the program's failure kinds; creating tells a
  // full directory from a full disk.
  static FailureKind kind_of(unsigned long error, bool creating = false);
  // The same for a failing open, where a handle that shares nothing stands in the way, and for a
  // failing create, where the name may be taken and a full disk is a full directory.
  static FailureKind open_failure(unsigned long error);
  static FailureKind create_failure(unsigned long error);
  // How a failing flush reads: a volume that cannot flush, or a failure as kind_of sorts it.
  static FailureKind sync_failure_of(unsigned long error);

  FailureKind open(std::string_view name, Access access, FileHandle& file) override;
  FailureKind open_unless_link(std::string_view name, Access access, FileHandle& file) override;
  FailureKind folder_status(std::string_view name, FolderStatus& status) override;
  FailureKind name_status(std::string_view name, Follow follow, NameStatus& status) override;
  FailureKind create(std::string_view name, Access access, FileHandle& file, bool& locked) override;
  FailureKind list_names(std::vector<std::string>& names) override;
  FailureKind try_lock(FileId id, Access access, LockResult& result) override;
  FailureKind status(FileId id, FileStatus& status) override;
  FailureKind read_at(FileId id, std::uint64_t pos, std::span<char> data,
                      std::size_t& got) override;
  FailureKind write_at(FileId id, std::uint64_t pos, std::span<const char> data,
                       std::size_t& put) override;
  FailureKind truncate(FileId id, std::uint64_t length) override;
  FailureKind sync(FileId id) override;

 private:
  FailureKind close(FileId id) noexcept override;
};

}  // namespace vornik::platform::windows
