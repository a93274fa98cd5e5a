/*
 * Carries out the Files operations on Win32 handles. Opening or creating fills a FileHandle with
 * this object and an id made from the kernel handle, which the calls taking a FileId turn back
 * into that handle.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace vornik::platform::windows {

class WindowsFiles final : public Files {
 public:
  FailureKind open(std::string_view name, Access access, FileHandle& file) override;
  FailureKind open_unless_link(std::string_view name, Access access, FileHandle& file) override;
  FailureKind folder_status(std::string_view name, FolderStatus& status) override;
  FailureKind name_status(std::string_view name, Follow follow, NameStatus& status) override;
  FailureKind create(std::string_view name, Access access, FileHandle& file, bool& locked) override;
  FailureKind list_names(std::vector<std::string>& names) override;
  // Returns none even when no lock was taken: only result tells a conflict from a refusal.
  FailureKind try_lock(FileId id, Access access, LockResult& result) override;
  FailureKind status(FileId id, FileStatus& status) override;
  // End of file is no failure: none with got below data.size() means the data ran out.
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
