#pragma once
// The prime table of the builder: the first 10000 primes, 2 to 104729.
// Delay lengths are drawn as primes (lines of coprime lengths spread their
// echoes) and every derived or scaled delay is snapped to one.
#include <cstdint>

inline constexpr int32_t kReverbPrimeCount = 10000;
// Index of 10007, the first prime above 10000: the drawn range spans the
// primes below it.
inline constexpr int32_t kReverbPrimeRange = 1229;

// The prime at index 0..kReverbPrimeCount - 1.
int32_t ReverbPrime(int32_t index);

// The smallest prime at least v for 2 < v <= 10006 (10007 from 9974 on),
// 2 below that, and v itself from 10007 up.
int32_t SnapReverbDelay(int64_t v);
