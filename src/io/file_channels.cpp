#include "io/file_channels.hpp"

#include <algorithm>
#include <new>
#include <string>

#include "text/run_time_error.hpp"

namespace vornik {

using platform::Access;
using platform::FailureKind;

namespace {

constexpr char end_of_file_mark = 26;
constexpr int end_of_stream = -1;

// Failures of the drive itself mean the same at every step.
int device_code(FailureKind kind) {
  switch (kind) {
    case FailureKind::write_protected:
      return error_code::permission_denied;
    case FailureKind::not_ready:
      return error_code::disk_not_ready;
    case FailureKind::unknown_medium:
      return error_code::disk_media_error;
    case FailureKind::no_such_drive:
      return error_code::device_unavailable;
    case FailureKind::write_fault:
      return error_code::device_fault;
    case FailureKind::device_error:
      return error_code::device_io_error;
    default:
      return 0;
  }
}

int open_code(FailureKind kind, FileMode mode) {
  if (const int code = device_code(kind)) return code;
  switch (kind) {
    case FailureKind::path_not_found:
      return error_code::path_not_found;
    case FailureKind::sharing_violation:
      return error_code::permission_denied;
    case FailureKind::access_denied:
      return error_code::path_file_access_error;
    default:
      break;  // no free handle, and any other failure to open
  }
  switch (mode) {
    case FileMode::Read:
      return error_code::file_not_found;
    case FileMode::Write:
      return error_code::too_many_files;
    case FileMode::Append:
      break;
  }
  return error_code::path_file_access_error;
}

int create_code(FailureKind kind) {
  if (const int code = device_code(kind)) return code;
  switch (kind) {
    case FailureKind::path_not_found:
      return error_code::path_not_found;
    case FailureKind::sharing_violation:
      return error_code::permission_denied;
    case FailureKind::directory_full:
      return error_code::too_many_files;
    default:
      return error_code::path_file_access_error;
  }
}

// Writing, reading, cutting and closing.
int transfer_code(FailureKind kind) {
  if (const int code = device_code(kind)) return code;
  switch (kind) {
    case FailureKind::disk_full:
      return error_code::disk_full;
    case FailureKind::sharing_violation:
      return error_code::permission_denied;
    default:
      return error_code::path_file_access_error;
  }
}

Access access_of(FileMode mode) {
  switch (mode) {
    case FileMode::Read:
      return Access::read;
    case FileMode::Write:
      return Access::write;
    case FileMode::Append:
      break;
  }
  return Access::read_write;
}

}  // namespace

struct FileChannel {
  platform::FileId id = 0;
  FileMode mode = FileMode::Read;
  std::string path;
  std::array<char, FileChannels::buffer_size> buffer{};

  // Read: the window of the file held in buffer, and where the next fetch starts.
  std::size_t held = 0;
  std::size_t next = 0;
  std::uint64_t fetch_position = 0;
  bool at_end = false;

