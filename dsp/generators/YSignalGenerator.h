#pragma once
// One period of a waveform as a table of 8192 samples, with every setting it
// is rebuilt from. LFOs embed one, the ADSR's tremolo owns one, and the
// generator editor keeps one of its own. In the Normal mode the table is
// drawn from the shared shapes, a drawn curve, a step sequence and a custom
// sample and then transformed; in the Harmonics mode it is synthesised from
// 256 harmonic levels and phases.
//
// Shape and harmonics settings exist twice: the staged record holds what the
// user set (editors change it, the settings store writes and reads it), the
// active record is what rendering reads and what modulation overwrites field
// by field. CommitSettings copies staged over active under the generator
// lock, so a rebuild on the audio thread never reads a half-copied record.
#include "core/concurrency/YCriticalSection.h"
#include "core/concurrency/YEvent.h"
#include "core/concurrency/YRWLock.h"
#include "core/strings/YString.h"
#include "dsp/analyzer/YSmoothingFilter.h"
#include "dsp/envelope/YEnvelope.h"
#include "dsp/generators/YGeneratorFFT.h"
#include "dsp/generators/YShapeTables.h"
#include "io/audio/YSampleBuffer.h"
#include "plugin/parameters/YStorable.h"
#include "presets/manager/YPresetManager.h"

#include <atomic>
#include <cstdint>
#include <memory>

inline constexpr int32_t kGeneratorTableSize = kShapeTableSize;
inline constexpr int32_t kGeneratorSteps = 32;
inline constexpr int32_t kGeneratorHarmonics = 256;
inline constexpr int32_t kGeneratorCopies = 7;  // harmonics 2 to 8 added to the shape
// Guard samples around the table: one before, two after.
inline constexpr int32_t kGeneratorGuardBefore = 1;
inline constexpr int32_t kGeneratorGuardAfter = 2;
// The widest smoothing kernel: smoothness 1 gives a half width of 256.
inline constexpr double kMaxSmoothingWidth = 256;
// Levels, weights and scales are a few units at most in any editor; this
// bound on what rendering takes keeps every sum and product finite.
inline constexpr double kGeneratorMaxLevel = 1000;

struct YSignalGeneratorWork;

// The shape settings of the Normal mode.
struct YGeneratorShape {
    double value = kShapeSine;  // 0..15: the shape, the fraction morphs to the next
    double EnvelopeDepth = 0;
    double StepDepth = 0;
    double Smoothness = 0;
    double Depth = 0;  // of the custom sample
    double Phase = 0;
    double Skew = 0;
    double FullSkew = 0;
    double Halve = 0;
    double Harmonic[kGeneratorCopies] = {};
    double HarmonicPhase[kGeneratorCopies] = {};
    double Item[kGeneratorSteps];  // step values, 1, -1, 1, -1 ...
    bool PostEnable = false;
    bool PostWrap = false;
    double PostScale = 1.0;
    double PostAdd = 0;

    YGeneratorShape();
    // Modulated and stored values limited to what rendering can take:
    // value 0..15, Skew -2..2, Halve -1..1; a value that is not a number
    // becomes its default.
    void Limit();
};

struct YGeneratorPostProcess {
    double Sharpen = 0;
    double Noise = 0;
    double Clean = 0;
    double Compress = 0;
    double Harmonize = 0;
};

// The harmonic levels and phases of the Harmonics mode and the settings
// that generate them.
struct YGeneratorHarmonics {
    float Magnitudes[kGeneratorHarmonics] = {1.0f};  // square roots of the amplitudes
    float Phases[kGeneratorHarmonics] = {};          // in cycles
    double Harmonicity = 0.5;
    double Slope = -0.5;
    double Fullness = 0.5;
    double FundamentalMinimum = 0.75;
    double SampleRatio = 1.0;
    YGeneratorPostProcess PostProcess;
};

// The plain settings of a generator: everything the settings tree holds
// apart from the three curves. Kept together so that a load that fails can
// put them back as they were.
struct YSignalGeneratorSettings {
    static constexpr int32_t kModeNormal = 0;
    static constexpr int32_t kModeHarmonics = 1;

