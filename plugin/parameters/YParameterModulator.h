#pragma once
// What a parameter item needs of its per-parameter modulator. The
// modulation code implements it; the item owns the object once it is set and
// asks it for the offsets of a block or of one sample.
#include <cstdint>

#include "plugin/parameters/YStoreContext.h"

// The state of the processing road that modulators read (LFO phases,
// envelope followers ...); opaque to the items.
struct YProcessingContext;

class YParameterModulator {
public:
    // Kinds of modulation: plain offsets in positions, or frequencies whose
    // offsets are in hertz over 20 Hz ... 20 kHz.
    static constexpr int32_t kKindPlain = 0;
    static constexpr int32_t kKindFrequency = 1;

    virtual ~YParameterModulator() = default;

    virtual int32_t GetKind() const { return kKindPlain; }
    // Whether modulated positions wrap around [0, 1) instead of stopping.
    virtual bool Wraps() const { return false; }
    // Adds the per-sample offsets (in positions) to a block of positions.
    // audio thread; allocates nothing; never waits.
    virtual void AddToBlock(const YProcessingContext* context, float* positions, int32_t count) = 0;
    // The sum of the contributions at one sample of the block; 0 when
    // modulation is off. audio thread; allocates nothing; never waits.
    virtual double SumContributions(const YProcessingContext* context, int32_t sampleIndex) = 0;
    // Stores or loads the modulator's settings in the context's element.
    virtual void StoreSettings(YStoreContext& context) = 0;
};
