#include "io/file_channels.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "error/run_time_error.hpp"
#include "io/field_reader.hpp"
#include "io/file_failures.hpp"

namespace vornik {

using platform::Access;
using platform::FailureKind;

namespace {

// Appending looks for the end mark only this far back from the end of the file.
constexpr std::size_t append_scan = 128;

}  // namespace

struct FileChannel final : ByteSource {
  explicit FileChannel(platform::Files& platform_files) : files(platform_files) {}
  // Read: the next bytes of the file, read ahead.
  std::span<const char> fetch() override;

  platform::Files& files;
  std::string path;
  platform::FileId id = 0;
  FileMode mode = FileMode::Read;
  // Read: where the next fetch starts. Write and Append: where the pending output goes.
  std::uint64_t position = 0;
  // Read: the bytes fetched ahead. Write and Append: the pending output, count bytes.
  std::array<char, FileChannels::read_ahead> buffer;
  std::size_t count = 0;
  // Write: the old content is still to be discarded, and how long it was. The new output is
  // written over it and what is left of it is cut off at the close: on ext4 a cut to zero before
  // rewriting makes the close start a write-back, which costs more than the rest of a sign-in.
  bool cut_pending = false;
  std::uint64_t old_length = 0;
  // Read: start_length is the end of the file. Write and Append, to take back a torn write:
  // where this channel's output began, the file's length then, and the bytes that stood from
  // there to that length (an end mark and what followed it).
  std::uint64_t output_start = 0;
  std::uint64_t start_length = 0;
  bool output_reached_file = false;
  std::array<char, append_scan> tail;
  std::size_t tail_size = 0;
};

FileChannels::FileChannels(platform::Files& files) : files_(files) {}
FileChannels::~FileChannels() = default;

FileChannel& FileChannels::channel_for(int number) {
  if (number < 1 || number > max_channel || !channels_[static_cast<std::size_t>(number)]) {
    raise_run_time_error(error_code::bad_file_name_or_number);
  }
  return *channels_[static_cast<std::size_t>(number)];
}

bool FileChannels::path_is_open(const std::string& path) const {
  return std::any_of(channels_.begin(), channels_.end(),
                     [&](const auto& channel) { return channel && channel->path == path; });
}

void FileChannels::open_file(const Text& name, int number, FileMode mode) {
  if (number < 1 || number > max_channel) {
    raise_run_time_error(error_code::bad_file_name_or_number);
  }
  auto& slot = channels_[static_cast<std::size_t>(number)];
  if (slot) raise_run_time_error(error_code::file_already_open);
  if (name.empty()) raise_run_time_error(error_code::bad_file_name_or_number);
  std::string path = files_.resolve(name.bytes());
  if (mode != FileMode::Read && path_is_open(path)) {
    raise_run_time_error(error_code::file_already_open);
  }

  const Access access = mode == FileMode::Read    ? Access::read
                        : mode == FileMode::Write ? Access::write
                                                  : Access::read_write;
  if (before_opening_) before_opening_();
  platform::FileId id = 0;
  std::uint64_t length = 0;
  FailureKind failure = files_.open(path, access, id, length);
  if (failure == FailureKind::file_not_found && mode != FileMode::Read) {
    failure = files_.create(path, access, id, length);
    if (failure != FailureKind::none) raise_run_time_error(create_failure_code(failure, mode));
  } else if (failure != FailureKind::none) {
    raise_run_time_error(open_failure_code(failure, mode));
  }

  std::unique_ptr<FileChannel> channel;
  try {
    channel = std::make_unique<FileChannel>(files_);
  } catch (const std::bad_alloc&) {
    files_.close(id);
    raise_run_time_error(error_code::out_of_memory);
  }
  channel->path = std::move(path);
  channel->id = id;
  channel->mode = mode;
  // An empty file has nothing to discard, which spares the cut.
  channel->cut_pending = mode == FileMode::Write && length > 0;
  if (channel->cut_pending) channel->old_length = length;
  if (mode == FileMode::Read) channel->start_length = length;
  if (mode == FileMode::Append) find_append_start(*channel, length);
  slot = std::move(channel);
}

// Output starts over the first end mark among the last bytes, else after the last byte.
void FileChannels::find_append_start(FileChannel& channel, std::uint64_t length) {
  if (length == 0) return;
  const std::uint64_t from = length > append_scan ? length - append_scan : 0;
  std::size_t got = 0;
  const FailureKind failure = files_.read_at(
      channel.id, from,
      std::span<char>(channel.buffer.data(), static_cast<std::size_t>(length - from)), got);
  if (failure != FailureKind::none) {
    files_.close(channel.id);
    raise_run_time_error(transfer_failure_code(failure));
  }
  const char* const begin = channel.buffer.data();
  const char* const mark = std::find(begin, begin + got, end_of_file_mark);
  channel.position = from + static_cast<std::uint64_t>(mark - begin);
  channel.output_start = channel.position;
  channel.start_length = from + got;
  channel.tail_size = static_cast<std::size_t>(begin + got - mark);
  std::copy(mark, begin + got, channel.tail.begin());
}

void FileChannels::write_line(int number, const Text& text) {
  FileChannel& channel = channel_for(number);
  if (channel.mode == FileMode::Read) raise_run_time_error(error_code::bad_file_mode);
  const auto add = [&](std::string_view bytes) {
    while (!bytes.empty()) {
      if (channel.count == buffer_size) hand_over(number, channel, false);
      const std::size_t n = std::min(buffer_size - channel.count, bytes.size());
      std::memcpy(channel.buffer.data() + channel.count, bytes.data(), n);
      channel.count += n;
      bytes.remove_prefix(n);
    }
  };
  add(text.bytes());
  add("\r\n");
}

// Hands the pending output to the file. A failure loses the pending output; a short write frees
// the channel before raising, as does any failure while closing (the channel is already out of
// its slot then).
void FileChannels::hand_over(int number, FileChannel& channel, bool closing) {
  if (channel.count == 0) return;
  std::size_t put = 0;
  const std::span<const char> data(channel.buffer.data(), channel.count);
  const FailureKind failure = files_.write_at(channel.id, channel.position, data, put);
  if (failure == FailureKind::none && put == data.size()) {
    channel.position += data.size();
    channel.count = 0;
    channel.output_reached_file = true;
    return;
  }
  if (put > 0 || channel.output_reached_file) undo_torn_output(channel);
  channel.count = 0;
  const bool short_write = failure == FailureKind::none || failure == FailureKind::disk_full;
  const int code = short_write ? error_code::disk_full : transfer_failure_code(failure);
  if (short_write && !closing) raise_freed(number, code);
  raise_run_time_error(code);
}

// A torn write would leave part of a line at the end of the file, which the next run would glue
// its own line onto. So the file goes back to what it was before this channel's output began:
// cut to the length it had then (empty for Write, whose old content goes), with the end mark and
// the bytes after it that the output overwrote put back. The error raised stays the same whether
// this succeeds or not.
void FileChannels::undo_torn_output(FileChannel& channel) {
  static_cast<void>(files_.truncate(channel.id, channel.start_length));
  if (channel.tail_size > 0) {
    std::size_t put = 0;
    static_cast<void>(files_.write_at(channel.id, channel.output_start,
                                      std::span<const char>(channel.tail.data(), channel.tail_size),
                                      put));
  }
  channel.position = channel.output_start;
  channel.output_reached_file = false;
}

void FileChannels::raise_freed(int number, int code) {
  const std::unique_ptr<FileChannel> channel =
      std::move(channels_[static_cast<std::size_t>(number)]);
  static_cast<void>(files_.close(channel->id));
  raise_run_time_error(code);
}

// Reads ahead no further than the length the file had when it was opened, so that a short file
// takes one read and its end needs no read of its own.
std::span<const char> FileChannel::fetch() {
  if (position >= start_length) return {};
  const auto want = static_cast<std::size_t>(
      std::min<std::uint64_t>(FileChannels::read_ahead, start_length - position));
  std::size_t got = 0;
  const FailureKind failure =
      files.read_at(id, position, std::span<char>(buffer.data(), want), got);
  if (failure != FailureKind::none) raise_run_time_error(transfer_failure_code(failure));
  position += got;
  // Fewer bytes come only at the end of the file: it has shrunk since it was opened.
  if (got < want) start_length = position;
  return {buffer.data(), got};
}

Text FileChannels::read_field(int number) {
  FileChannel& channel = channel_for(number);
  if (channel.mode != FileMode::Read) raise_run_time_error(error_code::input_past_end_of_file);
  return vornik::read_field(channel);
}

void FileChannels::close_file(int number) {
  if (number < 1 || number > max_channel) return;
  // The number is free from here on, whatever fails below.
  const std::unique_ptr<FileChannel> channel =
      std::move(channels_[static_cast<std::size_t>(number)]);
  if (!channel) return;
  if (channel->mode != FileMode::Read) {
    try {
      hand_over(number, *channel, true);
      if (channel->cut_pending && channel->position < channel->old_length) {
        const FailureKind failure = files_.truncate(channel->id, channel->position);
        if (failure != FailureKind::none) {
          // The new output stands over the start of the old and the rest of the old follows:
          // as torn as a write that failed half-way, and taken back the same way.
          if (channel->output_reached_file) undo_torn_output(*channel);
          raise_run_time_error(transfer_failure_code(failure));
        }
      }
    } catch (const RunTimeError&) {
      static_cast<void>(files_.close(channel->id));
      throw;
    }
  }
  const FailureKind failure = files_.close(channel->id);
  if (failure != FailureKind::none) raise_run_time_error(transfer_failure_code(failure));
}

void FileChannels::close_all_files() {
  for (int number = 1; number <= max_channel; ++number) close_file(number);
}

}  // namespace vornik
