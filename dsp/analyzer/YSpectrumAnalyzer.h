#pragma once
// The spectrum analyzer that owners (the reverb module, the multiband base,
// the editor's analyzer controls) feed on the audio thread: it routes the
// chosen signals and channels into its two collectors and holds the
// settings, curve styles and comparison curve that its displays bind to.
#include "dsp/analyzer/YAnalyzerDisplaySettings.h"
#include "dsp/analyzer/YSpectrumAnalyzerCore.h"
#include "dsp/analyzer/YSpectrumSmoother.h"
#include "dsp/envelope/YEnvelope.h"

#include <atomic>
#include <cstdint>

struct YStoreContext;

// Blocks are mixed and decimated in runs of at most this many frames.
inline constexpr int32_t kAnalyzerMaxRun = kSpectrumMaxRun;

// Caps applied where the settings are used (a load may bring anything).
inline constexpr int32_t kAnalyzerMinFFTSizePow = 8;
inline constexpr int32_t kAnalyzerMaxFFTSizePow = 16;
inline constexpr int32_t kAnalyzerMaxOverlapPow = 4;
inline constexpr double kAnalyzerMaxAverageLength = 10.0;
inline constexpr int32_t kAnalyzerMinResolutiondB = -200;
inline constexpr int32_t kAnalyzerMaxResolutiondB = -10;
// FFT size with multi-resolution, whatever FFTSizePow says.
inline constexpr int32_t kAnalyzerSuperResolutionSize = 2048;

enum YAnalyzerSource : int32_t {
    kSourceInput = 0,
    kSourceOutput = 1,
    kSourceSideChain = 2,
    kSourceInputOutput = 3,
    kSourceInputSideChain = 4,
    kSourceOutputSideChain = 5,
};

enum YAnalyzerChannelMode : int32_t {
    kAnalyzerLeft = 0,
    kAnalyzerRight = 1,
    kAnalyzerMix = 2,
    kAnalyzerLeftAndRight = 3,
};

class YSpectrumAnalyzer : public YSpectrumAnalyzerCore {
public:
    static constexpr uint8_t kOptionSideChain = 0x02;
    static constexpr uint8_t kOptionInput = 0x04;
    static constexpr uint8_t kOptionViewHorizontal = 0x10;
    static constexpr uint8_t kOptionViewVertical = 0x20;

    // set-up thread; allocates.
    YSpectrumAnalyzer();
    ~YSpectrumAnalyzer() override = default;

    // Takes the rate and applies the settings; a rate below 1 does nothing.
    // The transform and collectors are built only while something reads
    // them (a registered view or EnableWhenHidden); otherwise they wait for
    // BuildIfWanted, so a plug-in with analyzers nobody looks at loads
    // without their buffers. Takes the owner lock.
    // set-up thread; allocates.
    void Setup(double sampleRate, bool rebuild);
    // set-up thread; allocates.
    void Reconfigure(bool rebuild);
    // Builds the transform and collectors for the last set-up rate when a
    // view or EnableWhenHidden now wants them and they are not built yet.
    // Until then feeding does nothing and a display reads an empty spectrum.
    // set-up or editor thread; allocates.
    void BuildIfWanted();
    // True once the transform and collectors match the last set-up rate.
    // any thread
    bool IsBuilt() const { return built_.load(std::memory_order_acquire); }

    // audio thread; allocates nothing; may wait for a display read's copy.
    void FeedInput(const float* const* input, const float* const* sideChain, int32_t frames, int32_t channels);
    void FeedOutput(const float* const* output, int32_t frames, int32_t channels);
    // One signal: target -1 by channel mode, 0 or 1 that collector.
    void FeedChannels(const float* const* channels, int32_t frames, int32_t channelCount, int32_t target);

    // Multiplies a display curve by the prefilter when one applies.
    // any thread; allocates nothing; never waits.
    void ApplyPrefilter(float* values) override;

    // Reads or writes every setting in the context's element.
    // set-up thread; allocates.
    void Store(YStoreContext& context);
    // Rebuilds the smoothing kernels from Smoothness and MinSmoothness.
    // set-up thread; allocates.
    void UpdateSmoothing();

    // Views are not owned; feeding runs only while one is registered (or
    // with EnableWhenHidden).
    // set-up thread; allocates.
    void RegisterView(const void* view);
    void UnregisterView(const void* view);

    // The source code of the source table, or -1 when nothing is fed
    // (neither source option: the output by channel mode).
    int32_t SourceCode() const;
    int32_t FFTSizeForSetup() const;
    double OverlapForSetup() const;

    YLockable* OwnerLock = nullptr;
    uint8_t OptionFlags = 0x08 | 0x10 | 0x40 | 0x80;
    bool Enabled = true;
    int32_t Source = kSourceOutput;
    bool SuperResolution = false;
    int32_t ViewType = 0;
    int32_t ResolutiondB = -60;
    int32_t FFTSizePow = 12;
    int32_t OverlapPow = 2;
    int32_t WindowType = kWindowHann;
    double Slope = 3.0, Gain = 0, Decay = 0;
    double Deharmonize = 0;
    double AverageLength = 0.3;
    double Smoothness = 0.05, MinSmoothness = 1.0;
    double TimeResolution = 0;
    int32_t AnalyzerChannelMode = kAnalyzerMix;
    int32_t EffectiveChannelMode = kAnalyzerMix;
    bool Freeze = false;
    bool Normalize = true, NormalizeAbove0 = true, MaximizedSmoothing = false, UsePeakMax = true;
    bool LogAveraging = true;
    bool EnableWhenHidden = false;
    bool SonogramEnabled = false;
    float SonogramAlpha = 1.0f;
    bool RainbowEnabled = true;
    float RainbowAlpha = 0.6f;
    float Alpha = 0.75f, DefaultAlpha = 0.75f;
    double Depth = 1.0;
    bool Active = false;
    bool SonogramActive = false;
    bool Shown = true;
    float PeakLevel = 1.0f;
    YEnvelope Prefilter;
    bool PrefilterValid = false;
    YFloatArray PrefilterCurve;
    bool CurveEnabled[kSpectrumCurves] = {true, false, false, false};
    bool CollectorCurves[kSpectrumCurves] = {};
    YAnalyzerCurveStyle CurveStyles[kSpectrumCurves];
    YAnalyzerCurveStyle ComparisonStyle;
    uint32_t AxisColor = 0, GridColor = 0;
    YFloatArray ComparisonCurve;
    bool ComparisonEnable = false;
    YArray<const void*> Views;
    YGraphRange Zoom;
    YSpectrumCollector Collectors[2];
    YSpectrumSmoother Smoother;
    YCriticalSection AnalyzerLock;

private:
    bool IsWanted() const { return EnableWhenHidden || Views.GetCount() > 0; }
    void Build(bool rebuild);
    bool IsFeeding() const;
    void ComputePrefilter();
    void FeedMix(const float* const* channels, int32_t frames, int32_t channelCount, int32_t collector);
    YFloatArray mix_;
    double setupRate_ = 0;
    bool building_ = false;
    std::atomic<bool> built_{false};
};
