// The Harmonics mode: a spectrum invented from a few musical settings (or
// blended with an analysed sample's), synthesised by one inverse FFT, and the
// way back from a table to its harmonics; and the harmonics randomizer.
#include "core/variant/YRandom.h"
#include "dsp/generators/YSignalGenerator.h"
#include "dsp/generators/YSignalGeneratorWork.h"
#include "platform/ipp/Vector.h"
#include "platform/ipp/VectorStats.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ipp = lh::platform::ipp;

namespace {

// Invents, renders and measures spectra of 256 harmonics. ComputeHarmonics mixes a seeded random
// spectrum with a sample's measured one, scales its peak to 1 and post-processes it;
// RenderHarmonics turns levels and phases into a table by inverse FFT, and TableToHarmonics goes
// the opposite way. Levels are stored as square roots of amplitudes, so rendering squares them and
// measuring takes the root. Randomize only alters staged settings, which need ComputeHarmonics and
// a commit before they can be heard.
constexpr int32_t kH = kGeneratorHarmonics;
constexpr double kOff = 1e-10;
constexpr double kPostOff = 0.00001;

// Weight of a harmonic by its interval above the fundamental in semitones
// modulo 12: octaves and fifths high, seconds and tritones low.
constexpr double kIntervalWeight[12] = {1.0, 0.1, 0.6, 0.3, 0.3, 0.5, 0.15, 0.8, 0.15, 0.4, 0.45, 0.2};

// The harmonics generator's own random sequence, seeded from Seed, so that
// one seed always gives one spectrum.
class SeededRandom {
public:
    explicit SeededRandom(int64_t seed) {
        const auto s = static_cast<uint64_t>(seed);
        // Unsigned arithmetic wraps modulo 2^64, so every seed is valid. Seed 0 gives state 0, and
        // the first Next then moves it to 2531011.
        state_ = (s * 2882400018ull + 2882400018ull) * s;
    }
    double Next() {
        state_ = state_ * 214013ull + 2531011ull;
        return state_ == UINT64_MAX ? 0.0 : static_cast<double>(state_) * 0x1p-64;
    }

private:
    uint64_t state_;
};

// The process-wide draws of the randomizer: r in 0..1 (the top draw reads 0).
uint32_t Draw() { return DrawRandom(); }
double Unit(uint32_t u) { return u == 0xFFFFFFFFu ? 0.0 : u * 0x1p-32; }
// Maps 0 to -1 and 0x80000000 to 0. The top draw is sent to -1, so the result stays below 1.
double Signed(uint32_t u) { return u == 0xFFFFFFFFu ? -1.0 : u * 0x1p-31 - 1.0; }

// What the spectrum generator needs of each harmonic that no setting
// changes: its interval weight and the logarithms the powers of the
// harmonicity and the slope are taken from (a power is then one exp).
struct HarmonicConstants {
    HarmonicConstants() {
        for (int32_t h = 2; h <= kH; ++h) {
            const double semitones = std::log(h) * 17.31234049066756;  // 12 log2 h
            const double nearest = std::nearbyint(semitones);
            const double dev = 2 * (semitones - nearest);
            // The weight drops with the distance from the nearest semitone. Harmonic 3 lies at
            // 19.02 semitones, index 7, and keeps about 0.798 of 0.8; harmonic 11 lies at 41.51,
            // almost midway, and falls to 0.
            const double w = std::max(kIntervalWeight[static_cast<int32_t>(nearest) % 12] - dev * dev, 0.0);
            const double x = (h - 1) / static_cast<double>(kH);
            weight[h] = w;
            // A weight of 0 gives minus infinity here, as a weight of 1 does in the next line.
            // PowerFromLog turns that into 0 for positive exponents.
            logWeight[h] = std::log(w);
            logOneMinusWeight[h] = std::log(1 - w);
            logRising[h] = std::log(x);
            logFalling[h] = std::log(1 - x);
        }
    }
    double weight[kH + 1] = {};
    double logWeight[kH + 1] = {};
    double logOneMinusWeight[kH + 1] = {};
    double logRising[kH + 1] = {};
    double logFalling[kH + 1] = {};
};

const HarmonicConstants& Constants() {
    // Built by the first caller and only read afterwards; C++ makes this initialisation
    // thread-safe.
    static const HarmonicConstants constants;
    return constants;
}

// x^e from log x; 0^e is 1 for e = 0 and 0 above, as pow has it.
double PowerFromLog(double logX, double e) { return e == 0 ? 1.0 : std::exp(e * logX); }

// Harmonicity 0 treats all harmonics alike, positive values favour the
// intervals with high weights (octaves, fifths; strongly at 1), negative
// values those with low weights.
double ShapeWeight(const HarmonicConstants& k, int32_t h, double harmonicity) {
    const double w = k.weight[h];
    // The branches meet without a jump: at 0.5 the exponent is 1 and the result w, as in the
    // linear branch, and at -0.5 both sides give 1 - w. At 1 or -1 the exponent reaches 5, so a
    // weight of 0.8 becomes 0.33 at harmonicity 1.
    if (harmonicity >= 0.5) return PowerFromLog(k.logWeight[h], 8 * harmonicity - 3);
    if (harmonicity >= 0) return w * 2 * harmonicity + (1 - 2 * harmonicity);
    if (harmonicity > -0.5) return w * 2 * harmonicity + 1;
    return PowerFromLog(k.logOneMinusWeight[h], -3 - 8 * harmonicity);
}

void GenerateMagnitudes(double* m, YGeneratorHarmonics& r, double g, SeededRandom& random) {
    const HarmonicConstants& k = Constants();
    // Draws are taken in a fixed order: one here, then a phase and a level for each higher
    // harmonic. Reordering or skipping one changes the spectrum that a stored Seed yields.
    m[0] = r.FundamentalMinimum + (1 - r.FundamentalMinimum) * random.Next();
    r.Phases[0] = static_cast<float>(r.Phases[0] * (1 - g));
    // Fullness sets how many harmonics sound. At 1 the level is the plain draw; at 0.5 draws below
    // about 0.45 give silence and those above 0.91 full level; at 0 about five in six are silent
    // and nearly all others full.
    const double a = std::pow(1 - r.Fullness, 10);
    const double low = -1000 * a;
    const double span = 1 + 1200 * a;
    const double q = 10 * r.Slope * r.Slope;
    // The slope's sign picks falling or rising levels and its square the steepness, 0 being flat.
    // At -0.5 the exponent is 2.5, so harmonic 129, halfway up, is scaled by 0.18.
    const double* logBase = r.Slope < 0 ? k.logFalling : k.logRising;
    for (int32_t h = 2; h <= kH; ++h) {
        r.Phases[h - 1] = static_cast<float>(r.Phases[h - 1] * (1 - g) + random.Next() * g);
        const double w = ShapeWeight(k, h, r.Harmonicity);
        const double v = std::clamp(low + random.Next() * span, 0.0, 1.0);
        m[h - 1] = static_cast<float>(PowerFromLog(logBase[h], q) * v * w);
    }
}

// Steps 6 to 10 of the post-processing; true when any of them ran.
bool PostProcess(float* mag, const YGeneratorPostProcess& post, SeededRandom& random) {
    bool ran = false;
    if (std::fabs(post.Sharpen) >= kOff) {
        // The exponent runs from 1/4 at -1 to 4 at 1. Levels of 0 and 1 stay put, while 0.5
        // becomes 0.84 or 0.06; this counts on the peak having been scaled to 1.
        const double e = std::exp2(2 * post.Sharpen);
        for (int32_t h = 0; h < kH; ++h) mag[h] = static_cast<float>(std::pow(mag[h], e));
        ran = true;
    }
    if (post.Noise > kPostOff) {
        const auto amount = static_cast<float>(post.Noise);
        // Starts at the second harmonic, so noise leaves the fundamental alone.
        for (int32_t h = 1; h < kH; ++h) {
            mag[h] = std::clamp(mag[h] + static_cast<float>(2 * random.Next() - 1) * amount, 0.0f, 1.0f);
        }
        ran = true;
    }
    if (post.Clean > kPostOff) {
        const auto c = static_cast<float>(post.Clean);
        const auto l = static_cast<float>(0.9 * post.Clean);
        for (int32_t h = 0; h < kH; ++h) {
            if (mag[h] < l) {
                mag[h] = 0;
            } else if (mag[h] < c) {
                // Ramps from 0 at l back to about c at c, which avoids a jump at the upper
                // threshold. With c = 0.5 and l = 0.45, a level of 0.475 becomes 0.25.
                mag[h] = (mag[h] - l) * 9.999998f;
            }
        }
        ran = true;
    }
    if (post.Compress > kPostOff) {
        const auto k = static_cast<float>(0.5 - 0.499 * post.Compress);
        for (int32_t h = 0; h < kH; ++h) {
            const float v = mag[h];
            // Two straight lines through (0, 0), (k, 1 - k) and (1, 1), lifting quiet levels.
            // Compress 0.5 gives k = 0.2505, which maps to 0.7495; at 1, k is still 0.001, so the
            // division holds.
            mag[h] = v < k ? v * (1 - k) / k : (v - k) * k / (1 - k) + (1 - k);
        }
        ran = true;
    }
    if (post.Harmonize > kPostOff) {
        const auto z = static_cast<float>(post.Harmonize);
        // Each harmonic passes its level to its octaves, multiplied by z per step: with z = 0.5, a
        // fundamental of 1 adds 0.5 to harmonic 2 and 0.25 to harmonic 4. Going downwards lets a
        // harmonic give before it receives, so no contribution is passed on twice.
        for (int32_t n = kH / 2; n >= 1; --n) {
            float u = mag[n - 1];
            if (u < kPostOff) continue;
            for (int32_t t = 2 * n; t <= kH; t *= 2) {
                u *= z;
                if (u < kPostOff) break;
                mag[t - 1] += u;
                if (t > kH / 2) break;
            }
        }
        ran = true;
    }
    return ran;
}

}  // namespace

