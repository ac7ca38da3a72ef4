#pragma once
// The reverb's two equalizer stages: a dynamic equalizer of five bands with
// its Dry/Wet, Shift and soft saturation, the spectrum analyser that shows
// the signal before and after it, and the panel items (tab, switch and the
// place in the module's road). Stage 0 works on every channel as it is,
// stage 1 on channels 0 and 1 turned into mid and side.
//
// Band changes ask for a design; a worker of the shared pool designs it and
// the equalizer takes the new design at its next block. The audio thread
// never designs, never takes the equalizer's lock and never waits for it
// (offline blocks wait for a requested design so renders repeat exactly).
#include <atomic>
#include <cmath>
#include <cstdint>

#include "core/concurrency/YThreadPool.h"
#include "core/containers/YArray.h"
#include "dsp/analyzer/YSpectrumAnalyzer.h"
#include "dsp/dynamiceq/YDynamicEq.h"
#include "dsp/shaping/YWaveShaper.h"
#include "plugin/parameters/YParameterItem.h"
#include "plugin/parameters/YParameterRegistry.h"
#include "plugin/parameters/YValueKinds.h"
#include "reverb/YReverbHandOver.h"

class YAudioPlugin;

// The places in the module's road an equalizer can take.
enum YReverbEqLocation : int32_t {
    kEqAtInput = 0,
    kEqAtInputAfterDynamics = 1,
    kEqAtReverb = 2,
    kEqAtReverbAfterDynamics = 3,
    kEqAtOutput = 4,
    kEqLocationCount = 5,
};
extern const char* const kReverbEqLocationNames[kEqLocationCount];

// The soft saturation's wet amount over one block: sample i uses
// start + i x step.
struct YSaturationRamp {
    bool on = false;
    double start = 0.0;
    double step = 0.0;
};

class YReverbEqualizer : public lh::dsp::YDynamicEq {
public:
    // The ramp from the amount the last block reached (previous) to the
    // item's target over n samples; a change moves previous to the target.
    // A steady amount of 0 saturates nothing. Any thread; allocates nothing
    static YSaturationRamp SaturationRamp(double target, double& previous, int32_t n);

    // Shift in semitones to the frequency factor: exp(s x ln 2 / 12).
    static constexpr double kSemitoneLog = 0.057762265046662105;
    static double FrequencyFactor(double semitones) { return std::exp(semitones * kSemitoneLog); }

    YReverbEqualizer();
    ~YReverbEqualizer() override;

    // The model's format, then one zeroed saturator state per channel.
    // set-up thread; allocates
    void SetFormat(int32_t channels, double rate) override;

    // Asks the worker for a design with the items' Dry/Wet and Shift as
    // they stand; a running design runs once more. audio thread; allocates
    // nothing; never waits (the pool's lock is not taken)
    void RequestDesign();
    // Whether a requested design is not finished yet. Any thread
    bool IsDesignRequested() const {
        return designed_.load(std::memory_order_acquire) < requested_.load(std::memory_order_acquire);
    }
    // Waits for every requested design. offline audio thread, set-up thread
    // or tests; may wait for the worker
    void WaitForDesign();
    // Designs at once with the current items. set-up thread; allocates
    void DesignNow();

    // The stage's switch as its owner read it for the coming block. On, the
    // stage comes in over kSwitchSeconds from its input to its output; off,
    // it goes on running for as long while it goes back to its input, and
    // is then let go by (MarkPassedBy). A switch back within a fade turns
    // it round where it stands. The first block after a set-up or a clear
    // takes the switch as it stands. True while the stage is to run.
    // audio thread; allocates nothing
    bool FollowSwitch(bool on);
    // The stage's switch and Location as its owner read them for the
    // coming block. A stage moved goes out where it stood as if switched
    // off, then comes in at its new place as if switched back on, from what
    // it hears there (a stage heard at two places at once would need two
    // states); moved back while it goes out, it turns round where it
    // stands. `coincide`: the old and new places hear the same signal, so
    // it moves at once, as it does in the first block after a set-up or a
    // clear. True while the stage is to run, at GetPlace().
    // audio thread; allocates nothing
    bool FollowPlace(bool on, int32_t location, bool coincide);
    int32_t GetPlace() const { return place_; }
    // Empties the stage's memories for its next block, as a fresh one's:
    // the bands' filters and detectors (ResetDynamics), the saturator's and
    // its amount; the next block takes the switch as it stands. audio
    // thread; allocates nothing
    void ClearState();

