#pragma once
// Helpers of the AIFF and AIFC reader (YSampleBuffer::ReadAIFF).
#include <cstdint>

// The 80-bit IEEE extended number of an AIFF sample rate as a double.
double ExtendedToDouble(const uint8_t bytes[10]);