  // Write and Append: pending output and where it goes.
  std::size_t pending = 0;
  std::uint64_t position = 0;
  bool cut_pending = false;
  // What a failed hand-over restores: the length before this channel's output began, and the
  // bytes from where output started to that length (the end-of-file mark and what followed it).
  std::uint64_t length_before = 0;
  std::uint64_t overwritten_at = 0;
  std::string overwritten;
};

FileChannels::FileChannels(platform::Files& files) : files_(files) {}
FileChannels::~FileChannels() = default;

void FileChannels::open_file(const Text& name, int number, FileMode mode) {
  if (number < 1 || number > max_channel || name.empty()) {
    raise_run_time_error(error_code::bad_file_name_or_number);
  }
  if (channels_[static_cast<std::size_t>(number)]) {
    raise_run_time_error(error_code::file_already_open);
  }
  std::string path = files_.resolve(name.bytes());
  if (mode != FileMode::Read) {
    for (const auto& other : channels_) {
      if (other && other->path == path) raise_run_time_error(error_code::file_already_open);
    }
  }

  platform::FileId id = 0;
  bool created = false;
  const Access access = access_of(mode);
  FailureKind failure = files_.open(path, access, id);
  if (failure == FailureKind::file_not_found && mode != FileMode::Read) {
    failure = files_.create(path, access, id);
    if (failure != FailureKind::none) raise_run_time_error(create_code(failure));
    created = true;
  } else if (failure != FailureKind::none) {
    raise_run_time_error(open_code(failure, mode));
  }

  std::unique_ptr<FileChannel> channel;
  try {
    channel = std::make_unique<FileChannel>();
    channel->path = std::move(path);
  } catch (const std::bad_alloc&) {
    files_.close(id);
    raise_run_time_error(error_code::out_of_memory);
  }
  channel->id = id;
  channel->mode = mode;
  // A file just created is empty already; cutting it would be a wasted call.
  channel->cut_pending = mode == FileMode::Write && !created;

  if (mode == FileMode::Append && !created) {
    const auto fail = [&](FailureKind kind) {
      files_.close(id);
      raise_run_time_error(transfer_code(kind));
    };
    std::uint64_t length = 0;
    if (const FailureKind kind = files_.length(id, length); kind != FailureKind::none) fail(kind);
    const std::uint64_t from = length > append_window ? length - append_window : 0;
    std::array<char, append_window> tail{};
    std::size_t got = 0;
    const auto want = static_cast<std::size_t>(length - from);
    if (const FailureKind kind = files_.read_at(id, from, std::span(tail.data(), want), got);
        kind != FailureKind::none) {
      fail(kind);
    }
    const auto mark =
        std::find(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(got), end_of_file_mark);
    const auto offset = static_cast<std::size_t>(mark - tail.begin());
    channel->position = from + offset;
    channel->length_before = from + got;
    channel->overwritten_at = channel->position;
    channel->overwritten.assign(tail.data() + offset, got - offset);
  }
  channels_[static_cast<std::size_t>(number)] = std::move(channel);
}

FileChannel& FileChannels::checked(int number) {
  if (number < 1 || number > max_channel || !channels_[static_cast<std::size_t>(number)]) {
    raise_run_time_error(error_code::bad_file_name_or_number);
  }
  return *channels_[static_cast<std::size_t>(number)];
}

void FileChannels::write_line(int number, const Text& text) {
  FileChannel& channel = checked(number);
  if (channel.mode == FileMode::Read) raise_run_time_error(error_code::bad_file_mode);
  for (const char byte : text.bytes()) add_byte(number, channel, byte);
  add_byte(number, channel, '\r');
  add_byte(number, channel, '\n');
}

void FileChannels::add_byte(int number, FileChannel& channel, char byte) {
  if (channel.pending == buffer_size) hand_over(number, channel);
  channel.buffer[channel.pending++] = byte;
}

void FileChannels::hand_over(int number, FileChannel& channel) {
  if (channel.cut_pending) {
    channel.cut_pending = false;
    if (const FailureKind kind = files_.truncate(channel.id, 0); kind != FailureKind::none) {
      fail_output(number, channel, transfer_code(kind));
    }
  }
  if (channel.pending == 0) return;
  std::size_t put = 0;
  const FailureKind kind = files_.write_at(channel.id, channel.position,
                                           std::span(channel.buffer.data(), channel.pending), put);
  if (kind != FailureKind::none || put < channel.pending) {
    fail_output(number, channel,
                kind == FailureKind::none ? error_code::disk_full : transfer_code(kind));
  }
  channel.position += put;
  channel.pending = 0;
}

// A hand-over that fails part-way would leave a torn line that the next run builds on. The file
// is put back as it was before this channel wrote to it, then closed and its number freed.
void FileChannels::fail_output(int number, FileChannel& channel, int code) {
  if (files_.truncate(channel.id, channel.length_before) == FailureKind::none &&
      !channel.overwritten.empty()) {
    std::size_t put = 0;
    files_.write_at(channel.id, channel.overwritten_at,
                    std::span(channel.overwritten.data(), channel.overwritten.size()), put);
  }
  files_.close(channel.id);
  channels_[static_cast<std::size_t>(number)].reset();
  raise_run_time_error(code);
}

int FileChannels::peek_byte(FileChannel& channel) {
  if (channel.next == channel.held) {
    if (channel.at_end) return end_of_stream;
    std::size_t got = 0;
    if (const FailureKind kind =
            files_.read_at(channel.id, channel.fetch_position, std::span(channel.buffer), got);
        kind != FailureKind::none) {
      raise_run_time_error(transfer_code(kind));
    }
    channel.fetch_position += got;
    channel.held = got;
    channel.next = 0;
    if (got == 0) {
      channel.at_end = true;
      return end_of_stream;
    }
  }
  const char byte = channel.buffer[channel.next];
  // Nothing after an end-of-file mark is ever read.
  if (byte == end_of_file_mark) {
    channel.at_end = true;
    channel.held = channel.next;
    return end_of_stream;
  }
  return static_cast<unsigned char>(byte);
}

int FileChannels::next_byte(FileChannel& channel) {
  const int byte = peek_byte(channel);
  if (byte != end_of_stream) ++channel.next;
  return byte;
}

Text FileChannels::read_field(int number) {
  FileChannel& channel = checked(number);
  if (channel.mode != FileMode::Read) raise_run_time_error(error_code::input_past_end_of_file);

  int byte = next_byte(channel);
  while (byte == ' ') byte = next_byte(channel);
  if (byte == end_of_stream) raise_run_time_error(error_code::input_past_end_of_file);

  // A field never holds more than a text value can, however long the line.
  std::string field;
  const auto collect = [&field](int b) {
    if (b == 0) return;  // NUL bytes are dropped
    if (field.size() == Text::max_length) raise_run_time_error(error_code::illegal_function_call);
    field += static_cast<char>(b);
  };

  if (byte == '"') {
    for (byte = next_byte(channel); byte != end_of_stream && byte != '"';
         byte = next_byte(channel)) {
      collect(byte);
    }
    if (byte == '"') {
      while (peek_byte(channel) == ' ') next_byte(channel);
      const int after = peek_byte(channel);
      if (after == ',') {
        next_byte(channel);
      } else if (after == '\r') {
        next_byte(channel);
        if (peek_byte(channel) == '\n') next_byte(channel);
      }
    }
    return Text(field);
  }

  for (; byte != end_of_stream; byte = next_byte(channel)) {
    if (byte == ',') break;
    if (byte == '\r') {
      if (peek_byte(channel) == '\n') next_byte(channel);
      break;
    }
    if (byte == '\n') {
      // A line feed never ends a field: it, the line feeds after it and one carriage return
      // after those are passed over.
      while (peek_byte(channel) == '\n') next_byte(channel);
      if (peek_byte(channel) == '\r') next_byte(channel);
      continue;
    }
    collect(byte);
  }

  std::string_view value(field);
  value.remove_prefix(std::min(value.find_first_not_of(" \t\n"), value.size()));
  if (!value.empty() && value.front() == '"') {
    value.remove_prefix(1);
    return Text(value.substr(0, value.find('"')));
  }
  value.remove_suffix(value.size() - (value.find_last_not_of(' ') + 1));
  return Text(value);
}

void FileChannels::close_file(int number) {
  if (number < 1 || number > max_channel) return;
  auto& slot = channels_[static_cast<std::size_t>(number)];
  if (!slot) return;
  if (slot->mode != FileMode::Read) hand_over(number, *slot);
  const platform::FileId id = slot->id;
  slot.reset();
  if (const FailureKind kind = files_.close(id); kind != FailureKind::none) {
    raise_run_time_error(transfer_code(kind));
  }
}

void FileChannels::close_all_files() {
  for (int number = 1; number <= max_channel; ++number) close_file(number);
}

}  // namespace vornik
