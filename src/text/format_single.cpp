// Placeholder: not yet digit for digit.
#include "text/format_single.hpp"

#include <cstdio>
#include <string>

namespace vornik {

Text format_single(float value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.7G", double{value});
  std::string text(1, ' ');
  text.append(buffer);
  return Text(buffer[0] == '-' ? std::string_view(text).substr(1) : std::string_view(text));
}

}  // namespace vornik
