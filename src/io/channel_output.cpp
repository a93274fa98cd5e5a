#include "io/channel_output.hpp"

#include <algorithm>
#include <cstring>
#include <span>

#include "error/run_time_error.hpp"
#include "io/file_failures.hpp"

namespace vornik {

using platform::FailureKind;

// An empty file has nothing to discard, which spares the cut.
ChannelOutput::ChannelOutput(platform::Files& files, platform::FileId id, FileMode mode,
                             std::uint64_t length)
    : files_(files),
      id_(id),
      cut_pending_(mode == FileMode::Write && length > 0),
      old_length_(cut_pending_ ? length : 0) {}

// Output starts over the first end mark among the last bytes, else over the first of the zero
// bytes that run to the end of the file, else after the last byte. The program never writes a
// zero byte: a run of them at the end is what a crash leaves when the file's new length reached
// the disk and the bytes did not. Seen only within the bytes read, as the mark is.
FailureKind ChannelOutput::find_append_start(std::uint64_t length) {
  if (length == 0) return FailureKind::none;
  const std::uint64_t from = length > append_scan ? length - append_scan : 0;
  std::size_t got = 0;
  const FailureKind failure = files_.read_at(
      id_, from, std::span<char>(tail_.data(), static_cast<std::size_t>(length - from)), got);
  if (failure != FailureKind::none) return failure;
  const char* const begin = tail_.data();
  const char* const end = begin + got;
  const char* zeros = end;
  while (zeros != begin && zeros[-1] == '\0') --zeros;
  // A mark cannot stand within the zeros, so the first of the two is the mark when there is one.
  const char* const start = std::min(std::find(begin, end, end_of_file_mark), zeros);
  position_ = from + static_cast<std::uint64_t>(start - begin);
  output_start_ = position_;
  start_length_ = from + got;
  zeros_from_ = from + static_cast<std::uint64_t>(zeros - begin);
  // What the undo puts back: the mark and what follows it, but no zeros.
  tail_size_ = static_cast<std::size_t>(zeros - start);
  std::memmove(tail_.data(), start, tail_size_);
  return FailureKind::none;
}

std::optional<OutputFailure> ChannelOutput::add_line(std::string_view text) {
  if (auto failure = add(text)) return failure;
  return add("\r\n");
}

std::optional<OutputFailure> ChannelOutput::add(std::string_view bytes) {
  while (!bytes.empty()) {
    if (pending_size_ == piece_size) {
      if (auto failure = hand_over()) return failure;
    }
    const std::size_t n = std::min(piece_size - pending_size_, bytes.size());
    std::memcpy(pending_.data() + pending_size_, bytes.data(), n);
    pending_size_ += n;
    bytes.remove_prefix(n);
  }
  return std::nullopt;
}

// Until a sync the disk may take the steps in any order, so the new output is synced before
// anything is cut: a cut that reached the disk ahead of its write would leave the start of the
// old content alone. Write, sync, cut, sync; the first sync only when there is something to cut.
// A power cut between the write and the cut leaves the new output ahead of the old content's
// rest, which reads as the new output. Only after the last sync is the output safe from a power
// cut, and a sync is where a network file system, a quota or the device may report what the
// writes did not.
std::optional<OutputFailure> ChannelOutput::finish() {
  if (auto failure = hand_over()) return failure;
  // Write: the old content's rest. Append: zeros that a crash left and the output fell short of,
  // the only bytes an append ever cuts.
  const bool cut =
      cut_pending_ ? position_ < old_length_
                   : output_reached_file_ && position_ >= zeros_from_ && position_ < start_length_;
  if (cut) {
    if (output_reached_file_) {
      if (auto failure = sync()) return failure;
    }
    const FailureKind failure = files_.truncate(id_, position_);
    if (failure != FailureKind::none) {
      // The new output stands over the start of the old and the rest of the old follows: as
      // torn as a write that failed half-way, and taken back the same way.
      if (output_reached_file_) undo_torn_output();
      return OutputFailure{transfer_failure_code(failure), false};
    }
  }
  if (auto failure = sync()) return failure;
  durable_ = !cannot_sync_;
  return std::nullopt;
}

// A file system that cannot sync is used as it is; the channel then makes no claim that its
// output is durable.
std::optional<OutputFailure> ChannelOutput::sync() {
  const FailureKind failure = files_.sync(id_);
  if (failure == FailureKind::none) return std::nullopt;
  if (failure == FailureKind::cannot_sync) {
    cannot_sync_ = true;
    return std::nullopt;
  }
  // What was written may not be on the disk: taken back as a torn write is.
  if (output_reached_file_) undo_torn_output();
  return OutputFailure{transfer_failure_code(failure), false};
}

// A failure loses the pending output. A write that reports no failure but takes fewer bytes
// than it was handed has met a full disk.
std::optional<OutputFailure> ChannelOutput::hand_over() {
  if (pending_size_ == 0) return std::nullopt;
  std::size_t put = 0;
  const std::span<const char> data(pending_.data(), pending_size_);
  const FailureKind failure = files_.write_at(id_, position_, data, put);
  if (failure == FailureKind::none && put == data.size()) {
    position_ += data.size();
    pending_size_ = 0;
    output_reached_file_ = true;
    return std::nullopt;
  }
  if (put > 0 || output_reached_file_) undo_torn_output();
  pending_size_ = 0;
  const bool short_write = failure == FailureKind::none || failure == FailureKind::disk_full;
  return OutputFailure{short_write ? error_code::disk_full : transfer_failure_code(failure),
                       short_write};
}

// A torn write would leave part of a line at the end of the file, which the next run would glue
// its own line onto. So the file goes back to what it was before this channel's output began
// (empty for Write, whose old content goes). Each step leaves whole lines: first the cut back to
// where the output began, then the end mark and the bytes after it that the output overwrote put
// back. If that write fails too, the file ends with its last whole line and no mark, which reads
// the same; only the bytes after the mark are lost then. The error raised stays the same whether
// this succeeds or not.
void ChannelOutput::undo_torn_output() {
  static_cast<void>(files_.truncate(id_, output_start_));
  if (tail_size_ > 0) {
    std::size_t put = 0;
    static_cast<void>(
        files_.write_at(id_, output_start_, std::span<const char>(tail_.data(), tail_size_), put));
  }
  position_ = output_start_;
  output_reached_file_ = false;
}

}  // namespace vornik
