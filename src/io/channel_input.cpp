#include "channel_input.hpp"

#include <algorithm>

namespace vornik {

// Reads ahead no further than the length the file had when it was opened, so that a short file
// takes one read and its end needs no read of its own. A failed read ends the input there and
// is kept for the channels to report. The bytes go into the buffer after its first keep bytes.
std::span<const char> ChannelInput::read_next(std::size_t keep) {
  if (position_ >= end_) return {};
  const auto want =
      static_cast<std::size_t>(std::min<std::uint64_t>(read_ahead - keep, end_ - position_));
  std::size_t got = 0;
  failure_ = files_.read_at(id_, position_, std::span<char>(buffer_.data() + keep, want), got);
  if (failure_ != platform::FailureKind::none) {
    end_ = position_;
    return {};
  }
  position_ += got;
  // Fewer bytes come only at the end of the file: it has shrunk since it was opened.
  if (got < want) end_ = position_;
  return {buffer_.data() + keep, got};
}

// A file of zero bytes only reads as an empty one: it is what a crash leaves of a new file whose
// length reached the disk and whose bytes did not. Zeros that lead to other bytes are dropped as
// the reader drops every zero byte, and a run of them at the start reads as one: the zero kept
// at the buffer's start stands for all of them.
std::span<const char> ChannelInput::fetch() {
  const bool at_start = position_ == 0;
  std::span<const char> chunk = read_next(0);
  const auto zeros_only = [](std::span<const char> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char byte) { return byte == '\0'; });
  };
  if (!at_start || !zeros_only(chunk)) return chunk;
  while (!chunk.empty()) {
    chunk = read_next(1);
    if (!zeros_only(chunk)) return {buffer_.data(), chunk.size() + 1};
  }
  return {};
}

}  // namespace vornik
