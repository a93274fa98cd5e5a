#include "platform/posix/local_time.hpp"

#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <span>
#include <string_view>

// glibc's localtime_r reads the zone file through stdio and the heap, and that one call costs
// a run more memory and time than the rest of its start-up. This reads the same zone the same
// way glibc does, quirks included, and leaves anything out of the ordinary to glibc itself.

namespace vornik::platform::posix {
namespace {

constexpr std::int64_t seconds_per_day = 86400;
// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z. Within these years glibc's rule arithmetic
// (in int) cannot overflow and its conversion to a broken-down time never fails.
constexpr std::int64_t first_lean_instant = -62135596800;
constexpr std::int64_t last_lean_instant = 253402300799;

constexpr const char* default_zone_file = "/etc/localtime";
constexpr const char* default_zone_dir = "/usr/share/zoneinfo";
// Zone files are a few KiB; a bigger one is left to glibc.
constexpr std::size_t max_zone_file = 256 * 1024;
// PATH_MAX: a longer path fails to open (ENAMETOOLONG), which glibc takes as no file.
constexpr std::size_t max_path = 4096;

// The zone file, read whole. Static rather than on the stack: only the pages a file fills
// become resident, and the clock is read once per run.
unsigned char zone_bytes[max_zone_file];

// An offset from UTC in seconds east, or empty when the case is left to glibc.
using Offset = std::optional<long>;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_leap_year(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// ---- POSIX zone strings: std offset [dst [offset] [,rule,rule]] ----

// glibc's three forms of a change date.
struct ChangeRule {
  enum class Kind { julian, day_of_year, month_week_day };
  Kind kind = Kind::day_of_year;
  int day = 0;    // Jn: 1 to 365, never 29 February; n: 0 to 365; Mm.w.d: the weekday d
  int month = 0;  // Mm.w.d only
  int week = 0;   // Mm.w.d only, 5 meaning the last
  int time = 0;   // local seconds after midnight; negative or past 24 h is allowed
};

// The default value is the zone glibc falls back to: UTC.
struct PosixZone {
  long standard_offset = 0;  // seconds east of UTC
  long daylight_offset = 0;
  bool has_daylight = false;
  ChangeRule start;  // into daylight time, in standard time
  ChangeRule end;    // out of it, in daylight time
};

// A zone string read the way glibc reads its C string: past the end comes '\0'.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}
  char peek(std::size_t ahead = 0) const {
    return ahead < text_.size() - position_ ? text_[position_ + ahead] : '\0';
  }
  bool at_end() const { return position_ == text_.size(); }
  void skip(std::size_t count = 1) { position_ = std::min(text_.size(), position_ + count); }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

// A run of digits, as glibc's sscanf "%hu" reads it. That conversion also skips blanks, takes a
// sign and wraps past 65535; a field that would need any of it is refused here, and with it the
// whole string is left to glibc.
std::optional<unsigned> read_number(Scanner& in) {
  if (!is_digit(in.peek())) return std::nullopt;
  unsigned value = 0;
  while (is_digit(in.peek())) {
    value = value * 10 + static_cast<unsigned>(in.peek() - '0');
    if (value > 65535) return std::nullopt;
    in.skip();
  }
  return value;
}

struct ClockFields {
  unsigned hours = 0;
  unsigned minutes = 0;
  unsigned seconds = 0;
};

// hh[:mm[:ss]], glibc's "%hu%n:%hu%n:%hu%n". A colon that no number follows is left unread by
// glibc and then fails whatever comes next, so it is refused here.
std::optional<ClockFields> read_clock(Scanner& in) {
  ClockFields fields;
  const auto hours = read_number(in);
  if (!hours) return std::nullopt;
  fields.hours = *hours;
  for (unsigned* field : {&fields.minutes, &fields.seconds}) {
    if (in.peek() != ':') break;
    in.skip();
    const auto number = read_number(in);
    if (!number) return std::nullopt;
    *field = *number;
  }
  return fields;
}

// Three or more letters, or three or more of A-Z a-z 0-9 + - between '<' and '>'.
bool read_name(Scanner& in) {
  std::size_t length = 0;
  while (is_letter(in.peek(length))) ++length;
  if (length >= 3) {
    in.skip(length);
    return true;
  }
  if (in.peek() != '<') return false;
  length = 1;
  for (char c = in.peek(length); is_letter(c) || is_digit(c) || c == '+' || c == '-';
       c = in.peek(length)) {
    ++length;
  }
  if (in.peek(length) != '>' || length - 1 < 3) return false;
  in.skip(length + 1);
  return true;
}

struct OffsetField {
  bool present = false;
  long seconds_east = 0;
};

// [+-]hh[:mm[:ss]], written positive west of UTC. glibc holds the fields to 24, 59 and 59.
// Absent when no sign or digit begins it; empty when a sign is not followed by a digit.
std::optional<OffsetField> read_offset(Scanner& in) {
  const char first = in.peek();
  if (first != '+' && first != '-' && !is_digit(first)) return OffsetField{};
  long sign = -1;
  if (first == '+' || first == '-') {
    sign = first == '-' ? 1 : -1;
    in.skip();
  }
  const auto clock = read_clock(in);
  if (!clock) return std::nullopt;
  const unsigned seconds = std::min(clock->hours, 24u) * 3600 + std::min(clock->minutes, 59u) * 60 +
                           std::min(clock->seconds, 59u);
  return OffsetField{true, sign * static_cast<long>(seconds)};
}

// ,Jn[/time] or ,n[/time] or ,Mm.w.d[/time]; the comma is optional to glibc, the time 02:00 by
// default. glibc gives an empty rule a United States default; that, like every rule it refuses,
// is left to it.
std::optional<ChangeRule> read_rule(Scanner& in) {
  if (in.peek() == ',') in.skip();
  ChangeRule rule;
  const char first = in.peek();
  if (first == 'J') {
    in.skip();
    const auto day = read_number(in);
    if (!day || *day < 1 || *day > 365) return std::nullopt;
    rule.kind = ChangeRule::Kind::julian;
    rule.day = static_cast<int>(*day);
  } else if (is_digit(first)) {
    const auto day = read_number(in);
    if (!day || *day > 365) return std::nullopt;
    rule.kind = ChangeRule::Kind::day_of_year;
    rule.day = static_cast<int>(*day);
  } else if (first == 'M') {
    in.skip();
    const auto month = read_number(in);
    if (!month || in.peek() != '.') return std::nullopt;
    in.skip();
    const auto week = read_number(in);
    if (!week || in.peek() != '.') return std::nullopt;
    in.skip();
    const auto weekday = read_number(in);
    if (!weekday || *month < 1 || *month > 12 || *week < 1 || *week > 5 || *weekday > 6) {
      return std::nullopt;
    }
    rule.kind = ChangeRule::Kind::month_week_day;
    rule.month = static_cast<int>(*month);
    rule.week = static_cast<int>(*week);
    rule.day = static_cast<int>(*weekday);
  } else {
    return std::nullopt;
  }
  if (in.peek() != '/') {
    if (!in.at_end() && in.peek() != ',') return std::nullopt;
    rule.time = 2 * 3600;
    return rule;
  }
  in.skip();
  const bool negative = in.peek() == '-';
  if (negative) in.skip();
  const auto clock = read_clock(in);
  if (!clock) return std::nullopt;
  // At most 65535 h 65535 min 65535 s, which fits an int.
  const int seconds = static_cast<int>(clock->hours * 3600 + clock->minutes * 60 + clock->seconds);
  rule.time = negative ? -seconds : seconds;
  return rule;
}

// glibc's parse of a zone string. It falls back to UTC when the standard name or offset is
// missing; that is followed here. Empty for everything else outside the plain syntax,
// including trailing text, which glibc sometimes ignores and sometimes half applies.
std::optional<PosixZone> parse_posix_zone(std::string_view text) {
  Scanner in(text);
  PosixZone zone;
  if (!read_name(in)) return zone;
  const auto standard = read_offset(in);
  if (!standard) return std::nullopt;
  if (!standard->present) return zone;
  zone.standard_offset = zone.daylight_offset = standard->seconds_east;
  if (in.at_end()) return zone;
  if (!read_name(in)) return std::nullopt;
  const auto daylight = read_offset(in);
  if (!daylight) return std::nullopt;
  // Daylight time is an hour ahead unless it says otherwise.
  zone.daylight_offset = daylight->present ? daylight->seconds_east : zone.standard_offset + 3600;
  // Without rules glibc takes the changes from the posixrules file.
  if (in.at_end() || (in.peek() == ',' && in.peek(1) == '\0')) return std::nullopt;
  const auto start = read_rule(in);
  if (!start) return std::nullopt;
  const auto end = read_rule(in);
  if (!end || !in.at_end()) return std::nullopt;
  zone.has_daylight = true;
  zone.start = *start;
  zone.end = *end;
  return zone;
}

// The proleptic Gregorian year of the UTC day of `instant` (Howard Hinnant's civil_from_days,
// counting 400-year eras from 0000-03-01).
int utc_year_of(std::int64_t instant) {
  std::int64_t days = instant / seconds_per_day - (instant % seconds_per_day < 0 ? 1 : 0);
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;
  return static_cast<int>(year_of_era + era * 400 + (month_from_march >= 10 ? 1 : 0));
}

// glibc's compute_change: the UTC instant at which `rule` takes effect in `year`, from the
// offset in force before it. For every year up to 1970 glibc counts the date from 1970-01-01
// (with that year's weekdays and leap day); so does this, to give what glibc gives.
std::int64_t change_instant(const ChangeRule& rule, int year, long offset_before) {
  std::int64_t day = 0;
  if (year > 1970) {
    day = std::int64_t{year - 1970} * 365 + ((year - 1) / 4 - 1970 / 4) -
          ((year - 1) / 100 - 1970 / 100) + ((year - 1) / 400 - 1970 / 400);
  }
  const bool leap = is_leap_year(year);
  switch (rule.kind) {
    case ChangeRule::Kind::julian:
      day += rule.day - 1 + (rule.day >= 60 && leap ? 1 : 0);
      break;
    case ChangeRule::Kind::day_of_year:
      day += rule.day;
      break;
    case ChangeRule::Kind::month_week_day: {
      static constexpr int days_before_month[2][13] = {
          {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
          {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};
      const int* before = days_before_month[leap ? 1 : 0];
      const int month_length = before[rule.month] - before[rule.month - 1];
      // Zeller's congruence: the weekday (0 Sunday) of the month's first day. Years from 1 on.
      const int shifted_month = (rule.month + 9) % 12 + 1;
      const int march_year = rule.month <= 2 ? year - 1 : year;
      const int century = march_year / 100;
      const int year_of_century = march_year % 100;
      int first_weekday = ((26 * shifted_month - 2) / 10 + 1 + year_of_century +
                           year_of_century / 4 + century / 4 - 2 * century) %
                          7;
      if (first_weekday < 0) first_weekday += 7;
      int day_of_month = rule.day - first_weekday;
      if (day_of_month < 0) day_of_month += 7;
      for (int week = 1; week < rule.week && day_of_month + 7 < month_length; ++week) {
        day_of_month += 7;
      }
      day += before[rule.month - 1] + day_of_month;
      break;
    }
  }
  return day * seconds_per_day - offset_before + rule.time;
}

// glibc's __tz_compute: the rules are taken in the UTC year of the instant.
long offset_in_posix_zone(const PosixZone& zone, std::int64_t instant) {
  if (!zone.has_daylight) return zone.standard_offset;
  const int year = utc_year_of(instant);
  const std::int64_t start = change_instant(zone.start, year, zone.standard_offset);
  const std::int64_t end = change_instant(zone.end, year, zone.daylight_offset);
  // South of the equator daylight time runs across the new year.
  const bool daylight =
      start > end ? instant < end || instant >= start : instant >= start && instant < end;
  return daylight ? zone.daylight_offset : zone.standard_offset;
}

// ---- TZif files ----

std::uint32_t read_u32(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

std::int32_t read_i32(const unsigned char* bytes) {
  return static_cast<std::int32_t>(read_u32(bytes));
}

std::int64_t read_i64(const unsigned char* bytes) {
  return static_cast<std::int64_t>(std::uint64_t{read_u32(bytes)} << 32 | read_u32(bytes + 4));
}

constexpr std::size_t tzif_header_size = 44;

struct TzifCounts {
  std::size_t utc_flags = 0;
  std::size_t standard_flags = 0;
  std::size_t leaps = 0;
  std::size_t times = 0;
  std::size_t types = 0;
  std::size_t chars = 0;
};

// The header at `at`. Every count is at most the file's size (256 KiB), so the sums below of
// counts times small factors cannot overflow.
std::optional<TzifCounts> read_tzif_header(std::span<const unsigned char> file, std::size_t at) {
  if (at > file.size() || file.size() - at < tzif_header_size) return std::nullopt;
  const unsigned char* header = file.data() + at;
  if (std::memcmp(header, "TZif", 4) != 0) return std::nullopt;
  std::size_t fields[6];
  for (std::size_t i = 0; i < 6; ++i) {
    const std::uint32_t count = read_u32(header + 20 + 4 * i);
    if (count > file.size()) return std::nullopt;
    fields[i] = count;
  }
  const TzifCounts counts{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
  if (counts.standard_flags > counts.types || counts.utc_flags > counts.types) return std::nullopt;
  return counts;
}

std::size_t data_block_size(const TzifCounts& counts, std::size_t time_size) {
  return counts.times * (time_size + 1) + counts.types * 6 + counts.chars +
         counts.leaps * (time_size + 4) + counts.standard_flags + counts.utc_flags;
}

// glibc's choice of local time type at `instant` from a TZif file. Empty for anything glibc
// would refuse or might read differently, and for leap seconds.
Offset offset_in_tzif(std::span<const unsigned char> file, std::int64_t instant) {
  auto counts = read_tzif_header(file, 0);
  if (!counts) return std::nullopt;
  std::size_t at = tzif_header_size;
  std::size_t time_size = 4;
  const unsigned char version = file[4];
  if (version != 0) {
    // Versions 2 to 4 repeat the data with 64-bit times, which glibc uses, then a footer.
    if (version < '2' || version > '4') return std::nullopt;
    at += data_block_size(*counts, 4);
    counts = read_tzif_header(file, at);
    if (!counts) return std::nullopt;
    at += tzif_header_size;
    time_size = 8;
  }
  const TzifCounts& c = *counts;
  if (c.leaps != 0 || c.types == 0 || (c.times == 0 && c.types != 1)) return std::nullopt;
  const std::size_t block = data_block_size(c, time_size);
  if (block > file.size() - at) return std::nullopt;
  const unsigned char* const times = file.data() + at;
  const unsigned char* const type_of = times + c.times * time_size;
  const unsigned char* const types = type_of + c.times;
  const auto transition = [&](std::size_t i) {
    return time_size == 8 ? read_i64(times + 8 * i) : std::int64_t{read_i32(times + 4 * i)};
  };
  for (std::size_t i = 0; i < c.times; ++i) {
    if (type_of[i] >= c.types || (i > 0 && transition(i) <= transition(i - 1))) {
      return std::nullopt;
    }
  }
  // A type is a 32-bit offset, a daylight flag (0 or 1) and an index into the names.
  for (std::size_t i = 0; i < c.types; ++i) {
    if (types[6 * i + 4] > 1 || types[6 * i + 5] >= c.chars) return std::nullopt;
  }
  const auto offset_of = [&](std::size_t type) { return long{read_i32(types + 6 * type)}; };

  // The footer of versions 2 to 4: a newline, a zone string for the instants after the last
  // transition (empty for none), a newline. Only plain text is taken.
  std::string_view footer;
  if (time_size == 8) {
    const std::size_t start = at + block;
    const std::size_t length = file.size() - start;
    if (length < 2 || file[start] != '\n' || file[file.size() - 1] != '\n') return std::nullopt;
    footer = std::string_view(reinterpret_cast<const char*>(file.data() + start + 1), length - 2);
    for (const char byte : footer) {
      if (byte < ' ' || byte > '~') return std::nullopt;
    }
  }

  if (c.times == 0 || instant < transition(0)) {
    // Before the first transition glibc takes the first standard-time type, or type 0 when
    // every type is daylight time.
    std::size_t type = 0;
    while (type < c.types && types[6 * type + 4] != 0) ++type;
    return offset_of(type == c.types ? 0 : type);
  }
  const std::size_t last = c.times - 1;
  if (instant >= transition(last)) {
    if (footer.empty()) return offset_of(type_of[last]);
    const auto zone = parse_posix_zone(footer);
    if (!zone) return std::nullopt;
    return offset_in_posix_zone(*zone, instant);
  }
  // transition(low) <= instant < transition(high)
  std::size_t low = 0;
  std::size_t high = last;
  while (high - low > 1) {
    const std::size_t middle = low + (high - low) / 2;
    if (instant < transition(middle)) {
      high = middle;
    } else {
      low = middle;
    }
  }
  return offset_of(type_of[low]);
}

enum class ZoneFile { read, absent, unusual };

ZoneFile read_open_zone_file(int fd, std::size_t& size) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return ZoneFile::unusual;
  // glibc would wait on a FIFO or a terminal for the bytes of a zone; no kind of file but a
  // regular one can hold a zone, so the others count as no file and cannot make a run hang.
  if (!S_ISREG(status.st_mode)) return ZoneFile::absent;
  if (status.st_size < 0 || static_cast<std::uintmax_t>(status.st_size) > max_zone_file) {
    return ZoneFile::unusual;
  }
  size = static_cast<std::size_t>(status.st_size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = read(fd, zone_bytes + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return ZoneFile::unusual;
    done += static_cast<std::size_t>(got);
  }
  return ZoneFile::read;
}

// The zone file `name` names, into zone_bytes: as given when absolute, else under TZDIR.
ZoneFile read_zone_file(const char* name, std::size_t& size) {
  if (*name == '\0') return ZoneFile::absent;
  // The path is formed in zone_bytes too, which the file then overwrites: the stack stays
  // as shallow as the rest of the run keeps it, one page fewer.
  static_assert(max_path <= max_zone_file);
  char* const path = reinterpret_cast<char*>(zone_bytes);
  if (*name != '/') {
    const char* directory = std::getenv("TZDIR");
    if (directory == nullptr || *directory == '\0') directory = default_zone_dir;
    const std::size_t directory_length = std::strlen(directory);
    const std::size_t name_length = std::strlen(name);
    if (directory_length + 1 + name_length >= max_path) return ZoneFile::absent;
    std::memcpy(path, directory, directory_length);
    path[directory_length] = '/';
    std::memcpy(path + directory_length + 1, name, name_length + 1);
    name = path;
  }
  int fd = -1;
  do {
    fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  // glibc takes a file it cannot open as no file.
  if (fd < 0) return ZoneFile::absent;
  const ZoneFile result = read_open_zone_file(fd, size);
  close(fd);
  return result;
}

LocalTimeOfDay time_of_day(std::int64_t instant, long utc_offset) {
  std::int64_t second_of_day = (instant + utc_offset) % seconds_per_day;
  if (second_of_day < 0) second_of_day += seconds_per_day;
  const int second = static_cast<int>(second_of_day);
  return {second / 3600, second / 60 % 60, second % 60, utc_offset};
}

}  // namespace

std::optional<LocalTimeOfDay> lean_local_time_of(std::int64_t epoch_seconds) {
  if (epoch_seconds < first_lean_instant || epoch_seconds > last_lean_instant) {
    return std::nullopt;
  }
  // glibc confines TZ to the zone directory in a set-user-ID process.
  if (getauxval(AT_SECURE) != 0) return std::nullopt;
  const char* tz = std::getenv("TZ");
  // glibc reads an empty TZ as the zone file Universal, and drops a leading colon.
  if (tz != nullptr && *tz == '\0') tz = "Universal";
  if (tz != nullptr && *tz == ':') ++tz;
  const char* const zone = tz != nullptr ? tz : default_zone_file;
  std::size_t size = 0;
  Offset offset;
  switch (read_zone_file(zone, size)) {
    case ZoneFile::read:
      offset = offset_in_tzif({zone_bytes, size}, epoch_seconds);
      break;
    case ZoneFile::absent:
      // Without its file the default zone is UTC; any other TZ is then read as a zone string.
      if (*zone == '\0' || std::strcmp(zone, default_zone_file) == 0) {
        offset = 0;
      } else if (const auto posix = parse_posix_zone(zone)) {
        offset = offset_in_posix_zone(*posix, epoch_seconds);
      }
      break;
    case ZoneFile::unusual:
      break;
  }
  if (!offset) return std::nullopt;
  return time_of_day(epoch_seconds, *offset);
}

LocalTimeOfDay local_time_of(std::int64_t epoch_seconds) {
  if (const auto lean = lean_local_time_of(epoch_seconds)) return *lean;
  // localtime_r reads TZ only at its first use in a process; tzset makes it read TZ now, as
  // the lean path does.
  tzset();
  const auto seconds = static_cast<std::time_t>(epoch_seconds);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return {};
  return {local.tm_hour, local.tm_min, local.tm_sec, local.tm_gmtoff};
}

}  // namespace vornik::platform::posix
