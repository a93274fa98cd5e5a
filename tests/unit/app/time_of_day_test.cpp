/*
 * Checks the way from a clock reading to its time text, and from that text to a count of minutes
 * in single precision. The counts are compared bit for bit, with a reference worked out here or
 * with fixed patterns. The last test takes the reading through the fakes instead of passing it in.
 */
#include "time_of_day.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "support/fake_display.hpp"
#include "support/fake_files.hpp"
#include "support/fake_streams.hpp"
#include "support/fake_system.hpp"

namespace vornik {
namespace {

// The nearest single to n / 60, found by exact comparison: 60 * candidate is exact in double
// (24 + 6 bits), so the distances compare exactly.
float nearest_single_to_sixtieths(int n) {
  const float guess = static_cast<float>(n) / 60.0f;
  float best = guess;
  double best_distance = std::fabs(60.0 * static_cast<double>(guess) - n);
  // The guess is weighed against the singles on either side of it. 2000 only gives the upward
  // direction: the largest count is 86400 / 60 = 1440. For n = 0 the lower neighbour is 0 again,
  // and the guess stays.
  for (const float candidate : {std::nextafter(guess, 0.0f), std::nextafter(guess, 2000.0f)}) {
    const double distance = std::fabs(60.0 * static_cast<double>(candidate) - n);
    // Of two equally near singles the one with a clear lowest bit wins, as in rounding to nearest
    // even.
    const bool even = (std::bit_cast<std::uint32_t>(candidate) & 1u) == 0;
    if (distance < best_distance || (distance == best_distance && even)) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

TEST(MinuteCount, EveryTimeTextIsTheNearestSingle) {
  for (int h = 0; h <= 24; ++h) {
    for (int m = 0; m < 60; ++m) {
      for (int s = 0; s < 60; ++s) {
        // Hour 24 has one text, 24:00:00, which a reading in the last half second of the day
        // rounds up to.
        if (h == 24 && (m != 0 || s != 0)) continue;
        const Text text = time_text_of({h, m, s, 0});
        char expected[9];
        std::snprintf(expected, sizeof expected, "%02d:%02d:%02d", h, m, s);
        ASSERT_EQ(text.bytes(), expected);
        const float want = nearest_single_to_sixtieths(3600 * h + 60 * m + s);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(minute_count_of(text)),
                  std::bit_cast<std::uint32_t>(want))
            << expected;
      }
    }
  }
}

TEST(TimeText, RoundsToTheNearestSecondHalvesUp) {
  // Marks the cases that check the text alone. As a single this pattern is a NaN, so no count of
  // minutes has it.
  constexpr std::uint32_t unchecked = 0xFFFFFFFF;
  struct Case {
    platform::ClockReading clock;
    const char* text;
    std::uint32_t bits;
  };
  // The fourth field rounds the seconds: 49 leaves them, 50 adds one. The carry may run through
  // every field, as 9:59:59 with 50 gives 10:00:00, which is 600 minutes or 0x44160000.
  const Case cases[] = {
      {{0, 0, 0, 0}, "00:00:00", 0x00000000},     {{0, 0, 0, 49}, "00:00:00", 0x00000000},
      {{0, 0, 0, 50}, "00:00:01", 0x3C888889},    {{0, 1, 11, 0}, "00:01:11", 0x3F977777},
      {{8, 30, 20, 0}, "08:30:20", 0x43FF2AAB},   {{9, 59, 59, 50}, "10:00:00", 0x44160000},
      {{12, 0, 30, 0}, "12:00:30", 0x44342000},   {{23, 59, 59, 0}, "23:59:59", 0x44B3FF77},
      {{23, 59, 59, 50}, "24:00:00", 0x44B40000}, {{23, 59, 59, 99}, "24:00:00", 0x44B40000},
      {{9, 5, 7, 49}, "09:05:07", unchecked},     {{9, 5, 7, 50}, "09:05:08", unchecked},
      {{9, 5, 59, 50}, "09:06:00", unchecked},
  };
  for (const Case& c : cases) {
    const Text text = time_text_of(c.clock);
    EXPECT_EQ(text.bytes(), c.text);
    if (c.bits != unchecked) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(minute_count_of(text)), c.bits) << c.text;
    }
  }
}

TEST(TimeText, TheRunReadsTheClockOnce) {
  testing::FakeSystem system;
  testing::FakeDisplay display;
  testing::FakeStreams streams;
  testing::FakeFiles files;
  Console console(display, streams);
  FileChannels channels(files, system);
  const RoutineContext context(system, console, channels);
  // Set after the context is built, so the expected text shows that the clock is read during the
  // call; 7 seconds and 50 round to 08.
  system.clock = {9, 5, 7, 50};
  EXPECT_EQ(read_time_text(context).bytes(), "09:05:08");
  EXPECT_EQ(system.clock_reads, 1);
}

}  // namespace
}  // namespace vornik
