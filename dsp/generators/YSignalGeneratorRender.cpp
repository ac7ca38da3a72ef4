// Rebuilding the table: the Normal mode's stack of sources, its transforms
// and output stages, and the frame around both modes (lock, guard samples,
// read scale, the Regenerated event).
#include "dsp/envelope/YEnvelopeSegment.h"
#include "dsp/generators/YSignalGenerator.h"
#include "dsp/generators/YSignalGeneratorWork.h"
#include "platform/ipp/Vector.h"
#include "platform/ipp/VectorStats.h"
#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace ipp = lh::platform::ipp;

namespace {

// Renders one period of the waveform into a float table. Regenerate holds the generator lock while
// it renders the active record of the current mode, then derives the guard samples and read scale
// from the result and posts the event. The Normal mode starts from the topmost layer at full
// weight, mixes the layers above it on top, and passes the mix through a fixed chain of stages,
// each working on what the previous one left. A preview runs the same chain on a copy of the
// staged record with its own buffers and filter, so the two share no scratch memory.
constexpr int32_t kN = kGeneratorTableSize;
// Masking wraps an index into the period only while the table size is a power of two; negative
// indices wrap correctly as well.
constexpr int32_t kMask = kN - 1;
constexpr int32_t kHalfN = kN / 2;
constexpr double kLayerOff = 0.00001;   // a layer weight below this takes no part
constexpr double kLayerFull = 0.99999;  // ... at or above this replaces what came before
constexpr double kOff = 1e-10;
// Maps index 0 to 0 and the last index, 8191, to 1. It is tied to a table of 8192 entries and must
// change together with the table size.
constexpr double kLastIndexStep = 0.00012208521548040532;  // 1 / 8191

void Copy(float* to, const float* from) { std::memcpy(to, from, sizeof(float) * kN); }

// to[i] = from at position p(i), linearly between neighbours, the period
// wrapping; p is clamped into the table.
template <typename Position>
void ReadAt(float* to, const float* from, Position p) {
    for (int32_t i = 0; i < kN; ++i) {
        const double pos = std::clamp(p(i), 0.0, static_cast<double>(kN - 1));
        const int32_t j = static_cast<int32_t>(pos);
        // At the last index the fraction is 0 and the mask turns the neighbour into entry 0, so
        // the read stays inside the table.
        to[i] = static_cast<float>(from[j] + (pos - j) * (from[(j + 1) & kMask] - from[j]));
    }
}

// One half of the period stretched over `intervals` steps from dst on.
void StretchHalf(float* dst, const float* src, int32_t intervals) {
    // Writes intervals + 1 values, both ends included, from the kHalfN values at src. The end
    // values are copied rather than interpolated, so they stay exact.
    dst[0] = src[0];
    if (intervals <= 0) return;
    const double step = (kHalfN - 1.0) / intervals;
    for (int32_t q = 1; q < intervals; ++q) {
        const double pos = q * step;
        // Rounding can bring pos up to the last index; the limit keeps src[j + 1] inside the half
        // being read.
        const int32_t j = std::min(static_cast<int32_t>(pos), kHalfN - 2);
        dst[q] = static_cast<float>(src[j] + (pos - j) * (src[j + 1] - src[j]));
    }
    dst[intervals] = src[kHalfN - 1];
}

void Mix(float* mix, const float* layer, double w) {
    VecCrossfade(mix, mix, layer, kN, static_cast<float>(1 - w), static_cast<float>(w));
}

void RotateByPhase(float* a, double phase) {
    const double shift = std::nearbyint(phase * kN);
    // Written as a negated comparison so that NaN is turned away along with infinities and shifts
    // too large for the cast.
    if (!(std::fabs(shift) < INT_MAX)) return;
    int32_t s = static_cast<int32_t>(shift);
    if (s < 0) s += kN;
    // A positive phase moves the wave to the right: 0.25 gives s = 2048, and entry 0 then holds
    // what was at 6144. A phase of -0.25 becomes 6144. A shift of exactly one period needs no
    // move.
    if (s >= 1 && s <= kN - 1) std::rotate(a, a + kN - s, a + kN);
}

void Skew(float* a, float* b, double skew) {
    Copy(b, a);
    // k is 3 to the power of skew: 3 for a skew of 1, 1 for 0 and a third for -1.
    const double k = std::exp2(skew * 1.584962500721156);
    double c[4];
    CubicSegmentCoefficients(c, 0, 0, k, 1, 1, k);
    ReadAt(a, b, [&](int32_t i) {
        const double t = i * kLastIndexStep;
        const float y = static_cast<float>(((c[0] * t + c[1]) * t + c[2]) * t + c[3]);
        return static_cast<double>(y) * (kN - 1);
    });
}

// Both branches use an exponent of 10 to the power of the magnitude and mirror each other. At 1
// the exponent is 10, so the middle of the output reads near index 8 and the start of the wave is
// stretched; at -1 it reads near 8183 and the end is stretched.
void FullSkew(float* a, float* b, double fullSkew) {
    Copy(b, a);
    if (fullSkew > 0) {
        const double e = std::exp2(fullSkew * 3.321928094887362);
        ReadAt(a, b, [&](int32_t i) { return (kN - 1) * std::pow(i * kLastIndexStep, e); });
    } else {
        const double e = std::pow(10.0, -fullSkew);
        ReadAt(a, b, [&](int32_t i) { return (kN - 1) - (kN - 1) * std::pow(1 - i * kLastIndexStep, e); });
    }
}

void Halve(float* a, float* b, double halve) {
    // The first half gets kHalfN + w entries and the second kHalfN - w, so together they still
    // fill the table. With halve at 0.5, w is 2047 and the halves take 6143 and 2049 entries. The
    // factor kHalfN - 2 leaves each half at least two entries at -1 and 1.
    const int32_t w = static_cast<int32_t>(halve * (kHalfN - 2));
    if (w == 0) return;
    Copy(b, a);
    StretchHalf(a, b, kHalfN - 1 + w);
    StretchHalf(a + kHalfN + w, b + kHalfN, kHalfN - 1 - w);
}

void AddHarmonicCopies(float* a, float* b, const YGeneratorShape& r, double fundamental) {
    // The copies are read from b, the wave before any harmonic was added; reading a would feed
    // earlier harmonics into later ones.
    Copy(b, a);
    if (std::fabs(fundamental - 1) >= kOff) ipp::MulC_32f_I(static_cast<float>(fundamental), a, kN);
    for (int32_t h = 2; h <= 8; ++h) {
        // Entry 0 belongs to the second harmonic.
        const double amount = r.Harmonic[h - 2];
        if (std::fabs(amount) < kOff) continue;
        const double phase = std::fmod(r.HarmonicPhase[h - 2], 1.0);
        if (std::fabs(phase) >= kOff) {
            const double start = phase * kN;
            // floor, not truncation, keeps the fraction within 0 to 1 for negative phases: -0.25
            // starts at -2048, which the mask wraps to 6144.
            const int64_t j0 = static_cast<int64_t>(std::floor(start));
            const double frac = start - j0;
            for (int32_t i = 0; i < kN; ++i) {
                const int64_t j = (j0 + int64_t{h} * i) & kMask;
                a[i] += static_cast<float>(amount * (b[j] + frac * (b[(j + 1) & kMask] - b[j])));
            }
        } else {
            const float g = static_cast<float>(amount);
            for (int32_t i = 0; i < kN; ++i) a[i] += g * b[(h * i) & kMask];
        }
    }
}

}  // namespace

