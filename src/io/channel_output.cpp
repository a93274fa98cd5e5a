#include "channel_output.hpp"

#include <algorithm>
#include <cstring>
#include <span>

#include "io/file_mode.hpp"

namespace vornik {

using platform::FailureKind;

// An empty file has nothing to discard, which spares the cut.
ChannelOutput::ChannelOutput(platform::Files& files, platform::FileId id, FileMode mode,
                             std::uint64_t length)
    : files_(files),
      id_(id),
      append_(mode == FileMode::Append),
      length_(length),
      cut_pending_(mode == FileMode::Write && length > 0),
      old_length_(cut_pending_ ? length : 0) {}

namespace {

constexpr std::string_view report_start = "In > ";

// The bytes before a crash's zeros that are the start of a line that the killed run wrote: a
// report line's beginning, however short.
bool begins_a_report_line(std::string_view part) {
  return !part.empty() && (part.starts_with(report_start) || report_start.starts_with(part));
}

// Where the last line of the bytes begins: after the last line end that is not their own last
// two bytes; npos when there is none.
std::size_t last_line_start(std::string_view bytes) {
  if (bytes.size() < 3) return std::string_view::npos;
  const std::size_t end = bytes.rfind("\r\n", bytes.size() - 3);
  return end == std::string_view::npos ? end : end + 2;
}

// Where the bytes that a killed run left begin among the last bytes of a file (bytes.size() when
// there are none). The program never writes a zero byte: a zero is where a line's length
// reached the disk and its bytes did not, in pieces of a sector or a page, so the line that the
// run was writing ends the file and holds zeros, and it ends in them or in its own line end when
// its last piece landed. That line begins after the last line end; when what it holds before its
// first zero is the beginning of a report line, that part is the run's too. Nothing of it spans
// more than the longest line; bytes that do, and zeros before other bytes elsewhere, are not a
// crash's and stay. line: where the last line begins, npos when that is before the bytes.
std::size_t crash_start(std::string_view bytes, std::size_t line) {
  const std::size_t size = bytes.size();
  const auto within_a_line = [&](std::size_t at) {
    return size - at <= ChannelOutput::longest_line;
  };
  if (line != std::string_view::npos && (bytes.back() == '\0' || bytes.ends_with("\r\n"))) {
    const std::size_t zero = bytes.find('\0', line);
    if (zero != std::string_view::npos && within_a_line(zero)) {
      if (begins_a_report_line(bytes.substr(line, zero - line)) && within_a_line(line)) {
        return line;
      }
      return zero;
    }
  }
  // Zeros that run to the end, also after a last line longer than the bytes read.
  std::size_t zeros = size;
  while (zeros != 0 && bytes[zeros - 1] == '\0') --zeros;
  return within_a_line(zeros) ? zeros : size;
}

}  // namespace

// Output starts over the bytes that a killed run left at the end, or over the first end mark
// among the 128 bytes before where it would start, else after the last byte. A first read of a
// few lines' bytes settles that for a log that ends in lines of the usual length; only when the
// last line, or what a crash left, reaches further back does a second read cover the longest
// line that a run leaves and the 128 bytes before it.
FailureKind ChannelOutput::find_append_start(std::uint64_t length) {
  position_ = output_start_ = start_length_ = crash_from_ = length;
  if (length == 0) return FailureKind::none;
  std::array<char, near_end> near;
  bool settled = false;
  const FailureKind failure = look_at_end(length, near, settled);
  if (failure != FailureKind::none || settled) return failure;
  return look_at_end_widely(length);
}

// Apart, so that its buffer takes stack only when it is needed.
[[gnu::noinline]] FailureKind ChannelOutput::look_at_end_widely(std::uint64_t length) {
  std::array<char, longest_line + append_scan> window;
  bool settled = true;
  return look_at_end(length, window, settled);
}

// Reads the file's last window.size() bytes. settled: on entry, whether what they show must
// settle where output starts; on return, whether it did. It does when they hold the whole last
// line (after a line end that is not the file's own last two bytes) and the 128 bytes before
// it, or the whole file: all that a crash leaves and the end mark's search then lie within them.
FailureKind ChannelOutput::look_at_end(std::uint64_t length, std::span<char> window,
                                       bool& settled) {
  const std::uint64_t from = length > window.size() ? length - window.size() : 0;
  std::size_t got = 0;
  const FailureKind failure =
      files_.read_at(id_, from, window.first(static_cast<std::size_t>(length - from)), got);
  if (failure != FailureKind::none) return failure;
  const std::string_view bytes(window.data(), got);
  std::size_t line = last_line_start(bytes);
  if (!settled && from != 0 && (line == std::string_view::npos || line < append_scan)) {
    return FailureKind::none;
  }
  settled = true;
  // Bytes from the file's start with no line end before their last two are one line.
  if (line == std::string_view::npos && from == 0) line = 0;
  const std::size_t crash = crash_start(bytes, line);
  const std::size_t scan_from = crash > append_scan ? crash - append_scan : 0;
  const std::size_t mark = bytes.substr(0, crash).find(end_of_file_mark, scan_from);
  const std::size_t start = mark == std::string_view::npos ? crash : mark;
  position_ = output_start_ = from + start;
  start_length_ = length_ = from + got;
  crash_from_ = from + crash;
  // What the undo puts back: the mark and what follows it, but nothing that the crash left.
  tail_size_ = crash - start;
  std::memcpy(tail_.data(), bytes.data() + start, tail_size_);
  return FailureKind::none;
}

FailureKind ChannelOutput::add_line(std::string_view text) {
  if (const FailureKind failure = give_line_its_room(text.size() + 2);
      failure != FailureKind::none) {
    return failure;
  }
  if (const FailureKind failure = add(text); failure != FailureKind::none) return failure;
  return add("\r\n");
}

// Append: a line that goes to the file in more than one piece first has the file made as long as
// it will make it. A run killed between two pieces then leaves what it wrote of the line followed
// by zeros, which the next run takes back; without them, that part would read as a last line
// that a user left without its line end. A failure here is a hand-over's.
FailureKind ChannelOutput::give_line_its_room(std::size_t size) {
  if (!append_ || pending_size_ + size <= piece_size) return FailureKind::none;
  const std::uint64_t end = position_ + pending_size_ + size;
  if (end <= length_) return FailureKind::none;
  const FailureKind failure = files_.truncate(id_, end);
  if (failure == FailureKind::none) {
    length_ = end;
    output_reached_file_ = true;
    return FailureKind::none;
  }
  if (output_reached_file_) undo_torn_output();
  pending_size_ = 0;
  return failure;
}

FailureKind ChannelOutput::add(std::string_view bytes) {
  while (!bytes.empty()) {
    if (pending_size_ == piece_size) {
      if (const FailureKind failure = hand_over(); failure != FailureKind::none) return failure;
    }
    const std::size_t n = std::min(piece_size - pending_size_, bytes.size());
    std::memcpy(pending_.data() + pending_size_, bytes.data(), n);
    pending_size_ += n;
    bytes.remove_prefix(n);
  }
  return FailureKind::none;
}

// Until a sync the disk may take the steps in any order, so the new output is synced before
// anything is cut: a cut that reached the disk ahead of its write would leave the start of the
// old content alone. Write, sync, cut, sync; the first sync only when there is something to cut.
// A power cut between the write and the cut leaves the new output ahead of the old content's
// rest, which reads as the new output. Only after the last sync is the output safe from a power
// cut, and a sync is where a network file system, a quota or the device may report what the
// writes did not.
FailureKind ChannelOutput::finish() {
  if (const FailureKind failure = hand_over(); failure != FailureKind::none) return failure;
  // Write: the old content's rest. Append: what a crash left and the output did not cover, the
  // only bytes an append ever cuts; the bytes after an end mark that it did not reach stay.
  const std::uint64_t cut_at = append_ ? std::max(position_, crash_from_) : position_;
  const bool cut =
      cut_pending_ ? position_ < old_length_ : output_reached_file_ && cut_at < start_length_;
  if (cut) {
    if (output_reached_file_) {
      if (const FailureKind failure = sync(); failure != FailureKind::none) return failure;
    }
    const FailureKind failure = files_.truncate(id_, cut_at);
    if (failure != FailureKind::none) {
      // The new output stands over the start of the old and the rest of the old follows: as
      // torn as a write that failed half-way, and taken back the same way.
      if (output_reached_file_) undo_torn_output();
      return failure;
    }
  }
  if (const FailureKind failure = sync(); failure != FailureKind::none) return failure;
  durable_ = !cannot_sync_;
  return FailureKind::none;
}

// A file system that cannot sync is used as it is; the channel then makes no claim that its
// output is durable.
FailureKind ChannelOutput::sync() {
  const FailureKind failure = files_.sync(id_);
  if (failure == FailureKind::none) return FailureKind::none;
  if (failure == FailureKind::cannot_sync) {
    cannot_sync_ = true;
    return FailureKind::none;
  }
  // What was written may not be on the disk: taken back as a torn write is.
  if (output_reached_file_) undo_torn_output();
  return failure;
}

// A failure loses the pending output. A write that reports no failure but takes fewer bytes
// than it was handed has met a full disk, and says so.
FailureKind ChannelOutput::hand_over() {
  if (pending_size_ == 0) return FailureKind::none;
  std::size_t put = 0;
  const std::span<const char> data(pending_.data(), pending_size_);
  const FailureKind failure = files_.write_at(id_, position_, data, put);
  if (failure == FailureKind::none && put == data.size()) {
    position_ += data.size();
    length_ = std::max(length_, position_);
    pending_size_ = 0;
    output_reached_file_ = true;
    return FailureKind::none;
  }
  if (put > 0 || output_reached_file_) undo_torn_output();
  pending_size_ = 0;
  return failure == FailureKind::none ? FailureKind::disk_full : failure;
}

// A torn write would leave part of a line at the end of the file, which the next run would glue
// its own line onto. So the file goes back to what it was before this channel's output began
// (empty for Write, whose old content goes). Each step leaves whole lines: first the cut back to
// where the output began, then the end mark and the bytes after it that the output overwrote put
// back. If that write fails, the file ends with its last whole line and no mark, which reads the
// same; only the bytes after the mark are lost then. If the cut fails, nothing more is written:
// the mark would go over the first byte of the output that is still there. The error raised
// stays the same whether this succeeds or not.
void ChannelOutput::undo_torn_output() {
  if (files_.truncate(id_, output_start_) == FailureKind::none) {
    length_ = output_start_;
    if (tail_size_ > 0) {
      std::size_t put = 0;
      static_cast<void>(files_.write_at(id_, output_start_,
                                        std::span<const char>(tail_.data(), tail_size_), put));
      length_ += put;
    }
  }
  position_ = output_start_;
  output_reached_file_ = false;
}

}  // namespace vornik
