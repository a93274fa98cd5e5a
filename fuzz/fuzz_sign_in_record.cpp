// Arbitrary bytes as the sign-in record, through a whole sign-out on the platform doubles: the
// first two bytes pick the time of day, the rest is the record. Whatever the record holds, the
// run ends with a known status, and the log gains exactly the line shown, or nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/main_routine.hpp"
#include "error/run_time_error.hpp"
#include "io/run_program.hpp"
#include "support/fake_platform.hpp"

namespace {

bool known_status(int status) {
  using namespace vornik;
  switch (status) {
    case exit_normal:                         // signed out
    case error_code::illegal_function_call:   // a field or the line too long
    case error_code::overflow:                // a number too large
    case error_code::type_mismatch:           // a type mark that the number does not fit
    case error_code::input_past_end_of_file:  // the record ends too soon
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vornik;
  if (size < 2) return 0;
  testing::FakePlatform fake;
  fake.system.tail = " /o\r";
  fake.system.clock = {data[0] % 24, data[1] % 60, 30, 0};
  fake.files.put("VORNIKIN.DAT", std::string(reinterpret_cast<const char*>(data + 2), size - 2));
  fake.streams.stdout_is_console = false;
  fake.streams.stdin_is_console = false;

  const int status = run_program(fake.platform, main_routine);
  if (!known_status(status)) std::abort();
  if (fake.files.bytes("VORNIKIN.DAT").size() != size - 2) std::abort();  // the record is only read
  if (status == exit_normal) {
    // The log holds exactly the report line that standard output ends with; on redirected
    // output a CR or LF inside the line is written as CR LF.
    const std::string& log = fake.files.bytes("VORNIK.LOG");
    if (log.size() < 2 || log.compare(log.size() - 2, 2, "\r\n") != 0) std::abort();
    std::string shown;
    for (std::size_t i = 0; i + 2 < log.size(); ++i) {
      if (log[i] == '\r' || log[i] == '\n') {
        shown += "\r\n";
      } else {
        shown += log[i];
      }
    }
    shown += "\r\n";
    const std::string& out = fake.streams.standard_output;
    if (out.size() < shown.size() ||
        out.compare(out.size() - shown.size(), shown.size(), shown) != 0) {
      std::abort();
    }
    if (log.compare(0, 5, "In > ") != 0) std::abort();
  } else if (fake.files.exists("VORNIK.LOG")) {
    std::abort();  // every failure here comes before the log is opened
  }
  if (fake.files.open_handles() != 0) std::abort();
  return 0;
}
