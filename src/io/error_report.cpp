/*
 * Builds the one-line failure report from an error code and a location. The code selects a message
 * from a fixed table, with a fallback text for codes that have no entry, and the location's two
 * numbers follow in hexadecimal, base before mark.
 */
#include "io/error_report.hpp"

#include <array>
#include <utility>

#include "error/run_time_error.hpp"

namespace vornik {
namespace {

namespace ec = error_code;

// The size is part of the type: a new entry needs a larger count, while a count above the entries
// leaves pairs of code 0 with an empty text.
constexpr std::array<std::pair<int, std::string_view>, 20> error_texts{{
    {ec::illegal_function_call, "Illegal function call"},
    {ec::overflow, "Overflow"},
    {ec::out_of_memory, "Out of memory"},
    {ec::type_mismatch, "Type mismatch"},
    {ec::out_of_string_space, "Out of string space"},
    {ec::device_fault, "Device fault"},
    {ec::bad_file_name_or_number, "Bad file name or number"},
    {ec::file_not_found, "File not found"},
    {ec::bad_file_mode, "Bad file mode"},
    {ec::file_already_open, "File already open"},
    {ec::device_io_error, "Device I/O error"},
    {ec::disk_full, "Disk full"},
    {ec::input_past_end_of_file, "Input past end of file"},
    {ec::too_many_files, "Too many files"},
    {ec::device_unavailable, "Device unavailable"},
    {ec::permission_denied, "Permission denied"},
    {ec::disk_not_ready, "Disk not ready"},
    {ec::disk_media_error, "Disk-media error"},
    {ec::path_file_access_error, "Path/File access error"},
    {ec::path_not_found, "Path not found"},
}};

void append_hex4(std::string& out, std::uint16_t value) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  // Highest four bits first, zeros kept: 0x0C6F gives 0, C, 6, F.
  for (int shift = 12; shift >= 0; shift -= 4) {
    out += digits[static_cast<unsigned>(value >> shift) & 0xFu];
  }
}

}  // namespace

std::string_view error_text(int code) noexcept {
  for (const auto& [c, text] : error_texts) {
    if (c == code) return text;
  }
  return "Unprintable error";
}

std::string report_line(int code, ErrorLocation location) {
  std::string line;
  // The longest line takes 63 characters, 23 of them for "Bad file name or number", so the string
  // need not grow.
  line.reserve(64);
  line.append(error_text(code)).append(" in ").append("module ").append(module_name);
  line.append(" at address ");
  append_hex4(line, location.base);
  line += ':';
  append_hex4(line, location.mark);
  return line;
}

}  // namespace vornik
