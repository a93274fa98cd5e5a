// Placeholder: the plain paths only.
#include "io/file_channels.hpp"

#include <string>

#include "text/run_time_error.hpp"

namespace vornik {

struct FileChannel {
  platform::FileId id = -1;
  FileMode mode = FileMode::Read;
  std::uint64_t position = 0;
  std::string pending;
  bool cut_pending = false;
};

FileChannels::FileChannels(platform::Files& files) : files_(files) {}
FileChannels::~FileChannels() = default;

void FileChannels::open_file(const Text& name, int number, FileMode mode) {
  using platform::Access;
  using platform::FailureKind;
  const std::string path = files_.resolve(name.bytes());
  auto channel = std::make_unique<FileChannel>();
  channel->mode = mode;
  const Access access = mode == FileMode::Read    ? Access::read
                        : mode == FileMode::Write ? Access::write
                                                  : Access::read_write;
  FailureKind failure = files_.open(path, access, channel->id);
  if (failure == FailureKind::file_not_found) {
    if (mode == FileMode::Read) raise_run_time_error(error_code::file_not_found);
    if (files_.create(path) != FailureKind::none) raise_run_time_error(75);
    failure = files_.open(path, access, channel->id);
  }
  if (failure != FailureKind::none) raise_run_time_error(mode == FileMode::Read ? 53 : 75);
  if (mode == FileMode::Append) files_.length(channel->id, channel->position);
  channel->cut_pending = mode == FileMode::Write;
  channels_[static_cast<std::size_t>(number)] = std::move(channel);
}

void FileChannels::write_line(int number, const Text& text) {
  auto& channel = channels_[static_cast<std::size_t>(number)];
  channel->pending.append(text.bytes()).append("\r\n");
}

Text FileChannels::read_field(int number) {
  auto& channel = channels_[static_cast<std::size_t>(number)];
  std::string field;
  char c = 0;
  std::size_t got = 0;
  for (;;) {
    files_.read_at(channel->id, channel->position, std::span<char>(&c, 1), got);
    if (got == 0) {
      if (field.empty()) raise_run_time_error(error_code::input_past_end_of_file);
      break;
    }
    ++channel->position;
    if (c == '\r') {
      files_.read_at(channel->id, channel->position, std::span<char>(&c, 1), got);
      if (got == 1 && c == '\n') ++channel->position;
      break;
    }
    if (c == ',') break;
    field += c;
  }
  const auto first = field.find_first_not_of(' ');
  field.erase(0, first == std::string::npos ? field.size() : first);
  while (!field.empty() && field.back() == ' ') field.pop_back();
  return Text(field);
}

void FileChannels::close_file(int number) {
  auto& channel = channels_[static_cast<std::size_t>(number)];
  if (!channel) return;
  if (channel->cut_pending) files_.truncate(channel->id, 0);
  std::size_t put = 0;
  if (!channel->pending.empty()) {
    files_.write_at(channel->id, channel->position, channel->pending, put);
  }
  files_.close(channel->id);
  channel.reset();
}

void FileChannels::close_all_files() {
  for (int number = 1; number <= max_channel; ++number) close_file(number);
}

}  // namespace vornik
