/*
 * Computes the expected output of a processor tree one sample at a time. ReverbModelOf walks a
 * bound tree, copies each node's lengths and gains for one channel into a small model, and
 * recurses into the children through ChildrenOf. The finished models share nothing with the
 * processors, and each holds its own ring and phase. RunReverbModel then calls Tick on the root,
 * which ticks its children in turn, so feedback loops with children inside need no block handling.
 */
#include "tests/dsp/reverbnet/ReverbModels.h"

#include "dsp/reverbnet/YReverbAllpass.h"
#include "dsp/reverbnet/YReverbComb.h"
#include "dsp/reverbnet/YReverbContainers.h"
#include "dsp/reverbnet/YReverbDelay.h"
#include "dsp/reverbnet/YReverbLevel.h"
#include "dsp/reverbnet/YReverbSerialTapFB.h"
#include "dsp/reverbnet/YReverbMath.h"
#include "dsp/reverbnet/YReverbVibrato.h"

#include <cmath>
#include <stdexcept>

namespace {

using Models = std::vector<std::unique_ptr<ReverbModel>>;

// The slot at position holds the oldest value and is also the next one overwritten, so Oldest has
// to be read before Push in each tick. Length 3 returns a value three ticks after it was pushed.
// The length must be at least 1, because Push takes a remainder by it.
struct Ring {
    std::vector<float> values;
    size_t position = 0;
    explicit Ring(int32_t length) : values(length, 0.0f) {}
    float Oldest() const { return values[position]; }
    void Push(float v) {
        values[position] = v;
        position = (position + 1) % values.size();
    }
};

// An empty list returns x unchanged, which makes a childless Chained a pass-through.
float Chain(Models& models, float x) {
    for (auto& m : models) x = m->Tick(x);
    return x;
}

struct Chained : ReverbModel {
    Models children;
    float Tick(float x) override { return Chain(children, x); }
};

struct Gain : ReverbModel {
    float gain;
    explicit Gain(float g) : gain(g) {}
    float Tick(float x) override { return x * gain; }
};

struct Delay : ReverbModel {
    Ring ring;
    explicit Delay(int32_t length) : ring(length) {}
    float Tick(float x) override {
        const float y = ring.Oldest();
        ring.Push(x);
        return y;
    }
};

// The ring stores w, the value fed back, and loop chooses which point of the loop reaches the
// output. The children run exactly once per tick in every case, because they carry state of their
// own.
struct Comb : ReverbModel {
    Ring ring;
    float g, m;
    YReverbCombLoop loop;
    Models children;
    Comb(int32_t length, float g, float m, YReverbCombLoop loop) : ring(length), g(g), m(m), loop(loop) {}
    float Tick(float x) override {
        const float d = ring.Oldest();
        float w, y;
        switch (loop) {
            // The output is the raw delayed value, so an impulse first appears after the full ring
            // length and before any child has touched it.
            case YReverbCombLoop::Delayed:
                w = Chain(children, d) * g + x;
                y = d * m;
                break;
            // The output is the value being written, so the input is heard in the same tick.
            case YReverbCombLoop::LoopValue:
                w = Chain(children, d) * g + x;
                y = w * m;
                break;
            // The output is taken after the first child, while the remaining children act only on
            // what is fed back. Without children u stays d, and the output equals that of the
            // Delayed case.
            default: {
                float u = d;
                size_t i = 0;
                if (!children.empty()) u = children[i++]->Tick(d);
                float t = u;
                for (; i < children.size(); ++i) t = children[i]->Tick(t);
                w = t * g + x;
                y = u * m;
            }
        }
        ring.Push(w);
        return y;
    }
};

// With two or more children the last one shapes the feedback but isn't tapped: four children give
// three taps. A single child is both tapped and fed back. Taps needs an entry for every tapped
// child.
struct TapFeedback : ReverbModel {
    Ring ring;
    float g, q;
    std::vector<float> taps;
    Models children;
    TapFeedback(int32_t length, float g, float q) : ring(length), g(g), q(q) {}
    float Tick(float x) override {
        if (children.empty()) return 0.0f;
        float d = ring.Oldest();
        const size_t tapped = children.size() >= 2 ? children.size() - 1 : 1;
        float a = 0.0f;
        for (size_t j = 0; j < children.size(); ++j) {
            d = children[j]->Tick(d);
            if (j == 0)
                a = d * taps[0];
            else if (j < tapped)
                a += d * taps[j];
        }
        ring.Push(d * g + x);
        return a * q;
    }
};

// Substituting v gives an output of c * x + (1 - c * c) * d. The children sit behind the ring, so
// both the feedback and the output see their result.
struct Allpass : ReverbModel {
    Ring ring;
    float c;
    Models children;
    Allpass(int32_t length, float c) : ring(length), c(c) {}
    float Tick(float x) override {
        const float d = Chain(children, ring.Oldest());
        const float v = x - c * d;
        ring.Push(v);
        return c * v + d;
    }
};

// A swept read from a ring whose size has to be a power of two, since indexes wrap with a mask.
// With s = 1, l is size - 3 and p lands on w - 3, so the furthest point o is w - 1, the newest
// sample written. Lower values of s reach further back, by up to 2 * depth.
struct Vibrato : ReverbModel {
    std::vector<float> ring;
    int32_t w = 0, offset = 0;
    double phi = 0.0, delta, depth, base;
    Vibrato(int32_t size, double delta, int32_t depth)
        : ring(size, 0.0f), delta(delta), depth(depth), base(size - 3.0) {}
    float Tick(float x) override {
        const int32_t size = static_cast<int32_t>(ring.size()), mask = size - 1;
        // The phase is worked out from the start of the grid cell instead of being summed each
        // sample; phi only moves and wraps every kPhaseGrid samples.
        const float s = ReverbSweepSine(static_cast<float>(phi + offset * delta));
        const double l = (static_cast<double>(s) - 1.0) * depth + base;
        const int32_t i = static_cast<int32_t>(l);
        const float f = static_cast<float>(l - i);
        const int32_t p = size + w + i;
        const float u = ring[(p - 1) & mask], t = ring[p & mask], r = ring[(p + 1) & mask], o = ring[(p + 2) & mask];
        // Cubic interpolation through four neighbours: f = 0 gives t exactly, and f = 1 would give
        // r, so the read stays continuous as i moves on by one.
        const float y =
            t + f * ((r - u) * 0.5f + f * (2.0f * r + u + 0.5f * (-5.0f * t - o + f * (o - u + 3.0f * (t - r)))));
        ring[w] = x;
        w = (w + 1) & mask;
        if (++offset == YReverbVibrato::kPhaseGrid) {
            phi = std::fmod(phi + YReverbVibrato::kPhaseGrid * delta, 2.0 * 3.14159265358979323846);
            offset = 0;
        }
        return y;
    }
};

// Parallel children each get x; otherwise each gets the previous child's output, and the sum
// collects every stage. Without children x passes through and norm isn't applied.
struct Mix : ReverbModel {
    bool parallel;
    std::vector<float> weights;  // empty: unweighted
    float norm;
    Models children;
    Mix(bool parallel, float norm) : parallel(parallel), norm(norm) {}
    float Tick(float x) override {
        if (children.empty()) return x;
        float sum = 0.0f, stage = x;
        for (size_t i = 0; i < children.size(); ++i) {
            stage = children[i]->Tick(parallel ? x : stage);
            sum += weights.empty() ? stage : stage * weights[i];
        }
        return sum * norm;
    }
};

// A node that isn't a YReverbSerial gets an empty list, so callers need no check of their own.
Models ChildrenOf(YReverbProcessor* node, int32_t channel) {
    Models models;
    if (auto* serial = dynamic_cast<YReverbSerial*>(node)) {
        for (int32_t i = 0; i < serial->GetChildCount(); ++i) {
            models.push_back(ReverbModelOf(serial->GetChild(i), channel));
        }
    }
    return models;
}

}  // namespace

