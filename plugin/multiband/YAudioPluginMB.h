#pragma once
// The base of multiband modules: one complete plug-in per band (the band
// modules) and an optional master module that processes their sum. Each
// block the input is split with the crossover, each band is lined up with
// the slowest, run through its module, mixed with its own dry signal and
// added into the sum; the sum goes through the master when it is active.
//
// Per-channel state and channel tables are indexed bus x stride + channel
// (the plug-in's bus stride), for the main bus and the side-chain alike.
//
// The derived module creates its band modules (AddBandModule) and its
// master (SetMasterModule) in its constructor and sets the feature bits;
// CreateParameters attaches them as child modules.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/multiband/YBandLatencyCompensation.h"
#include "dsp/multiband/YMultibandCrossover.h"
#include "plugin/core/YAudioPlugin.h"

class YAudioPluginMB : public YAudioPlugin {
public:
    // Bits of Features().
    static constexpr uint8_t kFixedBands = 0x01;
    static constexpr uint8_t kHasDryWet = 0x08;
    // Bits of Features2().
    static constexpr uint8_t kCompensateBandLatency = 0x08;
    static constexpr uint8_t kSwitchableMaster = 0x40;

    static constexpr int32_t kMaxBands = YCrossoverAnalog::kMaxBands;
    // The crossover points are kept within these.
    static constexpr double kMinPoint = 20.0;
    static constexpr double kMaxPoint = 20000.0;

    explicit YAudioPluginMB(const YPluginCreateInfo& info);
    ~YAudioPluginMB() override;

    // Attaches the band modules and the master as child modules.
    // set-up thread; allocates
    void CreateParameters() override;
    void Shutdown() override;
    // The base set-up, the modules' set-up with this plug-in's layout, the
    // crossover and the band alignment for the bands' current latencies.
    // set-up thread; allocates
    void Setup_Locked() override;
    // audio thread; allocates nothing; never waits for a set-up
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override;
    // An unprocessed channel passes the all-pass sum of an Analog split, so
    // that it keeps the phase of the processed bands' sum.
    // audio thread; allocates nothing; never waits
    void ProcessBypassed(float* channel, int32_t frames, int32_t index) override;
    // What the path delays by: the slowest active band (the sum of the
    // bands for Serial; a bypassed band counts 0), the master while it is
    // active, and the crossover's own delay.
    int32_t GetLatency() const override;
    // -1 (endless) when a band or the master has an endless tail.
    int32_t GetTailLength() const override;
    void CollectPlugins(YArray<YAudioPlugin*>& plugins) override;

    // The master runs unless it may be switched off and is.
    bool IsMasterActive() const {
        return master_ != nullptr && ((features2_ & kSwitchableMaster) == 0 || masterEnabled_);
    }

    // --- settings; each re-initialises the plug-in, so that the crossover,
    // the alignment and the reported latency follow at once ---------------
    // set-up or GUI thread; allocates; waits for blocks to end
    void SetBandCount(int32_t count);
    void SetCrossoverType(int32_t type);
    void SetCrossoverSlope(int32_t slope);
    // Point j between band j and band j + 1, in Hz.
    void SetCrossoverPoint(int32_t point, double hz);
    void SetBandBypass(int32_t band, bool bypass);
    void SetMasterEnabled(bool enabled);
    // Taken by the next block. any thread; allocates nothing; never waits
    void SetBandMute(int32_t band, bool mute) { bands_[band].mute.store(mute, std::memory_order_relaxed); }
    void SetBandGain(int32_t band, double decibels);
    void SetDryWet(double wet) { dryWet_.store(float(wet < 0 ? 0 : wet > 1 ? 1 : wet), std::memory_order_relaxed); }
    void SetFilterSideChain(bool on);

    int32_t GetBandCount() const { return bandCount_; }
    int32_t GetMaxBands() const { return int32_t(bandModules_.size()); }
    YAudioPlugin* GetBandModule(int32_t band) const { return bandModules_[size_t(band)].get(); }
    YAudioPlugin* GetMasterModule() const { return master_.get(); }
    const YMultibandCrossover& GetCrossover() const { return crossover_; }
    // The band mask the last set-up gave band module b: its own bit and
    // every bit from the band count of the module up, or -1 with one band.
    int32_t GetBandMask(int32_t band) const { return bands_[band].mask; }
    uint8_t Features() const { return features_; }
    uint8_t Features2() const { return features2_; }

protected:
    // Derived constructors: the band modules (their number fixes the
    // maximum band count), the master, the feature bits.
    void AddBandModule(std::unique_ptr<YAudioPlugin> module);
    void SetMasterModule(std::unique_ptr<YAudioPlugin> module) { master_ = std::move(module); }
    uint8_t features_ = kHasDryWet;
    uint8_t features2_ = kSwitchableMaster;

private:
    struct Band {
        std::atomic<float> gain{1.0f};
        std::atomic<bool> mute{false};
        bool bypass = false;
        int32_t mask = -1;
    };
    // The bands' latencies as the path counts them.
    void BandLatencies(int32_t* latencies) const;
    void SetupCrossover();
    void LayBuffers();
    void SplitBand(int32_t band, float* const* source, int32_t frames);
    void ProcessBand(int32_t band, float* const* bandOutputs, int32_t frames);
    void CopyTable(const float* const* from, float* const* to, int32_t buses, int32_t frames) const;
    int32_t Channels() const;
    int32_t Stride() const;

    std::vector<std::unique_ptr<YAudioPlugin>> bandModules_;
    std::unique_ptr<YAudioPlugin> master_;
    Band bands_[kMaxBands];
    YCrossoverSettings crossoverSettings_;
    YMultibandCrossover crossover_;
    YBandLatencyCompensation alignment_;
    int32_t bandCount_ = 1;
    std::atomic<float> dryWet_{1.0f};
    bool masterEnabled_ = true;
    bool filterSideChain_ = true;
    bool attached_ = false;
    // Block buffers laid out at set-up for the longest block: band inputs
    // (input buses), band outputs and sums (output buses), one dry channel.
    std::vector<float> storage_;
    std::vector<float*> bandInputs_, bandOutputs_, sums_;
    float* dry_ = nullptr;
    int32_t blockCapacity_ = 0;
};
