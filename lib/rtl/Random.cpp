// The process random generator of rtl/Random.h.
#include "rtl/Random.h"

#include <chrono>
#include <mutex>

namespace zv {
namespace {

std::mutex& Lock() {
  static std::mutex m;
  return m;
}

std::uint32_t gSeed = 0;

} // namespace

void Randomize() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ticks = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  // Folding the high half of the nanosecond count into the low half lets both halves affect the
  // seed.
  SetRandSeed(static_cast<std::uint32_t>(ticks ^ (ticks >> 32)));
}

void SetRandSeed(std::uint32_t seed) {
  std::lock_guard<std::mutex> g(Lock());
  gSeed = seed;
}

std::uint32_t RandSeed() {
  std::lock_guard<std::mutex> g(Lock());
  return gSeed;
}

int Random(int range) {
  if (range <= 0) return 0;
  std::lock_guard<std::mutex> g(Lock());
  gSeed = gSeed * 0x08088405u + 1u;
  // The 64-bit product scales the seed to [0, range): seed 0x80000000 with range 10 gives 5.
  return static_cast<int>((static_cast<std::uint64_t>(gSeed) * static_cast<std::uint32_t>(range)) >> 32);
}

} // namespace zv
