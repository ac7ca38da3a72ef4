/*
 * Builds and runs the reverb's equalizer stages: each filters a signal through dynamic bands, then
 * saturates it softly, and fades in and out when switched. A change of Dry/Wet or Shift travels
 * through RequestDesign to the shared thread pool, where RunDesign makes the filters of both the
 * equalizer and its twin; the serial counters requested_ and designed_ tell whether that work is
 * still owed. Audio goes the other way: FollowSwitch settles the fade of the live runner, then
 * Process filters, saturates and, while a fade runs, mixes with the dry signal. A stage is set up
 * by Define, then Prepare, which has to run again when the channel count or rate changes.
 */
#include "reverb/YReverbEqualizer.h"

#include <algorithm>
#include <cmath>

#include "plugin/core/YAudioPlugin.h"
#include "reverb/YReverbLateHelp.h"

// The array has the length kEqLocationCount, the bound GetLocation clamps to: a name too many does
// not compile, while a raised count without a new name leaves a null pointer at the end.
const char* const kReverbEqLocationNames[kEqLocationCount] = {"Input", "Input after dynamics", "Reverb",
                                                              "Reverb after dynamics", "Output"};

namespace {

// Below this the saturation amount counts as none and a ramp as flat.
constexpr double kSaturationTolerance = 1e-10;
constexpr int32_t kStageBandCount = 5;

struct StageNames {
    const char* title;
    const char* prefix;
    const char* tab;
    const char* switchId;
    const char* locationId;
};
// Indexed by the stage's Index. Entry 1 is the mid/side stage, which Prepare holds to two
// channels.
const StageNames kStageNames[2] = {
    {"Equalizer", "EQ", "EQ", "Eq", "EqLocation"},
    {"Equalizer M/S", "EQMS", "EQ M/S", "EqMS", "EqLocationMS"},
};

// Keeps the parameter ids of the two stages apart: "Depth" becomes "DepthEQ" in the first and
// "DepthEQMS" in the second.
YString WithSuffix(const char* word, const YString& suffix) {
    YString id = YString::Literal(word);
    id += suffix;
    return id;
}

template <class Item>
void SetRange(Item& item, double min, double max, double def) {
    item.Value().SetRange(min, max);
    item.Value().SetDefault(def);
    item.Value().MarkChanged();
    // The value itself moves to the default too, but is written only when it differs from it.
    if (item.Value().Get() != def) item.Value().SetValue(def);
}

}  // namespace

// ---------------------------------------------------------------------------
// The equalizer

YReverbEqualizer::YReverbEqualizer() {
    // Shape 0 without drive, normalised; the amount is the wet share.
    saturator_.SetShape(0, 0.0, true, false);
    // Runner 0 plays this object's own bands and runner 1 the twin's. Each has its own saturator
    // states and fade, so one can start or stop without disturbing the other.
    runners_[0].eq = this;
    runners_[1].eq = &twin_;
}

YReverbEqualizer::~YReverbEqualizer() {
    // The worker must not design into a half-destroyed model.
    GetSharedThreadPool().Cancel(&task_, 0);
    task_.Wait();
}

// Must not overlap a design on the worker; Prepare waits for that first and designs anew
// afterwards. A negative channel count gives empty saturator and dry storage.
void YReverbEqualizer::SetFormat(int32_t channels, double rate) {
    YDynamicEq::SetFormat(channels, rate);
    twin_.SetFormat(channels, rate);
    const int32_t k = std::max(channels, 0);
    for (Runner& r : runners_) {
        r.saturatorStates.SetCount(k);
        r.ClearSaturator();
        r.fade = lh::dsp::YEqFade{};
    }
    // One run of kDynamicEqChunk samples per channel, laid end to end: channel c starts at c *
    // kDynamicEqChunk. ProcessFading divides the size by the chunk to get the channel count back,
    // so both must use the same layout.
    switchDry_.SetCount(k * lh::dsp::kDynamicEqChunk);
    // At least one frame, so that a very low rate cannot give a fade of no length.
    switchLength_ = std::max(1, int32_t(std::lround(kSwitchSeconds * rate)));
    switchTaken_ = false;
    live_ = 0;
}

