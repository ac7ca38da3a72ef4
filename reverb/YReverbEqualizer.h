#pragma once
// The reverb's two equalizer stages: a dynamic equalizer of five bands with
// its Dry/Wet, Shift and soft saturation, the spectrum analyser that shows
// the signal before and after it, and the panel items (tab, switch and the
// place in the module's road). Stage 0 works on every channel as it is,
// stage 1 on channels 0 and 1 turned into mid and side.
//
// Band changes ask for a design; a worker of the shared pool designs it and
// the equalizer takes the new design at its next block (the worker makes it
// twice: once more for the twin that runs the same bands at a second place
// while the stage moves). The audio thread never designs, never takes the
// equalizer's lock and never waits for it (offline blocks wait for a
// requested design so renders repeat exactly).
#include <atomic>
#include <cmath>
#include <cstdint>
#include <utility>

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
    // Every design of the bands is made for the twin too, whoever asks for
    // it (an editor's graph designs through this call): a stage moved
    // meanwhile must not come in at its new place with older bands.
    // set-up or worker thread; allocates
    void DesignFilters() override;

    // The stage's switch as its owner read it for the coming block. On, the
    // stage comes in over kSwitchSeconds from its input to its output; off,
    // it goes on running for as long while it goes back to its input, and
    // is then let go by (MarkPassedBy). A switch back within a fade turns
    // it round where it stands. The first block after a set-up or a clear
    // takes the switch as it stands. True while the stage is to run.
    // audio thread; allocates nothing
    bool FollowSwitch(bool on);
    // The stage's switch and Location as its owner read them for the
    // coming block. The stage runs on two equalisers of the same bands,
    // each with its own state: a stage moved goes out where it stood on the
    // one that held it while the other comes in at the new place over the
    // same time, from what it hears there, their weights adding to one (the
    // two places hear much the same signal: weights of equal power would
    // swell it). Moved back while it goes out, it turns round where it
    // stands; moved on elsewhere, the move waits until the place it left
    // has gone quiet. `heard(location)` gives the place whose signal a
    // location hears: places that hear the same signal take a move at
    // once, as the first block after a set-up or a clear does. Then Runs
    // and PlaceOf tell where each of the two is to run.
    // audio thread; allocates nothing
    template <class Heard>
    void FollowPlace(bool on, int32_t location, const Heard& heard);
    // Where the stage stands (the equaliser that holds it), and whether
    // and where equaliser `r` (0 or 1) runs for the coming block.
    int32_t GetPlace() const { return runners_[live_].place; }
    bool Runs(int32_t r) const { return runners_[r].Sounds(); }
    int32_t PlaceOf(int32_t r) const { return runners_[r].place; }
    int32_t Live() const { return live_; }
    // Empties the stage's memories for its next block, as a fresh one's:
    // the bands' filters and detectors (ResetDynamics), the saturator's and
    // its amount; the next block takes the switch as it stands. audio
    // thread; allocates nothing
    void ClearState();

    // One block in place on equaliser `runner` (-1: the one that holds the
    // stage): the bands (cut pair, static and dynamic sections), then the
    // soft saturation ramped from the last block's amount, both weighed
    // against the input while its switch fades.
    // audio thread; allocates nothing; never waits
    void Process(const float* const* sideChain, float* const* buffers, int32_t n, int32_t channels,
                 int32_t runner = -1);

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
    // One of the two equalisers the stage runs on: its saturator's states,
    // the saturation amount the end of its last block reached, the weight
    // of its output against its input (its switch) and its place.
    struct Runner {
        lh::dsp::YDynamicEq* eq = nullptr;
        YArray<YWaveShaper::State> saturatorStates;
        double previousSaturation = 0.0;
        lh::dsp::YEqFade fade;
        int32_t place = kEqAtReverb;  // at the reverb until told
        bool Sounds() const { return fade.Active() || fade.to != 0.0f; }
        void ClearSaturator() {
            for (YWaveShaper::State& state : saturatorStates) state = YWaveShaper::State();
        }
    };
    // worker thread; allocates
    void RunDesign();
    // Samples [offset, offset + n) of the block the ramp spans, in place.
    void Saturate(Runner& r, const YSaturationRamp& ramp, int32_t offset, float* const* buffers, int32_t n,
                  int32_t channels);
    // Process while the switch fades: pieces of one equaliser chunk, each
    // crossfaded with its input.
    void ProcessFading(Runner& r, const float* const* sideChain, float* const* buffers, int32_t n, int32_t channels);
    // The runner that holds the stage follows the switch (FollowSwitch).
    bool FollowLiveSwitch(bool on);

    YWaveShaper saturator_;
    // The twin runs this model's bands from designs made for it alongside
    // this model's own.
    lh::dsp::YDynamicEq twin_;
    Runner runners_[2];
    int32_t live_ = 0;  // the runner that holds the stage
    bool switchTaken_ = false;
    int32_t switchLength_ = 1;
    // The input of one chunk a channel while a runner fades (sized with the
    // format).
    YArray<float> switchDry_;
    // What the audio thread asked for, read by the worker.
    std::atomic<double> requestedDepth_{1.0};
    std::atomic<double> requestedShift_{0.0};
    std::atomic<uint64_t> requested_{0};
    std::atomic<uint64_t> designed_{0};
    YMemberTask<YReverbEqualizer, &YReverbEqualizer::RunDesign> task_{*this};
};

template <class Heard>
void YReverbEqualizer::FollowPlace(bool on, int32_t location, const Heard& heard) {
    Runner* live = &runners_[live_];
    Runner* other = &runners_[1 - live_];
    if (!switchTaken_) {
        live->place = location;
    } else if (location != live->place) {
        if (heard(location) == heard(live->place) || !live->Sounds()) {
            // Nothing between the two places, or nothing heard: at once.
            live->place = location;
        } else if (other->Sounds() && heard(other->place) == heard(location)) {
            // Back where it goes out: both turn round where they stand.
            other->place = location;
            live_ = 1 - live_;
            std::swap(live, other);
        } else if (!other->Sounds()) {
            // In at the new place from what it hears there (marked passed
            // by while quiet), at the saturation amount heard now.
            other->place = location;
            other->ClearSaturator();
            other->previousSaturation = live->previousSaturation;
            other->fade.Hold(0.0f);
            live_ = 1 - live_;
            std::swap(live, other);
        }
    }
    FollowLiveSwitch(on);
    if (other->fade.to != 0.0f) other->fade.Start(other->fade.Weight(), 0.0f, switchLength_, other->fade.Slope());
    if (!other->Sounds()) other->eq->MarkPassedBy();
}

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
