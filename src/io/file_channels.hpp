#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/platform.hpp"
#include "text/text.hpp"

namespace vornik {

enum class FileMode : std::uint8_t { Read = 1, Write = 2, Append = 8 };

struct FileChannel;  // one open file; defined in file_channels.cpp

// The numbered sequential text files. Every failure raises a RunTimeError.
class FileChannels {
 public:
  static constexpr int max_channel = 255;
  static constexpr std::size_t buffer_size = 512;
  // Append looks for an end-of-file mark this far back from the end, no further.
  static constexpr std::size_t append_window = 128;

  explicit FileChannels(platform::Files& files);
  ~FileChannels();
  FileChannels(const FileChannels&) = delete;
  FileChannels& operator=(const FileChannels&) = delete;

  void open_file(const Text& name, int number, FileMode mode);
  void write_line(int number, const Text& text);
  Text read_field(int number);
  // Nothing happens for a number with no open channel.
  void close_file(int number);
  // Closes every open channel. When one fails, it has been freed before the error is raised,
  // so calling again goes on with the others.
  void close_all_files();

 private:
  FileChannel& checked(int number);
  void add_byte(int number, FileChannel& channel, char byte);
  void hand_over(int number, FileChannel& channel);
  [[noreturn]] void fail_output(int number, FileChannel& channel, int code);
  int next_byte(FileChannel& channel);
  int peek_byte(FileChannel& channel);

  platform::Files& files_;
  std::array<std::unique_ptr<FileChannel>, max_channel + 1> channels_;
};

}  // namespace vornik