YSignalGeneratorWork::YSignalGeneratorWork() {
    FFTWork = ipp::Malloc_8u(GeneratorFFTWorkSize());
    // Throwing here means that a constructed object has its FFT buffer, so users of it need no
    // null check.
    if (FFTWork == nullptr) throw std::bad_alloc();
}

YSignalGeneratorWork::~YSignalGeneratorWork() { ipp::Free(FFTWork); }

namespace {

// A curve whose points are parameters is drawn from the points' copy the
// parameters write; any other from its points.
bool PlainPoints(const YEnvelope& envelope) { return (envelope.OwnerFlags & YEnvelope::kPointParameters) == 0; }

}  // namespace

// Builds the three curves with the same arguments as RenderShapeWith, which calls Build again for
// the curves it uses.
void YSignalGeneratorWork::PrepareCurves(const YSignalGenerator& generator) {
    EnvelopeSegments.Build(generator.Envelope, PlainPoints(generator.Envelope), false);
    TransformSegments.Build(generator.Transform, PlainPoints(generator.Transform), false);
    AmplitudeSegments.Build(generator.AmplitudeTransform, PlainPoints(generator.AmplitudeTransform), false);
}

void YSignalGenerator::Regenerate() {
    YScopedLock lock;
    lock.AcquireOptional(LockPtr);
    float* table = tableStorage_ + kGeneratorGuardBefore;
    if (Mode == kModeHarmonics) {
        // The flag is cleared before the computation, so a change that arrives while it runs sets
        // it again and is picked up next time.
        if (HarmonicsStale.exchange(false, std::memory_order_acq_rel)) ComputeHarmonics(ActiveHarmonics);
        RenderHarmonics(table, ActiveHarmonics, true);
    } else if (Mode == kModeNormal) {
        HarmonicsStale.store(false, std::memory_order_release);
        RenderShape(table, ActiveShape, true);
    }
    // Must follow the render, since the guards are copies of finished samples.
    WriteGuards();
    // The two factors multiply to kN. A pair of 1 and 4 gives 4 and 2048.
    ReadScale[0] = RangePair[1] / RangePair[0];
    ReadScale[1] = kN * RangePair[0] / RangePair[1];
    if (KeepSpectrum) Spectrum[1] = 0;
    PostOnce(Events[kRegenerated]);
}

