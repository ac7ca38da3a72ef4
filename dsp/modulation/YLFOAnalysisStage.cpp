/*
 * Turns a block of audio channels into one level for a modulator. DetectLevel cuts the block into
 * pieces that fit the buffers, band-limits each channel, and then either takes the middle of the
 * lowest and highest sample or sends the power of the channels through pitch and transient
 * shaping, the detector and the delay. Filters, detector, delay and transient windows carry their
 * histories from piece to piece, so pieces must run in order. Setup and ApplyDetectorSettings wait
 * for the lock that guards all this, while DetectLevel only tries it and gives no level when it is
 * busy.
 */
#include "dsp/modulation/YLFOAnalysisStage.h"

#include <algorithm>
#include <cmath>

#include "platform/ipp/Vector.h"
#include "platform/ipp/VectorStats.h"
#include "simd/kernels/KernelTable.h"

namespace {

namespace ipp = lh::platform::ipp;

// Settings that differ by less than this count as unchanged.
constexpr double kTolerance = 1e-10;
constexpr double kMinQ = 0.05;
constexpr double kMaxQ = 10.0;

// Holds x within the limits. Infinities and values that are no number take the fallback rather
// than the nearest limit, as a clamp alone would let the latter through.
double FiniteIn(double x, double lo, double hi, double fallback) {
    return std::isfinite(x) ? std::clamp(x, lo, hi) : fallback;
}

// Rounds the block size up to a power of two, so 300 gives 512. An unknown size, zero or less,
// gets the largest piece.
int32_t PieceCapacity(int32_t maxBlock) {
    if (maxBlock <= 0 || maxBlock >= YLFOAnalysisStage::kMaxPiece) {
        return YLFOAnalysisStage::kMaxPiece;
    }
    int32_t capacity = 1;
    while (capacity < maxBlock) {
        capacity *= 2;
    }
    return capacity;
}

}  // namespace

YLFOAnalysisStage::YLFOAnalysisStage(double sampleRate, int32_t channels, int32_t maxBlock) {
    filter_.EnabledSideChain = 1;
    filter_.SideChainMinF = kLowestEdge;
    filter_.SideChainMaxF = kHighestEdge;
    filter_.SideChainResonance = lowPassQ_;
    filter_.SideChainMaxQ = highPassQ_;
    // The gain is set here alone; Setup and DesignEdges leave it as it is.
    filter_.SideChainGain = 1.0;
    Setup(sampleRate, channels, maxBlock);
}

// Members go in reverse order of their declaration: the buffers, the
// transient windows, the delay, the detector, the filter states, the filter.
YLFOAnalysisStage::~YLFOAnalysisStage() = default;

void YLFOAnalysisStage::Setup(double sampleRate, int32_t channels, int32_t maxBlock) {
    // Blocks that arrive while the buffers change fail to get this lock and return without a
    // level.
    YScopedLock hold(lock_);
    sampleRate_ = std::isfinite(sampleRate) ? std::max(sampleRate, 0.0) : 0.0;
    detector_.ResetDetectorState(state_);
    filter_.EnabledSideChain = 1;
    DesignEdges();
    ResizeChannels(std::clamp(channels, 0, kMaxChannels));
    for (int32_t c = 0; c < channelCount_; ++c) {
        // ResizeChannels keeps the filter histories of channels that remain, and those belong to
        // the old sample rate, so they are cleared here.
        filter_.ClearChannelState(channels_[c]);
    }
    transient_.Setup(sampleRate_);
    capacity_ = PieceCapacity(maxBlock);
    result_.SetCount(capacity_);
    // Each channel owns a stretch of capacity_ samples, starting at its number times capacity_.
    // This follows ResizeChannels, which sized the buffer with the previous capacity.
    filtered_.SetCount(capacity_ * std::max(channelCount_, 1));
    transients_.SetCount(capacity_);
    resultSize_ = 0;
    // The other detector settings survive a new set-up and are only worked out again for the new
    // rate.
    settings_.SampleRate = sampleRate_;
    detector_.UpdateDetector(settings_);
    detector_.ApplyToDetectorState(state_);
}

