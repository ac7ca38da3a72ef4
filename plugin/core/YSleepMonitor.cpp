#include "plugin/core/YSleepMonitor.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "plugin/core/YOutputClamp.h"
#include "simd/kernels/KernelTable.h"

namespace {

// The largest float below the threshold.
constexpr float kBelowThreshold = std::bit_cast<float>(std::bit_cast<uint32_t>(YSleepMonitor::kThreshold) - 1);

}  // namespace

bool YSleepMonitor::IsSilent(const float* const* channels, int32_t channelCount, int32_t frames, bool expectZeros) {
    for (int32_t c = 0; c < channelCount; ++c) {
        const float* channel = channels[c];
        if (channel == nullptr) {
            continue;
        }
        // A sounding channel nearly always sounds from its first sample.
        // NaN counts as silent here, as a comparison with it is false.
        if (frames > 0 && std::fabs(channel[0]) >= kThreshold) {
            return false;
        }
        // Where silence is expected, it is nearly always plain zeros, which
        // the clamp's one running maximum of magnitude bits proves below the
        // threshold with fewer steps than the exact test; that runs only
        // where the maximum reaches the threshold: sound, or a NaN that
        // still counts as silent.
        if (expectZeros && OutputSamplesWithin(channel, frames, kBelowThreshold)) {
            continue;
        }
        if (VecAnyAbsAtLeast(channel, frames, kThreshold)) {
            return false;
        }
    }
    return true;
}

uint64_t YSleepMonitor::ZeroFadedTails(float* const* channels, int32_t channelCount, int32_t frames,
                                       uint64_t quietBefore) {
    uint64_t quietEnds = 0;
    for (int32_t c = 0; c < channelCount && c < 64 && frames > 0; ++c) {
        float* channel = channels[c];
        if (channel == nullptr) {
            continue;
        }
        // Quiet since the last block: the faded tail runs on up to the
        // block's first sound; from there on the samples are the sound's
        // (quiet at the first sample says nothing of the rest), and a tail
        // cannot fade that far again before the block ends.
        if (((quietBefore >> c) & 1) != 0) {
            for (int32_t i = 0; i < frames && std::fabs(channel[i]) < kThreshold; ++i) {
                channel[i] = std::fabs(channel[i]) < kLeastSample ? 0.0f : channel[i];
            }
        }
        quietEnds |= std::fabs(channel[frames - 1]) < kThreshold ? uint64_t(1) << c : 0;
    }
    return quietEnds;
}

void YSleepMonitor::SetWakeRate(double sampleRate) {
    wakeRate_ = sampleRate;
    wakeCountdown_ = int32_t(std::lround(kSilenceSeconds * sampleRate));
}

bool YSleepMonitor::CountSilence(uint8_t& asleep, int32_t frames, const Client& client) {
    if (countdown_ > 0) {
        countdown_ -= frames;
    }
    if (!grace_ && countdown_ <= 0) {
        grace_ = true;
        countdown_ = client.GetTailLength();
    }
    if (grace_ && countdown_ <= 0 && countdown_ != kSleepingMark && client.CanSleep()) {
        countdown_ = kSleepingMark;
    }
    if (countdown_ == kSleepingMark) {
        asleep = 1;
        return true;
    }
    return false;
}
