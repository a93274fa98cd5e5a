// The number conversions against the standard library's, on the same inputs for every
// contender: 10 million random finite binary32 patterns (fixed seed) and the minute counts
// k/60 for k = 0 to 86400. Reading uses the "%.7G" texts of the same values.

#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "text/format_single.hpp"
#include "text/parse_number.hpp"
#include "text/text.hpp"

namespace {

// Draws raw 32-bit patterns and drops those whose exponent bits are all ones, the infinities and
// NaNs. About 1 draw in 256 is dropped, so the loop runs on the count kept, not the count drawn.
// Zeros, subnormals and both signs stay in.
std::vector<float> random_floats() {
  std::vector<float> values;
  values.reserve(10'000'000);
  std::mt19937 random(20261223);
  while (values.size() < 10'000'000) {
    const auto bits = static_cast<std::uint32_t>(random());
    if ((bits & 0x7F800000u) != 0x7F800000u) values.push_back(std::bit_cast<float>(bits));
  }
  return values;
}

// The division by 60.0 is done in double and rounded once to float; an integer 60 would cut k = 90
// to 1 instead of 1.5.
std::vector<float> minute_counts() {
  std::vector<float> values;
  for (int k = 0; k <= 86400; ++k) values.push_back(static_cast<float>(k / 60.0));
  return values;
}

// The three vectors run in parallel: index i is the same number in each.
struct Inputs {
  std::vector<float> values;
  std::vector<std::string> texts;  // "%.7G"
  std::vector<vornik::Text> text_values;
};

Inputs make_inputs(std::vector<float> values) {
  Inputs in;
  in.values = std::move(values);
  in.texts.reserve(in.values.size());
  in.text_values.reserve(in.values.size());
  for (const float v : in.values) {
    char buffer[32];
    // snprintf returns the length without the terminator, so 1.5 gives "1.5" and n = 3. The
    // longest texts, such as "-1.234567E-38", have 13 characters and fit the buffer.
    const int n = std::snprintf(buffer, sizeof buffer, "%.7G", static_cast<double>(v));
    in.texts.emplace_back(buffer, static_cast<std::size_t>(n));
    in.text_values.emplace_back(in.texts.back());
  }
  return in;
}

// Built on the first call and kept until the program ends, so references into it stay valid. Each
// benchmark calls this before its timed loop, which keeps the building out of the measurement.
const Inputs& random_inputs() {
  static const Inputs in = make_inputs(random_floats());
  return in;
}
const Inputs& minute_inputs() {
  static const Inputs in = make_inputs(minute_counts());
  return in;
}

using InputSet = const Inputs& (*)();

// Must follow the timed loop, when the iteration count is final. The product is taken in 64 bits,
// as 10 million values times 300 iterations would overflow a signed 32-bit count.
void finish(benchmark::State& state, std::size_t per_iteration) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(per_iteration));
}

void format_single(benchmark::State& state, InputSet inputs) {
  const auto& values = inputs().values;
  for (auto _ : state) {
    for (const float v : values) {
      vornik::Text t = vornik::format_single(v);
      benchmark::DoNotOptimize(t);
    }
  }
  finish(state, values.size());
}

void to_chars_general_7(benchmark::State& state, InputSet inputs) {
  const auto& values = inputs().values;
  char buffer[32];
  for (auto _ : state) {
    for (const float v : values) {
      auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 7);
      benchmark::DoNotOptimize(r.ptr);
      // Only the end pointer is handed over above; the clobber makes the compiler assume the
      // buffer is read, so the digits must really be written.
      benchmark::ClobberMemory();
    }
  }
  finish(state, values.size());
}

// Without a precision, to_chars writes the fewest digits that read back to the same float, so the
// text length varies and may exceed seven digits.
void to_chars_shortest(benchmark::State& state, InputSet inputs) {
  const auto& values = inputs().values;
  char buffer[32];
  for (auto _ : state) {
    for (const float v : values) {
      auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
      benchmark::DoNotOptimize(r.ptr);
      benchmark::ClobberMemory();
    }
  }
  finish(state, values.size());
}

void snprintf_7g(benchmark::State& state, InputSet inputs) {
  const auto& values = inputs().values;
  char buffer[32];
  for (auto _ : state) {
    for (const float v : values) {
      int n = std::snprintf(buffer, sizeof buffer, "%.7G", static_cast<double>(v));
      benchmark::DoNotOptimize(n);
      benchmark::ClobberMemory();
    }
  }
  finish(state, values.size());
}

void parse_number(benchmark::State& state, InputSet inputs) {
  const auto& texts = inputs().text_values;
  for (auto _ : state) {
    for (const vornik::Text& t : texts) {
      // The narrowing to single is timed too, whereas the two standard readers below stop at a
      // double.
      float f = vornik::store_single(vornik::parse_number(t));
      benchmark::DoNotOptimize(f);
    }
  }
  finish(state, texts.size());
}

void from_chars_double(benchmark::State& state, InputSet inputs) {
  const auto& texts = inputs().texts;
  for (auto _ : state) {
    for (const std::string& s : texts) {
      // from_chars does not skip leading blanks as strtod does, so they are skipped by hand within
      // the timed work.
      const char* first = s.data();
      const char* const last = first + s.size();
      while (first != last && (*first == ' ' || *first == '\t' || *first == '\n')) ++first;
      double d = 0;
      auto r = std::from_chars(first, last, d);
      benchmark::DoNotOptimize(r.ptr);
      benchmark::DoNotOptimize(d);
    }
  }
  finish(state, texts.size());
}

void strtod_double(benchmark::State& state, InputSet inputs) {
  const auto& texts = inputs().texts;
  for (auto _ : state) {
    for (const std::string& s : texts) {
      double d = std::strtod(s.c_str(), nullptr);
      benchmark::DoNotOptimize(d);
    }
  }
  finish(state, texts.size());
}

}  // namespace

// Pasting turns random into random_inputs and also names the case, as in "format_single/random".
// The last line has no semicolon because the use supplies it.
#define VORNIK_CONTENDERS(set)                                                             \
  BENCHMARK_CAPTURE(format_single, set, set##_inputs)->Unit(benchmark::kMillisecond);      \
  BENCHMARK_CAPTURE(to_chars_general_7, set, set##_inputs)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(to_chars_shortest, set, set##_inputs)->Unit(benchmark::kMillisecond);  \
  BENCHMARK_CAPTURE(snprintf_7g, set, set##_inputs)->Unit(benchmark::kMillisecond);        \
  BENCHMARK_CAPTURE(parse_number, set, set##_inputs)->Unit(benchmark::kMillisecond);       \
  BENCHMARK_CAPTURE(from_chars_double, set, set##_inputs)->Unit(benchmark::kMillisecond);  \
  BENCHMARK_CAPTURE(strtod_double, set, set##_inputs)->Unit(benchmark::kMillisecond)

VORNIK_CONTENDERS(random);
VORNIK_CONTENDERS(minute);

BENCHMARK_MAIN();
