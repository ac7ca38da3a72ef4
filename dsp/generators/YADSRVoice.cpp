// The voices of an ADSR: trigger with its retrigger-from-level rule, release
// with its wait for the end of the decay, and the stage machine the stepping
// runs.
#include "core/variant/YRandom.h"
#include "dsp/generators/YADSR.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kEndedPosition = -1e10;  // at or below: a reset or ended voice

}  // namespace

double YADSR::Waveform(double phase) const {
    if (!Tremolo) return 0;
    // Only the phase's fraction matters. Taken first (exactly, so the table
    // reads as before), it keeps a phase beyond any integer, as a stored rate
    // far past the parameter's range gives, out of the integer conversion; a
    // phase with no fraction left (infinite or NaN) reads the table's start.
    const double cycle = phase - std::floor(phase);
    const double position = std::isfinite(cycle) ? cycle * kGeneratorTableSize : 0.0;
    const double whole = std::floor(position);
    const auto i = static_cast<int32_t>(static_cast<int64_t>(whole) & (kGeneratorTableSize - 1));
    const auto fraction = static_cast<float>(position - whole);
    const float a = Tremolo->TableAt(i);
    return a + fraction * (Tremolo->TableAt(i + 1) - a);
}

double YADSR::Bisect(YADSRVoice& voice, double level, int32_t steps) {
    double lo = voice.Curve.DelayEnd, hi = voice.Curve.AttackEnd;
    for (int32_t k = 0; k < steps; ++k) {
        const double mid = (lo + hi) / 2;
        if (voice.Curve.Segments.ValueAt(mid) < level) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return (lo + hi) / 2;
}

void YADSR::ProcessStep(YADSRVoice& voice, double offset) {
    TremoloShape();
    voice.Curve.CopyFrom(Curve);
    const YADSRCurve& c = voice.Curve;
    const double p = voice.Position;
    double start = -offset;
    if (c.DelayEnd >= 1 || voice.Finished || p >= c.ReleaseEnd || p <= kEndedPosition) {
        start = -offset;
    } else if (p < c.HoldEnd) {
        start = std::max(-offset, p);  // still rising: go on where it is
    } else {
        // Retrigger from the level the voice has now.
        const double level = StepValue(voice, 0);
        if (CustomShape) {
            const bool falling = voice.Curve.Segments.ValueAt(0) >= voice.Curve.Segments.ValueAt(c.AttackEnd);
            start = falling ? 0 : Bisect(voice, level, 40);
        } else if (std::fabs(Active.AttackShape) >= 1e-10) {
            start = Bisect(voice, level, 20);
        } else {
            start = c.DelayEnd + level * (c.AttackEnd - c.DelayEnd);
        }
    }
    const double previousFade = voice.FadeLevel;
    voice.InRelease = false;
    voice.ReleasePending = false;
    voice.Finished = false;
    voice.FadingIn = previousFade < 0.5;
    voice.Countdown = YADSRVoice::kNoCountdown;
    voice.ReleaseScale = 1;
    voice.TremoloPhase = 0;
    voice.FadeLevel = 0;
    voice.Position = start;
    if (TremoloRandomPhase) {
        const uint32_t r = DrawRandom();
        voice.TremoloPhase = r == 0xFFFFFFFFu ? 0.0 : r * 2.3283064370807974e-10;
    }
    voice.FadeLevel = c.FadeInIncrement > 0.5 ? 1.0 : 0.0;
}

void YADSR::Release(YADSRVoice& voice, double offset, bool allowImmediate) {
    if (voice.InRelease || voice.ReleasePending || voice.Finished) return;
    if (voice.Position >= voice.Curve.ReleaseEnd || voice.Position <= kEndedPosition) {
        voice.Finished = true;
        return;
    }
    voice.ReleasePending = true;
    voice.Countdown =
        ImmediateRelease && allowImmediate ? offset : offset + std::max(0.0, voice.Curve.DecayEnd - voice.Position);
}

double YADSR::StepValue(YADSRVoice& voice, double step) {
    YADSRCurve& c = voice.Curve;
    if (voice.Position < 0) {
        voice.Position += step;
        return 0;
    }
    double v = c.Segments.ValueAt(voice.Position);
    if (voice.InRelease) {
        voice.Position += step;
        v *= voice.ReleaseScale;
        if (!(c.TremoloActive && TremoloInReleaseStage)) return v;
        v -= c.Depth * voice.FadeLevel * Waveform(voice.TremoloPhase);
        voice.TremoloPhase += c.PhaseIncrement * step;
        if (voice.FadingIn) {
            voice.FadeLevel = std::min(1.0, voice.FadeLevel + c.FadeInIncrement * step);
            if (voice.FadeLevel >= 1) voice.FadingIn = false;
        } else {
            voice.FadeLevel = std::max(0.0, voice.FadeLevel - c.FadeOutDecrement * step);
        }
        return std::max(v, 0.0);
    }
    double tremolo = 0;
    bool tremoloApplied = false;
    const auto applyTremolo = [&] {
        tremolo = c.Depth * voice.FadeLevel * Waveform(voice.TremoloPhase);
        v -= tremolo;
        voice.TremoloPhase += c.PhaseIncrement * step;
        voice.FadeLevel = std::min(1.0, voice.FadeLevel + c.FadeInIncrement * step);
        tremoloApplied = true;
    };
    if (voice.Position >= c.DecayEnd) {
        if (c.TremoloActive) applyTremolo();  // sustain: the position holds
    } else {
        voice.Position = std::min(voice.Position + step, c.SustainEnd);
        if (c.TremoloActive && TremoloInDecayStage && voice.Position >= c.HoldEnd) applyTremolo();
    }
    if (voice.ReleasePending) {
        voice.Countdown -= step;
        if (voice.Countdown < 0) {
            voice.InRelease = true;
            voice.Position = c.SustainEnd;
            const double r = c.Segments.ValueAt(c.SustainEnd);
            const double level = TremoloInReleaseStage ? v + tremolo : v;
            voice.ReleaseScale = r <= 1e-5 ? 1.0 : level / r;
        }
    }
    if (tremoloApplied && v <= 0) v = 0;
    return v;
}
