#include "plugin/core/YSleepMonitor.h"

#include <cmath>

#include "simd/kernels/KernelTable.h"

bool YSleepMonitor::IsSilent(const float* const* channels, int32_t channelCount, int32_t frames) {
    for (int32_t c = 0; c < channelCount; ++c) {
        const float* channel = channels[c];
        if (channel == nullptr) {
            continue;
        }
        // NaN counts as silent here, as a comparison with it is false.
        if (VecAnyAbsAtLeast(channel, frames, kThreshold)) {
            return false;
        }
    }
    return true;
}

void YSleepMonitor::Wake(uint8_t& asleep, double sampleRate) {
    asleep = 0;
    // Every sounding block wakes the monitor; the rounding runs only when
    // the rate changes.
    if (sampleRate != wakeRate_) {
        wakeRate_ = sampleRate;
        wakeCountdown_ = int32_t(std::lround(kSilenceSeconds * sampleRate));
    }
    countdown_ = wakeCountdown_;
    grace_ = false;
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
