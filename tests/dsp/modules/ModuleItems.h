#pragma once
// Setting module items the way a finished parameter change leaves them:
// value, processing target and the ramp's previous value alike, so that the
// next block holds the value steady. Set alone leaves the previous value,
// so that the next block ramps.
#include "plugin/parameters/YParameterItem.h"
#include "plugin/parameters/YStorable.h"

namespace lh::test {

inline YString IdOf(const YParameterItem& item) {
    YString id;
    id.AssignTiny(item.GetId());
    return id;
}

inline void Set(YTypedParameterItem& item, double x) {
    item.Value().SetValue(x);
    item.SetNormalized(item.Value().GetNormalized());
}

// An on/off item as the host switches it: value, then the change mark.
inline void Switch(YOnOffParameterItem& item, bool on) {
    item.SetNormalizedQuiet(on ? 1.0 : 0.0);
    item.SetNormalized(on ? 1.0 : 0.0);
}

inline void SetSteady(YTypedParameterItem& item, double x) {
    item.Value().SetValue(x);
    item.SyncTarget();
    if (YStorable* owner = item.GetOwner()) {
        owner->MarkParametersChanged();
    }
}

// A modulator that adds the same offset (in positions) to every sample, or
// a ramp of offsets from 0 to `offset` across the block.
class OffsetModulator : public YParameterModulator {
public:
    OffsetModulator(double offset, bool ramp) : offset_(offset), ramp_(ramp) {}
    void AddToBlock(const YProcessingContext*, float* positions, int32_t count) override {
        const double step = ramp_ ? offset_ / count : 0.0;
        const double start = ramp_ ? 0.0 : offset_;
        for (int32_t i = 0; i < count; ++i) {
            positions[i] += float(start + step * i);
        }
    }
    double SumContributions(const YProcessingContext*, int32_t sampleIndex) override { return ramp_ ? 0.0 : offset_; }
    void StoreSettings(YStoreContext&) override {}

private:
    double offset_;
    bool ramp_;
};

}  // namespace lh::test
