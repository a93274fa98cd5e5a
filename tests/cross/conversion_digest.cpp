// The number conversions over a strided sweep of binary32 values, reduced to one digest that
// must come out the same on every platform: each value's text from format_single, and that
// text read back through parse_number and store_single (its bits, or the error it raises), go
// into FNV-1a. Blocks are digested in parallel and combined in order, so the digest does not
// depend on the number of threads.
//
//   conversion_digest [--stride N] [--threads N]

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "error/run_time_error.hpp"
#include "text/format_single.hpp"
#include "text/parse_number.hpp"

namespace {

constexpr std::uint64_t fnv_offset = 0xCBF29CE484222325u;
constexpr std::uint64_t fnv_prime = 0x100000001B3u;

void mix(std::uint64_t& h, std::uint8_t byte) {
  h = (h ^ byte) * fnv_prime;
}
void mix32(std::uint64_t& h, std::uint32_t word) {
  for (int i = 0; i < 4; ++i) mix(h, static_cast<std::uint8_t>(word >> (8 * i)));
}

// What the read-back stores: the bits, or 0x100000000 + the error code.
std::uint64_t read_back(const vornik::Text& text) {
  try {
    return std::bit_cast<std::uint32_t>(vornik::store_single(vornik::parse_number(text)));
  } catch (const vornik::RunTimeError& e) {
    return 0x100000000u + static_cast<std::uint64_t>(e.code());
  }
}

constexpr std::uint64_t block = 1u << 18;

struct Sweep {
  std::uint64_t stride = 85;  // 2^32 / 85: just over 50 million patterns
  std::uint64_t patterns = 0;
  std::vector<std::uint64_t> digests;  // one per block
  std::atomic<std::uint64_t> next{0};
  std::atomic<std::uint64_t> values{0};
};

void work(Sweep& sweep) {
  std::uint64_t values = 0;
  for (;;) {
    const std::uint64_t b = sweep.next.fetch_add(1);
    const std::uint64_t first = b * block;
    if (first >= sweep.patterns) break;
    const std::uint64_t last = std::min(first + block, sweep.patterns);
    std::uint64_t h = fnv_offset;
    for (std::uint64_t i = first; i < last; ++i) {
      const auto bits = static_cast<std::uint32_t>(i * sweep.stride);
      if ((bits & 0x7F800000u) == 0x7F800000u) continue;  // infinities and NaNs
      const vornik::Text text = vornik::format_single(std::bit_cast<float>(bits));
      mix32(h, bits);
      for (const char c : text.bytes()) mix(h, static_cast<std::uint8_t>(c));
      mix(h, 0);
      const std::uint64_t stored = read_back(text);
      mix32(h, static_cast<std::uint32_t>(stored));
      mix(h, static_cast<std::uint8_t>(stored >> 32));
      ++values;
    }
    sweep.digests[b] = h;
  }
  sweep.values += values;
}

}  // namespace

int main(int argc, char** argv) {
  Sweep sweep;
  unsigned threads = std::max(std::thread::hardware_concurrency(), 1u);
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--stride") == 0) {
      sweep.stride = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (std::strcmp(argv[i], "--threads") == 0) {
      threads = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    }
  }
  sweep.stride = std::max<std::uint64_t>(sweep.stride, 1);
  threads = std::max(threads, 1u);
  sweep.patterns = ((std::uint64_t{1} << 32) - 1) / sweep.stride + 1;
  sweep.digests.assign((sweep.patterns + block - 1) / block, 0);

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work, std::ref(sweep));
  for (std::thread& t : pool) t.join();
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;

  std::uint64_t h = fnv_offset;
  for (const std::uint64_t d : sweep.digests) {
    for (int i = 0; i < 8; ++i) mix(h, static_cast<std::uint8_t>(d >> (8 * i)));
  }
  std::printf("digest %016llX over %llu values, stride %llu\n", static_cast<unsigned long long>(h),
              static_cast<unsigned long long>(sweep.values.load()),
              static_cast<unsigned long long>(sweep.stride));
  std::fprintf(stderr, "%u threads, %.1f s\n", threads, wall.count());
  return 0;
}
