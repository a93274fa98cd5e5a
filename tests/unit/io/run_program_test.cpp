#include "io/run_program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "error/run_time_error.hpp"
#include "support/fake_platform.hpp"

// While not 0, every allocation of at least that many bytes fails (refuse_allocations.cpp).
extern std::size_t vornik_refuse_allocations_from;

namespace vornik {
namespace {

struct Fixture : ::testing::Test, testing::FakePlatform {
  int run(MainRoutine routine) { return run_program(platform, routine); }

  // Position of the first journal entry that starts with what, or -1.
  std::ptrdiff_t at(const std::string& what) const {
    const auto it = std::find_if(journal.begin(), journal.end(),
                                 [&](const std::string& e) { return e.rfind(what, 0) == 0; });
    return it == journal.end() ? -1 : it - journal.begin();
  }
};

int routine_runs = 0;
void counting_routine(RoutineContext&) {
  ++routine_runs;
}
void failing_routine(RoutineContext& context) {
  context.at(0x00B2);
  raise_run_time_error(error_code::file_not_found);
}

using StartUp = Fixture;

// The version test before anything else: below 2 the run ends silently, below 2.10 after the NO87
// line and its message, and from 2.10 on the routine runs with break checking off until the end.
TEST_F(StartUp, TheSystemVersionTable) {
  struct Case {
    platform::SystemVersion version;
    int status;
    int routine_runs;
    std::string plain_output;
    int run_settings_takes;
  };
  const std::string no87 = "math chip off\r\n";
  const Case cases[] = {
      {{1, 25}, exit_start_up_failure, 0, "", 0},
      {{2, 0}, exit_start_up_failure, 0, no87 + "\r\nRequires DOS 2.10 or later\r\n", 0},
      {{2, 9}, exit_start_up_failure, 0, no87 + "\r\nRequires DOS 2.10 or later\r\n", 0},
      {{2, 10}, exit_normal, 1, no87, 1},
      {{7, 0}, exit_normal, 1, no87, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version.major) + "." + std::to_string(c.version.minor));
    journal.clear();
    streams.plain_output.clear();
    streams.standard_output.clear();
    streams.run_settings_takes = 0;
    streams.break_checking_restores = 0;
    system.system_version = c.version;
    system.env["NO87"] = "  math chip off";
    routine_runs = 0;
    EXPECT_EQ(run(counting_routine), c.status);
    EXPECT_EQ(routine_runs, c.routine_runs);
    EXPECT_EQ(streams.plain_output, c.plain_output);
    EXPECT_EQ(streams.standard_output, "");
    EXPECT_EQ(streams.run_settings_takes, c.run_settings_takes);
    EXPECT_EQ(streams.break_checking_restores, c.run_settings_takes);
    EXPECT_TRUE(streams.break_checking);
    EXPECT_EQ(at("read key"), -1);
  }
}

void clock_routine(RoutineContext& context) {
  static_cast<void>(context.read_local_clock());
}

// The zone is made ready while the break keys still work, before the console is taken over; the
// clock is read once, where the routine reads it. A run that ends at the version test needs no
// zone.
TEST_F(StartUp, TheTimeZoneIsLoadedBeforeTheBreakKeysGoOff) {
  EXPECT_EQ(run(clock_routine), exit_normal);
  EXPECT_EQ(system.time_zone_loads, 1);
  EXPECT_EQ(system.clock_reads, 1);
  const auto zone = at("time zone");
  EXPECT_GE(zone, 0);
  EXPECT_LT(zone, at("cursor shape"));
  EXPECT_LT(zone, at("break checking off"));
  EXPECT_LT(at("break checking off"), at("clock"));

  system.system_version = {2, 0};
  system.time_zone_loads = 0;
  EXPECT_EQ(run(clock_routine), exit_start_up_failure);
  EXPECT_EQ(system.time_zone_loads, 0);
}

TEST_F(StartUp, BlankNo87ShowsNothing) {
  system.env["NO87"] = "   ";
  EXPECT_EQ(run(counting_routine), exit_normal);
  EXPECT_EQ(streams.plain_output, "");
}

using End = Fixture;

TEST_F(End, FailureOnTheConsoleReportsThenPromptsThenRestores) {
  streams.typed_keys = {'a', 'b'};
  streams.keys_to_come = {3};  // Ctrl-C answers too
  EXPECT_EQ(run(failing_routine), error_code::file_not_found);
  EXPECT_EQ(streams.plain_output,
            "\r\nFile not found in module VORNIK11 at address 0C6F:00B2\r\n"
            "\r\nHit any key to return to system\r\n");
  EXPECT_EQ(streams.keys_read, std::vector<int>{3});
  const auto report = at("plain File not found");
  const auto prompt = at("plain Hit any key");
  const auto pause = at("pause");
  const auto discard = at("discard typed keys");
  const auto key = at("read key");
  const auto restore = at("restore break checking");
  EXPECT_LT(report, prompt);
  EXPECT_LT(prompt, pause);
  EXPECT_LT(pause, discard);
  EXPECT_LT(discard, key);
  EXPECT_LT(key, restore);
  EXPECT_TRUE(streams.break_checking);
}

// Nor while the run is a job in its terminal's background at the prompt's moment.
TEST_F(End, NoPromptUnlessBothStreamsAreTheConsoleInTheForeground) {
  struct Case {
    bool out;
    bool in;
    bool in_foreground;
  };
  const Case cases[] = {
      {false, true, true}, {true, false, true}, {false, false, true}, {true, true, false}};
  for (const auto& [out, in, in_foreground] : cases) {
    journal.clear();
    streams.stdout_is_console = out;
    streams.stdin_is_console = in;
    streams.stdin_in_foreground = in_foreground;
    streams.plain_output.clear();
    EXPECT_EQ(run(failing_routine), error_code::file_not_found);
    EXPECT_EQ(streams.plain_output.find("Hit any key"), std::string::npos);
    EXPECT_EQ(at("read key"), -1);
    EXPECT_EQ(system.pauses, 0);
  }
}

// A failure while the channels are closed after a report is reported the same way; the run
// still ends with the first failure's status.
void routine_leaving_a_file_open(RoutineContext& context) {
  context.files.open_file(Text::literal("out.txt"), 1, FileMode::Write);
  context.files.write_line(1, Text::literal("more than fits"));
  context.at(0x0042);
  raise_run_time_error(error_code::type_mismatch);
}

TEST_F(End, CloseFailureAfterAReportIsReportedToo) {
  streams.stdout_is_console = false;
  files.capacity = 4;
  EXPECT_EQ(run(routine_leaving_a_file_open), error_code::type_mismatch);
  EXPECT_EQ(streams.plain_output,
            "\r\nType mismatch in module VORNIK11 at address 0C6F:0042\r\n"
            "\r\nDisk full in module VORNIK11 at address 0C6F:0042\r\n");
  EXPECT_EQ(files.open_handles(), 0u);
}

void routine_leaving_a_full_file_open(RoutineContext& context) {
  context.files.open_file(Text::literal("out.txt"), 1, FileMode::Write);
  context.files.write_line(1, Text::literal("more than fits"));
  context.at(0x0157);
}

TEST_F(End, CloseFailureAtTheNormalEndIsAReportedFailure) {
  streams.stdout_is_console = false;
  files.capacity = 4;
  EXPECT_EQ(run(routine_leaving_a_full_file_open), error_code::disk_full);
  EXPECT_EQ(streams.plain_output, "\r\nDisk full in module VORNIK11 at address 0C6F:0157\r\n");
}

// Storage that runs out while a text is formed is "Out of string space", reported at the step
// under way; the run's own report is far smaller than what was refused.
constexpr std::size_t refused_size = 20'000;
void routine_forming_a_long_text(RoutineContext& context) {
  context.at(0x0157);
  vornik_refuse_allocations_from = refused_size;
  const Text long_text(std::string(refused_size, 'x'));
  static_cast<void>(long_text);
}

TEST_F(End, NoRoomForATextIsOutOfStringSpace) {
  streams.stdout_is_console = false;
  const int status = run(routine_forming_a_long_text);
  vornik_refuse_allocations_from = 0;
  EXPECT_EQ(status, error_code::out_of_string_space);
  EXPECT_EQ(streams.plain_output,
            "\r\nOut of string space in module VORNIK11 at address 0C6F:0157\r\n");
  EXPECT_TRUE(streams.break_checking);
}

using Tail = Fixture;

std::string tail_seen;
void tail_routine(RoutineContext& context) {
  tail_seen = context.raw_command_tail();
}

// The routine reads the tail as the system hands it over, of any length: the tail's reader
// cuts it, after it has found where the tail ends.
TEST_F(Tail, TheRoutineGetsTheTailWhole) {
  for (const std::string& tail : {std::string(" /i"), std::string(32768, 'x') + " /i",
                                  " /o\r" + std::string(40000, 'x') + "/i"}) {
    system.tail = tail;
    tail_seen.clear();
    EXPECT_EQ(run(tail_routine), exit_normal);
    EXPECT_EQ(tail_seen, tail) << tail.size();
  }
}

}  // namespace
}  // namespace vornik
