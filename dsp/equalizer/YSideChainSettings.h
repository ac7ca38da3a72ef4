#pragma once
// The side chain a level detector listens through: two range filters, a
// loudness prefilter, the K-weighting pair, the side-chain equaliser, a
// three-phase envelope stage and a final gain. The settings object holds
// the switches, embeds the equaliser model, keeps the designed sections and
// runs one channel of detector signal through them.
#include "core/concurrency/YEvent.h"
#include "dsp/equalizer/YSideChainEq.h"
#include "plugin/parameters/YStoreContext.h"
#include "simd/biquad/YBiquad.h"
#include "simd/biquad/YBiquadLaneCascade.h"

#include <cstdint>
#include <memory>

class YStorable;

namespace lh::dsp {

// The side-chain equaliser's bands.
inline constexpr int32_t kSideChainBands = 6;
// Limits on loaded corners, Qs and the gain: trees come from outside, and a
// Q of 0 or a negative corner would design non-finite sections.
inline constexpr double kMinSideChainFrequency = 1.0;
inline constexpr double kMaxSideChainFrequency = 200000.0;
inline constexpr double kMinSideChainQ = 0.05;
inline constexpr double kMaxSideChainQ = 40.0;
inline constexpr double kMaxSideChainGain = 1000.0;  // +60 dB

inline constexpr int32_t kPrefilterSections = 4;
inline constexpr int32_t kWeightingSections = 2;
inline constexpr int32_t kAllPassSections = 8;

// One detector channel's filter histories.
struct YSideChainChannelState {
    BiquadState lowPass;
    BiquadState highPass;
    std::unique_ptr<YEqChannelState> eq;
    // Kept in the lanes of the settings' prefilter and weighting cascades.
    YBiquadLaneHistory prefilter;
    YBiquadLaneHistory weighting;
    BiquadState allPass[kAllPassSections] = {};
};

class YSideChainSettings : public YTrackedObject {
public:
    static constexpr double kDefaultMinF = 20.0;
    static constexpr double kDefaultMaxF = 20000.0;
    static constexpr double kDefaultResonance = 0.7071067811865476;
    static constexpr double kDefaultMaxQ = 0.5;

    YSideChainSettings();
    YSideChainSettings(const YSideChainSettings&) = delete;
    YSideChainSettings& operator=(const YSideChainSettings&) = delete;
    ~YSideChainSettings() override;

    uint8_t EnabledSideChain = 0;
    double SideChainMinF = kDefaultMinF;
    double SideChainMaxF = kDefaultMaxF;
    double SideChainResonance = kDefaultResonance;
    double SideChainMaxQ = kDefaultMaxQ;
    double SideChainGain = 1.0;
    uint8_t DynamicsPsychoAcousticPrefiltering = 0;
    uint8_t DynamicsPsychoAcousticPrefilteringITU1770 = 0;
    uint8_t ThreePhaseFiltering = 0;
    uint8_t SideChainEqEnabled = 0;
    YSideChainEq SideChainEq;

    // The ten keys at their defaults; the equaliser stays as it is.
    void Reset();
    // Reset, then the equaliser's six default bands and their parameter
    // items. set-up thread; allocates.
    void Init(YStorable* owner);
    // The settings' keys in the node; the five range keys only with
    // storeRange. A load limits every value to what the filters can design.
    // set-up thread; allocates.
    void Store(YStoreContext& context, bool storeRange);

    // Designs every section at the rate (a rate below 1 changes nothing
    // but the stored rate). set-up thread; allocates nothing.
    void SetSampleRate(double rate);
    // Stores the rate and redesigns only the two range filters.
    // set-up thread; allocates nothing.
    void UpdateFilters(double rate);
    // Designs the equaliser now. set-up thread; allocates (the sections).
    void DesignEq();
    // Whether the path changes the signal at all.
    bool IsActive() const;
    // Makes a channel's equaliser histories for the most sections the
    // equaliser can design, so that processing never allocates.
    // set-up thread; allocates.
    void PrepareChannelState(YSideChainChannelState& state);
    // audio thread; allocates nothing; never waits.
    void ClearChannelState(YSideChainChannelState& state) const;
    // One channel through the enabled stages; src and dst may be the same.
    // A channel state not prepared at set-up gets its equaliser histories
    // here, once. audio thread; allocates nothing once prepared; never
    // waits (a redesign the GUI holds the model for waits a block).
    void ProcessChannel(YSideChainChannelState& state, const float* src, float* dst, int32_t n, bool threePhaseAllowed);

    double GetSampleRate() const { return sampleRate_; }
    bool IsLowPassActive() const { return lowPassActive_ != 0; }
    bool IsHighPassActive() const { return highPassActive_ != 0; }
    const YBiquad& GetPrefilter(int32_t index) const { return prefilter_[index]; }
    const YBiquad& GetWeighting(int32_t index) const { return weighting_[index]; }

private:
    void RunThreePhase(YSideChainChannelState& state, const float* src, float* dst, int32_t n);
    void LayOutCascades();
    void RunEq(YSideChainChannelState& state, const float* src, float* dst, int32_t n);

    double sampleRate_ = 0.0;
    YBiquad lowPass_;
    YBiquad highPass_;
    uint8_t lowPassActive_ = 0;
    uint8_t highPassActive_ = 0;
    YBiquad prefilter_[kPrefilterSections];
    int32_t prefilterCount_ = kPrefilterSections;
    YBiquad weighting_[kWeightingSections];
    int32_t weightingCount_ = kWeightingSections;
    // The two cascades as their kernel runs them, laid out whenever they
    // are designed (LayOutCascades; set-up thread).
    YBiquadLaneCascade prefilterLanes_;
    YBiquadLaneCascade weightingLanes_;
    YBiquad allPass_[kAllPassSections];
};

}  // namespace lh::dsp
