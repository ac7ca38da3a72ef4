/*
 * Places a cascade's sections and their histories in vector lanes, and moves histories between
 * that layout and plain per-section arrays. Preparing a cascade fills the coefficient lanes, and
 * writing a history works out a slot per section and channel. Both must use the same placement, or
 * a state would meet another section's coefficients. Later reads and updates go through the stored
 * slots. After the cascade's section or channel count changes, Follow must run before the
 * histories are used with it.
 */
#include "simd/biquad/YBiquadLaneCascade.h"

#include <algorithm>
#include <cstddef>

namespace {

int32_t SectionsPerPass(int32_t channels) { return BiquadLanePass::kLanes / channels; }

// Everything but 2 counts as mono, so the divisions by the channel count never meet zero.
int32_t ClampChannels(int32_t channels) { return channels == 2 ? 2 : 1; }

}  // namespace

// Visits every section and channel of a layout: f(s, ch, slot). Counters,
// not divisions: a division per section cost more than a short block's
// arithmetic on the baseline.
template <typename F>
void ForEachSlot(int32_t sectionCount, int32_t channels, F f) {
    const int32_t perPass = SectionsPerPass(channels);
    for (int32_t first = 0, pass = 0; first < sectionCount; first += perPass, ++pass) {
        const int32_t count = std::min(perPass, sectionCount - first);
        const int32_t vectors = (count * channels + 3) / 4;
        // Lane-section k = s - first + pad sits in vector k mod vectors, lane
        // group k / vectors.
        int32_t k = vectors * 4 / channels - count;
        // Five stereo sections need (10 + 3) / 4 = 3 vectors, so k starts at 6 - 5 = 1: section 0
        // takes vector 1, lanes 0 and 1, and section 2 wraps to vector 0, lanes 2 and 3.
        int32_t v = k % vectors, group = k / vectors;
        for (int32_t s = first; s < first + count; ++s) {
            for (int32_t ch = 0; ch < channels; ++ch) f(s, ch, BiquadLaneSlot{pass, v, group * channels + ch});
            if (++v == vectors) v = 0, ++group;
        }
    }
}

void YBiquadLaneCascade::Prepare(const YBiquad* designs, int32_t count, int32_t channelCount) {
    channels = ClampChannels(channelCount);
    sectionCount = std::clamp(count, 0, kMaxSections);
    for (int32_t s = 0; s < sectionCount; ++s)
        std::copy(designs[s].coefficients, designs[s].coefficients + 5, sections[s].coefficients);
    const int32_t perPass = SectionsPerPass(channels);
    // Rounds up: seven stereo sections at six per pass give (7 + 5) / 6 = 2 passes, the second
    // holding one section.
    passCount = (sectionCount + perPass - 1) / perPass;
    for (int32_t p = 0; p < passCount; ++p) {
        const int32_t first = p * perPass;
        LayOutBiquadLanePass(&passes[p], first, std::min(perPass, sectionCount - first), channels,
                             [&](int32_t s) { return sections[s].coefficients; });
    }
}

void YBiquadLaneHistory::Reset() {
    for (BiquadLanePassHistory& p : passes) p = BiquadLanePassHistory{};
}

namespace {

// The histories' rows in doubles: a pass, and each value's rows past y1's.
constexpr int32_t kPassDoubles = sizeof(BiquadLanePassHistory) / sizeof(double);
constexpr int32_t kRowsDoubles = BiquadLaneState::kRow;
static_assert(offsetof(BiquadLanePassHistory, y2) == 1 * kRowsDoubles * sizeof(double) &&
              offsetof(BiquadLanePassHistory, x1) == 2 * kRowsDoubles * sizeof(double) &&
              offsetof(BiquadLanePassHistory, x2) == 3 * kRowsDoubles * sizeof(double) &&
              kPassDoubles == 4 * kRowsDoubles);

// The largest slot is 48 + 2 * 4 + 3 = 59, which fits a byte; its x2 lies 36 further, at 95, the
// last of the two passes' 96 doubles.
uint8_t SlotOf(const BiquadLaneSlot& at) { return uint8_t(at.pass * kPassDoubles + at.vector * 4 + at.lane); }

BiquadState StateAt(const BiquadLanePassHistory* passes, uint8_t slot) {
    return BiquadLaneState::Read(reinterpret_cast<const double*>(passes) + slot);
}

void SetStateAt(BiquadLanePassHistory* passes, uint8_t slot, const BiquadState& st) {
    BiquadLaneState{reinterpret_cast<double*>(passes) + slot}.Set(st);
}

}  // namespace

void YBiquadLaneHistory::Read(BiquadState* left, BiquadState* right, int32_t count) const {
    BiquadState* to[2] = {left, right};
    for (int32_t ch = 0; ch < 2; ++ch)
        if (to[ch] != nullptr)
            for (int32_t s = 0; s < count; ++s)
                to[ch][s] = s < sectionCount && ch < channels ? StateAt(passes, slots[ch][s]) : BiquadState{};
}

void YBiquadLaneHistory::Write(const BiquadState* left, const BiquadState* right, int32_t count, int32_t channelCount) {
    channels = ClampChannels(channelCount);
    sectionCount = std::clamp(count, 0, YBiquadLaneCascade::kMaxSections);
    ForEachSlot(sectionCount, channels, [&](int32_t s, int32_t ch, BiquadLaneSlot at) { slots[ch][s] = SlotOf(at); });
    // Pass-through lanes and lanes past the last pass stay silent.
    Reset();
    const BiquadState* from[2] = {left, right};
    for (int32_t ch = 0; ch < channels; ++ch)
        if (from[ch] != nullptr)
            for (int32_t s = 0; s < sectionCount; ++s) SetStateAt(passes, slots[ch][s], from[ch][s]);
}

// Entries of states past the layout's counts stay untouched, so a caller passing raw room must not
// read them.
void YBiquadLaneHistory::Take(BiquadState (*states)[YBiquadLaneCascade::kMaxSections]) const {
    for (int32_t ch = 0; ch < channels; ++ch)
        for (int32_t s = 0; s < sectionCount; ++s) states[ch][s] = StateAt(passes, slots[ch][s]);
}

void YBiquadLaneHistory::Put(const BiquadState (*states)[YBiquadLaneCascade::kMaxSections]) {
    for (int32_t ch = 0; ch < channels; ++ch)
        for (int32_t s = 0; s < sectionCount; ++s) SetStateAt(passes, slots[ch][s], states[ch][s]);
}

void YBiquadLaneHistory::Follow(const YBiquadLaneCascade& cascade) {
    if (Follows(cascade)) return;
    // The states go through plain arrays because Write replaces the slots and clears the lanes
    // they are read from. Going from two channels to one drops the right history, and going back
    // starts it silent.
    BiquadState left[YBiquadLaneCascade::kMaxSections], right[YBiquadLaneCascade::kMaxSections];
    Read(left, right, cascade.sectionCount);
    Write(left, right, cascade.sectionCount, cascade.channels);
}
