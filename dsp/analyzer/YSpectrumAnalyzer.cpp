/*
 * Routes fed audio into two spectrum collectors and decides when the transform behind them is
 * built. SourceCode selects the signals for FeedInput and FeedOutput, FeedChannels picks or mixes
 * channels, and the base class's FeedCollector analyses the samples. Setup and RegisterView can
 * lead to Build, which prepares window and transform first and then the collectors through
 * Reconfigure. While built_ is clear no feed gets through, and AnalyzerLock keeps feeds apart from
 * collector changes. OwnerLock is taken before AnalyzerLock where both are held, and both must
 * allow re-entry because the methods nest.
 */
#include "dsp/analyzer/YSpectrumAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The prefilter envelope spans the display in log10 of frequency, in dB.
constexpr double kLogLowest = 1.3010299956639813;  // log10(20)
constexpr double kLogHighest = 4.301029995663981;  // log10(20000)
// ln(10) / 20, which turns decibels into the exponent of a linear factor.
constexpr double kDbToNeper = 0.115129254;

// The source code for Source by the offered sources: rows input only,
// side-chain only.
constexpr int32_t kInputOnlyCodes[6] = {0, 1, 3, 3, 3, 3};
// With only the side chain offered, Source 0 means the output, 1 the side chain and 2 both
// together; 3 to 5 fall back to the output.
constexpr int32_t kSideChainOnlyCodes[6] = {1, 2, 5, 1, 1, 1};

}  // namespace

YSpectrumAnalyzer::YSpectrumAnalyzer() {
    Prefilter.MinX = kLogLowest;
    Prefilter.MaxX = kLogHighest;
    Prefilter.MinY = -80;
    Prefilter.MaxY = 20;
    Prefilter.SetLine(0, 0);
    for (int32_t k = 0; k < kSpectrumCurves; ++k) CurveStyles[k] = YAnalyzerCurveStyle::ForCurve(k);
    ComparisonStyle = YAnalyzerCurveStyle::ForCurve(kSpectrumCurves);
    ResizeZeroed(ComparisonCurve, kComparisonPoints);
    ResizeZeroed(PrefilterCurve, kSpectrumPoints);
    ResizeZeroed(mix_, kAnalyzerMaxRun);
    UpdateSmoothing();
}

int32_t YSpectrumAnalyzer::FFTSizeForSetup() const {
    if (SuperResolution) return kAnalyzerSuperResolutionSize;
    return 1 << std::clamp(FFTSizePow, kAnalyzerMinFFTSizePow, kAnalyzerMaxFFTSizePow);
}

double YSpectrumAnalyzer::OverlapForSetup() const {
    // An OverlapPow of 2 gives 1 - 1/4 = 0.75, so a quarter of each frame is new; 0 gives no
    // overlap and the cap of 4 gives 0.9375.
    return 1.0 - 1.0 / static_cast<double>(1 << std::clamp(OverlapPow, 0, kAnalyzerMaxOverlapPow));
}

void YSpectrumAnalyzer::Setup(double sampleRate, bool rebuild) {
    // Written as a negated comparison so that a NaN rate is rejected too.
    if (!(sampleRate >= 1)) return;
    setupRate_ = sampleRate;
    if (IsWanted()) {
        Build(rebuild);
        return;
    }
    {
        // A feed in progress finishes first; later ones see the mark.
        YScopedLock analyzer(AnalyzerLock);
        built_.store(false, std::memory_order_release);
    }
    // With built_ clear this touches no collector; it only refreshes the prefilter curve and the
    // active flags.
    Reconfigure(false);
}

void YSpectrumAnalyzer::BuildIfWanted() {
    if (IsBuilt() || !(setupRate_ >= 1) || !IsWanted()) return;
    Build(true);
}

void YSpectrumAnalyzer::Build(bool rebuild) {
    YScopedLock owner;
    owner.AcquireOptional(OwnerLock);
    const bool fresh = !IsBuilt();
    const int32_t type = std::clamp(WindowType, 0, static_cast<int32_t>(kWindowKaiser));
    // SetupFFT redoes the window only when its length changes, so a new type at an unchanged
    // length has to be applied here.
    if (type != Window.Type) {
        Window.Type = type;
        Window.Setup(Window.Size, type, false);
    }
    SetupFFT(setupRate_, FFTSizeForSetup(), 20000, std::clamp(TimeResolution, 0.0, 1.0));
    // Collectors left from before the last set-up do not fit the transform.
    // A first build is marked only once its collectors are in place, so no
    // feed reaches them half made.
    building_ = true;
    Reconfigure(rebuild || fresh);
    building_ = false;
    built_.store(true, std::memory_order_release);
}

