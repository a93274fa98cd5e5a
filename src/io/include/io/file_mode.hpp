#pragma once

#include <cstdint>

namespace vornik {

// The modes a file channel is opened in; the values are the system's own mode codes.
enum class FileMode : std::uint8_t { Read = 1, Write = 2, Append = 8 };

// The byte that ends a file's text: reading stops at the first one, and appending writes over
// the first one near the end of the file.
inline constexpr char end_of_file_mark = 26;

}  // namespace vornik
