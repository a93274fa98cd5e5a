// Every text of 1 to 7 bytes over a fixed alphabet of 16 symbols, read with parse_number and
// stored in single precision, against the x87 rendition of the reading: 16 + 16^2 + … + 16^7 =
// 286,331,152 texts. Threads over all cores; stops at the first mismatch.
//
//   short_texts [--threads N]
//
// One alphabet reaches every state of the scanner; each symbol is there for these:
//
//   0       zeros before the first significant digit, before the point and after it (a
//           negative place); a number of zeros only, which reads as +0 whatever its sign
//   1, 5    significant digits, exponent digits, octal digits
//   9       no octal digit, so it ends an octal literal; exponents beyond the ceiling of
//           32767 (1E99999), beyond the double range (1E999), below it (1E-999); numbers
//           beyond 16 bits for "%" (99999%)
//   .       the point, a second point taken (..) or left (1..)
//   E       the exponent letter; a hexadecimal digit
//   d       the exponent letter, small; a small hexadecimal digit
//   + -     the sign of a number, of its exponent, of a radix literal; a second sign, which
//           ends the number
//   blank   a leading blank, a blank inside a decimal number, the end of a radix literal
//   tab     the same; it also stands for the line feed, which every step reads as the tab
//   CR      no leading blank, so it starts a decimal number, inside which it is ignored
//   &       the radix literal; the 32-bit suffix, after a decimal number or a literal, where
//           it also makes the literal read as 32 bits
//   H       the hexadecimal prefix; any other character, which ends a decimal number
//   o       the octal prefix, small; the same
//   %       the 16-bit suffix
//
// What seven bytes cannot reach, the generated texts of differential_parse and the unit tests
// do: the window of 255 characters, digits past the 18th, radix literals past 16 bits with a
// suffix, the other suffixes and other bytes.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "readings.hpp"
#include "usable_cores.hpp"

namespace {

using vornik::exhaustive::Outcome;
using vornik::exhaustive::Tally;

constexpr char alphabet[] = "0159.Ed+- \t\r&Ho%";
constexpr std::uint64_t symbols = sizeof alphabet - 1;
static_assert(symbols == 16);
constexpr int longest = 7;

// The texts of each length follow those of the lengths below: a text of length L is the
// index, less the count of the shorter texts, written in L base-16 digits over the alphabet.
constexpr std::uint64_t texts_up_to(int length) {
  std::uint64_t count = 0;
  std::uint64_t of_length = 1;
  for (int l = 1; l <= length; ++l) {
    of_length *= symbols;
    count += of_length;
  }
  return count;
}
constexpr std::uint64_t all_texts = texts_up_to(longest);
static_assert(all_texts == 286'331'152);

std::string text_at(std::uint64_t index) {
  int length = 1;
  while (index >= texts_up_to(length)) ++length;
  std::uint64_t rest = index - texts_up_to(length - 1);
  std::string text(static_cast<std::size_t>(length), ' ');
  for (int i = length - 1; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = alphabet[rest % symbols];
    rest /= symbols;
  }
  return text;
}

struct Shared {
  std::atomic<std::uint64_t> next_block{0};
  std::atomic<bool> failed{false};
  std::mutex report;  // also guards checked and tally
  std::uint64_t checked = 0;
  Tally tally;
};

constexpr std::uint64_t block = 1u << 16;

void work(Shared& shared) {
  for (;;) {
    const std::uint64_t first = shared.next_block.fetch_add(block);
    if (first >= all_texts || shared.failed.load(std::memory_order_relaxed)) return;
    const std::uint64_t last = std::min(first + block, all_texts);
    Tally tally;
    for (std::uint64_t i = first; i < last; ++i) {
      const std::string text = text_at(i);
      const Outcome got = vornik::exhaustive::program_outcome(text);
      const Outcome want = vornik::exhaustive::oracle_outcome(text);
      if (got != want) {
        const std::lock_guard lock(shared.report);
        if (shared.failed) return;  // one report is enough
        vornik::exhaustive::print_mismatch("short text", text, got, want);
        shared.failed = true;
        return;
      }
      tally.count(got);
    }
    const std::lock_guard lock(shared.report);
    shared.checked += last - first;
    shared.tally.add(tally);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Shared shared;
  unsigned threads = vornik::exhaustive::usable_cores();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--threads") == 0) {
      threads = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    }
  }
  if (threads == 0) threads = 1;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work, std::ref(shared));
  for (std::thread& t : pool) t.join();
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  std::printf("%llu texts of 1 to %d bytes over \"%s\" on %u threads in %.1f s\n",
              static_cast<unsigned long long>(shared.checked), longest,
              vornik::exhaustive::shown(alphabet).c_str(), threads, wall.count());
  shared.tally.print();
  if (shared.failed || shared.checked != all_texts) {
    std::printf("0 passed, 1 failed\n");
    return 1;
  }
  return 0;
}
