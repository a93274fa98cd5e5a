#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/file_mode.hpp"
#include "platform/platform.hpp"

namespace vornik {

// Another vornik holds a data file's lock for well under a millisecond, or for a second while it
// reads a huge record; a lock held longer than this belongs to something else. The wait is
// counted from the sleeps rather than read from a clock, which a test may have frozen.
inline constexpr std::chrono::microseconds lock_wait_limit = std::chrono::seconds(10);
// The sleeps double from the first to the longest: a lock that another run holds for a moment
// is taken almost at once, a long one costs few attempts.
inline constexpr std::chrono::microseconds first_lock_pause{50};
inline constexpr std::chrono::microseconds longest_lock_pause{10'000};

// The path of a channel's file: the platform's path for the name, its letters a to z made
// capitals; where the platform's names are case-sensitive, only in the file's own name, since
// the directories above it are the system's.
std::string path_in_capitals(platform::Files& files, std::string_view name);

// Opens the file at the path for a channel in the mode, creating it for Write and Append when
// it does not exist, and locks it until its close (shared for Read, exclusive otherwise). A
// lock that another program holds, or a handle that shares nothing, is waited for up to
// lock_wait_limit; a file system without locks is used without one. Only a regular file is
// accepted. length: the file's length under the lock. A failure raises its RunTimeError.
platform::FileHandle open_channel_file(platform::Files& files, platform::System& system,
                                       const std::string& path, FileMode mode,
                                       std::uint64_t& length);

}  // namespace vornik
