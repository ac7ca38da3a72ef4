#pragma once
// The IIR section record that every filter of the system is built from, its
// per-channel history, and the pair record that runs two consecutive
// sections as one fourth-order section. The kernels that run them are the
// biquad kernels of simd/biquad/BiquadKernels.h.

#include "platform/Locks.h"

#include <cstdint>

// History of one section: last output, last input, output and input before.
struct BiquadState {
    double y1 = 0, x1 = 0, y2 = 0, x2 = 0;
};

// Product of a section and the one after it, as one fourth-order section.
struct BiquadPair {
    double numerator[5] = {};  // B0..B4
    double feedback[4] = {};   // a1'..a4', the negated denominator (A0 = 1)
    uint8_t stale = 0;         // set whenever the coefficients were rebuilt
    alignas(32) double blockMatrixArea[48] = {};
    double* blockMatrix = nullptr;  // null, or blockMatrixArea once built
    lh::platform::SlimRWLock lock;  // taken by the wide fourth-order kernels
};

// One second- or first-order section. Value-initialise (YBiquad{}) for the
// silent section whose coefficients are all zero.
struct YBiquad {
    double gain = 0;
    double frequency = 0;
    double sampleRate = 0;
    double q = 0;
    // b0, -a1, b1, -a2, b2, divided by a0: each feedback weight sits beside the
    // feed-forward weight of the same delay, matching the history y1 x1 y2 x2.
    double coefficients[5] = {};
    uint8_t dirty = 0;           // 1 after a design, 0 once block coefficients are built
    uint8_t pairingAllowed = 0;  // read on a cascade's first section only
    int32_t type = 0;
    double cosW0 = 0;
    double alpha = 0;
    double w0 = 0;
    alignas(32) double blockArea[24] = {};
    double* blockCoefficients = nullptr;  // null, or blockArea once built
    BiquadPair* pair = nullptr;           // owned: this section and the next

    YBiquad() = default;
    ~YBiquad();
    // Copies carry the design and coefficients only: the copy rebuilds its own
    // block coefficients and pair record, so no two sections share or point
    // into each other's storage.
    YBiquad(const YBiquad& other);
    YBiquad& operator=(const YBiquad& other);
    // Moves (an owner's array growing) keep the built tables, re-pointed into
    // the new record, and take over the pair record.
    YBiquad(YBiquad&& other) noexcept;
    YBiquad& operator=(YBiquad&& other) noexcept;

    // Designs the section as filter type 0 to 15 (dsp/filters/YBiquadDesign.cpp);
    // throws "Invalid filter type." for any other code.
    void Design(int32_t filterType, double gainDb, double frequencyHz, double rate, double quality);
    // Recomputes a second-order design for a new amplitude 10^(gain/40)
    // without trigonometry, so that it can run once per sample.
    void DesignSecondOrder(double amplitude);

    // The pair record of this section and `next`, built or refreshed when
    // either was redesigned; a new record zeroes both histories (given ones).
    BiquadPair* GetPairBlockCoefficients(YBiquad* next, BiquadState* historyA, BiquadState* historyB);

private:
    void CopyDesign(const YBiquad& other);
};
