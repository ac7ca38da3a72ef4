#pragma once
// The audio analysis a listening modulator owns: a band-pass on every input
// channel, the mean power, optional pitch and transient reshaping, a level
// detector and a delay. It turns one block of input into a per-sample level
// (the follower's, or the level that opens the envelope's audio gate).
//
// Threads: Setup and ApplyDetectorSettings run on the set-up or settings
// thread and make every buffer a block needs; DetectLevel runs on the audio
// thread, allocates nothing and never waits: while the set-up thread holds
// the stage, the block leaves the level where it was.
#include <cstdint>
#include <memory>

#include "core/concurrency/YCriticalSection.h"
#include "core/containers/YArray.h"
#include "dsp/delay/YDelayBuffer.h"
#include "dsp/dynamics/YDynamicsProcessor.h"
#include "dsp/equalizer/YSideChainSettings.h"
#include "dsp/modulation/YTransientDetector.h"

// The detector items of the follower (or of the envelope) the stage uses.
struct YLFODetectorSettings {
    double attack = 0.01;     // seconds
    double release = 0.1;     // seconds
    double hold = 0.0;        // seconds
    double rmsLength = 0.01;  // seconds
    double delay = 0.0;       // seconds
    int32_t releaseTimeMode = kReleaseManual;
};

// Transient reshaping ("TransientMode").
enum YLFOTransientMode : int32_t {
    kTransientEnhanced = 0,
    kTransientBasic = 1,
    kTransientEnhancedAttack = 2,
    kTransientBasicAttack = 3
};

// What one level block reads of the modulator's items.
struct YLFOLevelRequest {
    bool direct = false;  // FollowerMode "Direct": the block's mid level, nothing else
    double lowEdge = 20.0;
    double highEdge = 20000.0;
    double q = 0.7071067811865476;
    bool maximize = false;
    double threshold = 0.025;
    double pitchModulation = 0.0;
    // The pitch stage's result in 0 .. 1, or below 0 when no pitch is known.
    double pitch = -1.0;
    double transientModulation = 0.0;
    int32_t transientMode = kTransientEnhanced;
};

class YLFOAnalysisStage {
public:
    // The band edges at which no edge filter is designed.
    static constexpr double kLowestEdge = 20.0;
    static constexpr double kHighestEdge = 20000.0;
    static constexpr double kHighPassQ = 0.5;
    // Power and pitch terms are floored here before their logarithms.
    static constexpr float kPowerFloor = 0.0001f;
    // Longest piece a block is analysed in; longer blocks run in pieces
    // with the same result.
    static constexpr int32_t kMaxPiece = 8192;
    // Most input channels analysed; further channels are ignored.
    static constexpr int32_t kMaxChannels = 64;

    // Set up for the rate, channel count and longest block. set-up thread;
    // allocates.
    YLFOAnalysisStage(double sampleRate, int32_t channels, int32_t maxBlock);
    ~YLFOAnalysisStage();
    YLFOAnalysisStage(const YLFOAnalysisStage&) = delete;
    YLFOAnalysisStage& operator=(const YLFOAnalysisStage&) = delete;

    // Detector cleared, filters designed for the rate, one filter state per
    // channel, the transient windows and every work buffer sized for
    // blocks up to maxBlock. set-up thread; allocates; waits for a block.
    void Setup(double sampleRate, int32_t channels, int32_t maxBlock);
    // The detector's times (and the delay) for the stage's rate. set-up or
    // settings thread; allocates; waits for a block.
    void ApplyDetectorSettings(const YLFODetectorSettings& settings);

    // One block of m samples on channels inputs: the level of the block's
    // last sample (or the Direct level) into level, the per-sample levels
    // into the result buffer. False, with level untouched, when the
    // set-up thread holds the stage or there is nothing to analyse.
    // audio thread; allocates nothing; never waits.
    bool DetectLevel(const float* const* inputs, int32_t m, int32_t channels, const YLFOLevelRequest& request,
                     double& level);

    // The per-sample levels of the last piece analysed.
    const float* GetResult() const { return result_.Data(); }
    // The result for a display to rework in place once the block has read it.
    float* GetResultForDisplay() { return result_.Data(); }
    int32_t GetResultSize() const { return resultSize_; }
    double GetSampleRate() const { return sampleRate_; }
    int32_t GetChannelCount() const { return channelCount_; }
    int32_t GetPieceCapacity() const { return capacity_; }
    bool IsLowPassActive() const { return filter_.IsLowPassActive(); }
    bool IsHighPassActive() const { return filter_.IsHighPassActive(); }
    const YTransientDetector& Transients() const { return transient_; }
    // The detector times the stage applied last.
    const YDetectorSettings& GetDetectorSettings() const { return settings_; }

private:
    // Pitch and transient reshaping of the mean power p (m at most the
    // piece capacity), in place; true when transient detection ran.
    // audio thread; allocates nothing.
    bool ApplyLevelModulation(float* p, int32_t m, const YLFOLevelRequest& request);
    // p[i] held at kPowerFloor and above (NaN stays NaN).
    static void FloorPower(float* p, int32_t m);
    // p[i] = weight x p[i] + offset.
    static void Blend(float* p, int32_t m, float weight, float offset);
    // Filters, detector, delay and transient windows cleared, as after
    // input that is no number. audio thread; allocates nothing.
    void ClearHistories();
    void UpdateEdges(const YLFOLevelRequest& request);
    void DesignEdges();
    void ResizeChannels(int32_t channels);
    // The channels' filtered pieces, or the inputs when no filter runs.
    void FilterPiece(const float* const* inputs, int32_t offset, int32_t m, int32_t channels, const float** out);
    void LevelPiece(const float* const* channels, int32_t m, int32_t count, const YLFOLevelRequest& request);

    YCriticalSection lock_;  // set-up thread against the block
    lh::dsp::YSideChainSettings filter_;
    double lowEdge_ = kLowestEdge;
    double highEdge_ = kHighestEdge;
    double lowPassQ_ = lh::dsp::YSideChainSettings::kDefaultResonance;
    double highPassQ_ = kHighPassQ;
    std::unique_ptr<lh::dsp::YSideChainChannelState[]> channels_;
    int32_t channelCount_ = 0;
    YDynamicsProcessor detector_;
    YDetectorSettings settings_;
    YDetectorState state_;
    YDelayBuffer delay_;
    YTransientDetector transient_;
    YArray<float, 0, YArrayAligned> result_;
    YArray<float, 0, YArrayAligned> filtered_;    // capacity x channels
    YArray<float, 0, YArrayAligned> transients_;  // capacity
    int32_t capacity_ = 0;
    int32_t resultSize_ = 0;
    double sampleRate_ = 0.0;
};
