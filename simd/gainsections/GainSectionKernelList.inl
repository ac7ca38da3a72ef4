// The gain section kernels, declared once per build namespace by
// GainSectionKernels.h.

// Two channels (a and b, in place) through one second-order section whose
// coefficients change every sample, the channels side by side in the two
// lanes of a vector. `left` and `right` hold each channel's memories as
// y1, x1, y2, x2 and are updated. Every output is held to +-limit (a NaN
// becomes -limit); the memories are left for the caller to scrub. The
// wide builds fuse each product with the sum that follows it.
//
// Rows: rows[0..4][i] are sample i's b0, -a1, b1, -a2, b2.
void VaryingSectionPair(const double* const* rows, double* left, double* right, float* a, float* b, int32_t n,
                        double limit);
// A peaking section: sample i's coefficients are made from its amplitude
// x = 10^(dB/40) with r = 1 / (x + alpha): b0 = (1 + alpha x) x r,
// -a1 = 2 cos(w0) x r, b1 = -a1, -a2 = -(x - alpha) r, b2 = (1 - alpha x) x r.
// With detectorCount above 0, the next item's detector list then hears the
// section's float outputs as DetectorPairPower hears them (detector,
// detectorLeft, detectorRight, power and maxPower as that kernel takes them).
// With `exponentials`, `amplitudes` holds each amplitude's natural
// logarithm, and the kernel takes the exponentials as VecExp of the same
// build takes them (the same values; no pass of their own).
// Returns whether an output was held to the limit (or was NaN): only then
// can the section's memories hold a non-finite value, and the detector
// hears the held outputs, so its memories stay as finite as they came.
bool PeakSectionPair(double cosW0, double alpha, const float* amplitudes, double* left, double* right, float* a,
                     float* b, int32_t n, double limit, const double* detector, double* detectorLeft,
                     double* detectorRight, int32_t detectorCount, float* power, float maxPower, bool exponentials);
// A detector's section list on two channels: a and b run through `count`
// sections (at most 16; coefficients[5 s ..] are section s's b0, -a1, b1,
// -a2, b2; left[4 s ..] and right[4 s ..] its y1, x1, y2, x2 on each
// channel, the layout of the channels' own section states, updated and
// left for the caller to scrub), and power[i] is the sum of the two float
// outputs' squares, each held to at most maxPower (a NaN square counts 0).
// Each section adds its last output's term last.
void DetectorPairPower(const double* coefficients, double* left, double* right, int32_t count, const float* a,
                       const float* b, float* power, int32_t n, float maxPower);
