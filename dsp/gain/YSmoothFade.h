#pragma once
// A weight going over from one value to another along a cubic that sets off
// with a given slope and arrives flat: no corner where it sets off, where it
// turns a fade back, or where it arrives, so that a signal it scales or
// crossfades takes no step. Counted in samples; advanced chunk by chunk.
// Any thread that owns it; allocates nothing.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "simd/kernels/KernelTable.h"

struct YSmoothFade {
    // The cubic's constants for one fade, and its weight p samples in
    // (0 < p < length): from the weight and slope it sets off with to
    // `to`, arriving flat. The curve as defined, each product and sum in
    // double: the fade-weight kernels give it within a few units in the
    // last place of a double.
    struct Curve {
        double length, from, rise, lean;
        explicit Curve(const YSmoothFade& fade)
            : length(double(fade.length)),
              from(double(fade.from)),
              rise(double(fade.to - fade.from)),
              lean(double(fade.slope) * double(fade.length)) {}
        float operator()(int32_t p) const {
            const double t = double(p) / length, u = 1.0 - t;
            return static_cast<float>(from + rise * t * t * (3.0 - 2.0 * t) + lean * t * u * u);
        }
    };
    // The same cubic in the sample's index p itself, from + p (a1 + p (a2 +
    // p a3)): the rise's t^2 (3 - 2t) and the lean's t (1 - t)^2 gathered
    // by powers of t = p / length, each scaled by that power of 1 / length
    // (a1 is the slope itself). What the fade-weight kernels and a turn
    // evaluate: three products and sums a weight and no division (the
    // fade's 1 / length is kept from its start), within a few units in the
    // last place of a double (of |from| + |rise| + |lean|) of the curve at
    // every p, however long the fade: nothing adds up from sample to
    // sample, and a weight depends on p alone.
    struct Cubic {
        double from, a1, a2, a3;
        // The lean's and the length's parts first: a moved block's rise
        // (its new end) comes last, and then takes one product and sum
        // each.
        explicit Cubic(const YSmoothFade& fade) {
            const Curve curve{fade};
            const double inverse = fade.InverseLength(), square = inverse * inverse, cube = square * inverse;
            from = curve.from;
            a1 = double(fade.slope);
            a2 = curve.rise * (3.0 * square) - curve.lean * (2.0 * square);
            a3 = curve.rise * (-2.0 * cube) + curve.lean * cube;
        }
    };

    int32_t done = 0;    // samples since it started
    int32_t length = 0;  // of the fade; 0: none under way
    float from = 0.0f;   // the weight at the start
    float to = 1.0f;     // and at the end
    float slope = 0.0f;  // its change a sample at the start
    // 1 / `inverted`, kept from the last start whose length it was: fades
    // of one length after another make it once.
    int32_t inverted = 0;
    double inverse = 0.0;

