#pragma once
// A cascade kept in the layout the wide builds run it in, for callers that
// run the same sections block after block: the coefficients are laid out
// across vector lanes once, when they change, and the histories stay in
// lane layout between calls, converted only when a caller reads or writes
// them. The plain cascade kernels lay out both on every call, a fifth to a
// quarter of a 32-sample call with 4 to 10 sections in the wide builds.
//
// One pass holds as many lane-sections as kMaxVectors vectors of four
// lanes: lane l of vector v holds lane-section (l / channels) * vectors + v
// of channel l % channels, so that each section sits one vector after the
// one feeding it. Lane-sections before a pass's first section pass their
// input through. Mono cascades take one pass, stereo ones two.
#include "simd/biquad/YBiquad.h"

#include <cstdint>

// The coefficients of one pass, in lane layout.
struct BiquadLanePass {
    static constexpr int32_t kMaxVectors = 3;
    static constexpr int32_t kLanes = 4 * kMaxVectors;
    // b0, -a1, b1, -a2, b2 of YBiquad::coefficients, per vector and lane.
    alignas(32) double b0[kMaxVectors][4];
    alignas(32) double c1[kMaxVectors][4];
    alignas(32) double b1[kMaxVectors][4];
    alignas(32) double c3[kMaxVectors][4];
    alignas(32) double b2[kMaxVectors][4];
    // 1 in the lanes that pass their input through, else 0.
    alignas(32) double passThrough[kMaxVectors][4];
    int32_t vectors = 0;
    int32_t channels = 1;
    int32_t passThroughCount = 0;  // lane-sections before the first section
    int32_t firstSection = 0;      // the cascade's section in the first section's lanes
};

// The histories of one pass, in the lanes of its coefficients.
struct BiquadLanePassHistory {
    alignas(32) double y1[BiquadLanePass::kMaxVectors][4];
    alignas(32) double y2[BiquadLanePass::kMaxVectors][4];
    alignas(32) double x1[BiquadLanePass::kMaxVectors][4];
    alignas(32) double x2[BiquadLanePass::kMaxVectors][4];
};

// The sections of a cascade for one or two channels, laid out for the
// lanes. Value-initialised it is the empty cascade, which copies.
struct YBiquadLaneCascade {
    static constexpr int32_t kMaxSections = BiquadLanePass::kLanes;
    static constexpr int32_t kMaxPasses = 2;

    int32_t sectionCount = 0;
    int32_t channels = 1;
    int32_t passCount = 0;
    // b0, -a1, b1, -a2, b2 of every section, as YBiquad::coefficients.
    struct Section {
        double coefficients[5] = {};
    };
    Section sections[kMaxSections] = {};
    BiquadLanePass passes[kMaxPasses] = {};

    // Lays out the first count sections (held to 0..kMaxSections) for
    // channels (1 or 2) channels. Histories laid out for another count or
    // channel count follow at their next run.
    // any thread; allocates nothing; never waits.
    void Prepare(const YBiquad* designs, int32_t count, int32_t channelCount);
};

// One section's history where it sits in a pass's lanes: its y1, with its
// y2, x1 and x2 a row of the pass's values further each, so that kernels
// running sections singly can keep it in place.
struct BiquadLaneState {
    static constexpr int32_t kRow = BiquadLanePass::kMaxVectors * 4;
    double* y1;
    static BiquadState Read(const double* at) { return BiquadState{at[0], at[2 * kRow], at[kRow], at[3 * kRow]}; }
    BiquadState Get() const { return Read(y1); }
    void Set(const BiquadState& s) const { y1[0] = s.y1, y1[2 * kRow] = s.x1, y1[kRow] = s.y2, y1[3 * kRow] = s.x2; }
};

// The histories of one or two channels through a lane cascade. The layout
// follows the cascade it runs with: when the section or channel count
// differs, the sections both have keep their histories and the others start
// silent, as they would with the plain kernels' per-section histories.
struct YBiquadLaneHistory {
    int32_t sectionCount = 0;
    int32_t channels = 1;
    BiquadLanePassHistory passes[YBiquadLaneCascade::kMaxPasses] = {};
    // Where section s of channel ch sits: how many doubles its y1 lies past
    // the first pass's first y1 (its x1, y2 and x2 follow a row set further
    // each), made with the layout (working it out per call cost divisions that
    // took as long as a short block; decoding a pass, vector and lane per
    // state took a seventh of a 32-sample baseline call).
    uint8_t slots[2][YBiquadLaneCascade::kMaxSections] = {};

