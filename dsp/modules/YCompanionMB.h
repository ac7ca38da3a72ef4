#pragma once
// The multiband form of a companion module: the multiband base with one
// module of the family per band. Bands use their parent's modulation; the
// multiband module has its own, with the family's counts.
#include <cstdint>
#include <memory>

#include "plugin/multiband/YAudioPluginMB.h"

class YCompanionMB : public YAudioPluginMB {
public:
    static constexpr int32_t kBandCount = 6;
    static constexpr int32_t kMultiParameterCount = 64;
    static constexpr int32_t kModulatorCount = 4;

protected:
    // set-up thread; allocates.
    YCompanionMB(const YPluginCreateInfo& info, const char* name, const char* category) : YAudioPluginMB(info) {
        SetNameAndCategory(YString::Literal(name), YString::Literal(category));
        options_.multiParameterCount = kMultiParameterCount;
        options_.modulatorCount = kModulatorCount;
        // Bands whose modules delay by different amounts (a dynamics band's
        // look-ahead) are lined up with the slowest: summed out of time they
        // would comb.
        features2_ |= kCompensateBandLatency;
    }
    // Appends kBandCount bands of the module Band, each on the main input
    // only. set-up thread; allocates.
    template <class Band>
    void CreateBands(const YPluginCreateInfo& info) {
        for (int32_t band = 0; band < kBandCount; ++band) {
            auto module = std::make_unique<Band>(info);
            module->Options().Set(0, 0, true);
            module->UseMainInputOnly();
            AddBandModule(std::move(module));
        }
    }
};
