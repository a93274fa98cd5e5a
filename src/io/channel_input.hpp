#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "field_reader.hpp"
#include "platform/platform.hpp"

namespace vornik {

// A Read channel's state: its file read ahead, as the byte source its fields are read from.
class ChannelInput final : public ByteSource {
 public:
  // A record is one read, and even a field that runs past the text limit is found out in a few.
  static constexpr std::size_t read_ahead = 8192;

  // length: the file's length when it was opened.
  ChannelInput(platform::Files& files, platform::FileId id, std::uint64_t length)
      : files_(files), id_(id), end_(length) {}

  // The failure of the read that ended the input early; none while reads work.
  platform::FailureKind failure() const { return failure_; }

 private:
  std::span<const char> fetch() override;
  std::span<const char> read_next(std::size_t keep);

  platform::Files& files_;
  platform::FileId id_;
  std::uint64_t position_ = 0;  // where the next fetch starts
  std::uint64_t end_;           // the end of the file, as far as this channel knows it
  platform::FailureKind failure_ = platform::FailureKind::none;
  std::array<char, read_ahead> buffer_;
};

}  // namespace vornik