// Fills one sample before the table and two after it, so an interpolating read near the ends needs
// no wrapping. With Interpolate10 they continue the period across the seam; otherwise they repeat
// the end samples, and the end does not blend into the start.
void YSignalGenerator::WriteGuards() {
    float* t = tableStorage_ + kGeneratorGuardBefore;
    if (Interpolate10) {
        t[-1] = t[kN - 1];
        t[kN] = t[0];
        t[kN + 1] = t[1];
    } else {
        t[-1] = t[0];
        t[kN] = t[kN - 1];
        t[kN + 1] = t[kN - 1];
    }
}

void YSignalGenerator::RenderShape(float* out, YGeneratorShape& record, bool keepSpectrum) {
    RenderShapeWith(out, record, keepSpectrum, *work_, smoothing_, &smoothingLock_);
}

void YSignalGenerator::RenderPreview(float* out) {
    if (Mode == kModeHarmonics) {
        if (HarmonicsStale.exchange(false, std::memory_order_acq_rel)) ComputeHarmonics(StagedHarmonics);
        RenderHarmonics(out, StagedHarmonics, false);
        return;
    }
    // A preview has work of its own, smoothing filter included, so that it
    // never holds up a rebuild on the audio thread.
    auto work = std::make_unique<YSignalGeneratorWork>();
    work->PrepareCurves(*this);
    YSmoothingFilter smoothing(0);
    // RenderShapeWith limits the record it is given and may zero its Depth, so it gets a copy and
    // StagedShape stays as it is.
    YGeneratorShape staged = StagedShape;
    RenderShapeWith(out, staged, false, *work, smoothing, nullptr);
}

