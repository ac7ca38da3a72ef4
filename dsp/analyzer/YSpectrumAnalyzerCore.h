#pragma once
// The transform machinery of the spectrum analyzer. A collector is one
// analysed signal: it cuts the signal into overlapping frames at up to five
// resolution levels (each a half-band decimation of the one before),
// windows and transforms each frame and updates the analysis curves. The
// core turns those curves into the 1024-point display spectrum, blending
// the five levels in multi-resolution mode.
#include "core/concurrency/YCriticalSection.h"
#include "dsp/analyzer/YSpectrumAccumulator.h"
#include "dsp/fft/YFFT.h"
#include "dsp/fft/YSignalWindow.h"
#include "simd/biquad/YBiquad.h"

#include <array>
#include <cstdint>
#include <memory>

inline constexpr int32_t kSpectrumPoints = 1024;
inline constexpr int32_t kSpectrumLevels = 5;
inline constexpr int32_t kSpectrumCurves = 4;
inline constexpr int32_t kSpectrumSections = 4;
// The longest run decimated at once; longer blocks are fed in runs of it,
// so Setup can size the decimation scratch once.
inline constexpr int32_t kSpectrumMaxRun = 8192;
// Rates above this are decimated before the analysis.
inline constexpr double kSpectrumDecimateAbove = 100000.0;

struct YSpectrumCollectorSettings {
    double averagingTime = 0;
    double overlap = 0;
    bool multiResolution = true;
    bool logarithmic = true;
    bool curves[kSpectrumCurves] = {true, true, true, true};
};

class YSpectrumCollector {
public:
    YSpectrumCollector() = default;
    YSpectrumCollector(const YSpectrumCollector&) = delete;
    YSpectrumCollector& operator=(const YSpectrumCollector&) = delete;

    struct Level {
        // Room for two frames: the current frame starts at `start` and
        // slides on by a hop per frame, so the kept overlap is moved back
        // to the front only when the frame would run past the end.
        YFloatArray frame;
        int32_t start = 0;
        int32_t fill = 0;
        std::array<BiquadState, kSpectrumSections> halfBand{};
        std::array<std::unique_ptr<YSpectrumAccumulator>, kSpectrumCurves> curves;
    };

    // Taken by the feeding while a frame is analysed and by display reads
    // only while they copy curves out.
    YCriticalSection Lock;
    // Serialises display reads of this collector among themselves; the audio
    // thread never takes it.
    YCriticalSection ReadLock;
    double AveragingTime = 0;
    int32_t KeepCount = 0;
    bool MultiResolution = false;
    bool Logarithmic = false;
    std::array<Level, kSpectrumLevels> Levels;
    std::array<BiquadState, kSpectrumSections> AntiAlias{};
    // Index, in the next block, of the next sample the decimation keeps.
    int32_t DecimationPhase = 0;
    // Display-side scratch: curve copies per level, then the mapping work.
    YFloatArray ReadCurves;
    YFloatArray ReadWork;

    // set-up thread; allocates.
    void SetupLevel(int32_t level, int32_t frameCount, int32_t fftSize, double frameRate);
    void FreeLevel(int32_t level);
    bool HasFrames() const { return Levels[0].frame.GetCount() > 0; }
};

class YSpectrumAnalyzerCore {
public:
    YSpectrumAnalyzerCore();
    YSpectrumAnalyzerCore(const YSpectrumAnalyzerCore&) = delete;
    YSpectrumAnalyzerCore& operator=(const YSpectrumAnalyzerCore&) = delete;
    virtual ~YSpectrumAnalyzerCore() = default;

    // Fills out[0..1023] with the linear magnitude of analysis curve 0..3 of
    // the collector at the display points; zeros for a curve not kept.
    // Any thread; allocates nothing; may wait for the collector's frame
    // analysis (a copy of its curves) and for other reads of it.
    virtual void GetSpectrum(YSpectrumCollector& collector, float* out, int32_t curve, double deharmonize);
    virtual void ApplyPrefilter(float*) {}

    // Prepares decimation, transform, window, mappings and filters for a
    // rate; collectors are configured afterwards.
    // set-up thread; allocates.
    void SetupFFT(double rate, int32_t fftSize, double upperFrequency, double timeResolution);
    // set-up thread; allocates; may wait for the collector's frame analysis.
    void ConfigureCollector(YSpectrumCollector& collector, const YSpectrumCollectorSettings& settings);
    // audio thread; allocates nothing; may wait for a display read's copy.
    void ResetCollector(YSpectrumCollector& collector);
    // Feeds samples at the input rate. Callers serialise feeding (the
    // analyzer lock): the frame and decimation buffers are the core's.
    // audio thread; allocates nothing once configured; may wait for a
    // display read's copy.
    void FeedCollector(YSpectrumCollector& collector, const float* samples, int32_t count);

    double AnalysisRate = 0;
    double PeakDetection = 0;
    double PeakDetectionThreshold = -40;
    YFFT Transform;
    YSignalWindow Window;
    float WindowGain = 0;
    YFloatArray FrameBuffer;
    YFloatArray MagnitudeBuffer;
    double LevelFloor = -120;
    YSpectrumMapping DisplayMapping;
    std::array<YSpectrumMapping, kSpectrumLevels> BandMappings;
    static constexpr int32_t kBandStart[kSpectrumLevels] = {613, 408, 203, 0, 0};
    static constexpr int32_t kBandEnd[kSpectrumLevels] = {1023, 818, 613, 408, 203};
    static constexpr int32_t kCrossfade[kSpectrumLevels + 1] = {1023, 818, 613, 408, 203, 0};
    uint32_t ColorMap[5] = {0x00000000, 0xFF143C78, 0xFFBE6E00, 0xFFFFBE00, 0xFFFFFFFF};
    double InputRate = 0;
    int32_t Decimation = 1;
    YFloatArray DecimationScratch;
    std::array<YBiquad, kSpectrumSections> AntiAliasSections;
    std::array<YBiquad, kSpectrumSections> HalfBandSections;

    int32_t FFTSize() const { return Transform.Size; }

protected:
    void ProcessFrame(YSpectrumCollector& collector, int32_t level);
    void AnalyzeFrame(YSpectrumCollector& collector, float* frame, int32_t level);

private:
    void AppendToLevel(YSpectrumCollector& collector, int32_t level, const float* samples, int32_t count);
    void LowerNonPeaks(float* magnitudes, int32_t m) const;
    void MultiResolutionSpectrum(YSpectrumCollector& collector, float* out, bool logarithmic, double deharmonize);
    YFloatArray halfBandScratch_;
};

// The decimation factor for an input rate: 1 up to 100 kHz, then the
// smallest factor (a power of two from 150 kHz) that keeps at least 50 kHz.
int32_t SpectrumDecimation(double rate);
// The window length for a transform of fftSize at the analysis rate: from
// 20 ms (timeResolution 1) to the whole frame (0).
int32_t SpectrumWindowLength(int32_t fftSize, double analysisRate, double timeResolution);
