#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vornik {

// A text value: 0 to 32767 bytes of the 8-bit character set, carrying its own length.
// Values are copied on assignment and never changed in place by the text operations.
class Text {
 public:
  static constexpr std::size_t max_length = 32767;

  Text() = default;
  // Raises "Illegal function call" for more than max_length bytes.
  explicit Text(std::string_view bytes);
  // For fixed texts of the program, checked at compile time.
  template <std::size_t N>
  static Text literal(const char (&s)[N]) {
    static_assert(N - 1 <= max_length);
    return Text(std::string_view(s, N - 1));
  }

  std::size_t length() const noexcept { return bytes_.size(); }
  bool empty() const noexcept { return bytes_.empty(); }
  std::string_view bytes() const noexcept { return bytes_; }
  unsigned char operator[](std::size_t i) const noexcept {
    return static_cast<unsigned char>(bytes_[i]);
  }

 private:
  std::string bytes_;
};

// The one case rule of the system: the ASCII letters a to z and A to Z, each way. Every other
// byte, 128 to 255 included, is no letter here, whatever it shows on the screen.
constexpr char capital_letter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char small_letter(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The characters after the program's name, as the platform hands them over, of any length:
// spaces skipped at the start, a to z made capital, up to the first CR or NUL. Of a tail longer
// than a text holds, its end is kept.
Text read_command_tail(std::string_view raw_tail);

Text concatenate(const Text& left, const Text& right);
bool text_equals(const Text& a, const Text& b) noexcept;
Text left_part(const Text& text, int count);
Text right_part(const Text& text, int count);
Text middle_part(const Text& text, int start, int count);
Text lower_case(const Text& text);

}  // namespace vornik
