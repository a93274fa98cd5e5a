#include "io/run_program.hpp"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "error/run_time_error.hpp"

namespace vornik {
namespace {

constexpr std::string_view key_prompt = "Hit any key to return to system";
constexpr std::string_view version_message = "Requires DOS 2.10 or later";
constexpr std::string_view crlf = "\r\n";

// The whole run around the main routine: the start-up checks, the routine in its RoutineContext,
// the failure reports, the key prompt and the settings put back.
class ProgramRun {
 public:
  ProgramRun(platform::Platform& platform, MainRoutine main_routine)
      : platform_(platform),
        console_(platform.display, platform.streams),
        files_(platform.files, platform.system),
        main_routine_(main_routine) {
    files_.before_opening([this] { console_.hand_over(); });
  }

  int execute() {
    if (const auto status = start_up()) return *status;
    RoutineContext context(platform_.system, console_, files_);
    if (const auto code = failure_of([&] {
          main_routine_(context);
          files_.close_all_files();
        })) {
      report_and_close(*code, context.mark);
    }
    final_steps();
    return first_error_ == 0 ? exit_normal : first_error_;
  }

 private:
  // The checks before the program's first statement, in their order. A value means the run
  // ends here with that status.
  std::optional<int> start_up() {
    const platform::SystemVersion version = platform_.system.version();
    if (version.major < 2) return exit_start_up_failure;
    if (const auto no87 = platform_.system.environment("NO87")) {
      std::string_view value = *no87;
      value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
      if (!value.empty()) {
        platform_.streams.write_plain(value);
        platform_.streams.write_plain(crlf);
      }
    }
    if (version.major == 2 && version.minor < 10) {
      platform_.streams.write_plain(crlf);
      platform_.streams.write_plain(version_message);
      platform_.streams.write_plain(crlf);
      return exit_start_up_failure;
    }
    // A zone that takes long to load (TZ naming a FIFO) waits while the break keys still work.
    platform_.system.load_time_zone();
    console_.start();
    platform_.streams.take_run_settings();
    return std::nullopt;
  }

  void report(int code, std::uint16_t mark) {
    if (first_error_ == 0) first_error_ = code;
    console_.message_new_line();
    console_.write_message(report_line(code, {location_base, mark}));
    console_.message_new_line();
  }

  // The code of the failure that ends the steps, nothing when they end normally. Text values are
  // all that the steps allocate, but for a channel, whose opening says "Out of memory" itself
  // (file_channels), so a failed allocation is "Out of string space".
  template <typename Steps>
  static std::optional<int> failure_of(Steps steps) {
    try {
      steps();
      return std::nullopt;
    } catch (const RunTimeError& error) {
      return error.code();
    } catch (const std::bad_alloc&) {
      return error_code::out_of_string_space;
    }
  }

  // A channel that fails to close has been freed already, so the closing goes on with the
  // others; each such failure is reported like the first.
  void report_and_close(int code, std::uint16_t mark) {
    report(code, mark);
    while (const auto next = failure_of([this] { files_.close_all_files(); })) {
      report(*next, mark);
    }
  }

  // Whether the run is in its terminal's foreground is asked at the prompt: a job may have been
  // sent to the background, or brought to the foreground, since the start.
  void key_prompt_if_due() {
    if (first_error_ == 0 || !console_.input_is_console() || !console_.output_is_console() ||
        !platform_.streams.input_in_foreground()) {
      return;
    }
    console_.message_new_line();
    console_.write_message(key_prompt);
    platform_.system.pause_before_key();
    platform_.streams.discard_typed_keys();
    platform_.streams.read_key();
    console_.message_new_line();
  }

  void final_steps() {
    key_prompt_if_due();
    console_.end();
    platform_.streams.restore_settings_as_found();
  }

  platform::Platform& platform_;
  Console console_;
  FileChannels files_;
  MainRoutine main_routine_;
  int first_error_ = 0;
};

}  // namespace

int run_program(platform::Platform& platform, MainRoutine main_routine) {
  return ProgramRun(platform, main_routine).execute();
}

}  // namespace vornik
