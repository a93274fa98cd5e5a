#pragma once

#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace vornik::platform::posix {

// Files in the current directory through the POSIX calls; only regular files are data files.
class PosixFiles final : public Files {
 public:
  std::string resolve(std::string_view name) override;
  FailureKind open(std::string_view path, Access access, FileHandle& file,
                   std::uint64_t& length) override;
  FailureKind create(std::string_view path, Access access, FileHandle& file,
                     std::uint64_t& length) override;
  FailureKind read_at(FileId id, std::uint64_t pos, std::span<char> data,
                      std::size_t& got) override;
  FailureKind write_at(FileId id, std::uint64_t pos, std::span<const char> data,
                       std::size_t& put) override;
  FailureKind truncate(FileId id, std::uint64_t length) override;
  FailureKind sync(FileId id) override;

 private:
  FailureKind close(FileId id) noexcept override;

  // A file this object created, whose directory's entry a sync makes durable too.
  struct Created {
    FileId id;
    std::string directory;
  };

  std::vector<Created> created_;
};

}  // namespace vornik::platform::posix
