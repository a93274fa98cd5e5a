#include "io/file_channels.hpp"

#include <algorithm>
#include <new>
#include <optional>
#include <utility>
#include <variant>

#include "channel_input.hpp"
#include "channel_output.hpp"
#include "error/run_time_error.hpp"
#include "file_failures.hpp"
#include "file_opening.hpp"

namespace vornik {

using platform::FailureKind;

struct FileChannel {
  template <typename State, typename... Args>
  FileChannel(std::string file_name, platform::FileHandle open_file,
              std::in_place_type_t<State> kind, Args&&... args)
      : name(std::move(file_name)),
        file(std::move(open_file)),
        state(kind, std::forward<Args>(args)...) {}

  // The name in capitals: it stands for the file, since every name is taken in the current
  // directory and in capitals.
  std::string name;
  platform::FileHandle file;
  // A Read channel's read-ahead, or a Write or Append channel's pending output.
  std::variant<ChannelInput, ChannelOutput> state;
};

FileChannels::FileChannels(platform::Files& files, platform::System& system)
    : files_(files), system_(system) {}
FileChannels::~FileChannels() = default;

FileChannel& FileChannels::channel_for(int number) {
  if (number < 1 || number > max_channel || !channels_[static_cast<std::size_t>(number)]) {
    raise_run_time_error(error_code::bad_file_name_or_number);
  }
  return *channels_[static_cast<std::size_t>(number)];
}

bool FileChannels::name_is_open(const std::string& name) const {
  return std::any_of(channels_.begin(), channels_.end(),
                     [&](const auto& channel) { return channel && channel->name == name; });
}

void FileChannels::open_file(const Text& name, int number, FileMode mode) {
  if (number < 1 || number > max_channel) {
    raise_run_time_error(error_code::bad_file_name_or_number);
  }
  auto& slot = channels_[static_cast<std::size_t>(number)];
  if (slot) raise_run_time_error(error_code::file_already_open);
  if (name.empty()) raise_run_time_error(error_code::bad_file_name_or_number);
  std::string capitals = name_in_capitals(name.bytes());
  if (mode != FileMode::Read && name_is_open(capitals)) {
    raise_run_time_error(error_code::file_already_open);
  }

  if (before_opening_) before_opening_();
  std::uint64_t length = 0;
  platform::FileHandle file;
  if (const auto failure = open_channel_file(files_, system_, capitals, mode, file, length)) {
    raise_run_time_error(open_failure_code(*failure, mode));
  }

  // From here on a failure closes the file as it leaves: it has been neither written nor cut.
  const platform::FileId id = file.id();
  std::unique_ptr<FileChannel> channel;
  try {
    if (mode == FileMode::Read) {
      channel = std::make_unique<FileChannel>(std::move(capitals), std::move(file),
                                              std::in_place_type<ChannelInput>, files_, id, length);
    } else {
      channel = std::make_unique<FileChannel>(std::move(capitals), std::move(file),
                                              std::in_place_type<ChannelOutput>, files_, id, mode,
                                              length);
    }
  } catch (const std::bad_alloc&) {
    // The one allocation that is not a text value's: no room for a channel and its buffer is
    // "Out of memory". Every other failed allocation is "Out of string space" (run_program).
    raise_run_time_error(error_code::out_of_memory);
  }
  if (mode == FileMode::Append) {
    const FailureKind failure = std::get<ChannelOutput>(channel->state).find_append_start(length);
    if (failure != FailureKind::none) raise_run_time_error(transfer_failure_code(failure));
  }
  slot = std::move(channel);
}

// A full disk frees the channel before raising, as the file can take nothing more; any other
// failure leaves it open, its pending output lost.
void FileChannels::write_line(int number, const Text& text) {
  auto* const output = std::get_if<ChannelOutput>(&channel_for(number).state);
  if (output == nullptr) raise_run_time_error(error_code::bad_file_mode);
  const FailureKind failure = output->add_line(text.bytes());
  if (failure == FailureKind::disk_full) free_and_raise(number, transfer_failure_code(failure));
  if (failure != FailureKind::none) raise_run_time_error(transfer_failure_code(failure));
}

// The torn output has been taken back already; the close has nothing to add to the failure.
void FileChannels::free_and_raise(int number, int code) {
  channels_[static_cast<std::size_t>(number)].reset();
  raise_run_time_error(code);
}

// A read that fails ends the input where it failed; the failure is what the run reports, not
// the end that the field reader met there.
Text FileChannels::read_field(int number) {
  auto* const input = std::get_if<ChannelInput>(&channel_for(number).state);
  if (input == nullptr) raise_run_time_error(error_code::input_past_end_of_file);
  std::optional<Text> field;
  try {
    field = vornik::read_field(*input);
  } catch (const RunTimeError&) {
    if (input->failure() == FailureKind::none) throw;
  }
  if (input->failure() != FailureKind::none) {
    raise_run_time_error(transfer_failure_code(input->failure()));
  }
  return std::move(*field);
}

void FileChannels::close_file(int number) {
  if (number < 1 || number > max_channel) return;
  // The number is free from here on, whatever fails below.
  const std::unique_ptr<FileChannel> channel =
      std::move(channels_[static_cast<std::size_t>(number)]);
  if (!channel) return;
  // After a failing step the file closes as it goes.
  bool durable = false;
  if (auto* const output = std::get_if<ChannelOutput>(&channel->state)) {
    if (const FailureKind failure = output->finish(); failure != FailureKind::none) {
      raise_run_time_error(transfer_failure_code(failure));
    }
    durable = output->durable();
  }
  // Once the output is synced a close can lose nothing of it, and a failure then would tell the
  // user that the line or record is not there when it is. Without a sync, a failing close may
  // be the only report of a lost write.
  const FailureKind failure = channel->file.close();
  if (failure != FailureKind::none && !durable) {
    raise_run_time_error(transfer_failure_code(failure));
  }
}

void FileChannels::close_all_files() {
  for (int number = 1; number <= max_channel; ++number) close_file(number);
}

}  // namespace vornik