// The order of the casts matters: the plain YReverbSerial test follows the special ones, as a
// special node that is also a YReverbSerial would otherwise be modelled as a simple chain. The
// node must be bound first, because the values read here are per channel.
std::unique_ptr<ReverbModel> ReverbModelOf(YReverbProcessor* node, int32_t c) {
    if (auto* p = dynamic_cast<YReverbSerialTapFB*>(node)) {
        auto m = std::make_unique<TapFeedback>(p->Lines[c].GetLength(), p->Comb.Feedback[c],
                                               p->TapNorm[c] * p->Comb.OutputGain[c]);
        m->taps.assign(p->TapGains[c].begin(), p->TapGains[c].end());
        m->children = ChildrenOf(node, c);
        return m;
    }
    if (auto* p = dynamic_cast<YReverbNestedComb*>(node)) {
        auto m = std::make_unique<Comb>(p->Lines[c].GetLength(), p->Comb.Feedback[c], p->Comb.OutputGain[c], p->Loop);
        m->children = ChildrenOf(node, c);
        return m;
    }
    if (auto* p = dynamic_cast<YReverbAllpassBase*>(node)) {
        auto m = std::make_unique<Allpass>(p->Lines[c].GetLength(), p->Coefficient[c]);
        m->children = ChildrenOf(node, c);
        return m;
    }
    if (auto* p = dynamic_cast<YReverbMix*>(node)) {
        auto m = std::make_unique<Mix>(p->Parallel, p->ChannelNorms[c]);
        if (p->Weighted) m->weights.assign(p->ChannelWeights[c].begin(), p->ChannelWeights[c].end());
        m->children = ChildrenOf(node, c);
        return m;
    }
    if (auto* p = dynamic_cast<YReverbBypass*>(node)) {
        auto m = std::make_unique<Chained>();
        // A bypassed node keeps an empty chain, so its children are neither modelled nor ticked.
        if (!p->Bypassed) m->children = ChildrenOf(node, c);
        return m;
    }
    if (dynamic_cast<YReverbSerial*>(node)) {
        auto m = std::make_unique<Chained>();
        m->children = ChildrenOf(node, c);
        return m;
    }
    if (auto* p = dynamic_cast<YReverbLevel*>(node)) {
        if (std::fabs(p->Gain - 1.0) < 1e-10) return std::make_unique<Chained>();
        return std::make_unique<Gain>(p->Gain);
    }
    if (auto* p = dynamic_cast<YReverbDelay*>(node)) {
        const YDelayBuffer& line = p->Lines[c];
        // The requested length decides whether there is a delay at all, while the ring uses the
        // length the line really has.
        if (line.GetRequestedLength() <= 0) return std::make_unique<Chained>();
        return std::make_unique<Delay>(line.GetLength());
    }
    if (auto* p = dynamic_cast<YReverbVibrato*>(node)) {
        return std::make_unique<Vibrato>(p->Rings[c].Size, p->PhaseStep[c], p->DepthSamples[c]);
    }
    throw std::logic_error("no model for this processor");
}

// The model keeps its state, so a second call continues the signal where the first one ended.
std::vector<float> RunReverbModel(ReverbModel& model, const std::vector<float>& input) {
    std::vector<float> y(input.size());
    for (size_t i = 0; i < input.size(); ++i) y[i] = model.Tick(input[i]);
    return y;
}
