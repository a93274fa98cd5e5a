#pragma once

#include <cstdint>
#include <optional>

namespace vornik::platform::posix {

// The local time of day at an instant and the offset from UTC in force then, as glibc's
// localtime_r gives them.
struct LocalTimeOfDay {
  int hours = 0;        // 0 to 23
  int minutes = 0;      // 0 to 59
  int seconds = 0;      // 0 to 60 (60 only from a zone with leap seconds)
  long utc_offset = 0;  // seconds east of UTC
};

// The local time of day at `epoch_seconds` from the zone glibc would use: the TZif file that
// TZ names (or /etc/localtime), else TZ as a POSIX zone string, with glibc's rules and quirks.
// It reads the zone file with open/read into a static buffer: no stdio, no heap, and so not
// reentrant. Empty when the case is one it leaves to glibc (a file that is too big, malformed
// or has leap seconds, a zone string outside the plain syntax, an instant outside the years 1
// to 9999, a set-user-ID process).
std::optional<LocalTimeOfDay> lean_local_time_of(std::int64_t epoch_seconds);

// lean_local_time_of, or glibc's localtime_r when that leaves the case to glibc.
LocalTimeOfDay local_time_of(std::int64_t epoch_seconds);

}  // namespace vornik::platform::posix
