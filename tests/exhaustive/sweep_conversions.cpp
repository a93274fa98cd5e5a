// Every finite binary32 value: its text from format_single against the x87 rendition of the
// same steps, and that text read back with parse_number and stored in single precision against
// the x87 rendition of the reading. Stops at the first mismatch.
//
//   sweep_conversions [--stride N] [--threads N]
//
// With a stride only every N-th bit pattern is tried (a quick run).

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "readings.hpp"
#include "text/format_single.hpp"
#include "usable_cores.hpp"
#include "x87_oracle.hpp"

namespace {

using vornik::exhaustive::Outcome;

struct Shared {
  std::uint64_t stride = 1;
  std::atomic<std::uint64_t> next_block{0};
  std::atomic<bool> failed{false};
  std::atomic<std::uint64_t> checked{0};
  std::mutex report;
};

constexpr std::uint64_t block = 1u << 20;

void work(Shared& shared) {
  std::uint64_t checked = 0;
  for (;;) {
    // Blocks of pattern indices; index i stands for the bit pattern i × stride.
    const std::uint64_t patterns = ((std::uint64_t{1} << 32) - 1) / shared.stride + 1;
    const std::uint64_t first = shared.next_block.fetch_add(block);
    if (first >= patterns || shared.failed.load(std::memory_order_relaxed)) break;
    const std::uint64_t last = std::min(first + block, patterns);
    for (std::uint64_t i = first; i < last; ++i) {
      const auto bits = static_cast<std::uint32_t>(i * shared.stride);
      if ((bits & 0x7F800000u) == 0x7F800000u) continue;  // infinities and NaNs
      const float value = std::bit_cast<float>(bits);
      const vornik::Text text = vornik::format_single(value);
      std::string expected;
      try {
        expected = vornik::oracle::format_single(value);
      } catch (const std::logic_error& e) {
        const std::lock_guard lock(shared.report);
        if (shared.failed) return;  // one report is enough
        std::printf("MISMATCH %08X: the steps' invariant fails: %s\n", bits, e.what());
        shared.failed = true;
        return;
      }
      if (text.bytes() != expected) {
        const std::lock_guard lock(shared.report);
        if (shared.failed) return;  // one report is enough
        std::printf("MISMATCH %08X: format_single \"%s\", oracle \"%s\"\n", bits,
                    std::string(text.bytes()).c_str(), expected.c_str());
        shared.failed = true;
        return;
      }
      const Outcome got = vornik::exhaustive::program_outcome(text.bytes());
      const Outcome want = vornik::exhaustive::oracle_outcome(expected);
      if (got != want) {
        const std::lock_guard lock(shared.report);
        if (shared.failed) return;  // one report is enough
        char what[32];
        std::snprintf(what, sizeof what, "the text of %08X", bits);
        vornik::exhaustive::print_mismatch(what, expected, got, want);
        shared.failed = true;
        return;
      }
      ++checked;
    }
  }
  shared.checked += checked;
}

}  // namespace

int main(int argc, char** argv) {
  Shared shared;
  unsigned threads = vornik::exhaustive::usable_cores();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--stride") == 0) {
      shared.stride = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (std::strcmp(argv[i], "--threads") == 0) {
      threads = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    }
  }
  if (shared.stride == 0) shared.stride = 1;
  if (threads == 0) threads = 1;

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work, std::ref(shared));
  for (std::thread& t : pool) t.join();
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;

  std::printf("%llu finite binary32 values checked (stride %llu) on %u threads in %.1f s\n",
              static_cast<unsigned long long>(shared.checked.load()),
              static_cast<unsigned long long>(shared.stride), threads, wall.count());
  if (shared.failed) {
    std::printf("0 passed, 1 failed\n");
    return 1;
  }
  return 0;
}