void YSignalGenerator::RenderSteps(float* out, const YGeneratorShape& record, double amplitude) const {
    const YShapeTables& tables = GetShapeTables();
    const int32_t steps = std::clamp(StepItemCount, 1, kGeneratorSteps);
    for (int32_t i = 0; i < steps; ++i) {
        // Each step ends where the next begins, so rounding leaves no gap: three steps start at 0,
        // 2730 and 5461 and the last ends at 8192.
        const auto begin = static_cast<int32_t>(static_cast<double>(kN) * i / steps);
        const auto end = static_cast<int32_t>(static_cast<double>(kN) * (i + 1) / steps);
        const int32_t n = end - begin;
        const double d = record.Item[i] * amplitude;
        const int32_t type = std::clamp(Types[i], 0, kStepShapeCount - 1);
        float* step = out + begin;
        if (type == 0) {
            std::fill(step, step + n, static_cast<float>(d));
            continue;
        }
        const float* shape = tables.steps[type];
        for (int32_t j = 0; j < n; ++j) {
            const float entry = shape[(j * kStepShapeSize) / n];
            // With StepBaseLowest a shape entry runs from -1 up to d, otherwise from 0 to d. For d
            // = 0.5, an entry of 0.5 gives -0.25 in the first case and 0.25 in the second.
            step[j] = StepBaseLowest ? static_cast<float>(entry * (d + 1)) - 1.0f : static_cast<float>(entry * d);
        }
    }
}