void YSignalGenerator::ComputeHarmonics(YGeneratorHarmonics& r) {
    YScopedLock lock;
    lock.AcquireOptional(LockPtr);
    double g = 1;
    if (SampleAvailable) {
        std::memcpy(r.Magnitudes, SampleMagnitudes, sizeof r.Magnitudes);
        std::memcpy(r.Phases, SamplePhases, sizeof r.Phases);
        // g is the generated share: 1 without a sample, 0 at SampleRatio 1. Sample data is copied
        // in afresh on each call, so repeated calls do not compound.
        g = 1 - r.SampleRatio;
    }
    // Restarted from Seed on every call; the noise stage continues the same sequence after the
    // spectrum's draws.
    SeededRandom random(Seed);
    if (std::fabs(g) >= kOff) {
        double m[kH];
        GenerateMagnitudes(m, r, g, random);
        const bool blend = std::fabs(g - 1) >= kOff;
        for (int32_t h = 0; h < kH; ++h) {
            r.Magnitudes[h] =
                blend ? static_cast<float>(r.Magnitudes[h] * (1 - g) + m[h] * g) : static_cast<float>(m[h]);
        }
    }
    float peak = 0;
    ipp::Max_32f(r.Magnitudes, kH, &peak);
    // A silent spectrum is left alone, which avoids dividing by zero.
    if (peak > kOff) ipp::MulC_32f_I(1.0f / peak, r.Magnitudes, kH);
    if (PostProcess(r.Magnitudes, r.PostProcess, random)) {
        // Harmonize adds levels together and can pass 1, so the range is restored.
        for (float& v : r.Magnitudes) v = std::clamp(v, 0.0f, 1.0f);
    }
}