    bool Active() const { return length > 0; }
    // 1 / length, the kept one where it is that length's.
    double InverseLength() const { return length == inverted ? inverse : 1.0 / double(length); }
    // The weight `i` samples into the next chunk.
    float WeightAt(int32_t i) const {
        const int32_t p = done + i;
        if (p <= 0) return from;
        if (p >= length) return to;
        return Curve{*this}(p);
    }
    // The weights of the next `n` samples from `at` on, as WeightAt gives
    // them (the stretch that fades within a few units in the last place of
    // a double before both narrow, so the float is WeightAt's or, rarely,
    // its neighbour; a sample's weight never depends on where a chunk
    // starts): the stretch that fades in one kernel call (a loop without a
    // branch at the processor's vector width), the constants of the fade
    // made once; the stretches before and after it stand still, exactly.
    void Weights(float* w, int32_t at, int32_t n) const {
        const Stretches s = StretchesOf(at, n);
        for (int32_t i = 0; i < s.before; ++i) w[i] = from;
        if (s.fading > 0) {
            const Cubic cubic{*this};
            ::FadeWeights(w + s.before, s.fading, done + at + s.before, cubic.from, cubic.a1, cubic.a2, cubic.a3);
        }
        for (int32_t i = s.before + s.fading; i < n; ++i) w[i] = to;
    }
    // `n` samples from `at` on: how many stand at `from` at the start
    // (p <= 0), and how many fade after them (0 < p < length); the rest
    // stand at `to`. Where the kernels give `from`'s own bits at p = 0,
    // that sample fades with the rest: a fade's first block then runs whole
    // vectors from its start. There the cubic is `from` + 0 x, x made of
    // its constants, which are finite where the rise and the slope are;
    // `from` + 0 is `from` but for -0 (which stands before, as does every
    // start the test is not sure of). A test of the fade's own numbers:
    // the block's stretches, and so where its products go, wait for no
    // constant of the cubic.
    struct Stretches {
        int32_t before, fading;
    };
    Stretches StretchesOf(int32_t at, int32_t n) const {
        const int32_t first = done + at;
        const bool fadesFromZero = std::isfinite(to - from) && std::isfinite(slope) &&
                                   std::bit_cast<uint32_t>(from) != std::bit_cast<uint32_t>(-0.0f);
        const int32_t start = length > 0 && fadesFromZero ? 0 : 1;
        const int32_t before = std::clamp(start - first, 0, n);
        return {before, std::clamp(length - std::max(first, start), 0, n - before)};
    }
    // A stereo pair times the weights of the next `n` samples (y1 may be
    // x1, y2 x2), each sample times its weight as Weights gives it; the
    // fading stretch in one pass.
    [[gnu::always_inline]] void ApplyPair(const float* x1, const float* x2, float* y1, float* y2, int32_t n) const {
        const Stretches s = StretchesOf(0, n);
        if (s.before > 0) ::VecMultiplyPair(y1, y2, x1, x2, s.before, from);
        if (s.fading > 0) {
            const Cubic cubic{*this};
            const int32_t b = s.before;
            ::FadePair(y1 + b, y2 + b, x1 + b, x2 + b, s.fading, done + b, cubic.from, cubic.a1, cubic.a2, cubic.a3);
        }
        const int32_t rest = s.before + s.fading;
        if (rest < n) ::VecMultiplyPair(y1 + rest, y2 + rest, x1 + rest, x2 + rest, n - rest, to);
    }
    // The weight now: the fade's, or `to` when none is under way.
    float Weight() const { return Active() ? WeightAt(0) : to; }
    // Its change a sample now (0 when none is under way).
    float Slope() const { return Active() ? WeightAt(1) - WeightAt(0) : 0.0f; }
    // Weight and Slope at once, as the fade's chunks give them: where a
    // fade turns back, the cubic in p at this sample and the next made in
    // two lanes of one register, with no division.
    struct Turn {
        float weight, slope;
    };
    [[gnu::always_inline]] Turn WeightAndSlope() const {
        if (done > 0 && done + 1 < length) [[likely]] {
            typedef double Lanes __attribute__((vector_size(16)));
            const Cubic c{*this};
            const Lanes p = {double(done), double(done + 1)};
            const Lanes w = c.from + p * (c.a1 + p * (c.a2 + p * c.a3));
            const float now = static_cast<float>(w[0]);
            return {now, static_cast<float>(w[1]) - now};
        }
        return {Weight(), Slope()};
    }
    // From `weight` to `target` over `samples`, setting off with the change
    // a sample of a fade it turns back.
    void Start(float weight, float target, int32_t samples, float startSlope = 0.0f) {
        done = 0;
        length = std::max(samples, 1);
        if (length != inverted) [[unlikely]] {
            inverted = length;
            inverse = 1.0 / double(length);
        }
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
        if (target != to) {
            const Turn turn = WeightAndSlope();
            Start(turn.weight, target, samples, turn.slope);
        }
    }
    // Heads for `target` as HeadFor does, over the share of `samples` (a
    // whole fade's, from one end to the other) that the distance left is:
    // turned back soon after it set off, it comes back as soon, and the
    // slope it takes along carries it the less far past where it turned.
    // A short distance takes no less than half the square root of its
    // share, so that its weight bends at most a few times as sharply as a
    // whole fade's. Already there and still, it stands.
    void TurnTo(float target, int32_t samples) {
        if (target == to) return;
        const Turn turn = WeightAndSlope();
        const double distance = std::fabs(double(target) - double(turn.weight));
        if (distance == 0.0 && turn.slope == 0.0f) {
            Hold(target);
            return;
        }
        const double share = std::max(distance, 0.5 * std::sqrt(distance));
        Start(turn.weight, target, int32_t(double(samples) * share + 0.5), turn.slope);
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
