#pragma once

#include "platform/platform.hpp"

namespace vornik::platform::windows {

class WindowsFiles final : public Files {
 public:
  // How a Windows error code reads as one of the program's failure kinds; creating tells a
  // full directory from a full disk.
  static FailureKind kind_of(unsigned long error, bool creating = false);
  // How a failing flush reads: a volume that cannot flush, or a failure as kind_of sorts it.
  static FailureKind sync_failure_of(unsigned long error);

  std::string resolve(std::string_view name) override;
  bool names_ignore_case() override;
  FailureKind open(std::string_view path, Access access, FileHandle& file) override;
  FailureKind create(std::string_view path, Access access, FileHandle& file, bool& locked) override;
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