void YLFOAnalysisStage::ApplyDetectorSettings(const YLFODetectorSettings& s) {
    YScopedLock hold(lock_);
    settings_.SampleRate = sampleRate_;
    settings_.Attack = FiniteIn(s.attack, 0.0, YDetectorSettings::kMaxTimeSeconds, 0.01);
    settings_.Release = FiniteIn(s.release, 0.0, YDetectorSettings::kMaxTimeSeconds, 0.1);
    settings_.PeakHold = FiniteIn(s.hold, 0.0, YDetectorSettings::kMaxWindowSeconds, 0.0);
    settings_.RMSLength = FiniteIn(s.rmsLength, 0.0, YDetectorSettings::kMaxWindowSeconds, 0.01);
    settings_.ReleaseTimeMode = s.releaseTimeMode >= 0 && s.releaseTimeMode < kReleaseTimeModeCount
                                    ? s.releaseTimeMode
                                    : int32_t(kReleaseManual);
    detector_.UpdateDetector(settings_);
    detector_.ApplyToDetectorState(state_);
    const double delay = FiniteIn(s.delay, 0.0, YDetectorSettings::kMaxWindowSeconds, 0.0);
    // Seconds become whole samples, rounded down: 0.0005 s at 44100 Hz is 22.05 and gives 22.
    delay_.SetLength(int32_t(delay * sampleRate_));
    DesignEdges();
    ResizeChannels(channelCount_);
}

// Carries the remembered edges and resonances into the filter and recomputes it for the current
// rate. Histories are not cleared here; callers that need that do it themselves.
void YLFOAnalysisStage::DesignEdges() {
    filter_.SideChainMinF = lowEdge_;
    filter_.SideChainMaxF = highEdge_;
    filter_.SideChainResonance = lowPassQ_;
    filter_.SideChainMaxQ = highPassQ_;
    filter_.UpdateFilters(sampleRate_);
}

void YLFOAnalysisStage::ResizeChannels(int32_t channels) {
    // An unchanged count keeps the present states and their histories, and allocates nothing.
    if (channels == channelCount_ && (channels_ != nullptr || channels == 0)) {
        return;
    }
    // Every state gets its equaliser histories now, so blocks never allocate.
    auto states = std::make_unique<lh::dsp::YSideChainChannelState[]>(size_t(std::max(channels, 1)));
    for (int32_t c = 0; c < channels; ++c) {
        filter_.PrepareChannelState(states[c]);
        // Channels present before and after carry their edge filter histories over, so those
        // filters run on without a restart.
        if (c < channelCount_) {
            states[c].lowPass = channels_[c].lowPass;
            states[c].highPass = channels_[c].highPass;
        }
    }
    channels_ = std::move(states);
    channelCount_ = channels;
    filtered_.SetCount(std::max(capacity_, 1) * std::max(channelCount_, 1));
}

void YLFOAnalysisStage::UpdateEdges(const YLFOLevelRequest& request) {
    // Values from outside are held within what the filters can design.
    const double low = FiniteIn(request.lowEdge, kLowestEdge, kHighestEdge, kLowestEdge);
    const double high = FiniteIn(request.highEdge, kLowestEdge, kHighestEdge, kHighestEdge);
    const double q = FiniteIn(request.q, kMinQ, kMaxQ, lh::dsp::YSideChainSettings::kDefaultResonance);
    // The limited values are compared, not the raw request, so a request that stays out of range
    // does not redesign the filters and clear their histories on every block.
    if (std::fabs(low - lowEdge_) < kTolerance && std::fabs(high - highEdge_) < kTolerance &&
        std::fabs(q - lowPassQ_) < kTolerance && std::fabs(q - highPassQ_) < kTolerance) {
        return;
    }
    lowEdge_ = low;
    highEdge_ = high;
    lowPassQ_ = q;
    highPassQ_ = q;
    DesignEdges();
    for (int32_t c = 0; c < channelCount_; ++c) {
        filter_.ClearChannelState(channels_[c]);
    }
}

