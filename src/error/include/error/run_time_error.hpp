#pragma once

#include <cstdint>
#include <exception>

namespace vornik {

// The codes this program can raise. Their texts live with the report (io/error_report).
namespace error_code {
inline constexpr int illegal_function_call = 5;
inline constexpr int overflow = 6;
inline constexpr int out_of_memory = 7;
inline constexpr int type_mismatch = 13;
inline constexpr int out_of_string_space = 14;
inline constexpr int device_fault = 25;
inline constexpr int bad_file_name_or_number = 52;
inline constexpr int file_not_found = 53;
inline constexpr int bad_file_mode = 54;
inline constexpr int file_already_open = 55;
inline constexpr int device_io_error = 57;
inline constexpr int disk_full = 61;
inline constexpr int input_past_end_of_file = 62;
inline constexpr int too_many_files = 67;
inline constexpr int device_unavailable = 68;
inline constexpr int permission_denied = 70;
inline constexpr int disk_not_ready = 71;
inline constexpr int disk_media_error = 72;
inline constexpr int path_file_access_error = 75;
inline constexpr int path_not_found = 76;
}  // namespace error_code

// A failing step throws this and nothing after it runs. ProgramRun (io/run_program.cpp) catches
// and reports it, with the main routine's step under way as the location, which it knows; the
// file channels catch it only to report a failed read in place of the end that it left.
class RunTimeError : public std::exception {
 public:
  explicit RunTimeError(int code) noexcept : code_(code) {}
  int code() const noexcept { return code_; }
  const char* what() const noexcept override { return "vornik run-time error"; }

 private:
  int code_;
};

[[noreturn]] inline void raise_run_time_error(int code) {
  throw RunTimeError(code);
}

}  // namespace vornik