bool YReverbEqualizer::FollowSwitch(bool on) { return FollowLiveSwitch(on); }

// Steers the live runner's fade towards on or off and returns whether that runner still sounds.
// Switching off therefore keeps returning true until the fade has run out.
bool YReverbEqualizer::FollowLiveSwitch(bool on) {
    Runner& live = runners_[live_];
    const float target = on ? 1.0f : 0.0f;
    // The first call after SetFormat or ClearState takes the switch as it stands, without a fade:
    // there is no earlier sound to fade from.
    if (!switchTaken_) {
        switchTaken_ = true;
        live.fade = lh::dsp::YEqFade{};
        live.fade.from = live.fade.to = target;
        runners_[1 - live_].fade.Hold(0.0f);
    } else if (live.fade.to != target) {
        const float weight = live.fade.Weight();
        // Back from being let go by: the bands restart from what they hear
        // (marked while it was off) and the saturator from a silent past,
        // not the moment it stopped.
        if (weight == 0.0f) live.ClearSaturator();
        // A switch turned back during a fade starts from the weight and slope reached so far.
        // Switched on again at weight 0.4, the fade runs from 0.4 to 1 over a full switchLength_,
        // with no jump to 0.
        live.fade.Start(weight, target, switchLength_, live.fade.Slope());
    }
    const bool runs = live.Sounds();
    if (!runs) live.eq->MarkPassedBy();
    return runs;
}

// Unlike SetFormat this keeps live_ and the storage. With previousSaturation at zero, a saturation
// amount above zero ramps up again over the next block.
void YReverbEqualizer::ClearState() {
    for (Runner& r : runners_) {
        r.eq->ResetDynamics();
        r.ClearSaturator();
        r.previousSaturation = 0.0;
        r.fade = lh::dsp::YEqFade{};
    }
    switchTaken_ = false;
}

void YReverbEqualizer::RequestDesign() {
    requestedDepth_.store(BaseDepth * DryWetItem.GetTarget(), std::memory_order_relaxed);
    requestedShift_.store(ShiftItem.GetTarget(), std::memory_order_relaxed);
    // The serial is raised after the depth and shift are stored. Its release half publishes them,
    // so a worker that reads this serial also sees values at least as new; raising it first could
    // mark a design of old values as done.
    requested_.fetch_add(1, std::memory_order_acq_rel);
    GetSharedThreadPool().AddFromAudio(&task_, YTask::kDefaultLevel, true);
}

void YReverbEqualizer::WaitForDesign() {
    // One wait is not enough, since a request may arrive while the task is ending. This blocks the
    // caller until no design is owed.
    while (IsDesignRequested()) {
        task_.Wait();
        // Requested while the worker was finishing: make sure it runs.
        if (IsDesignRequested() && task_.GetState() == YTask::kIdle) GetSharedThreadPool().Add(&task_);
    }
}

// Designs on the calling thread. It writes gainScale and frequencyFactor, which RunDesign writes
// as well, so no worker design may be running; Prepare calls WaitForDesign beforehand for that
// reason.
void YReverbEqualizer::DesignNow() {
    TakeDesignPending();
    requestedDepth_.store(BaseDepth * DryWetItem.GetTarget(), std::memory_order_relaxed);
    requestedShift_.store(ShiftItem.GetTarget(), std::memory_order_relaxed);
    const uint64_t serial = requested_.load(std::memory_order_acquire);
    gainScale = float(requestedDepth_.load(std::memory_order_relaxed));
    frequencyFactor = FrequencyFactor(requestedShift_.load(std::memory_order_relaxed));
    DesignFilters();
    uint64_t done = designed_.load(std::memory_order_acquire);
    // Only ever raises designed_: with a serial of 7 and 5 done it becomes 7, and if it already
    // stands at 8 it stays. A failed exchange reloads done, so the test is made on the current
    // value.
    while (done < serial && !designed_.compare_exchange_weak(done, serial, std::memory_order_acq_rel)) {
    }
}

