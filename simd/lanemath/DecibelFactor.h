#pragma once
// The exact exponential of a gain in decibels for the product's scalar code:
// the same body the kernels that take a gain's factor build per processor
// level (each inside its own build's namespace).

#include <cstdint>

#include "simd/lanemath/YRampState.h"

namespace lh::simd::scalar {
#include "simd/lanemath/DecibelFactor.inl"
}  // namespace lh::simd::scalar
