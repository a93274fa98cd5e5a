#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/file_mode.hpp"
#include "platform/platform.hpp"
#include "text/text.hpp"

namespace vornik {

// A Write or Append channel's state: the pending output, handed to the file a piece at a time;
// for Write the cut that discards the old content, deferred to the close; and what is needed to
// take back a torn write. Each step gives the kind of failure it met, none when it worked; a
// write that took fewer bytes than it was handed gives disk_full.
class ChannelOutput {
 public:
  // Pending output is handed over when a further byte finds this many pending, and at the close.
  static constexpr std::size_t piece_size = 512;
  // The longest line that a run writes: the longest text and its line end. A crash leaves at
  // most this much of a line at the end of a file.
  static constexpr std::size_t longest_line = Text::max_length + 2;

  // length: the file's length when it was opened.
  ChannelOutput(platform::Files& files, platform::FileId id, FileMode mode, std::uint64_t length);
  ChannelOutput(const ChannelOutput&) = delete;
  ChannelOutput& operator=(const ChannelOutput&) = delete;

  // Append: finds where output starts, which takes a read of the file's last bytes: over the
  // bytes that a killed run left there, and over the end mark. Gives the read's failure, none
  // when it worked.
  [[nodiscard]] platform::FailureKind find_append_start(std::uint64_t length);
  // Adds the bytes of the text and the line end to the pending output. Stops at the first
  // hand-over that fails; the rest of the line is lost with the pending output then.
  [[nodiscard]] platform::FailureKind add_line(std::string_view text);
  // At the close: hands the pending output over, makes the deferred cut and puts both on the
  // disk.
  [[nodiscard]] platform::FailureKind finish();
  // After a finish that worked: whether its syncs ran, so that the output is on the disk and no
  // later step can lose it. False on a file system that cannot sync.
  bool durable() const { return durable_; }

 private:
  // Appending looks for the end mark only this far back from where its output would start.
  static constexpr std::size_t append_scan = 128;
  // The first read at the end of a file to append to: a few lines and the 128 bytes before them.
  static constexpr std::size_t near_end = 1024;

  platform::FailureKind look_at_end(std::uint64_t length, std::span<char> window, bool& settled);
  platform::FailureKind look_at_end_widely(std::uint64_t length);

  platform::FailureKind give_line_its_room(std::size_t size);
  platform::FailureKind add(std::string_view bytes);
  platform::FailureKind hand_over();
  platform::FailureKind sync();
  void undo_torn_output();

  platform::Files& files_;
  platform::FileId id_;
  bool append_;
  std::uint64_t position_ = 0;  // where the pending output goes
  std::uint64_t length_ = 0;    // the file's length, as far as this channel has made it
  std::array<char, piece_size> pending_;
  std::size_t pending_size_ = 0;
  // Write: the old content is still to be discarded, and how long it was. The new output is
  // written over it and what is left of it is cut off at the close, once the new output is on
  // the disk: a cut made first could reach the disk alone and leave neither record.
  bool cut_pending_;
  std::uint64_t old_length_;
  // Where this channel's output began and the file's length then; where the bytes that a killed
  // run left at the end begin (the length itself when there are none); and, to take back a torn
  // write, the bytes that stood from the output's start to those (an end mark and what followed
  // it, never more than append_scan bytes).
  std::uint64_t output_start_ = 0;
  std::uint64_t start_length_ = 0;
  std::uint64_t crash_from_ = 0;
  bool output_reached_file_ = false;
  std::array<char, append_scan> tail_;
  std::size_t tail_size_ = 0;
  bool cannot_sync_ = false;
  bool durable_ = false;
};

}  // namespace vornik
