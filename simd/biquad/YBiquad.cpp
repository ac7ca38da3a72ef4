/*
 * Keeps a section's derived tables in step with its design when the section is copied, moved or
 * paired with the next one. Copying drops the tables and marks the section dirty, so that the next
 * pairing builds them again, while moving carries them over. Pairing first renews whichever
 * section tables are out of date.
 */
#include "simd/biquad/YBiquad.h"

#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <utility>

YBiquad::~YBiquad() { delete pair; }

YBiquad::YBiquad(const YBiquad& other) { *this = other; }

YBiquad::YBiquad(YBiquad&& other) noexcept { *this = std::move(other); }

YBiquad& YBiquad::operator=(YBiquad&& other) noexcept {
    if (this == &other) return *this;
    CopyDesign(other);
    dirty = other.dirty;
    std::copy(other.blockArea, other.blockArea + 24, blockArea);
    // The pointer must lead into this record's own area, as the other's would dangle once that
    // record is gone.
    blockCoefficients = other.blockCoefficients ? blockArea : nullptr;
    delete pair;
    pair = std::exchange(other.pair, nullptr);
    return *this;
}

void YBiquad::CopyDesign(const YBiquad& other) {
    gain = other.gain;
    frequency = other.frequency;
    sampleRate = other.sampleRate;
    q = other.q;
    std::copy(other.coefficients, other.coefficients + 5, coefficients);
    pairingAllowed = other.pairingAllowed;
    type = other.type;
    cosW0 = other.cosW0;
    alpha = other.alpha;
    w0 = other.w0;
}

YBiquad& YBiquad::operator=(const YBiquad& other) {
    if (this == &other) return *this;
    CopyDesign(other);
    dirty = 1;
    blockCoefficients = nullptr;
    delete pair;
    pair = nullptr;
    return *this;
}

BiquadPair* YBiquad::GetPairBlockCoefficients(YBiquad* next, BiquadState* historyA, BiquadState* historyB) {
    if (!dirty && !next->dirty && pair) return pair;
    if (!pair) {
        pair = new BiquadPair();
        // A new pair starts from silence.
        if (historyA) *historyA = BiquadState{};
        if (historyB) *historyB = BiquadState{};
    }
    // Only a section whose table is absent or outdated is rebuilt, but the pair is remade either
    // way.
    if (!blockCoefficients || dirty) BiquadMakeBlockCoefficients(this);
    if (!next->blockCoefficients || next->dirty) BiquadMakeBlockCoefficients(next);
    BiquadMakePair(pair, this, next);
    return pair;
}
