// The one teletype rule of the plain character output, held to its table: the stepper on a
// grid of the test's own, and the in-memory doubles, wired as the io tests use them.
#include "platform/teletype.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/fake_platform.hpp"
#include "support/teletype_table.hpp"

namespace vornik::platform {
namespace {

using testing::teletype_cases;
using testing::teletype_display;

std::vector<std::string> expected_screen(const testing::TeletypeCase& c) {
  return {c.screen.begin(), c.screen.end()};
}

TEST(Teletype, TheStepperFollowsTheTable) {
  for (const testing::TeletypeCase& c : teletype_cases) {
    SCOPED_TRACE(c.name);
    const auto columns = static_cast<std::size_t>(teletype_display.columns);
    std::vector<std::string> screen(static_cast<std::size_t>(teletype_display.lines),
                                    std::string(columns, ' '));
    int bells = 0;
    CursorPosition cursor = c.from;
    teletype(
        c.bytes, cursor, teletype_display,
        [&](CursorPosition at, std::uint8_t ch) {
          screen[static_cast<std::size_t>(at.line - 1)][static_cast<std::size_t>(at.column - 1)] =
              static_cast<char>(ch);
        },
        [&] {
          screen.erase(screen.begin());
          screen.emplace_back(columns, ' ');
        },
        [&] { ++bells; });
    EXPECT_EQ(screen, expected_screen(c));
    EXPECT_EQ(cursor.line, c.to.line);
    EXPECT_EQ(cursor.column, c.to.column);
    EXPECT_EQ(bells, c.bells);
  }
}

TEST(Teletype, TheDoubleFollowsTheTable) {
  for (const testing::TeletypeCase& c : teletype_cases) {
    SCOPED_TRACE(c.name);
    testing::FakePlatform fake;
    testing::FakeDisplay& display = fake.display;
    display.resize(teletype_display.columns, teletype_display.lines);
    display.set_cursor(c.from.line, c.from.column);
    fake.streams.write_plain(c.bytes);
    EXPECT_EQ(display.screen(), expected_screen(c));
    EXPECT_EQ(display.cursor_line, c.to.line);
    EXPECT_EQ(display.cursor_column, c.to.column);
    EXPECT_EQ(display.bells, c.bells);
    EXPECT_EQ(display.out_of_range, 0);
  }
}

// Whatever the byte and wherever the cursor, it stays on the display, only the four acting
// bytes do anything but show, and only the last line scrolls; a single line or column included.
TEST(Teletype, EveryByteAtEveryPlaceStaysOnTheDisplay) {
  const DisplaySize sizes[] = {{1, 1}, {1, 3}, {3, 1}, {2, 2}, teletype_display, {80, 25}};
  for (const DisplaySize size : sizes) {
    for (int line = 1; line <= size.lines; ++line) {
      for (int column = 1; column <= size.columns; ++column) {
        for (int code = 0; code < 256; ++code) {
          const auto ch = static_cast<std::uint8_t>(code);
          const TeletypeStep step = teletype_step({line, column}, size, ch);
          const auto where = [&] {
            return ::testing::Message() << size.columns << "x" << size.lines << " at " << line
                                        << "," << column << ", byte " << code;
          };
          ASSERT_GE(step.cursor.line, 1) << where();
          ASSERT_LE(step.cursor.line, size.lines) << where();
          ASSERT_GE(step.cursor.column, 1) << where();
          ASSERT_LE(step.cursor.column, size.columns) << where();
          const bool acts = ch == '\r' || ch == '\n' || ch == '\b' || ch == '\a';
          ASSERT_EQ(step.glyph, !acts) << where();
          ASSERT_EQ(step.bell, ch == '\a') << where();
          ASSERT_TRUE(!step.scroll || line == size.lines) << where();
        }
      }
    }
  }
}

}  // namespace
}  // namespace vornik::platform