    // One block in place: the bands (cut pair, static and dynamic sections),
    // then the soft saturation ramped from the last block's amount, both
    // weighed against the input while the switch fades.
    // audio thread; allocates nothing; never waits
    void Process(const float* const* sideChain, float* const* buffers, int32_t n, int32_t channels);

    // --- items the stage defines ------------------------------------------
    YPercentParameterItem DryWetItem{YRange{1.0, 0.0, 1.0}};
    YPercentParameterItem SaturationItem{YRange{0.0, 0.0, 1.0}};
    YSignedParameterItem ShiftItem{YRange{0.0, -12.0, 12.0}};
    YString SuffixText;
    // Never changed: the Dry/Wet scales it.
    double BaseDepth = 1.0;
    // The length of the switch's fades: as long as the equaliser's own.
    static constexpr double kSwitchSeconds = 0.01;

private:
    // worker thread; allocates
    void RunDesign();
    // Samples [offset, offset + n) of the block the ramp spans, in place.
    void Saturate(const YSaturationRamp& ramp, int32_t offset, float* const* buffers, int32_t n, int32_t channels);
    // Process while the switch fades: pieces of one equaliser chunk, each
    // crossfaded with its input.
    void ProcessFading(const float* const* sideChain, float* const* buffers, int32_t n, int32_t channels);

    YWaveShaper saturator_;
    YArray<YWaveShaper::State> saturatorStates_;
    // The weight of the stage's output against its input, and the input of
    // one chunk a channel while it fades (sized with the format).
    lh::dsp::YEqFade switchFade_;
    bool switchTaken_ = false;
    int32_t switchLength_ = 1;
    int32_t place_ = 2;  // the Location it runs at (at the reverb until told)
    YArray<float> switchDry_;
    // The saturation amount the end of the last block reached.
    double previousSaturation_ = 0.0;
    // What the audio thread asked for, read by the worker.
    std::atomic<double> requestedDepth_{1.0};
    std::atomic<double> requestedShift_{0.0};
    std::atomic<uint64_t> requested_{0};
    std::atomic<uint64_t> designed_{0};
    YMemberTask<YReverbEqualizer, &YReverbEqualizer::RunDesign> task_{*this};
};

// The band parameters of one stage as the registry lists them, under the
// stage's title so the two stages never share an id.
class YReverbEqBandSource : public YParameterSource {
public:
    explicit YReverbEqBandSource(YReverbEqualizer& eq) : eq_(eq) {}
    void RegisterParameters(YParameterRegistry& registry) override;

private:
    YReverbEqualizer& eq_;
};

struct YReverbEqualizerStage {
    YReverbEqualizerStage();
    YReverbEqualizerStage(const YReverbEqualizerStage&) = delete;
    YReverbEqualizerStage& operator=(const YReverbEqualizerStage&) = delete;
    ~YReverbEqualizerStage();

    // Names, bands, items, the cut pair's items and the analyser's options
    // of stage index (0 left/right, 1 mid/side) on owner.
    // set-up thread; allocates
    void Define(YAudioPlugin* owner, int32_t index);
    // The format for the module's channels (mid/side: at most 2) and rate,
    // the analyser's set-up and a design. set-up thread; allocates
    void Prepare(int32_t moduleChannels, double rate);
    // The stage's place in the road, 0 to 4. audio thread
    int32_t GetLocation() const;

    YReverbEqualizer Equalizer;
    YSpectrumAnalyzer Analyzer;
    YTabParameterItem PanelItem;
    YGroupParameterItem EnableItem;
    YEnumParameterItem LocationItem{kEqLocationCount, kReverbEqLocationNames};
    YReverbEqBandSource BandSource{Equalizer};
    int32_t Index = 0;
    YString Title;
};
