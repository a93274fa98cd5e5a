#include "io/channel_input.hpp"

#include <algorithm>

#include "error/run_time_error.hpp"
#include "io/file_failures.hpp"

namespace vornik {

// Reads ahead no further than the length the file had when it was opened, so that a short file
// takes one read and its end needs no read of its own. A failed read changes nothing, and the
// channel stays open.
std::span<const char> ChannelInput::fetch() {
  if (position_ >= end_) return {};
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(read_ahead, end_ - position_));
  std::size_t got = 0;
  const platform::FailureKind failure =
      files_.read_at(id_, position_, std::span<char>(buffer_.data(), want), got);
  if (failure != platform::FailureKind::none) {
    raise_run_time_error(transfer_failure_code(failure));
  }
  position_ += got;
  // Fewer bytes come only at the end of the file: it has shrunk since it was opened.
  if (got < want) end_ = position_;
  return {buffer_.data(), got};
}

}  // namespace vornik