// Fills out with one pointer per channel, to m samples starting at offset. With filtering they
// point into filtered_, which the next piece overwrites; without it they point straight into the
// caller's input, so the pieces must be read only.
void YLFOAnalysisStage::FilterPiece(const float* const* inputs, int32_t offset, int32_t m, int32_t channels,
                                    const float** out) {
    const bool filtering = filter_.IsLowPassActive() || filter_.IsHighPassActive();
    for (int32_t c = 0; c < channels; ++c) {
        if (!filtering) {
            // Without an edge filter the section passes the channel as it is.
            out[c] = inputs[c] + offset;
            continue;
        }
        float* piece = filtered_.Data() + int64_t(c) * capacity_;
        filter_.ProcessChannel(channels_[c], inputs[c] + offset, piece, m, false);
        out[c] = piece;
    }
}

// Returns false and leaves level untouched when there is nothing to read or the lock is busy. The
// lock is released by hand, so every return after this check has to unlock.
bool YLFOAnalysisStage::DetectLevel(const float* const* inputs, int32_t m, int32_t channels,
                                    const YLFOLevelRequest& request, double& level) {
    if (inputs == nullptr || m < 1 || !lock_.Lock(false)) {
        return false;
    }
    // Channels beyond the set-up's, or after a missing one, are not read.
    int32_t count = std::min(channels, channelCount_);
    for (int32_t c = 0; c < count; ++c) {
        if (inputs[c] == nullptr) {
            // Lowering count also ends the loop. With channels 0 and 2 present and 1 missing, only
            // channel 0 is used.
            count = c;
        }
    }
    if (count < 1) {
        lock_.Unlock();
        return false;
    }
    UpdateEdges(request);
    const float* pieces[kMaxChannels];
    float lo = 0.0f;
    float hi = 0.0f;
    // A block of 1200 with a capacity of 512 runs as 512, 512 and 176 samples.
    for (int32_t done = 0; done < m; done += capacity_) {
        const int32_t n = std::min(capacity_, m - done);
        FilterPiece(inputs, done, n, count, pieces);
        if (!request.direct) {
            LevelPiece(pieces, n, count, request);
            continue;
        }
        for (int32_t c = 0; c < count; ++c) {
            float a = 0.0f;
            float b = 0.0f;
            ipp::MinMax_32f(pieces[c], n, &a, &b);
            // The first piece of the first channel sets both limits. Starting from 0 instead would
            // be wrong for a block that stays above it: samples from 0.2 to 0.6 have their middle
            // at 0.4, not 0.3.
            lo = done == 0 && c == 0 ? a : std::min(lo, a);
            hi = done == 0 && c == 0 ? b : std::max(hi, b);
        }
    }
    if (request.direct) {
        resultSize_ = 0;
        level = 0.5 * (double(lo) + double(hi));
    } else {
        // The level at the end of the block: the last sample of the last piece, as earlier pieces
        // have been overwritten. A block has at least one sample, so the index is never below 0.
        level = result_[resultSize_ - 1];
    }
    if (!std::isfinite(level)) {
        // Input that is no number would stay in every history: start afresh.
        ClearHistories();
    }
    lock_.Unlock();
    return true;
}

// Needs the lock held by the caller. The settings stay; what the filters, detector, delay and
// transient windows remember is dropped.
void YLFOAnalysisStage::ClearHistories() {
    for (int32_t c = 0; c < channelCount_; ++c) {
        filter_.ClearChannelState(channels_[c]);
    }
    // Same lengths as before: nothing is allocated.
    detector_.ResetDetectorState(state_);
    detector_.ApplyToDetectorState(state_);
    delay_.Clear();
    transient_.Reset();
}

