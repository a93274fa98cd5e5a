#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_failures.hpp"
#include "io/file_mode.hpp"
#include "platform/platform.hpp"

namespace vornik {

// Another vornik holds a data file's lock for well under a millisecond, or for a second while it
// reads a huge record; a lock held longer than this belongs to something else. The wait is
// counted in the time that the sleeps say they took, each at least as long as it was asked to
// be, so that a sleep that lasts a whole timer tick counts as that, and a clock that a test has
// frozen cannot make the wait endless.
inline constexpr std::chrono::microseconds lock_wait_limit = std::chrono::seconds(10);
// The sleeps double from the first to the longest: a lock that another run holds for a moment
// is taken almost at once, a long one costs few attempts.
inline constexpr std::chrono::microseconds first_lock_pause{50};
inline constexpr std::chrono::microseconds longest_lock_pause{10'000};

// The name of a channel's file as it is used: the letters a to z of the file's own name made
// capitals. The folders before it, if a name has any, stay as they are written: they are the
// system's, and on a system whose names are case-sensitive their capitals would name others.
std::string name_in_capitals(std::string_view name);

// Which of the names stands for the name in capitals when no file bears it exactly, on a system
// whose names are case-sensitive (files carried over from one whose names are not): a name
// whose letters a to z made capitals give it. Of several, the first in byte order, so that the
// choice does not depend on the directory's order. Nothing when none matches.
std::optional<std::string> match_in_other_case(const std::vector<std::string>& names,
                                               std::string_view name);

// Opens the named file for a channel in the mode, creating it for Write and Append when it does
// not exist, and locks it until its close (shared for Read, exclusive otherwise). The name is
// taken in the current directory, in capitals (name_in_capitals); a file whose name differs
// only in the case of its letters is found too. A lock that another program holds, or a handle
// that shares nothing, is waited for up to lock_wait_limit; a file system without locks is used
// without one. Only a regular file is accepted, and for Write and Append only one that is not
// marked read-only; a link that leads nowhere is refused. In a folder that every user may write
// and whose names only their owners may replace (/tmp), a symbolic link is followed only when
// its owner is this run's user or the folder's, and a file with more than one name is refused.
// file and length: the open file and its length under the lock. Gives what failed, nothing when
// the file is open.
std::optional<OpenFailure> open_channel_file(platform::Files& files, platform::System& system,
                                             const std::string& name, FileMode mode,
                                             platform::FileHandle& file, std::uint64_t& length);

}  // namespace vornik
