#include "dsp/modulation/YLFOAnalysisStage.h"

#include <algorithm>
#include <cmath>

#include "platform/ipp/Vector.h"
#include "platform/ipp/VectorMath.h"
#include "platform/ipp/VectorStats.h"

namespace {

namespace ipp = lh::platform::ipp;

// Settings that differ by less than this count as unchanged.
constexpr double kTolerance = 1e-10;
constexpr double kMinQ = 0.05;
constexpr double kMaxQ = 10.0;

double FiniteIn(double x, double lo, double hi, double fallback) {
    return std::isfinite(x) ? std::clamp(x, lo, hi) : fallback;
}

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
    filter_.SideChainGain = 1.0;
    Setup(sampleRate, channels, maxBlock);
}

// Members go in reverse order of their declaration: the buffers, the
// transient windows, the delay, the detector, the filter states, the filter.
YLFOAnalysisStage::~YLFOAnalysisStage() = default;

void YLFOAnalysisStage::Setup(double sampleRate, int32_t channels, int32_t maxBlock) {
    YScopedLock hold(lock_);
    sampleRate_ = std::isfinite(sampleRate) ? std::max(sampleRate, 0.0) : 0.0;
    detector_.ResetDetectorState(state_);
    filter_.EnabledSideChain = 1;
    DesignEdges();
    ResizeChannels(std::clamp(channels, 0, kMaxChannels));
    for (int32_t c = 0; c < channelCount_; ++c) {
        filter_.ClearChannelState(channels_[c]);
    }
    transient_.Setup(sampleRate_);
    capacity_ = PieceCapacity(maxBlock);
    result_.SetCount(capacity_);
    filtered_.SetCount(capacity_ * std::max(channelCount_, 1));
    transients_.SetCount(capacity_);
    resultSize_ = 0;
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
    delay_.SetLength(int32_t(delay * sampleRate_));
    DesignEdges();
    ResizeChannels(channelCount_);
}

void YLFOAnalysisStage::DesignEdges() {
    filter_.SideChainMinF = lowEdge_;
    filter_.SideChainMaxF = highEdge_;
    filter_.SideChainResonance = lowPassQ_;
    filter_.SideChainMaxQ = highPassQ_;
    filter_.UpdateFilters(sampleRate_);
}

void YLFOAnalysisStage::ResizeChannels(int32_t channels) {
    if (channels == channelCount_ && (channels_ != nullptr || channels == 0)) {
        return;
    }
    // Every state gets its equaliser histories now, so blocks never allocate.
    auto states = std::make_unique<lh::dsp::YSideChainChannelState[]>(size_t(std::max(channels, 1)));
    for (int32_t c = 0; c < channels; ++c) {
        filter_.PrepareChannelState(states[c]);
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

bool YLFOAnalysisStage::DetectLevel(const float* const* inputs, int32_t m, int32_t channels,
                                    const YLFOLevelRequest& request, double& level) {
    if (inputs == nullptr || m < 1 || !lock_.Lock(false)) {
        return false;
    }
    // Channels beyond the set-up's, or after a missing one, are not read.
    int32_t count = std::min(channels, channelCount_);
    for (int32_t c = 0; c < count; ++c) {
        if (inputs[c] == nullptr) {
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
            lo = done == 0 && c == 0 ? a : std::min(lo, a);
            hi = done == 0 && c == 0 ? b : std::max(hi, b);
        }
    }
    if (request.direct) {
        resultSize_ = 0;
        level = 0.5 * (double(lo) + double(hi));
    } else {
        level = result_[resultSize_ - 1];
    }
    lock_.Unlock();
    return true;
}

void YLFOAnalysisStage::LevelPiece(const float* const* channels, int32_t m, int32_t count,
                                   const YLFOLevelRequest& request) {
    float* p = result_.Data();
    ipp::Sqr_32f(channels[0], p, m);
    for (int32_t c = 1; c < count; ++c) {
        ipp::AddProduct_32f(channels[c], channels[c], p, m);
    }
    if (request.maximize) {
        const float threshold = float(request.threshold);
        for (int32_t i = 0; i < m; ++i) {
            p[i] = p[i] < threshold ? 0.0f : 1.0f;
        }
    }
    ipp::MulC_32f_I(1.0f / float(count), p, m);
    const bool transients = ApplyLevelModulation(p, m, request);
    detector_.DetectLevel(state_, p, m);
    delay_.ProcessInPlace(p, m);
    if (transients) {
        ipp::Sqr_32f_I(p, m);
    }
    resultSize_ = m;
}

bool YLFOAnalysisStage::ApplyLevelModulation(float* p, int32_t m, const YLFOLevelRequest& request) {
    const double a = request.pitchModulation;
    if (std::fabs(a) >= kTolerance && request.pitch >= 0.0) {
        const double q = request.pitch * request.pitch;
        if (std::fabs(a - 1.0) >= kTolerance) {
            // max(p, floor)^(1 - a) x max(q, floor)^a, through logarithms.
            ipp::Threshold_LT_32f_I(p, m, kPowerFloor);
            ipp::Ln_32f_I(p, m);
            ipp::MulC_32f_I(float(1.0 - a), p, m);
            ipp::AddC_32f_I(float(a * std::log(std::max(q, double(kPowerFloor)))), p, m);
            ipp::Exp_32f_I(p, m);
        } else {
            ipp::Set_32f(float(q), p, m);
        }
    }
    const double t = request.transientModulation;
    const int32_t mode = request.transientMode;
    if (std::fabs(t) < kTolerance || mode < kTransientEnhanced || mode > kTransientBasicAttack) {
        return false;
    }
    const bool whole = std::fabs(t - 1.0) < kTolerance;
    float* d = whole ? p : transients_.Data();
    const bool weighted = mode == kTransientEnhanced || mode == kTransientEnhancedAttack;
    if (mode == kTransientEnhanced || mode == kTransientBasic) {
        transient_.DetectChange(p, d, m, weighted);
    } else {
        transient_.DetectRise(p, d, m, weighted);
    }
    ipp::Threshold_LT_32f_I(p, m, kPowerFloor);
    if (!whole) {
        // The geometric blend of the power and its transients.
        ipp::Threshold_LT_32f_I(d, m, kPowerFloor);
        ipp::Ln_32f_I(p, m);
        ipp::Ln_32f_I(d, m);
        ipp::MulC_32f_I(float(1.0 - t), p, m);
        ipp::MulC_32f_I(float(t), d, m);
        ipp::Add_32f_I(d, p, m);
        ipp::Exp_32f_I(p, m);
    }
    return true;
}