    // Every history silent, the layout kept.
    // audio thread; allocates nothing; never waits.
    void Reset();
    // The histories of the first count sections of channel 0 into left and
    // of channel 1 into right (right may be null for one channel); sections
    // beyond the layout read silent.
    void Read(BiquadState* left, BiquadState* right, int32_t count) const;
    // Lays out count sections (held to 0..kMaxSections) of channelCount
    // channels from left and right (right null: silent, or unused for one
    // channel). Both: any thread; allocates nothing; never waits.
    void Write(const BiquadState* left, const BiquadState* right, int32_t count, int32_t channelCount);
    // The layout's own sections out of the lanes into states[ch][s], and
    // back: for the kernels that run them as plain per-section histories.
    // audio thread; allocates nothing; never waits.
    void Take(BiquadState (*states)[YBiquadLaneCascade::kMaxSections]) const;
    void Put(const BiquadState (*states)[YBiquadLaneCascade::kMaxSections]);
    // Section s of channel ch where it sits (s below the layout's count).
    BiquadLaneState At(int32_t ch, int32_t s) { return BiquadLaneState{&passes[0].y1[0][0] + slots[ch][s]}; }
    // Lays the histories out as the cascade is, each section and channel
    // keeping its history.
    // audio thread; allocates nothing; never waits.
    void Follow(const YBiquadLaneCascade& cascade);
    bool Follows(const YBiquadLaneCascade& cascade) const {
        return sectionCount == cascade.sectionCount && channels == cascade.channels;
    }
};

// Room for the plain histories of a lane cascade (YBiquadLaneHistory::Take),
// left raw: zeroing it on every call took longer than a short block's steps.
struct BiquadLaneStatesRoom {
    union {
        BiquadState at[2][YBiquadLaneCascade::kMaxSections];
    };
    BiquadLaneStatesRoom() {}
};

// Where a section of one channel sits: its pass, vector and lane.
struct BiquadLaneSlot {
    int32_t pass, vector, lane;
};

// Lays out one pass of passCount sections starting at section first (at
// most kLanes / channels); coefficientsAt(s) gives section s's five
// coefficients. The cascades' own per-call passes use it too.
template <typename CoefficientsAt>
void LayOutBiquadLanePass(BiquadLanePass* pass, int32_t first, int32_t passCount, int32_t channels,
                          CoefficientsAt coefficientsAt) {
    static constexpr double kPassThrough[5] = {1, 0, 0, 0, 0};
    pass->vectors = (passCount * channels + 3) / 4;
    pass->channels = channels;
    pass->firstSection = first;
    const int32_t laneSections = pass->vectors * 4 / channels;
    pass->passThroughCount = laneSections - passCount;
    for (int32_t k = 0; k < laneSections; ++k) {
        const bool through = k < pass->passThroughCount;
        const double* c = through ? kPassThrough : coefficientsAt(first + k - pass->passThroughCount);
        const int32_t v = k % pass->vectors;
        for (int32_t ch = 0; ch < channels; ++ch) {
            const int32_t lane = k / pass->vectors * channels + ch;
            pass->b0[v][lane] = c[0];
            pass->c1[v][lane] = c[1];
            pass->b1[v][lane] = c[2];
            pass->c3[v][lane] = c[3];
            pass->b2[v][lane] = c[4];
            pass->passThrough[v][lane] = through ? 1.0 : 0.0;
        }
    }
}

// Visits every lane-section of a laid-out pass: f(k, v, lane, ch, s) with s
// the cascade's section, or -1 for a pass-through lane.
template <typename F>
void ForEachBiquadLane(const BiquadLanePass& pass, F f) {
    const int32_t laneSections = pass.vectors * 4 / pass.channels;
    for (int32_t k = 0; k < laneSections; ++k) {
        const int32_t s = k < pass.passThroughCount ? -1 : pass.firstSection + k - pass.passThroughCount;
        for (int32_t ch = 0; ch < pass.channels; ++ch)
            f(k, k % pass.vectors, k / pass.vectors * pass.channels + ch, ch, s);
    }
}
