// parse_number and the store to single precision against the x87 rendition of the reading, on
// generated texts that walk the grammar: blanks everywhere, signs, points, long digit strings,
// exponents near the limits, radix literals, suffixes and junk. Fixed seed; threads over all
// cores; stops at the first mismatch.
//
//   differential_parse [--count N] [--seed S] [--threads N]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "readings.hpp"
#include "usable_cores.hpp"

namespace {

using vornik::exhaustive::Outcome;
using vornik::exhaustive::Tally;

// Builds one text for each call of text() from a single random stream, so a seed fixes the whole
// sequence. The private methods append to the string they are given and draw from that same
// stream: adding, dropping or reordering a draw changes the texts that follow it.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : random_(seed) {}

  // Out of 100 texts, about 70 are decimal, 20 radix, 5 minute counts and 5 plain junk. Leading
  // blanks come first, up to 300 of them in one text out of ten, and up to three junk characters
  // may follow any kind.
  std::string text() {
    std::string s;
    blanks(s, chance(10) ? 300 : 3, true);
    const unsigned kind = below(100);
    if (kind < 70) {
      decimal(s);
    } else if (kind < 90) {
      radix(s);
    } else if (kind < 95) {
      minute_count(s);
    } else {
      junk(s, 1 + below(20));
    }
    if (chance(30)) junk(s, below(4));
    return s;
  }

 private:
  // The remainder of the engine's raw output, whose sequence the standard fixes, while the results
  // of a standard distribution may differ between libraries. n must not be 0.
  unsigned below(unsigned n) { return static_cast<unsigned>(random_() % n); }
  bool chance(unsigned percent) { return below(100) < percent; }

  // Appends from 0 to most blanks, both ends included. Among leading blanks the carriage return is
  // rare: four draws in five leave it out.
  void blanks(std::string& s, unsigned most, bool leading) {
    const char kinds[] = {' ', '\t', '\n', '\r'};
    const unsigned n = below(most + 1);
    for (unsigned i = 0; i < n; ++i) s += kinds[below(leading && chance(80) ? 3 : 4)];
  }
  void maybe_blank(std::string& s) {
    if (chance(8)) blanks(s, chance(2) ? 120 : 2, false);
  }
  void digits(std::string& s, unsigned n, const char* set = "0123456789") {
    const std::size_t k = std::strlen(set);
    for (unsigned i = 0; i < n; ++i) {
      s += set[below(static_cast<unsigned>(k))];
      maybe_blank(s);
    }
  }
  void junk(std::string& s, unsigned n) {
    const char set[] = "+-.,:;%&!#EeDdHhOo&xyz 09\r\t\x1A\xFF\x80";
    // The size less one keeps the terminating NUL out of the draw.
    for (unsigned i = 0; i < n; ++i) s += set[below(sizeof set - 1)];
  }
  void sign(std::string& s) {
    const unsigned r = below(10);
    if (r < 3) s += '-';
    if (r == 3) s += '+';
    if (r == 4) s += "--";
    if (r == 5) s += "+-";
    maybe_blank(s);
  }
  void suffix(std::string& s) {
    maybe_blank(s);
    // The repeated characters are weights: % and & each come up twice as often as ! or #.
    const char set[] = "!#%&&%";
    if (chance(25)) s += set[below(sizeof set - 1)];
  }

  void decimal(std::string& s) {
    sign(s);
    if (chance(20)) digits(s, below(6), "0");  // leading zeros
    const unsigned length = chance(5) ? below(300) : below(24);
    // A point at length + 1 or beyond is never reached by the loop, so the text has none. With
    // length 3, a draw of 0 gives \".123\", 3 gives \"123.\" and 4 gives \"123\".
    const unsigned point_at = chance(60) ? below(length + 2) : length + 10;
    for (unsigned i = 0; i <= length; ++i) {
      if (i == point_at) s += '.';
      if (i == point_at && chance(5)) s += '.';
      if (i < length) digits(s, 1, chance(10) ? "09" : "0123456789");
    }
    if (chance(50)) {
      s += "EeDd"[below(4)];
      maybe_blank(s);
      if (chance(60)) s += "+-"[below(2)];
      maybe_blank(s);
      // Exponents around where the scaling limits and the double range lie.
      const int near[] = {0,   5,   38,  39,  45,  290, 300, 308,   309,   314,
                          320, 324, 330, 346, 350, 383, 400, 32767, 32768, 99999};
      // Moves the chosen exponent by -3 to +3, so 308 gives 305 to 311. Near 0 the result can fall
      // below zero; it is then raised to 0, as the sign has already been drawn above.
      long x = near[below(sizeof near / sizeof near[0])] + static_cast<int>(below(7)) - 3;
      if (x < 0) x = 0;
      if (chance(10)) {
        digits(s, below(30));
      } else if (!chance(5)) {
        // In the few cases that reach neither branch, the exponent letter stays without digits.
        std::string e = std::to_string(x);
        for (char c : e) {
          s += c;
          maybe_blank(s);
        }
      }
    }
    suffix(s);
  }