void YSignalGenerator::RenderHarmonics(float* out, const YGeneratorHarmonics& r, bool keepSpectrum) {
    std::fill(out, out + kGeneratorTableSize, 0.0f);
    const int32_t count = std::clamp(Count, 1, kH);
    for (int32_t h = 1; h <= count; ++h) {
        const float phi = r.Phases[h - 1] * 6.2831855f;
        const float v = r.Magnitudes[h - 1] * r.Magnitudes[h - 1];
        // Harmonic h occupies the pair at 2h and 2h + 1, and the first pair stays zero, so there
        // is no constant offset. The sine and negative cosine make phase 0 a sine wave.
        out[2 * h] = v * std::sin(phi);
        out[2 * h + 1] = -v * std::cos(phi);
    }
    const bool keep = keepSpectrum && KeepSpectrum;
    if (keep) {
        // Copied now because the inverse FFT overwrites out in place.
        std::memcpy(Spectrum, out, sizeof Spectrum);
        float largest = 0;
        ipp::Max_32f(r.Magnitudes, count, &largest);
        // The search stops at harmonic 2, so a silent spectrum still reports 1.
        HighestHarmonic = 1;
        for (int32_t h = count; h >= 2; --h) {
            if (r.Magnitudes[h - 1] > 1e-6f * largest) {
                HighestHarmonic = h;
                break;
            }
        }
    }
    // The table's own rebuild holds the lock and may use the locked paths'
    // work buffer; a preview takes one from the pool.
    GeneratorInverseFFT(out, keepSpectrum ? fftWork_ : nullptr);
    float peak = 0;
    ipp::MaxAbs_32f(out, kGeneratorTableSize, &peak);
    float scale = 1;
    if (Normalize) {
        if (peak > kOff) scale = 1 / peak;
    } else {
        // Without Normalize a fixed gain applies unless it would lift the peak over 1, in which
        // case the peak is brought to exactly 1. Silence takes the fixed gain, so there is no
        // division by zero.
        scale = peak * kGeneratorFFTSize / 2 > 1 ? 1 / peak : kGeneratorFFTSize / 2;
    }
    ipp::MulC_32f_I(scale, out, kGeneratorTableSize);
    if (keep && OscillatorFlag) ipp::MulC_32f_I(scale, Spectrum, kGeneratorTableSize);
    if (Invert) {
        ipp::MulC_32f_I(-1.0f, out, kGeneratorTableSize);
        if (keep && OscillatorFlag) ipp::MulC_32f_I(-1.0f, Spectrum, kGeneratorTableSize);
    }
}

