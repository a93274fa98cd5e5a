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

#include "error/run_time_error.hpp"
#include "text/format_single.hpp"
#include "text/parse_number.hpp"
#include "x87_oracle.hpp"

namespace {

using vornik::RunTimeError;

// What storing a reading in single precision gives: the bits, or an error code as 0x100 + code.
std::uint64_t program_outcome(std::string_view text) {
  try {
    return std::bit_cast<std::uint32_t>(
        vornik::store_single(vornik::parse_number(vornik::Text(text))));
  } catch (const RunTimeError& e) {
    return 0x100000000u + static_cast<std::uint64_t>(e.code());
  }
}

std::uint64_t oracle_outcome(std::string_view text) {
  const vornik::oracle::Reading r = vornik::oracle::parse_number(text);
  if (r.error != 0) return 0x100000000u + static_cast<std::uint64_t>(r.error);
  if (std::fabs(r.value) >= 0x1.FFFFFFp127) return 0x100000000u + 6;
  return std::bit_cast<std::uint32_t>(static_cast<float>(r.value));
}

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
      const std::uint64_t got = program_outcome(text.bytes());
      const std::uint64_t want = oracle_outcome(expected);
      if (got != want) {
        const std::lock_guard lock(shared.report);
        if (shared.failed) return;  // one report is enough
        std::printf("MISMATCH %08X: reading \"%s\" stores %09llX, oracle %09llX\n", bits,
                    expected.c_str(), static_cast<unsigned long long>(got),
                    static_cast<unsigned long long>(want));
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
  unsigned threads = std::thread::hardware_concurrency();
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