  void radix(std::string& s) {
    s += '&';
    // Half of the texts are hexadecimal, a fifth octal with its letter, and the rest have octal
    // digits straight after the ampersand. The digit count can be 0, which leaves a bare prefix.
    const unsigned r = below(10);
    const bool hex = r < 5;
    if (hex) s += "Hh"[below(2)];
    if (r == 5 || r == 6) s += "Oo"[below(2)];
    if (chance(20)) s += "+-"[below(2)];
    if (chance(3)) s += ' ';
    const unsigned n = chance(5) ? below(300) : below(12);
    const char* set = hex ? "0123456789ABCDEFabcdef" : "01234567";
    for (unsigned i = 0; i < n; ++i) s += set[below(static_cast<unsigned>(std::strlen(set)))];
    if (chance(30)) s += "%&!#"[below(4)];
  }

  void minute_count(std::string& s) {
    char buffer[32];
    // Sixtieths from 0 to 1440: a draw of 90 gives 1.5. Most are then scaled by a power of ten
    // from -40 to 39.
    const double m = below(86401) / 60.0;
    std::snprintf(buffer, sizeof buffer, chance(50) ? "%.7G" : "%.17g",
                  chance(10) ? -m : m * std::pow(10.0, static_cast<int>(below(80)) - 40));
    s += buffer;
  }

  std::mt19937_64 random_;
};

struct Shared {
  std::uint64_t count = 10'000'000;
  std::uint64_t seed = 20261223;
  // The index of the next unclaimed text, not a block number: it grows by block at each claim.
  std::atomic<std::uint64_t> next_block{0};
  std::atomic<bool> failed{false};
  std::mutex report;  // also guards tally
  Tally tally;
};

// Also part of what fixes the texts, since each block's seed comes from its first index: another
// size gives other texts for the same seed.
constexpr std::uint64_t block = 100'000;

void work(Shared& shared) {
  for (;;) {
    const std::uint64_t first = shared.next_block.fetch_add(block);
    // A relaxed read is enough, as the flag only stops further claims here; a block already under
    // way in another thread runs to its end.
    if (first >= shared.count || shared.failed.load(std::memory_order_relaxed)) return;
    // Each block has its own stream, so the texts do not depend on the thread count.
    Generator generate(shared.seed ^ (first * 0x9E3779B97F4A7C15u));
    const std::uint64_t last = std::min(first + block, shared.count);
    Tally tally;
    for (std::uint64_t i = first; i < last; ++i) {
      const std::string text = generate.text();
      const Outcome got = vornik::exhaustive::program_outcome(text);
      const Outcome want = vornik::exhaustive::oracle_outcome(text);
      if (got != want) {
        const std::lock_guard lock(shared.report);
        // Another thread may have reported while this one waited for the lock. The mismatch
        // printed is thus the first to get the lock, not always the one with the lowest index.
        if (shared.failed) return;  // one report is enough
        const std::string what = "text " + std::to_string(i);
        vornik::exhaustive::print_mismatch(what.c_str(), text, got, want);
        shared.failed = true;
        return;
      }
      tally.count(got);
    }
    // Counting in a local tally means the lock is taken once for each finished block, not for each
    // text.
    const std::lock_guard lock(shared.report);
    shared.tally.add(tally);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Shared shared;
  unsigned threads = vornik::exhaustive::usable_cores();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--count") == 0) {
      shared.count = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (std::strcmp(argv[i], "--seed") == 0) {
      shared.seed = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (std::strcmp(argv[i], "--threads") == 0) {
      threads = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    }
  }
  // With no threads the pool would be empty and the run would end with success, having compared
  // nothing.
  if (threads == 0) threads = 1;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work, std::ref(shared));
  // The joins must come before the tally is read without its lock, and before shared, which the
  // threads hold by reference, goes away.
  for (std::thread& t : pool) t.join();
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  std::printf("%llu generated texts (seed %llu) on %u threads in %.1f s\n",
              static_cast<unsigned long long>(shared.count),
              static_cast<unsigned long long>(shared.seed), threads, wall.count());
  shared.tally.print();
  if (shared.failed) {
    std::printf("0 passed, 1 failed\n");
    return 1;
  }
  return 0;
}
