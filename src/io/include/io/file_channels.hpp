#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "io/file_mode.hpp"
#include "platform/platform.hpp"
#include "text/text.hpp"

namespace vornik {

struct FileChannel;  // one open file; defined in file_channels.cpp

// The numbered sequential text files. Every failure raises a RunTimeError.
class FileChannels {
 public:
  static constexpr int max_channel = 255;

  // The system sleeps while a lock is waited for.
  FileChannels(platform::Files& files, platform::System& system);
  ~FileChannels();
  FileChannels(const FileChannels&) = delete;
  FileChannels& operator=(const FileChannels&) = delete;

  // Called before every file is opened, so that what the run has shown so far is out before
  // any file work (the console hands its pending output over).
  void before_opening(std::function<void()> hook) { before_opening_ = std::move(hook); }

  void open_file(const Text& name, int number, FileMode mode);
  void write_line(int number, const Text& text);
  Text read_field(int number);
  // Nothing happens for a number with no open channel.
  void close_file(int number);
  // Closes every open channel. When one fails, it has been freed before the error is raised,
  // so calling again goes on with the others.
  void close_all_files();

 private:
  FileChannel& channel_for(int number);
  bool name_is_open(const std::string& name) const;
  [[noreturn]] void free_and_raise(int number, int code);

  platform::Files& files_;
  platform::System& system_;
  std::function<void()> before_opening_;
  std::array<std::unique_ptr<FileChannel>, max_channel + 1> channels_;
};

}  // namespace vornik