void YSpectrumAnalyzer::ComputePrefilter() {
    const bool flat = Prefilter.GetPointCount() == 0 || Prefilter.IsConstant(0);
    // At a positive Depth, an empty envelope or one constant at 0 dB would change nothing, so
    // ApplyPrefilter is told to skip the multiplication.
    if (Depth > 1e-10 && flat) {
        PrefilterValid = false;
        return;
    }
    for (int32_t i = 0; i < kSpectrumPoints; ++i) {
        const double x = Prefilter.MinX + i * (Prefilter.MaxX - Prefilter.MinX) / (kSpectrumPoints - 1);
        // The envelope is subtracted from the display: at Depth 1 a value of 6 dB becomes exp(-6 *
        // 0.1151), about 0.5, and -6 dB becomes about 2.
        PrefilterCurve[i] = static_cast<float>(std::exp(-Depth * Prefilter.ValueAt(x) * kDbToNeper));
    }
    PrefilterValid = true;
}

void YSpectrumAnalyzer::Reconfigure(bool rebuild) {
    if (!(setupRate_ >= 1)) return;
    const bool active = Enabled && Shown;
    if (active || SonogramEnabled) ComputePrefilter();
    // building_ lets Build through while built_ is still false. Any other caller changes
    // collectors only once they exist; before that, its settings are picked up by the later build.
    if (rebuild && (building_ || IsBuilt())) {
        YScopedLock owner;
        owner.AcquireOptional(OwnerLock);
        YSpectrumCollectorSettings settings;
        settings.averagingTime = std::clamp(AverageLength, 0.0, kAnalyzerMaxAverageLength);
        settings.overlap = OverlapForSetup();
        settings.multiResolution = SuperResolution;
        settings.logarithmic = LogAveraging;
        for (int32_t k = 0; k < kSpectrumCurves; ++k) {
            settings.curves[k] = active && CurveEnabled[k];
            CollectorCurves[k] = settings.curves[k];
        }
        // The sonogram needs curve 0 even when that curve is switched off. CollectorCurves is
        // filled beforehand, so it keeps showing only the curves chosen for display.
        if (SonogramEnabled) settings.curves[0] = true;
        EffectiveChannelMode = AnalyzerChannelMode;
        LevelFloor = std::clamp(ResolutiondB, kAnalyzerMinResolutiondB, kAnalyzerMaxResolutiondB);
        if (SonogramEnabled || active || EnableWhenHidden) {
            YScopedLock analyzer(AnalyzerLock);
            for (YSpectrumCollector& collector : Collectors) {
                ConfigureCollector(collector, settings);
                ResetCollector(collector);
            }
        }
    }
    Active = active;
    SonogramActive = SonogramEnabled;
}

void YSpectrumAnalyzer::UpdateSmoothing() {
    YScopedLock owner;
    owner.AcquireOptional(OwnerLock);
    const double x = std::min(Smoothness * 1024, 1024.0);
    // At the defaults, 0.05 * 1024 gives an upper width of 51.2, and MinSmoothness 1 makes the
    // lower width equal; 0.5 would make it 25.6.
    Smoother.SetWidthRange(MinSmoothness * x, x);
}

void YSpectrumAnalyzer::RegisterView(const void* view) {
    {
        YScopedLock lock(AnalyzerLock);
        Views.Append(view);
    }
    // Called after the lock is released: Build takes OwnerLock before AnalyzerLock, and entering
    // it with AnalyzerLock held would reverse that order and could deadlock.
    BuildIfWanted();
}

void YSpectrumAnalyzer::UnregisterView(const void* view) {
    YScopedLock lock(AnalyzerLock);
    // Runs backwards so a removal does not disturb the entries still to be visited. A view
    // registered twice loses both entries.
    for (int32_t i = Views.GetCount() - 1; i >= 0; --i) {
        if (Views[i] == view) Views.RemoveAt(i);
    }
}

int32_t YSpectrumAnalyzer::SourceCode() const {
    const bool input = (OptionFlags & kOptionInput) != 0;
    const bool sideChain = (OptionFlags & kOptionSideChain) != 0;
    // An out-of-range Source gives -2, which neither feed handles, so nothing is analysed; -1 by
    // contrast makes FeedOutput feed the output.
    if (Source < 0 || Source > 5) return -2;
    if (input && sideChain) return Source;
    if (input) return kInputOnlyCodes[Source];
    if (sideChain) return kSideChainOnlyCodes[Source];
    return -1;
}

