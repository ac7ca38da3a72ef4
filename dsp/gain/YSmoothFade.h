#pragma once
// A weight going over from one value to another along a cubic that sets off
// with a given slope and arrives flat: no corner where it sets off, where it
// turns a fade back, or where it arrives, so that a signal it scales or
// crossfades takes no step. Counted in samples; advanced chunk by chunk.
// Any thread that owns it; allocates nothing.
#include <algorithm>
#include <cstdint>

struct YSmoothFade {
    int32_t done = 0;    // samples since it started
    int32_t length = 0;  // of the fade; 0: none under way
    float from = 0.0f;   // the weight at the start
    float to = 1.0f;     // and at the end
    float slope = 0.0f;  // its change a sample at the start

    bool Active() const { return length > 0; }
    // The weight `i` samples into the next chunk.
    float WeightAt(int32_t i) const {
        const int32_t p = done + i;
        if (p <= 0) return from;
        if (p >= length) return to;
        // A cubic from the weight and slope it sets off with to `to`,
        // arriving flat.
        const double t = double(p) / double(length), u = 1.0 - t;
        const double w = from + (to - from) * t * t * (3.0 - 2.0 * t) + double(slope) * double(length) * t * u * u;
        return static_cast<float>(w);
    }
    // The weight now: the fade's, or `to` when none is under way.
    float Weight() const { return Active() ? WeightAt(0) : to; }
    // Its change a sample now (0 when none is under way).
    float Slope() const { return Active() ? WeightAt(1) - WeightAt(0) : 0.0f; }
    // From `weight` to `target` over `samples`, setting off with the change
    // a sample of a fade it turns back.
    void Start(float weight, float target, int32_t samples, float startSlope = 0.0f) {
        done = 0;
        length = std::max(samples, 1);
        from = weight;
        to = target;
        slope = startSlope;
    }
    // From `weight` to `target` over `samples`, once `wait` samples have
    // passed holding `weight` (a fade that waits for a delay to fill).
    void StartAfter(int32_t wait, float weight, float target, int32_t samples) {
        Start(weight, target, samples);
        done = -std::max(wait, 0);
    }
    void Rise(float weight, int32_t samples, float startSlope = 0.0f) { Start(weight, 1.0f, samples, startSlope); }
    void Fall(float weight, int32_t samples, float startSlope = 0.0f) { Start(weight, 0.0f, samples, startSlope); }
    // Heads for `target` from where it stands now (a fade under way turned
    // back with its slope), unless it heads there already.
    void HeadFor(float target, int32_t samples) {
        if (target != to) Start(Weight(), target, samples, Slope());
    }
    // Stands at `weight`, no fade under way.
    void Hold(float weight) {
        done = length = 0;
        from = to = weight;
        slope = 0.0f;
    }
    // `wet` becomes `dry` + w (`wet` - `dry`), w the weight `at` + i samples
    // into the next chunk: what a filter gives, heard against what it hears.
    // Where the two are the same the sample stays as it is: the sum would
    // turn -0 into +0 and an infinity into NaN.
    void CrossFade(const float* dry, float* wet, int32_t n, int32_t at = 0) const {
        for (int32_t i = 0; i < n; ++i) {
            const float w = WeightAt(at + i);
            if (wet[i] != dry[i]) wet[i] = dry[i] + w * (wet[i] - dry[i]);
        }
    }
    // `sum` gains w (`wet` - `dry`), w as CrossFade takes it: what a filter
    // heard beside others on the same signal adds to what they give out.
    void AddCrossFaded(const float* dry, const float* wet, float* sum, int32_t n, int32_t at = 0) const {
        for (int32_t i = 0; i < n; ++i)
            if (wet[i] != dry[i]) sum[i] += WeightAt(at + i) * (wet[i] - dry[i]);
    }
    // After a chunk of `n` samples; false once the fade has ended.
    bool Advance(int32_t n) {
        if (!Active()) return false;
        done += n;
        if (done < length) return true;
        done = length = 0;
        from = to;
        slope = 0.0f;
        return false;
    }
};