void YSignalGenerator::RenderShapeWith(float* out, YGeneratorShape& r, bool keepSpectrum, YSignalGeneratorWork& work,
                                       YSmoothingFilter& smoothing, YCriticalSection* smoothingLock) {
    r.Limit();
    // Without a custom sample, zero depth keeps the custom layer out of the mix.
    if (!CustomSample) r.Depth = 0;
    // The mix is built in the output itself; B and Q hold what a stage reads
    // while it writes the mix.
    float* a = out;
    float* b = work.B;

    // 1. Shape position and 2. the source layers.
    const double p = r.value;
    // A position of 2.25 blends three quarters of shape 2 with one quarter of shape 3. At or past
    // the last shape the final pair is used with f = 1, so source(n + 1) stays in range.
    const int32_t n = p >= kShapeCount - 1 ? kShapeCount - 2 : static_cast<int32_t>(p);
    const double f = p >= kShapeCount - 1 ? 1.0 : p - n;
    if (keepSpectrum) CurrentShapeFraction = f;  // the table's own rendering, not a preview
    const YShapeTables& tables = GetShapeTables();
    const auto source = [&](int32_t index) {
        return OscillatorFlag && index == static_cast<int32_t>(kShapeRectangle) ? tables.square : tables.shapes[index];
    };
    const double weights[3] = {r.EnvelopeDepth, r.StepDepth, r.Depth};
    int32_t first = 0;  // the layer the mix starts from (0 the shape morph)
    // The search runs from the top because a full layer hides those below it. With StepDepth at 1
    // the shape and envelope are not rendered at all, while a custom sample can still be mixed
    // over the steps.
    for (int32_t layer = 3; layer >= 1 && first == 0; --layer) {
        if (weights[layer - 1] >= kLayerFull) first = layer;
    }
    const auto renderLayer = [&](int32_t layer, float* into) {
        switch (layer) {
            case 0:
                VecCrossfade(into, source(n), source(n + 1), kN, static_cast<float>(1 - f), static_cast<float>(f));
                break;
            case 1:
                work.EnvelopeSegments.Build(Envelope, PlainPoints(Envelope), false);
                // The step of 1 / kN stops one sample short of the curve's end, which is where the
                // next period begins.
                work.EnvelopeSegments.RenderRange(into, 0, 1.0 / kN, kN);
                break;
            case 2: RenderSteps(into, r, r.StepDepth); break;
            default: Copy(into, CustomTable); break;
        }
    };
    renderLayer(first, a);
    for (int32_t layer = first + 1; layer <= 3; ++layer) {
        const double w = weights[layer - 1];
        if (w < kLayerOff) continue;
        renderLayer(layer, b);
        Mix(a, b, w);
    }

    // 3 to 8. The transforms, each skipped at its neutral value.
    if (std::fabs(r.Phase) >= kOff) RotateByPhase(a, r.Phase);
    if (std::fabs(r.Skew) >= kOff) Skew(a, b, r.Skew);
    if (std::fabs(r.FullSkew) >= kOff) FullSkew(a, b, r.FullSkew);
    if (std::fabs(r.Halve) >= kOff) Halve(a, b, r.Halve);
    // With no harmonic in use the whole stage is skipped, and Fundamental then has no effect.
    if (std::any_of(std::begin(r.Harmonic), std::end(r.Harmonic), [](double v) { return std::fabs(v) >= kOff; })) {
        // Counts and levels outside the records' ranges are limited where
        // they are used: editors may write them while a rebuild runs.
        const double fundamental =
            std::isfinite(Fundamental) ? std::clamp(Fundamental, -kGeneratorMaxLevel, kGeneratorMaxLevel) : 1.0;
        AddHarmonicCopies(a, b, r, fundamental);
    }
    if (TransformEnable) {
        Copy(b, a);
        work.TransformSegments.Build(Transform, PlainPoints(Transform), false);
        work.TransformSegments.RenderRange(work.Q, 0, kLastIndexStep, kN);
        VecClamp(work.Q, work.Q, kN, 0.0f, 1.0f);
        for (int32_t i = 0; i < kN; ++i) {
            // A curve value of 1 gives pos = kN, which the mask wraps to entry 0. The clamp above
            // keeps pos within 0 to kN before the cast.
            const float pos = work.Q[i] * static_cast<float>(kN);
            const auto j = static_cast<int32_t>(pos);
            a[i] = b[j & kMask] + (pos - static_cast<float>(j)) * (b[(j + 1) & kMask] - b[j & kMask]);
        }
    }

    // 9. Smoothing.
    if (r.Smoothness - kOff > 0) {
        // Design and processing share the filter's state, so both stay under one lock. A preview
        // passes null because its filter is its own.
        YScopedLock lock;
        lock.AcquireOptional(smoothingLock);
        smoothing.Design(std::clamp(kMaxSmoothingWidth * r.Smoothness, 1.0, kMaxSmoothingWidth), 0);
        smoothing.ProcessCircular(a, a, kN, true);
    }

    // 10 to 12. Normalization, amplitude transform, post stage.
    // A table normalized by exactly 1 lies within -1..1 already, where the
    // post stage's clamp and wrap change nothing.
    bool bounded = false;
    if (Normalize) {
        float peak = 0;
        ipp::MaxAbs_32f(out, kN, &peak);
        // The floor of 0.1 limits the gain to 10: a peak of 0.02 becomes 0.2, and silence stays
        // silent without a division by zero.
        const float scale = 1.0f / std::max(peak, 0.1f);
        if (scale != 1.0f) ipp::MulC_32f_I(scale, out, kN);
        bounded = scale == 1.0f;
    }
    if (AmplitudeTransformEnable) {
        work.AmplitudeSegments.Build(AmplitudeTransform, PlainPoints(AmplitudeTransform), false);
        ProcessPiecewise(work.AmplitudeSegments, out, out, kN);
    }
    if (r.PostEnable) {
        VecScaleOffset(out, out, kN, static_cast<float>(r.PostScale),
                       static_cast<float>((1 + r.PostScale) * r.PostAdd));
    }
    if (bounded && !AmplitudeTransformEnable && !r.PostEnable) {
        // Nothing to limit.
    } else if (r.PostWrap) {
        // Subtracts the nearest even number, which folds the value into -1 to 1: 1.5 becomes -0.5.
        for (int32_t i = 0; i < kN; ++i) out[i] -= 2.0f * std::nearbyint(out[i] * 0.5f);
    } else {
        VecClamp(out, out, kN, -1.0f, 1.0f);
    }

    // 13. Spectrum, 14. inversion.
    if (keepSpectrum) {
        if (KeepSpectrum) {
            // Taken after limiting but before inversion, so the spectrum describes the wave that
            // has not been inverted.
            Copy(Spectrum, out);
            GeneratorForwardFFT(Spectrum, fftWork_);
        }
        HighestHarmonic = INT32_MAX;
    }
    if (Invert) VecNegate(out, kN);
}