bool YSpectrumAnalyzer::IsFeeding() const {
    if (!Active && !SonogramActive) return false;
    if (!IsBuilt()) return false;
    // Freeze holds the display still only when views drive the feeding; EnableWhenHidden overrides
    // it.
    return EnableWhenHidden || (Views.GetCount() > 0 && !Freeze);
}

// Handles the input and side-chain part of the source, FeedOutput the rest. For paired sources the
// target is fixed: the input goes to collector 0 and its partner to 1, while for output with side
// chain the output takes 0 and the side chain 1.
void YSpectrumAnalyzer::FeedInput(const float* const* input, const float* const* sideChain, int32_t frames,
                                  int32_t channels) {
    if (!IsFeeding()) return;
    YScopedLock lock(AnalyzerLock);
    switch (SourceCode()) {
        case kSourceInput: FeedChannels(input, frames, channels, -1); break;
        case kSourceSideChain: FeedChannels(sideChain, frames, channels, -1); break;
        case kSourceInputOutput: FeedChannels(input, frames, channels, 0); break;
        case kSourceInputSideChain:
            FeedChannels(input, frames, channels, 0);
            FeedChannels(sideChain, frames, channels, 1);
            break;
        case kSourceOutputSideChain: FeedChannels(sideChain, frames, channels, 1); break;
        default: break;
    }
}

void YSpectrumAnalyzer::FeedOutput(const float* const* output, int32_t frames, int32_t channels) {
    if (!IsFeeding()) return;
    YScopedLock lock(AnalyzerLock);
    switch (SourceCode()) {
        case -1:
        case kSourceOutput: FeedChannels(output, frames, channels, -1); break;
        case kSourceInputOutput: FeedChannels(output, frames, channels, 1); break;
        case kSourceOutputSideChain: FeedChannels(output, frames, channels, 0); break;
        default: break;
    }
}

void YSpectrumAnalyzer::FeedChannels(const float* const* channels, int32_t frames, int32_t channelCount,
                                     int32_t target) {
    if (channels == nullptr || frames <= 0 || channelCount <= 0) return;
    YScopedLock lock(AnalyzerLock);
    // Tested again under the lock, since Setup may have cleared the mark after IsFeeding looked at
    // it.
    if (!IsBuilt()) return;
    // A single channel ignores the channel mode; without a fixed target it goes to collector 0.
    if (channelCount < 2) {
        FeedCollector(Collectors[target < 0 ? 0 : target], channels[0], frames);
        return;
    }
    // A paired source needs one collector per signal, so its channels are mixed down whatever the
    // channel mode.
    if (target >= 0) {
        FeedMix(channels, frames, channelCount, target);
        return;
    }
    switch (AnalyzerChannelMode) {
        case kAnalyzerLeft: FeedCollector(Collectors[0], channels[0], frames); break;
        case kAnalyzerRight: FeedCollector(Collectors[0], channels[1], frames); break;
        case kAnalyzerMix: FeedMix(channels, frames, channelCount, 0); break;
        case kAnalyzerLeftAndRight:
            FeedCollector(Collectors[0], channels[0], frames);
            FeedCollector(Collectors[1], channels[1], frames);
            break;
        default: break;
    }
}

// Averages the channels into mix_, scaling by 1/channelCount so that equal channels keep their
// level. mix_ is shared by both collectors, so the caller must hold AnalyzerLock.
void YSpectrumAnalyzer::FeedMix(const float* const* channels, int32_t frames, int32_t channelCount, int32_t collector) {
    // The mix buffer was sized at construction; longer blocks mix in runs.
    float* mix = mix_.Data();
    const float scale = channelCount == 2 ? 0.5f : 1.0f / static_cast<float>(channelCount);
    for (int32_t at = 0; at < frames; at += kAnalyzerMaxRun) {
        const int32_t run = std::min(frames - at, kAnalyzerMaxRun);
        std::memcpy(mix, channels[0] + at, sizeof(float) * run);
        for (int32_t c = 1; c < channelCount; ++c) {
            const float* in = channels[c] + at;
            for (int32_t i = 0; i < run; ++i) mix[i] += in[i];
        }
        for (int32_t i = 0; i < run; ++i) mix[i] *= scale;
        FeedCollector(Collectors[collector], mix, run);
    }
}

// The factors are linear, so values must hold kSpectrumPoints linear magnitudes, not logarithms.
void YSpectrumAnalyzer::ApplyPrefilter(float* values) {
    if (!(Active || SonogramActive) || !PrefilterValid) return;
    const float* curve = PrefilterCurve.Data();
    for (int32_t i = 0; i < kSpectrumPoints; ++i) values[i] *= curve[i];
}
