/*
 * Holds the screen as one vector of cells, line after line, and carries out drawing calls on it. A
 * drawing or cursor call does nothing while the display is absent; otherwise a position off the
 * grid is counted and the call dropped. Only then does at() index the vector. The cursor shape,
 * bell and flush calls go to the journal as well, while drawing and cursor moves do not.
 */
#include "support/fake_display.hpp"

#include <cstddef>

namespace vornik::testing {

FakeDisplay::FakeDisplay(int columns, int lines) : columns_(columns), lines_(lines) {
  resize(columns, lines);
}

void FakeDisplay::resize(int columns, int lines, Cell fill_cell) {
  columns_ = columns;
  lines_ = lines;
  cells_.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(lines), fill_cell);
}

void FakeDisplay::fill(Cell cell) {
  cells_.assign(cells_.size(), cell);
}

bool FakeDisplay::inside(int line, int column) const {
  return line >= 1 && line <= lines_ && column >= 1 && column <= columns_;
}

Cell& FakeDisplay::at(int line, int column) {
  return cells_[static_cast<std::size_t>(line - 1) * static_cast<std::size_t>(columns_) +
                static_cast<std::size_t>(column - 1)];
}

const Cell& FakeDisplay::cell(int line, int column) const {
  return cells_[static_cast<std::size_t>(line - 1) * static_cast<std::size_t>(columns_) +
                static_cast<std::size_t>(column - 1)];
}

std::string FakeDisplay::line_text(int line) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) {
    text += static_cast<char>(cell(line, column).ch);
  }
  return text;
}

std::vector<std::string> FakeDisplay::screen() const {
  std::vector<std::string> lines;
  for (int line = 1; line <= lines_; ++line) lines.push_back(line_text(line));
  return lines;
}

void FakeDisplay::note(const std::string& what) {
  if (journal != nullptr) journal->push_back(what);
}

void FakeDisplay::blank_lines(int first, int last, std::uint8_t attribute) {
  if (!is_present) return;
  // An empty range asks for nothing and is not counted, unlike in scroll_up, where it counts as
  // out of range.
  if (first > last) return;
  if (!inside(first, 1) || !inside(last, 1)) {
    ++out_of_range;
    return;
  }
  for (int line = first; line <= last; ++line) {
    for (int column = 1; column <= columns_; ++column) at(line, column) = Cell{' ', attribute};
  }
}

void FakeDisplay::put_char(int line, int column, std::uint8_t ch, std::uint8_t attribute) {
  if (!is_present) return;
  if (!inside(line, column)) {
    ++out_of_range;
    return;
  }
  at(line, column) = Cell{ch, attribute};
}

void FakeDisplay::scroll_up(int first, int last, std::uint8_t attribute) {
  if (!is_present) return;
  if (first > last || !inside(first, 1) || !inside(last, 1)) {
    ++out_of_range;
    return;
  }
  // Goes from the top down, so that each line is copied up before it is overwritten. When first
  // equals last nothing moves and the line is only blanked.
  for (int line = first; line < last; ++line) {
    for (int column = 1; column <= columns_; ++column) at(line, column) = at(line + 1, column);
  }
  for (int column = 1; column <= columns_; ++column) at(last, column) = Cell{' ', attribute};
}

void FakeDisplay::set_cursor(int line, int column) {
  if (!is_present) return;
  if (!inside(line, column)) {
    ++out_of_range;
    return;
  }
  cursor_line = line;
  cursor_column = column;
}

// Gives the position last stored, whether by set_cursor or straight into the public fields, as
// FakeStreams::write_plain does.
platform::CursorPosition FakeDisplay::wanted_cursor() {
  return {cursor_line, cursor_column};
}

void FakeDisplay::set_cursor_shape(platform::CursorShape new_shape) {
  if (!is_present) return;
  shape = new_shape;
  note("cursor shape");
}

void FakeDisplay::bell() {
  if (!is_present) return;
  ++bells;
  note("bell");
}

void FakeDisplay::flush() {
  if (!is_present) return;
  ++flushes;
  note("display flush");
}

}  // namespace vornik::testing
