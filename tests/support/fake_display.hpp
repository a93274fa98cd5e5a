#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace vornik::testing {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attribute = platform::normal_attribute;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// The display as a grid of cells, lines and columns counted from 1. Calls outside the grid are
// counted, not carried out, so that a test can insist there were none.
class FakeDisplay final : public platform::Display {
 public:
  explicit FakeDisplay(int columns = 80, int lines = 25);

  // A new size; every cell becomes `fill`.
  void resize(int columns, int lines, Cell fill = Cell{});
  void fill(Cell cell);

  const Cell& cell(int line, int column) const;
  // The characters of one line, and of every line.
  std::string line_text(int line) const;
  std::vector<std::string> screen() const;

  bool is_present = true;
  // False for a display that shows output only in order; then its lines arrive as plain output.
  bool is_addressable = true;
  int finishes = 0;
  int cursor_line = 1;
  int cursor_column = 1;
  platform::CursorShape shape{true, 7};
  int bells = 0;
  int flushes = 0;
  int out_of_range = 0;
  std::vector<std::string>* journal = nullptr;

  bool present() override { return is_present; }
  platform::DisplaySize size() override { return {columns_, lines_}; }
  void blank_lines(int first, int last, std::uint8_t attribute) override;
  void put_char(int line, int column, std::uint8_t ch, std::uint8_t attribute) override;
  void scroll_up(int first, int last, std::uint8_t attribute) override;
  void set_cursor(int line, int column) override;
  platform::CursorPosition wanted_cursor() override;
  platform::CursorShape cursor_shape() override { return shape; }
  void set_cursor_shape(platform::CursorShape new_shape) override;
  void bell() override;
  void flush() override;
  bool addressable() override { return is_addressable; }
  void finish() override {
    ++finishes;
    flush();
  }

 private:
  bool inside(int line, int column) const;
  Cell& at(int line, int column);
  void note(const std::string& what);

  int columns_;
  int lines_;
  std::vector<Cell> cells_;
};

}  // namespace vornik::testing