void YReverbEqualizer::DesignFilters() {
    YDynamicEq::DesignFilters();
    // The twin gets the same design, so that either runner can play it.
    DesignFiltersFor(twin_);
}

void YReverbEqualizer::RunDesign() {
    // Read before the inputs: a request made during the design has a higher serial than the one
    // stored at the end, so it still counts as owed and is not lost.
    const uint64_t serial = requested_.load(std::memory_order_acquire);
    // The design inputs are the worker's alone: the audio thread hands them
    // over through the atomics above.
    gainScale = float(requestedDepth_.load(std::memory_order_relaxed));
    frequencyFactor = FrequencyFactor(requestedShift_.load(std::memory_order_relaxed));
    DesignFilters();
    designed_.store(serial, std::memory_order_release);
}

// A negative runner means the live one; otherwise 0 or 1 picks it. Buffers are processed in place,
// and sideChain may be null.
void YReverbEqualizer::Process(const float* const* sideChain, float* const* buffers, int32_t n, int32_t channels,
                               int32_t runner) {
    Runner& r = runners_[runner < 0 ? live_ : runner];
    if (r.eq != this) r.eq->saturation.store(saturation.load(std::memory_order_relaxed), std::memory_order_relaxed);
    // The direct path is for a runner standing fully on. One held at any other weight still needs
    // the dry signal mixed in, even when its fade no longer moves.
    if (r.fade.Active() || r.fade.to != 1.0f) {
        ProcessFading(r, sideChain, buffers, n, channels);
    } else {
        r.eq->ProcessBlock(buffers, sideChain, buffers, n, channels);
        const YSaturationRamp ramp = SaturationRamp(SaturationItem.GetTarget(), r.previousSaturation, n);
        Saturate(r, ramp, 0, buffers, n, channels);
    }
    if (r.eq != this && &r == &runners_[live_]) {
        // The editor reads the shown band's levels here.
        shownLevel.store(twin_.shownLevel.load(std::memory_order_relaxed), std::memory_order_relaxed);
        shownGain.store(twin_.shownGain.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
}

void YReverbEqualizer::ProcessFading(Runner& r, const float* const* sideChain, float* const* buffers, int32_t n,
                                     int32_t channels) {
    constexpr int32_t kPiece = lh::dsp::kDynamicEqChunk;
    // The saturation ramps over the whole block, as it does unfaded.
    const YSaturationRamp ramp = SaturationRamp(SaturationItem.GetTarget(), r.previousSaturation, n);
    // The equaliser and the saturator pass the channels beyond their own.
    const int32_t faded = std::min(channels, switchDry_.GetCount() / kPiece);
    float* piece[lh::dsp::kMaxDynamicEqChannels];
    const float* side[lh::dsp::kMaxDynamicEqChannels];
    const int32_t pointers = std::min(channels, lh::dsp::kMaxDynamicEqChannels);
    // Works in pieces because the dry copy has room for only kPiece samples per channel.
    for (int32_t done = 0; done < n; done += kPiece) {
        const int32_t m = std::min(kPiece, n - done);
        for (int32_t c = 0; c < pointers; ++c) {
            piece[c] = buffers[c] + done;
            side[c] = sideChain != nullptr && sideChain[c] != nullptr ? sideChain[c] + done : nullptr;
        }
        // Taken before the equalizer overwrites the piece in place, as the crossfade below needs
        // the unprocessed signal.
        for (int32_t c = 0; c < faded; ++c) std::copy_n(piece[c], m, switchDry_.Data() + c * kPiece);
        r.eq->ProcessBlock(piece, sideChain != nullptr ? side : nullptr, piece, m, pointers);
        Saturate(r, ramp, done, piece, m, pointers);
        // As the equaliser's own fades weigh its output: where both are the
        // same the sample stays as it is (-0 and infinities kept).
        for (int32_t c = 0; c < faded; ++c) r.fade.CrossFade(switchDry_.Data() + c * kPiece, piece[c], m);
        // Advanced once per piece, after all channels are mixed, so that each channel gets the
        // same weights.
        r.fade.Advance(m);
    }
}

// Spreads a change of amount over one block. From 0 to 0.5 in 100 samples the step is 0.005: the
// last sample gets 0.495, and the next block goes on at a steady 0.5. Previous is moved to the
// target here, so call this once per block and not once per piece.
YSaturationRamp YReverbEqualizer::SaturationRamp(double target, double& previous, int32_t n) {
    YSaturationRamp ramp{true, target, 0.0};
    if (std::fabs(target - previous) >= kSaturationTolerance) {
        ramp.start = previous;
        ramp.step = n > 0 ? (target - previous) / n : 0.0;
        previous = target;
    } else if (target <= kSaturationTolerance) {
        // Off only when the amount is both steady and zero. The block that goes down to zero still
        // takes the branch above and is saturated on its way.
        ramp.on = false;
    }
    if (std::fabs(ramp.step) < kSaturationTolerance) ramp.step = 0.0;
    return ramp;
}

void YReverbEqualizer::Saturate(Runner& r, const YSaturationRamp& ramp, int32_t offset, float* const* buffers,
                                int32_t n, int32_t channels) {
    if (!ramp.on) return;
    const double start = ramp.start, step = ramp.step;
    const int32_t count = std::min(channels, r.saturatorStates.GetCount());
    // Sample by sample, also at a steady amount: the block kernel's vector
    // body and its tail round apart, and the output must not depend on
    // where the host cuts its blocks.
    for (int32_t c = 0; c < count; ++c) {
        YWaveShaper::State& state = r.saturatorStates[c];
        float* x = buffers[c];
        for (int32_t i = 0; i < n; ++i) {
            // The offset carries the ramp across the pieces of a block, and counting from the
            // block's start gives every channel the same amounts. The shaper is shared between
            // channels and runners, so the amount is set anew before each sample; only the state
            // belongs to the channel.
            saturator_.mix = float(start + (offset + i) * step);
            x[i] = saturator_.ProcessSample(state, x[i]);
        }
    }
}

void YReverbEqBandSource::RegisterParameters(YParameterRegistry& registry) {
    eq_.bandParameters.RegisterParameters(registry);
}

// ---------------------------------------------------------------------------
// The stage

YReverbEqualizerStage::YReverbEqualizerStage() = default;

YReverbEqualizerStage::~YReverbEqualizerStage() = default;

// The title, suffix, owner and band count are filled in first, because the band parameters and
// item ids made further down are built from them.
void YReverbEqualizerStage::Define(YAudioPlugin* owner, int32_t index) {
    Index = index;
    const StageNames& names = kStageNames[index];
    Title = YString::Literal(names.title);
    YReverbEqualizer& eq = Equalizer;
    eq.SuffixText = YString::Literal(names.prefix);
    eq.owner = owner;
    eq.bandCount = kStageBandCount;
    eq.EnsureBands(kStageBandCount, true);
    // The band parameters are listed under the stage title ("Equalizer -
    // EQ 1", "Equalizer M/S - EQ 1"), so both stages' ids stay apart.
    eq.bandParameters.Create(&eq, Title);
    eq.bandParameters.BindBands();

    PanelItem.DefineSection(owner, YString::Literal(names.tab));
    PanelItem.SetInfo(
        "<name>EQ tab</name> contains the integrated dynamic equalizer you can use to post-process the "
        "reverberation signal."_ys);
    EnableItem.Define(
        owner, Title, YString::Literal(names.switchId),
        "<name>Equalizer panel</name> contains the integrated dynamic equalizer you can use to pre-process the input "
        "or post-process the output. There are 2 independent equalizers, one processing the standard input channels "
        "(depending on the channel configuration, typically left and right, etc.), the other one is processing the "
        "mid/side channels, which are transformed from the left and right channels."_ys,
        true, false);

    SetRange(eq.DryWetItem, 0.0, 1.0, 1.0);
    eq.DryWetItem.DefineParameter(
        owner, "Dry/Wet"_ys, WithSuffix("Depth", eq.SuffixText),
        "<name>Dry/Wet</name> defines ratio between dry and wet signals. 100% means fully processed, 0% means no "
        "processing at all. In normal mode only peak and shelf filters are affected correctly, other filters are "
        "left at 100% unless the ratio is set to 0%, in which case the equalizer is bypassed."_ys);
    eq.DryWetItem.ChangeFlags(0, YParameterItem::kModulationBlock, 0);
    SetRange(eq.ShiftItem, -24.0, 24.0, 0.0);
    eq.ShiftItem.DefineParameter(owner, "Shift"_ys, WithSuffix("Shift", eq.SuffixText),
                                 "<name>Shift</name> lets you pitch shift all bands by specified number of semitones. "
                                 "It doesn't change the actual band points, but changes the resulting EQ shape "
                                 "appropriately."_ys);
    SetRange(eq.SaturationItem, 0.0, 1.0, 0.0);
    eq.SaturationItem.DefineParameter(
        owner, "Soft saturation"_ys, WithSuffix("SoftSaturation", eq.SuffixText),
        "<name>Soft saturation</name> defines amount of saturation simulating analog equalizers."_ys);
    eq.SaturationItem.SetAlternativeName("Saturation"_ys);
    // Dry/Wet and Shift change the designed shape: the module's update pass
    // asks for a new design (the saturation is read per block).
    eq.DryWetItem.ChangeFlags(0, YParameterItem::kMarksOwner, 0);
    eq.ShiftItem.ChangeFlags(0, YParameterItem::kMarksOwner, 0);
    eq.SaturationItem.ChangeFlags(0, 0, YParameterItem::kMarksOwner);

    LocationItem.Define(owner, "Location"_ys, YString::Literal(names.locationId),
                        LibraryHelpOr("Reverb_EQ_Location",
                                      "<name>Location</name> defines where the equalizer sits in the signal path: on "
                                      "the input, on the input after the dynamics, on the reverberation, on the "
                                      "reverberation after the dynamics, or on the final output."),
                        kEqAtReverb);
    LocationItem.ChangeFlags(0, YParameterItem::kImmediate, 0);
    eq.CreatePassParameters(owner, eq.SuffixText);

    Analyzer.Source = 2;
    Analyzer.Alpha = 0.4f;
    Analyzer.DefaultAlpha = 0.4f;
    // Keeps bits 0, 3, 6 and 7, sets bits 2 and 5 and clears bits 1 and 4: 0xFF becomes 0xED and 0
    // becomes 0x24.
    Analyzer.OptionFlags = uint8_t((Analyzer.OptionFlags & 0xC9) | 0x24);
}

void YReverbEqualizerStage::Prepare(int32_t moduleChannels, double rate) {
    // With six module channels the first stage gets six and the mid/side stage two; with none,
    // either gets one through the maximum below.
    const int32_t channels = Index == 1 ? std::min(moduleChannels, 2) : moduleChannels;
    Equalizer.WaitForDesign();
    Equalizer.SetFormat(std::max(channels, 1), rate);
    // Designed at once and after SetFormat, so that the first block finds filters made for the new
    // rate.
    Equalizer.DesignNow();
    Analyzer.Setup(rate, true);
}

int32_t YReverbEqualizerStage::GetLocation() const {
    // The cast only reaches the value for reading. A stored number outside the list, such as -1,
    // reads as the nearest valid location, here 0.
    return std::clamp<int32_t>(const_cast<YEnumParameterItem&>(LocationItem).Value().Get(), 0, kEqLocationCount - 1);
}
