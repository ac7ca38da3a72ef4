#pragma once
// Operations on magnitude curves: the local maxima with the minima between
// them, and a heavily smoothed copy made by recursive passes.
#include <cstdint>

// Lists up to maxPeaks indices j in 2 .. count - 3 whose value is strictly
// above both neighbours on each side. With valleys (room for the peaks
// plus one), valleys[0] = 1, valleys[j] = the first minimum between peaks
// j - 1 and j, and valleys[peaks] = count. Returns the number of peaks.
// audio thread; allocates nothing; never waits (also SmoothCurve).
int32_t FindPeaks(const float* curve, int32_t count, int32_t* peaks, int32_t* valleys, int32_t maxPeaks);

// Three stages of backward and forward one-pole passes, each starting from
// zero; the forward passes accumulate, so a constant curve comes out
// scaled (and tapered at the ends).
void SmoothCurve(const float* source, float* destination, int32_t count, double rate);
