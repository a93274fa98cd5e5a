#include "platform/posix/local_time.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

// glibc's localtime_r is the oracle throughout: every answer of the lean path must be the one
// glibc gives for the same TZ, TZDIR and instant.

#if defined(__SANITIZE_ADDRESS__)
// glibc's zone reader, which the lean path leaves some corrupted files to, asks malloc for
// absurd sizes and takes the failure as a refusal of the file; AddressSanitizer would abort.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}
#endif

namespace vornik::platform::posix {
namespace {

constexpr std::int64_t hour = 3600;
constexpr std::int64_t day = 24 * hour;
constexpr std::int64_t year_2025 = 1735689600;  // 2025-01-01T00:00:00Z
constexpr std::int64_t year_2028 = 1830297600;
constexpr std::int64_t first_lean_instant = -62135596800;  // 0001-01-01T00:00:00Z
constexpr std::int64_t last_lean_instant = 253402300799;   // 9999-12-31T23:59:59Z

// Sets TZ for glibc and for the code under test; nullptr unsets it. glibc keeps its zone while
// TZ reads the same (even when TZDIR or the file changed), so it first sees another zone.
void use_tz(const char* tz) {
  setenv("TZ", "XYZ0", 1);
  tzset();
  if (tz == nullptr) {
    unsetenv("TZ");
  } else {
    setenv("TZ", tz, 1);
  }
  tzset();
}

LocalTimeOfDay glibc_local_time(std::int64_t instant) {
  const auto seconds = static_cast<std::time_t>(instant);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return {};
  return {local.tm_hour, local.tm_min, local.tm_sec, local.tm_gmtoff};
}

bool same(const LocalTimeOfDay& a, const LocalTimeOfDay& b) {
  return a.hours == b.hours && a.minutes == b.minutes && a.seconds == b.seconds &&
         a.utc_offset == b.utc_offset;
}

bool sane(const LocalTimeOfDay& t) {
  return t.hours >= 0 && t.hours <= 23 && t.minutes >= 0 && t.minutes <= 59 && t.seconds >= 0 &&
         t.seconds <= 60;
}

std::string shown(const LocalTimeOfDay& t) {
  return std::to_string(t.hours) + ":" + std::to_string(t.minutes) + ":" +
         std::to_string(t.seconds) + " at " + std::to_string(t.utc_offset);
}

// The instants every zone is checked at: each hour of three years around now (at an odd minute
// and second), the second before, of and after each change of offset that glibc shows from
// 1890 to 2110 (sampled daily, then bisected), spread instants in 1900, 2100 and 2400, and the
// edges of the lean range and beyond it.
std::vector<std::int64_t> instants_to_check() {
  std::vector<std::int64_t> instants;
  for (std::int64_t t = year_2025 + 17 * 60 + 23; t < year_2028; t += hour) instants.push_back(t);
  constexpr std::int64_t step = day;
  long before = glibc_local_time(-2524521600).utc_offset;
  for (std::int64_t t = -2524521600; t < 4417977600; t += step) {
    const long after = glibc_local_time(t + step).utc_offset;
    if (after == before) continue;
    std::int64_t low = t;  // offset `before` at low, another at high
    std::int64_t high = t + step;
    while (high - low > 1) {
      const std::int64_t middle = low + (high - low) / 2;
      (glibc_local_time(middle).utc_offset == before ? low : high) = middle;
    }
    instants.insert(instants.end(), {high - 1, high, high + 1});
    before = after;
  }
  for (const std::int64_t start : {-2208988800LL, 4102444800LL, 13569465600LL}) {
    for (std::int64_t t = start + 7 * hour + 13 * 60; t < start + 365 * day; t += 9 * day + 1) {
      instants.push_back(t);
    }
  }
  instants.insert(instants.end(), {first_lean_instant, last_lean_instant, first_lean_instant - 1,
                                   last_lean_instant + 1, -100000000000LL, 1000000000000LL, 0, -1,
                                   std::numeric_limits<std::int64_t>::max(),
                                   std::numeric_limits<std::int64_t>::min()});
  return instants;
}

// Checks the zone in force against glibc at every instant; `common` zones must never need glibc.
void expect_as_glibc(const std::string& zone, bool common) {
  int failures = 0;
  for (const std::int64_t t : instants_to_check()) {
    const auto lean = lean_local_time_of(t);
    const bool in_lean_range = t >= first_lean_instant && t <= last_lean_instant;
    if (common && in_lean_range && !lean) {
      ADD_FAILURE() << zone << " needs glibc at " << t;
      ++failures;
    }
    const LocalTimeOfDay ours = lean ? *lean : local_time_of(t);
    const LocalTimeOfDay expected = glibc_local_time(t);
    if (!same(ours, expected)) {
      ADD_FAILURE() << zone << " at " << t << ": " << shown(ours) << ", glibc " << shown(expected)
                    << (lean ? " (lean)" : "");
      ++failures;
    }
    if (failures >= 5) return;
  }
}

std::string test_name(const std::string& text, std::size_t index) {
  std::string name = "z" + std::to_string(index) + "_";
  for (const char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

bool zone_file_exists(const char* name) {
  struct stat status {};
  return stat((std::string("/usr/share/zoneinfo/") + name).c_str(), &status) == 0;
}

// ---- zones named by TZ ----

struct ZoneCase {
  const char* tz;                   // nullptr: TZ unset
  bool common;                      // must be answered without glibc
  const char* zone_file = nullptr;  // the test is skipped when tzdata lacks it
};

const ZoneCase zone_cases[] = {
    {nullptr, true},
    {"", true},
    {":", true},
    {"UTC", true, "UTC"},
    {":UTC", true, "UTC"},
    {"Europe/Berlin", true, "Europe/Berlin"},
    {":Europe/Berlin", true, "Europe/Berlin"},
    {"/usr/share/zoneinfo/Europe/Berlin", true, "Europe/Berlin"},
    {"America/New_York", true, "America/New_York"},
    {"Australia/Lord_Howe", true, "Australia/Lord_Howe"},
    {"Asia/Kathmandu", true, "Asia/Kathmandu"},
    {"Pacific/Chatham", true, "Pacific/Chatham"},
    {"America/Sao_Paulo", true, "America/Sao_Paulo"},
    {"Africa/Casablanca", true, "Africa/Casablanca"},
    {"Antarctica/Troll", true, "Antarctica/Troll"},
    {"America/St_Johns", true, "America/St_Johns"},
    {"Pacific/Kiritimati", true, "Pacific/Kiritimati"},
    {"Europe/Dublin", true, "Europe/Dublin"},
    {"EST5EDT", true, "EST5EDT"},
    {"right/Europe/Berlin", false, "right/Europe/Berlin"},  // leap seconds
    // POSIX zone strings.
    {"CET-1CEST,M3.5.0,M10.5.0/3", true},
    {"<+0330>-3:30", true},
    {"NZST-12NZDT,M9.5.0,M4.1.0/3", true},
    {"WART4WARST,J1/0,J365/25", true},
    {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", true},
    {"IST-2IDT,M3.4.4/26,M10.5.0", true},
    {"AAA-1BBB,J60/12,300/4:30:15", true},
    {"XXX5YYY4,M3.5.0/167,M10.5.0/-167", true},
    {"EST5EDT4M3.2.0/2M11.1.0", true},  // commas are optional after a time
    {"EST5EDT4M3.2.0M11.1.0", false},
    {"EST5EDTM3.2.0M11.1.0", false},  // the daylight name is EDTM
    {"ABC-1DEF-3,M1.1.0,M12.5.6/23:59:59", true},
    {"AAA-99:99:99", true},
    {"AAA+5", true},
    {"<+13>-13", true},
    {"<-0230>+2:30<-0130>1:30,J1/-3,J365/27", true},
    // Strings glibc cannot read: UTC, or whatever it makes of them.
    {"junk", true},
    {"A", true},
    {"<AB>5", true},
    {"Europe/Nowhere", true},
    {"/no/such/file", true},
    {"+5", true},
    {"<+03", true},
    {"CET-1CEST", false},
    {"CET-1CEST,", false},
    {"CET-1 junk", false},
    {"CET-1CEST,M13.1.0,M10.5.0", false},
    {"CET-1CEST,M3.5.0", false},
    {"CET-1CEST,M3.5.0,M10.5.0/3junk", false},
    {"CET-1CEST,M3.5.0,M10.5.0/", false},
    {"AAA- 5", false},
    {"AAA-123456", false},
    {"AAA-1:", false},
    {"/dev/null", false},
    {"/tmp", false},
};

void PrintTo(const ZoneCase& zone, std::ostream* out) {
  *out << (zone.tz == nullptr ? "TZ unset" : zone.tz);
}

class ZoneTest : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(ZoneTest, GivesWhatGlibcGives) {
  const ZoneCase& zone = GetParam();
  if (zone.zone_file != nullptr && !zone_file_exists(zone.zone_file)) {
    GTEST_SKIP() << "tzdata lacks " << zone.zone_file;
  }
  use_tz(zone.tz);
  expect_as_glibc(zone.tz == nullptr ? "(TZ unset)" : zone.tz, zone.common);
}

INSTANTIATE_TEST_SUITE_P(Zones, ZoneTest, ::testing::ValuesIn(zone_cases),
                         [](const ::testing::TestParamInfo<ZoneCase>& param_info) {
                           return test_name(
                               param_info.param.tz == nullptr ? "unset" : param_info.param.tz,
                               param_info.index);
                         });

// ---- TZif files made for the purpose ----

struct TzifType {
  std::int32_t offset;
  unsigned char daylight;  // 0 or 1 in a well-formed file
  unsigned char name_index;
};

struct TzifFile {
  char version;  // '\0' for version 1
  std::vector<std::int64_t> times;
  std::vector<unsigned char> type_of;
  std::vector<TzifType> types;
  std::string names;   // NUL-terminated abbreviations
  std::string footer;  // the bytes after the 64-bit data, newlines included
};

void put32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += static_cast<char>(static_cast<unsigned char>(value >> shift));
  }
}

void put_block(std::string& out, const TzifFile& file, std::size_t time_size) {
  out += "TZif";
  out += file.version;
  out += std::string(15, '\0');
  for (const std::size_t count : {std::size_t{0}, std::size_t{0}, std::size_t{0}, file.times.size(),
                                  file.types.size(), file.names.size()}) {
    put32(out, static_cast<std::uint32_t>(count));
  }
  for (const std::int64_t t : file.times) {
    const auto bits = static_cast<std::uint64_t>(t);
    if (time_size == 8) put32(out, static_cast<std::uint32_t>(bits >> 32));
    put32(out, static_cast<std::uint32_t>(bits));
  }
  for (const unsigned char index : file.type_of) out += static_cast<char>(index);
  for (const TzifType& type : file.types) {
    put32(out, static_cast<std::uint32_t>(type.offset));
    out += static_cast<char>(type.daylight);
    out += static_cast<char>(type.name_index);
  }
  out += file.names;
}

// Version 1 is the 32-bit block alone; later versions add the 64-bit block and the footer.
std::string tzif_bytes(const TzifFile& file) {
  std::string out;
  put_block(out, file, 4);
  if (file.version == '\0') return out;
  put_block(out, file, 8);
  return out + file.footer;
}

// A directory of this process's own, removed when the process ends.
const std::string& temp_dir() {
  struct TempDir {
    std::string path;
    TempDir() {
      char pattern[] = "/tmp/vornik_tz_XXXXXX";
      const char* made = mkdtemp(pattern);
      if (made == nullptr) std::abort();
      path = made;
    }
    ~TempDir() { std::filesystem::remove_all(path); }
  };
  static const TempDir dir;
  return dir.path;
}

// Writes `bytes` to a new file in the test's directory and gives its path.
std::string write_file(const std::string& name, const std::string& bytes) {
  const std::string path = temp_dir() + "/" + name;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path;
}

// Central European time changing in 2010 and 2011, as a real file would say it.
const std::vector<std::int64_t> cet_times = {1269738000, 1288486800, 1301187600, 1319936400};
const std::vector<unsigned char> cet_type_of = {1, 0, 1, 0};
const std::vector<TzifType> cet_types = {{3600, 0, 0}, {7200, 1, 4}};
const std::string cet_names("CET\0CEST\0", 9);

struct FileCase {
  const char* label;
  TzifFile file;
  bool common;
};

const FileCase file_cases[] = {
    {"version1", {'\0', cet_times, cet_type_of, cet_types, cet_names, ""}, true},
    {"version2",
     {'2', cet_times, cet_type_of, cet_types, cet_names, "\nCET-1CEST,M3.5.0,M10.5.0/3\n"},
     true},
    {"version3_negative_rule_times",
     {'3',
      {1300000000},
      {1},
      {{-10800, 0, 0}, {-7200, 1, 4}},
      std::string("-03\0-02\0", 8),
      "\n<-03>3<-02>,M3.5.0/-2,M10.5.0/-1\n"},
     true},
    {"version4_fixed",
     {'4', {0}, {0}, {{12600, 0, 0}}, std::string("+0330\0", 6), "\n<+0330>-3:30\n"},
     true},
    {"daylight_type_first",
     {'2', {0}, {1}, {{7200, 1, 0}, {3600, 0, 4}}, std::string("BBB\0AAA\0", 8), "\nAAA-1\n"},
     true},
    {"every_type_daylight",
     {'2', {0}, {1}, {{7200, 1, 0}, {10800, 1, 4}}, std::string("BBB\0CCC\0", 8), "\n\n"},
     true},
    {"no_transitions_footer_unused",
     {'2', {}, {}, {{3600, 0, 0}}, std::string("AAA\0", 4), "\nAAA-1BBB,M3.5.0,M10.5.0/3\n"},
     true},
    {"empty_footer", {'2', cet_times, cet_type_of, cet_types, cet_names, "\n\n"}, true},
    {"footer_without_name", {'2', cet_times, cet_type_of, cet_types, cet_names, "\n<+03\n"}, false},
    {"no_footer", {'2', cet_times, cet_type_of, cet_types, cet_names, ""}, false},
    {"one_byte_footer", {'2', cet_times, cet_type_of, cet_types, cet_names, "\n"}, false},
    {"version5", {'5', cet_times, cet_type_of, cet_types, cet_names, "\nCET-1\n"}, false},
    {"unsorted", {'2', {1301187600, 1269738000}, {1, 0}, cet_types, cet_names, "\n\n"}, false},
    {"type_out_of_range", {'2', cet_times, {1, 0, 2, 0}, cet_types, cet_names, "\n\n"}, false},
    {"daylight_flag_2",
     {'2', cet_times, cet_type_of, {{3600, 0, 0}, {7200, 1, 4}, {0, 2, 0}}, cet_names, "\n\n"},
     false},
    {"oversized",
     {'2', cet_times, cet_type_of, cet_types, cet_names + std::string(300000, '\0'), "\n\n"},
     false},
};

void PrintTo(const FileCase& file, std::ostream* out) {
  *out << file.label;
}

class FileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileTest, GivesWhatGlibcGives) {
  const FileCase& c = GetParam();
  const std::string path = write_file(c.label, tzif_bytes(c.file));
  use_tz(path.c_str());
  expect_as_glibc(c.label, c.common);
}

INSTANTIATE_TEST_SUITE_P(Files, FileTest, ::testing::ValuesIn(file_cases),
                         [](const ::testing::TestParamInfo<FileCase>& param_info) {
                           return std::string(param_info.param.label);
                         });

// A truncated copy is malformed; glibc refuses it, and so does the lean path.
TEST(LocalTime, TruncatedFileGivesWhatGlibcGives) {
  const std::string whole = tzif_bytes(file_cases[1].file);
  for (const std::size_t length :
       {std::size_t{0}, std::size_t{10}, std::size_t{44}, whole.size() / 2, whole.size() - 3}) {
    const std::string path =
        write_file("truncated" + std::to_string(length), whole.substr(0, length));
    use_tz(path.c_str());
    expect_as_glibc(path, false);
  }
}

// TZDIR moves the zone directory for relative names, and an empty TZ reads its Universal.
TEST(LocalTime, RelativeNamesAreLookedUpUnderTzdir) {
  const std::string dir = temp_dir() + "/zones";
  mkdir(dir.c_str(), 0700);
  const std::string iran_like = tzif_bytes(file_cases[3].file);  // +03:30
  std::ofstream(dir + "/Universal", std::ios::binary) << iran_like;
  std::ofstream(dir + "/Here", std::ios::binary) << iran_like;
  setenv("TZDIR", dir.c_str(), 1);
  for (const char* tz : {"", "Here", ":Here", "Europe/Berlin"}) {
    use_tz(tz);
    expect_as_glibc(std::string("TZDIR with TZ=") + tz, true);
  }
  const auto absent = lean_local_time_of(0);  // Europe/Berlin is not there: UTC
  ASSERT_TRUE(absent.has_value());
  EXPECT_EQ(absent->utc_offset, 0);
  use_tz("");
  const auto universal = lean_local_time_of(0);
  ASSERT_TRUE(universal.has_value());
  EXPECT_EQ(universal->utc_offset, 12600);
  unsetenv("TZDIR");
}

// glibc would wait for a writer on a FIFO named by TZ; the lean path takes it as no file.
TEST(LocalTime, FifoIsNoZoneFile) {
  const std::string path = temp_dir() + "/fifo";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  setenv("TZ", path.c_str(), 1);
  const auto lean = lean_local_time_of(year_2025 + 5 * hour);
  ASSERT_TRUE(lean.has_value());
  EXPECT_TRUE(same(*lean, {5, 0, 0, 0})) << shown(*lean);
  unlink(path.c_str());
}

std::string file_bytes(const char* path) {
  std::string bytes;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char chunk[4096];
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) {
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  close(fd);
  return bytes;
}

// ---- random input: no crash, a sane answer, and glibc's answer whenever the lean path answers

void expect_sane_and_as_glibc(const std::string& what) {
  const std::int64_t instants[] = {year_2025 + 4321, year_2025 + 200 * day + 77, -2208988800LL + 99,
                                   13569465600LL + 150 * day, 4000000000LL};
  for (const std::int64_t t : instants) {
    const auto lean = lean_local_time_of(t);
    const LocalTimeOfDay answer = local_time_of(t);
    EXPECT_TRUE(sane(answer)) << what << " at " << t << ": " << shown(answer);
    if (lean) {
      EXPECT_TRUE(same(*lean, glibc_local_time(t))) << what << " at " << t << ": " << shown(*lean)
                                                    << ", glibc " << shown(glibc_local_time(t));
    }
  }
}

TEST(LocalTime, RandomZoneStrings) {
  std::mt19937 random(20260105);
  const std::string alphabet = "ACEMJTSDZaz<>+-:,./0123456789 ";
  const std::vector<std::string> seeds = {"CET-1CEST,M3.5.0,M10.5.0/3", "<+0330>-3:30",
                                          "NZST-12NZDT,M9.5.0,M4.1.0/3", "WART4WARST,J1/0,J365/25"};
  for (int round = 0; round < 3000; ++round) {
    std::string tz;
    if (round % 2 == 0) {
      const std::size_t length = random() % 30;
      for (std::size_t i = 0; i < length; ++i) tz += alphabet[random() % alphabet.size()];
    } else {
      tz = seeds[random() % seeds.size()];
      for (auto edits = 1 + random() % 3; edits > 0 && !tz.empty(); --edits) {
        const std::size_t at = random() % tz.size();
        switch (random() % 3) {
          case 0:
            tz[at] = alphabet[random() % alphabet.size()];
            break;
          case 1:
            tz.erase(at, 1);
            break;
          default:
            tz.insert(at, 1, alphabet[random() % alphabet.size()]);
            break;
        }
      }
    }
    use_tz(tz.c_str());
    expect_sane_and_as_glibc("TZ=\"" + tz + "\"");
    if (HasFailure()) return;
  }
}

TEST(LocalTime, CorruptedZoneFiles) {
  std::vector<std::string> bases = {tzif_bytes(file_cases[0].file), tzif_bytes(file_cases[1].file),
                                    tzif_bytes(file_cases[2].file)};
  const std::string real = file_bytes("/usr/share/zoneinfo/Europe/Berlin");
  if (!real.empty()) bases.push_back(real);
  std::mt19937 random(8302);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes = bases[random() % bases.size()];
    switch (random() % 4) {
      case 0:  // a few bytes anywhere
        for (auto flips = 1 + random() % 4; flips > 0; --flips) {
          bytes[random() % bytes.size()] = static_cast<char>(random());
        }
        break;
      case 1:  // a count field of either header
        bytes[((random() % 2 == 0 ? 20 : 44 + 20) + random() % 24) % bytes.size()] =
            static_cast<char>(random() % 2 == 0 ? random() % 4 : random());
        break;
      case 2:  // cut short
        bytes.resize(random() % bytes.size());
        break;
      default:  // a different footer
        bytes.resize(bytes.rfind('\n', bytes.size() - 2) + 1);
        for (auto length = random() % 12; length > 0; --length) {
          bytes += "CET-1<>+,M.3/J5"[random() % 15];
        }
        bytes += '\n';
        break;
    }
    const std::string path = write_file("corrupt", bytes);
    use_tz(path.c_str());
    expect_sane_and_as_glibc("corrupted file, round " + std::to_string(round));
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace vornik::platform::posix