    bool Normalize = true;
    bool Invert = false;
    bool CustomSample = false;
    alignas(32) float CustomTable[kGeneratorTableSize] = {};
    int32_t StepItemCount = 8;            // 1..32
    int32_t Types[kGeneratorSteps] = {};  // 0 flat, else a step shape 1..36
    bool StepBaseLowest = true;
    int32_t StepQuantization = 1;
    double Fundamental = 1.0;
    bool TransformEnable = false;
    bool AmplitudeTransformEnable = false;
    YGeneratorShape ActiveShape;
    YGeneratorShape StagedShape;
    int32_t Count = 32;  // harmonics in use, 1..256
    int64_t Seed = 0;
    double SamplePosition = 0.2;
    double SampleAveraging = 1.0;
    int32_t DetectionMode = 2;  // 0 quick, 1 accurate by detection, 2 accurate by pitch
    YString SampleFilePath;     // kept as text; nothing here opens it
    bool SampleAvailable = false;
    float SampleMagnitudes[kGeneratorHarmonics] = {};
    float SamplePhases[kGeneratorHarmonics] = {};
    YGeneratorHarmonics ActiveHarmonics;
    YGeneratorHarmonics StagedHarmonics;
    int32_t Mode = kModeNormal;
    bool InterpolateShapeChanges = true;
    bool Interpolate10 = true;  // the table wraps from its end to its start
    bool Assignable = true;

    // Stored and modulated values limited to what the arrays hold and
    // rendering takes: StepItemCount 1..32, Types 0..36, Count 1..256,
    // Fundamental -1000..1000.
    void LimitSettings();
};

class YSignalGenerator : public YStorable, public YSignalGeneratorSettings {
public:
    // The events, in order; the generator posts only RegenerationRequested
    // and Regenerated, editors and the owner the rest.
    enum EventIndex : int32_t {
        kValueChanged,
        kEnvelopeDepthChanged,
        kStepDepthChanged,
        kSmoothnessChanged,
        kPhaseChanged,
        kSkewChanged,
        kFullSkewChanged,
        kHalveChanged,
        kInvertChanged,
        kDepthChanged,
        kPostScaleChanged,
        kPostAddChanged,
        kItemChanged,
        kTypesChanged,
        kHarmonicChanged,
        kHarmonicPhaseChanged,
        kHarmonicityChanged,
        kSlopeChanged,
        kFullnessChanged,
        kFundamentalMinimumChanged,
        kSampleRatioChanged,
        kSharpenChanged,
        kNoiseChanged,
        kCleanChanged,
        kCompressChanged,
        kHarmonizeChanged,
        kMagnitudesChanged,
        kPhasesChanged,
        kShapeSettingsChanged,
        kOperationsChanged,
        kStepSequenceChanged,
        kHarmonicsSettingsChanged,
        kHarmonicTableChanged,
        kPositionChanged,
        kRegenerationRequested,
        kRegenerated,
        kEventCount
    };
    // Most bytes of a stored custom sample taken from outside: a FLAC of
    // 8192 24-bit frames needs about 25 KB, raw floats 32 KB.
    static constexpr int64_t kMaxCustomSampleBytes = 1 << 20;
    // A decode is stopped one frame past the one length a custom sample may
    // have, so that a longer stream is known to be longer.
    static constexpr int32_t kCustomSampleFrameLimit = kGeneratorTableSize + 1;

    // A generator in the Normal mode with every default, rendered once.
    // set-up thread; allocates.
    YSignalGenerator();
    ~YSignalGenerator() override;
    YSignalGenerator(const YSignalGenerator&) = delete;
    YSignalGenerator& operator=(const YSignalGenerator&) = delete;

    // Shared tables and the shared FFT, built once per process.
    static void BuildTables();

    // Every setting but the switches back to its default, a fresh Seed;
    // with commit the active records follow and the table is rebuilt.
    // set-up thread; allocates.
    void Reset(bool commit);
    void ResetShapeSources();
    // The custom curve (0, 0), (0.25, 1), (0.75, -1), (1, 0).
    void ResetCustomShape();
    // Staged over active, under the generator lock.
    // set-up thread; allocates nothing; may wait for a rebuild.
    void CommitSettings();
    // Marks the generator for a rebuild by its owner and posts
    // RegenerationRequested (unless one is pending). Any thread; allocates
    // nothing while no more than one request waits; may wait for the
    // global lock.
    void RequestRegeneration(bool recomputeHarmonics);
    void OnPresetApplied(YValueEventPayload* payload);

    // The settings walk (see YSignalGeneratorStore.cpp). A load that throws
    // leaves every setting as it was. set-up thread; allocates.
    void Store(YStoreContext& context) override;
    void OnPresetRandomized() override;