void YSignalGenerator::TableToHarmonics(const float* source, float* magnitudes, float* phases) {
    float* spectrum = work_->Q;
    {
        YScopedLock lock;
        lock.AcquireOptional(LockPtr);
        // The shared work buffers are used under the lock, and source may be the generator's own
        // table, which a rebuild could otherwise change during the copy.
        std::memcpy(spectrum, source, sizeof(float) * kGeneratorTableSize);
        GeneratorForwardFFT(spectrum, fftWork_);
        double a[kH], phase[kH];
        for (int32_t k = 1; k <= kH; ++k) {
            a[k - 1] = std::hypot(spectrum[2 * k], spectrum[2 * k + 1]);
            phase[k - 1] = std::atan2(spectrum[2 * k + 1], spectrum[2 * k]);
        }
        const auto [lo, hi] = std::minmax_element(a, a + kH);
        const double min = *lo, max = *hi;
        for (int32_t k = 0; k < kH; ++k) {
            double v = a[k];
            if (Normalize) {
                // Stretches the weakest harmonic to 0 and the strongest to 1; equal levels skip
                // the division.
                if (std::fabs(max - min) >= kOff) v = (v - min) / (max - min);
            } else {
                // The factor is 1/4096: a magnitude of 1024 becomes 0.25, stored as its root 0.5.
                v = std::clamp(v * 0.000244140625, 0.0, 1.0);
            }
            v = std::sqrt(v);
            magnitudes[k] = static_cast<float>(v);
            double p = 0;
            if (v > 0.001) {
                // Undoes the sine convention of RenderHarmonics. The added 2.5 pi is a quarter
                // turn plus a full one that keeps fmod's argument positive: an angle of 0 gives
                // 0.25 cycles. Values rounding up to a whole cycle become 0.
                p = std::fmod(phase[k] + 7.853981633974483, 6.283185307179586) * 0.15915494309189535;
                if (p >= 0.99999) p = 0;
            }
            phases[k] = static_cast<float>(p);
        }
    }
    Mode = kModeHarmonics;
    Count = kH;
    // The commit carries the staged record, so measured arrays reach rendering only if the caller
    // passed the staged ones, as ConvertToHarmonics does.
    CommitSettings();
    Regenerate();
}

void YSignalGenerator::ConvertToHarmonics() {
    if (Mode != kModeNormal) return;
    TableToHarmonics(Table, StagedHarmonics.Magnitudes, StagedHarmonics.Phases);
}

void YSignalGenerator::Randomize(double amount) {
    YGeneratorHarmonics& r = StagedHarmonics;
    YGeneratorPostProcess& post = r.PostProcess;
    if (amount >= 0.9999999999) {
        // The root favours high values, with a median near 0.41; squaring the slope's draw favours
        // falling spectra, with a median of -0.5.
        r.Harmonicity = 2 * std::sqrt(Unit(Draw())) - 1;
        const double slope = Unit(Draw());
        r.Slope = 2 * slope * slope - 1;
        r.Fullness = Unit(Draw());
        r.FundamentalMinimum = std::sqrt(Unit(Draw()));
        const uint32_t seed = Draw();
        Seed = seed == 0xFFFFFFFFu ? 0 : seed;
        post.Sharpen = Unit(Draw()) > 0.5 ? -1.0 : Signed(Draw());
        // The first draw switches each of these off about half the time, and only otherwise does a
        // second draw set the amount.
        for (double* v : {&post.Noise, &post.Clean, &post.Compress, &post.Harmonize, &r.SampleRatio}) {
            *v = Unit(Draw()) > 0.5 ? 0.0 : Unit(Draw());
        }
        return;
    }
    // Moves a value by at most amount either way and clamps it. Seed is kept on this path, so a
    // small walk varies the same random spectrum.
    const auto walk = [amount](double& v, double lo) { v = std::clamp(v + amount * Signed(Draw()), lo, 1.0); };
    walk(r.Harmonicity, -1);
    walk(r.Slope, -1);
    walk(r.Fullness, 0);
    walk(r.FundamentalMinimum, 0);
    walk(post.Sharpen, -1);
    walk(post.Noise, 0);
    walk(post.Clean, 0);
    walk(post.Compress, 0);
    walk(post.Harmonize, 0);
    walk(r.SampleRatio, 0);
}