void YLFOAnalysisStage::LevelPiece(const float* const* channels, int32_t m, int32_t count,
                                   const YLFOLevelRequest& request) {
    float* p = result_.Data();
    // The summed power of the channels; Maximize turns it into 0 or 1.
    const float* x = channels[0];
    for (int32_t i = 0; i < m; ++i) {
        p[i] = x[i] * x[i];
    }
    for (int32_t c = 1; c < count; ++c) {
        x = channels[c];
        for (int32_t i = 0; i < m; ++i) {
            p[i] += x[i] * x[i];
        }
    }
    const float mean = 1.0f / float(count);
    if (request.maximize) {
        const float threshold = float(request.threshold);
        for (int32_t i = 0; i < m; ++i) {
            // The threshold is held against the sum over the channels, not their mean. With two
            // channels a sample that reaches it becomes 0.5, with one channel 1.
            p[i] = p[i] < threshold ? 0.0f : mean;
        }
    } else {
        for (int32_t i = 0; i < m; ++i) {
            p[i] *= mean;
        }
    }
    // Shaping comes before the detector, so its attack and release smooth the shaped power. The
    // delay comes last and shifts the finished level.
    const bool transients = ApplyLevelModulation(p, m, request);
    detector_.DetectLevel(state_, p, m);
    delay_.ProcessInPlace(p, m);
    if (transients) {
        for (int32_t i = 0; i < m; ++i) {
            // The squaring follows the delay, so the delay line holds unsquared values: a stored
            // 0.5 leaves as 0.25 if transients are on when it comes out.
            p[i] *= p[i];
        }
    }
    resultSize_ = m;
}

// Changes the power in place and returns true only when the transient part has run; pitch shaping
// alone returns false.
bool YLFOAnalysisStage::ApplyLevelModulation(float* p, int32_t m, const YLFOLevelRequest& request) {
    const double a = request.pitchModulation;
    // A negative pitch skips this part and leaves the power as measured.
    if (std::fabs(a) >= kTolerance && request.pitch >= 0.0) {
        const float q = float(request.pitch * request.pitch);
        if (std::fabs(a - 1.0) >= kTolerance) {
            // max(p, floor)^(1 - a) x max(q, floor)^a, through logarithms.
            const float lnQ = float(a) * std::log(std::max(q, kPowerFloor));
            FloorPower(p, m);
            VecLog(p, p, m);
            Blend(p, m, float(1.0 - a), lnQ);
            VecExp(p, p, m);
        } else {
            // At full amount the pitch replaces the power altogether, and the measured channels no
            // longer count.
            std::fill(p, p + m, q);
        }
    }
    const double t = request.transientModulation;
    const int32_t mode = request.transientMode;
    // The range test relies on the order of the mode constants, with kTransientEnhanced first and
    // kTransientBasicAttack last.
    if (std::fabs(t) < kTolerance || mode < kTransientEnhanced || mode > kTransientBasicAttack) {
        return false;
    }
    const bool whole = std::fabs(t - 1.0) < kTolerance;
    // At full amount the transients overwrite the power directly; otherwise they go to their own
    // buffer, since the blend below still needs the power.
    float* d = whole ? p : transients_.Data();
    const bool weighted = mode == kTransientEnhanced || mode == kTransientEnhancedAttack;
    if (mode == kTransientEnhanced || mode == kTransientBasic) {
        transient_.DetectChange(p, d, m, weighted);
    } else {
        transient_.DetectRise(p, d, m, weighted);
    }
    FloorPower(p, m);
    if (!whole) {
        // The geometric blend of the power and its transients.
        FloorPower(d, m);
        VecLog(p, p, m);
        VecLog(d, d, m);
        const float wp = float(1.0 - t);
        const float wd = float(t);
        for (int32_t i = 0; i < m; ++i) {
            p[i] = wp * p[i] + wd * d[i];
        }
        VecExp(p, p, m);
    }
    return true;
}

void YLFOAnalysisStage::FloorPower(float* p, int32_t m) {
    for (int32_t i = 0; i < m; ++i) {
        // A value that is no number fails the comparison and passes unchanged, so the floor does
        // not hide it from later steps.
        p[i] = p[i] < kPowerFloor ? kPowerFloor : p[i];
    }
}

// On logarithms the weight acts as an exponent and the offset as a factor: weight 0.5 with offset
// ln 2 gives twice the square root once VecExp has run.
void YLFOAnalysisStage::Blend(float* p, int32_t m, float weight, float offset) {
    for (int32_t i = 0; i < m; ++i) {
        p[i] = weight * p[i] + offset;
    }
}
