#include "dsp/modulation/YLFOMeterFeeds.h"

#include <algorithm>
#include <cmath>

void YLFOValueFeed::FeedPeakAmplitude(const float* powers, int32_t count) {
    if (!IsFed()) {
        return;
    }
    float most = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        most = std::max(most, powers[i]);
    }
    Store(std::sqrt(double(most)));
}

void YLFOHistoryFeed::FeedAudio(const float* const* channels, int32_t n, int32_t count) {
    if (!IsFed()) {
        return;
    }
    float least = 0.0f, most = 0.0f;
    if (channels != nullptr && count >= 1 && channels[0] != nullptr && n >= 1) {
        const float* x = channels[0];
        least = most = x[0];
        for (int32_t i = 1; i < n; ++i) {
            least = std::min(least, x[i]);
            most = std::max(most, x[i]);
        }
    }
    SetBlockRange(least, most);
}

void YLFOHistoryFeed::SetBlockRange(double least, double most) {
    const double inner = most >= 0.0 ? std::max(0.0, least) : -most;
    const double outer = most >= 0.0 && most > -least ? most : -least;
    inner_.store(float(inner), std::memory_order_relaxed);
    outer_.store(float(outer), std::memory_order_relaxed);
    CountFeed();
}
