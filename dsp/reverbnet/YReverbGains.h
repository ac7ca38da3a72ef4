#pragma once
// The gain rules that the feedback networks share: a line's decay gain from
// its length, and the two ways its output is weighted against that gain.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "core/containers/YArray.h"
#include "dsp/gain/YSmoothFade.h"
#include "simd/biquad/YBiquad.h"

// exp(length x decayPerSample) in double, rounded to float and capped at 1,
// so a line of that length loses 60 dB over the engine's Length.
inline float ReverbLineGain(int32_t length, double decayPerSample) {
    return std::min(1.0f, static_cast<float>(std::exp(static_cast<double>(length) * decayPerSample)));
}

// sqrt(1 - g^2), written as 1 / sqrt(max(1 / (1 - g^2), 0.01)) so that
// g = 1 gives exactly 0 (1 / 0 is infinite): the power-normalised weight.
inline double ReverbPowerWeight(float g) {
    const double gd = g;
    return 1.0 / std::sqrt(std::max(1.0 / (1.0 - gd * gd), 0.01));
}

// 1 - g: the linearly normalised weight of the "x" forms.
inline double ReverbLinearWeight(float g) { return 1.0 - static_cast<double>(g); }

// How a network weighs a line's output against its decay gain g.
enum class YReverbOutputWeight {
    Power,       // sqrt(1 - g^2)
    Linear,      // 1 - g, the "x" forms
    Unweighted,  // 1, the all-pass ring
};

// A network built anew for a changed record takes over the running one's
// sound: its loop gains glide from the old ones over this time, and the
// old network's output fades into its own over the same, so that neither
// a gain nor a read length changes the running sound at once.
inline constexpr double kReverbTakeOverSeconds = 0.015;
// Samples of that time at rate, at least 1.
inline int32_t ReverbTakeOverFrames(double rate) {
    const double frames = std::round(kReverbTakeOverSeconds * rate);
    return frames >= 1.0 ? (frames < 1e9 ? static_cast<int32_t>(frames) : 1000000000) : 1;
}

// The new side's share at frame done of a fade of length frames: an S-curve,
// level at both ends, so that the fade bends a steady signal's slope nowhere
// at once (a straight line would at its two ends).
inline float ReverbFadeWeight(int32_t done, int32_t length) {
    const float t = float(done) / float(length);
    return t * t * (3.0f - 2.0f * t);
}

// One channel's loop gains of a processor after a take-over: they glide
// from where the old processor's stood to the bound ones over the
// take-over's time, so that what the lines take in changes level smoothly
// (a step would come out of them one line length later, after the old
// network's sound has faded out). Not gliding, a processor runs its bound
// gains as before.
class YReverbGlide {
public:
    // Room for count gains, a glide lasting frames (none for 0); no glide
    // yet. set-up thread; allocates
    void Bind(int32_t count, int32_t frames) {
        From.SetCount(count);
        Length = frames > 0 ? frames : 0;
        Done = Length;
    }
    // Glides from old's gains as they stand (bound to oldBound, old perhaps
    // still gliding) to this one's. audio thread; allocates nothing
    // Nothing where the two hold other counts of gains.
    void Start(const YReverbGlide& old, const float* oldBound, int32_t count) {
        if (Length < 1 || count != From.GetCount() || count != old.From.GetCount()) return;
        for (int32_t k = 0; k < count; ++k) From[k] = old.Current(k, oldBound[k]);
        Done = 0;
    }
    bool IsGliding() const { return Done < Length; }
    // Gain k at sample t of the block (bound is its bound value).
    float At(int32_t k, float bound, int32_t t) const {
        return From[k] + (bound - From[k]) * ReverbFadeWeight(std::min(Done + t + 1, Length), Length);
    }
    // Gain k as it stands now.
    float Current(int32_t k, float bound) const {
        return IsGliding() ? From[k] + (bound - From[k]) * ReverbFadeWeight(Done, Length) : bound;
    }
    void Advance(int32_t n) { Done = std::min(Length, Done + n); }

private:
    YArray<float> From;
    int32_t Done = 0;
    int32_t Length = 0;
};

// A switched stage's share of its channels' signal after a take-over (1
// in, 0 out; a damping shelf inside a feedback loop, which must not join
// or leave at once): each channel's share carries on from old's as it
// stands and, where the switch turned, heads for it from there with the
// slope it had over frames. comesIn(c) where channel c joins after standing
// out (the history it kept is from long ago); goesOut(c) where it glides
// out (this side, switched off, never designed it). Returns whether any
// channel glides. Without a glide (frames 0) the shares stand as bound.
// audio thread; allocates nothing
using YReverbShares = YArray<YSmoothFade, 2>;
template <class ComesIn, class GoesOut>
bool TakeReverbShares(bool on, int32_t frames, YReverbShares& shares, const YReverbShares& old, ComesIn&& comesIn,
                      GoesOut&& goesOut) {
    if (frames < 1) return false;
    const int32_t channels = std::min(shares.GetCount(), old.GetCount());
    bool gliding = false;
    for (int32_t c = 0; c < channels; ++c) {
        if (on && !old[c].Active() && old[c].to == 0.0f) comesIn(c);
        shares[c] = old[c];
        shares[c].HeadFor(on ? 1.0f : 0.0f, frames);
        if (!on && shares[c].Active()) goesOut(c);
        gliding = gliding || shares[c].Active();
    }
    return gliding;
}

// Whether two designs of a section give the same response.
inline bool SameReverbDesign(const YBiquad& a, const YBiquad& b) {
    return std::equal(std::begin(a.coefficients), std::end(a.coefficients), std::begin(b.coefficients));
}

// A damping shelf that stays in across a take-over whose record moved its
// design (its gain, frequency or Q, or the paths it takes): swapped at once,
// its history kept, it writes a step into the lines that comes round a loop
// later, so the new design's output fades in over the old one's (each
// running its own history) over the take-over's time. swap is the new
// design's weight, heading for 1; old's swap (its own weight against its
// from-design) as it stood. A move turned back mid-swap (this design is
// old's from-design) carries old's fade on, turned round with its slope;
// a third design starts from old's. Returns whether the designs swap.
// audio thread; allocates nothing
inline bool TakeReverbSwap(bool differs, bool turnsBack, int32_t frames, YSmoothFade& swap,
                           const YSmoothFade& oldSwap) {
    if (frames < 1) return false;
    if (oldSwap.Active() && turnsBack) {
        swap.Start(1.0f - oldSwap.Weight(), 1.0f, frames, -oldSwap.Slope());
        return true;
    }
    if (!differs) return false;
    swap.Start(0.0f, 1.0f, frames);
    return true;
}

inline double ReverbOutputWeight(YReverbOutputWeight weight, float g) {
    switch (weight) {
        case YReverbOutputWeight::Power: return ReverbPowerWeight(g);
        case YReverbOutputWeight::Linear: return ReverbLinearWeight(g);
        case YReverbOutputWeight::Unweighted: break;
    }
    return 1.0;
}