    // Rebuilds the table from the active settings under the generator lock
    // and posts Regenerated. audio thread (an owner serving a request);
    // allocates nothing; may wait for the generator lock.
    void Regenerate();
    // Shape-mode rendering of record into out (8192 values); keepSpectrum
    // lets the spectrum-keeping owner update its spectrum.
    void RenderShape(float* out, YGeneratorShape& record, bool keepSpectrum);
    // The staged settings rendered into out without lock, guard samples or
    // event, for editor previews. set-up thread; allocates.
    void RenderPreview(float* out);

    // Harmonics mode (YSignalGeneratorHarmonics.cpp).
    void ComputeHarmonics(YGeneratorHarmonics& record);
    void RenderHarmonics(float* out, const YGeneratorHarmonics& record, bool keepSpectrum);
    // Measures the first 256 harmonics of a table, then switches to the
    // Harmonics mode with all 256 in use, commits and rebuilds.
    void TableToHarmonics(const float* source, float* magnitudes, float* phases);
    void ConvertToHarmonics();
    // New harmonics settings: all new at amount 1, else a walk of that size.
    void Randomize(double amount);

    // Custom sample and sample analysis (YSignalGeneratorSample.cpp).
    // The buffer is stretched in place to 8192 frames; "The specified sample
    // is empty." for an empty one. set-up thread; allocates.
    void SetCustomSample(YSampleBuffer& sample);
    void ClearCustomSample();
    // Analyses LoadedSample on a copy taken under the lock, so that the
    // lock (it may be the plug-in's) is held only for the copy and for the
    // final switch to the measured harmonics. set-up thread; allocates.
    void AnalyzeSample();

    // Reading the table: sample i for i in -1 .. 8193.
    float TableAt(int32_t i) const { return Table[i]; }
    const float* GetTable() const { return Table; }
    YLockable* GetLock() const { return LockPtr; }
    // The owner's lock for the table and the three curves (null: the own).
    void SetLock(YLockable* lock);

    // Read state.
    const float* Table = nullptr;  // sample 0 of tableStorage_
    double ReadScale[2] = {1.0, kGeneratorTableSize};
    double CurrentShapeFraction = 0;
    double RangePair[2] = {1.0, 1.0};
    YLockable* LockPtr = nullptr;
    YRWLock OwnLock;
    YEnvelope Envelope;
    YEnvelope Transform;
    YEnvelope AmplitudeTransform;
    YSampleBuffer LoadedSample;
    YSampleBuffer ExtractedPeriod;
    YString AnalysisMessage;
    YPresetManager PresetManager;
    YValueEvent Events[kEventCount];
    bool OscillatorFlag = false;
    void* AttachedPanel = nullptr;
    double DisplayPosition = -1.0;
    std::atomic<bool> RegenerationPending{false};
    std::atomic<bool> HarmonicsStale{false};
    int32_t HighestHarmonic = 0;
    alignas(32) float Spectrum[kGeneratorTableSize] = {};
    bool KeepSpectrum = false;

    // Whether editors draw the position indicator; one value for the process.
    static std::atomic<bool> ShowHighlightPosition;

private:
    void RenderShapeWith(float* out, YGeneratorShape& record, bool keepSpectrum, YSignalGeneratorWork& work,
                         YSmoothingFilter& smoothing, YCriticalSection* smoothingLock);
    void RenderSteps(float* out, const YGeneratorShape& record, double amplitude) const;
    void StoreSettings(YStoreContext& context);
    void StoreOperations(YStoreContext& context);
    void StoreCustomSample(YStoreContext& context);
    void StoreHarmonicTable(YStoreContext& context);
    void StoreHarmonicsSettings(YStoreContext& context);
    void WriteGuards();
    // Posts the event unless it has no handler or a payload still waits.
    void PostOnce(YValueEvent& event);

    alignas(32) float tableStorage_[kGeneratorGuardBefore + kGeneratorTableSize + kGeneratorGuardAfter] = {};
    YSmoothingFilter smoothing_;
    YCriticalSection smoothingLock_;
    std::unique_ptr<YSignalGeneratorWork> work_;  // the rebuild's work, made once
    uint8_t* fftWork_ = nullptr;                  // the locked paths' FFT work buffer
};

// Whether a curve is the default custom shape (each coordinate within 1e-10).
bool IsDefaultCustomShape(const YEnvelope& envelope);

// Stretches the first n values of values (room for max(n, 8192)) in place
// to 8192 by linear interpolation, ends kept.
void StretchLinear(float* values, int32_t n);
// Resamples a cyclic source of n values at 0, step, 2 step, ... into 8192
// values of destination by Catmull-Rom splines.
void ResampleCatmullRom(const float* source, int32_t n, float* destination, double step);
