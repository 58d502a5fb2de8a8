// The process random generator: one 32-bit linear congruential sequence
// shared by the whole process (seed × 0x08088405 + 1, modulo 2^32).
//
// Randomize seeds it from the clock; the framework's start-up calls it once.
// Without it the sequence starts from seed 0 and repeats from run to run.
// Random(range) gives a value in [0, range) from the high bits of the seed
// (0 when range ≤ 0). All calls are serialised, so threads may share it.
#pragma once

#include <cstdint>

namespace zv {

void Randomize();
void SetRandSeed(std::uint32_t seed);
std::uint32_t RandSeed();
int Random(int range);

} // namespace zv
