#pragma once

#include "platform/platform.hpp"

namespace vornik::platform::posix {

// Files in the current directory. Only regular files are data files: anything else under a
// data file's name is refused, and found out without blocking.
class PosixFiles final : public Files {
 public:
  std::string resolve(std::string_view name) override;
  FailureKind open(std::string_view path, Access access, FileId& id) override;
  FailureKind create(std::string_view path, Access access, FileId& id) override;
  FailureKind read_at(FileId id, std::uint64_t pos, std::span<char> data,
                      std::size_t& got) override;
  FailureKind write_at(FileId id, std::uint64_t pos, std::span<const char> data,
                       std::size_t& put) override;
  FailureKind length(FileId id, std::uint64_t& length) override;
  FailureKind truncate(FileId id, std::uint64_t length) override;
  FailureKind close(FileId id) override;

  // errno to the kinds the file service tells apart; creating is told apart because a full
  // disk then means a full directory.
  static FailureKind kind_of(int error, bool creating = false);
};

}  // namespace vornik::platform::posix
