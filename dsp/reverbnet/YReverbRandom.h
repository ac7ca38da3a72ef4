#pragma once
// The one generator of the reverb network: the 48-bit linear congruential
// generator of drand48. The builder and every processor that draws in Bind
// step it; each step is part of a processor's behaviour (the order of draws
// decides which value reaches which line), so the mappings below are exact
// and never vectorised or reordered.
#include <cstdint>

inline constexpr uint64_t kReverbRandomMultiplier = 25214903917ull;
inline constexpr uint64_t kReverbRandomIncrement = 11ull;
inline constexpr uint64_t kReverbRandomMask = (1ull << 48) - 1;
// The largest 32-bit output maps to 0 (uniform) and -1 (symmetric): the
// scale is 1 / (2^32 - 1), and that output is folded back below the range.
inline constexpr uint32_t kReverbRandomTop = 0xffffffffu;
inline constexpr double kReverbUniformScale = 2.3283064370807974e-10;
inline constexpr double kReverbSymmetricScale = 4.656612874161595e-10;

// Steps the state and returns its upper 32 bits.
inline uint32_t ReverbNextBits(uint64_t& state) {
    state = (state * kReverbRandomMultiplier + kReverbRandomIncrement) & kReverbRandomMask;
    return static_cast<uint32_t>(state >> 16);
}

// 0..1; the largest output gives 0.
inline double ReverbUniformOf(uint32_t u) { return u == kReverbRandomTop ? 0.0 : u * kReverbUniformScale; }

// -1..1; the largest output gives -1.
inline double ReverbSymmetricOf(uint32_t u) { return u == kReverbRandomTop ? -1.0 : u * kReverbSymmetricScale - 1.0; }

inline double ReverbUniform(uint64_t& state) { return ReverbUniformOf(ReverbNextBits(state)); }
inline double ReverbSymmetric(uint64_t& state) { return ReverbSymmetricOf(ReverbNextBits(state)); }
