#include "dsp/filters/YBiquadDesign.h"

#include "core/errors/YException.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPiSquared = 9.869604401089358;
constexpr double kLn10Over40 = 0.05756462732485114;
// Code 12 is (1 - p) k (1 + u z^-1) / (1 - p z^-1) with k (1 + u) = 1.
constexpr double kZeroGain = 0.8848307453347383;
constexpr double kZeroPosition = 0.13015964383300485;
constexpr double kZeroGainComplement = 0.11516925466526173;

[[noreturn]] void ThrowInvalidType() { throw YException(YString(), "Invalid filter type."_ys, 2); }

double Finite(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

void Store(double* c, double b0, double b1, double b2, double a0, double a1, double a2) {
    const double inv = 1.0 / a0;
    c[0] = b0 * inv;
    c[1] = -a1 * inv;
    c[2] = b1 * inv;
    c[3] = -a2 * inv;
    c[4] = b2 * inv;
}

void StoreFirstOrder(double* c, double b0, double minusA1, double b1) {
    c[0] = b0;
    c[1] = minusA1;
    c[2] = b1;
    c[3] = 0;
    c[4] = 0;
}

double RootOrZero(double v) { return v > 0 ? std::sqrt(v) : 0.0; }

// Digital peaking equalizer whose Nyquist gain is that of the analog
// prototype (Orfanidis), so that high bands keep their shape near Nyquist.
void DesignPeakAnalog(YBiquad& s, double A) {
    constexpr double eps = 1e-8;
    const double w0 = s.w0, Q = s.q;
    const double G = A * A, G2 = G * G, A2 = A * A;
    const double P = (w0 * w0 - kPiSquared) * (w0 * w0 - kPiSquared);
    const double G1sq = (P + kPiSquared * w0 * w0 * A2 / (Q * Q)) / (P + kPiSquared * w0 * w0 / (A2 * Q * Q));
    const double G1 = RootOrZero(G1sq);
    const double GB2 = std::max(G1 * G, 0.0);
    const double G00 = std::fabs(G2 - 1) + eps, G11 = std::fabs(G2 - G1sq) + eps, G01 = std::fabs(G2 - G1) + eps;
    const double F = std::fabs(G2 - GB2) + eps, F00 = std::fabs(GB2 - 1) + eps;
    const double F11 = std::fabs(GB2 - G1sq) + eps, F01 = std::fabs(GB2 - G1) + eps;
    const double t = std::tan(w0 / 2);
    const double W2 = t * t * RootOrZero(G11 / G00);
    const double dw = RootOrZero((GB2 - G2) / (1 - GB2)) * w0 / (Q * A);
    const double DW = (1 + RootOrZero(F00 / F11) * W2) * std::tan(dw / 2);
    const double U = F11 * DW * DW - 2 * W2 * (F01 - RootOrZero(F00 * F11));
    const double V = 2 * W2 * (G01 - RootOrZero(G00 * G11));
    const double Aq = RootOrZero((U + V) / F);
    const double B = RootOrZero((G2 * U + GB2 * V) / F);
    Store(s.coefficients, G1 + W2 + B, -2 * (G1 - W2), G1 + W2 - B, 1 + W2 + Aq, -2 * (1 - W2), 1 + W2 - Aq);
}

bool DesignFirstOrder(YBiquad& s) {
    const double p = std::exp(-s.w0);
    double* c = s.coefficients;
    switch (s.type) {
        case 6: StoreFirstOrder(c, 1 - p, p, 0); return true;
        case 7: StoreFirstOrder(c, p * 0.5 + 0.5, p, -(p * 0.5 + 0.5)); return true;
        case 11: StoreFirstOrder(c, p, p, -1); return true;
        case 12: {
            const double g = kZeroGain - kZeroGain * p;
            StoreFirstOrder(c, g, p, g * kZeroPosition);
            return true;
        }
        case 13: {
            const double g = kZeroGain - kZeroGain * p;
            StoreFirstOrder(c, kZeroGain * p + kZeroGainComplement, p, -(g * kZeroPosition + p));
            return true;
        }
        case 14:
        case 15: {
            const double sn = std::sin(s.w0), cs = std::cos(s.w0);
            const double m = 1 / (sn + 1 + cs);
            const double pole = (1 - sn + cs) * m;
            if (s.type == 14)
                StoreFirstOrder(c, m * sn, pole, m * sn);
            else
                StoreFirstOrder(c, 1 - m * sn, pole, -(pole + m * sn));
            return true;
        }
        default: return false;
    }
}

}  // namespace

void YBiquad::Design(int32_t filterType, double gainDb, double frequencyHz, double rate, double quality) {
    // Bring outside values into the range the formulas can take (see the limits).
    rate = Finite(rate, 44100.0);
    if (rate < 1.0) rate = 1.0;
    frequencyHz = std::clamp(Finite(frequencyHz, 0.0), 0.0, rate * lh::dsp::kMaxBiquadFrequencyRatio);
    quality = std::clamp(Finite(quality, lh::dsp::kMinBiquadQ), lh::dsp::kMinBiquadQ, lh::dsp::kMaxBiquadQ);
    gainDb = std::clamp(Finite(gainDb, 0.0), -lh::dsp::kMaxBiquadGainDb, lh::dsp::kMaxBiquadGainDb);

    type = filterType;
    frequency = frequencyHz;
    sampleRate = rate;
    q = quality;
    w0 = frequencyHz * kTwoPi / rate;
    if (filterType >= 0 && filterType <= 15 && DesignFirstOrder(*this)) {
        dirty = 1;
        return;
    }
    cosW0 = std::cos(w0);
    alpha = std::sin(w0) / (2 * quality);
    gain = gainDb;
    if (filterType < 0 || filterType > 15) {
        dirty = 1;
        ThrowInvalidType();
    }
    DesignSecondOrder(std::exp(gainDb * kLn10Over40));
}

void YBiquad::DesignSecondOrder(double A) {
    dirty = 1;
    const double cw = cosW0, a = alpha;
    if (type == 1 && std::fabs(A - 1) > 1e-5) {
        DesignPeakAnalog(*this, A);
        return;
    }
    const double rA = std::sqrt(A) * 2 * a;
    double* c = coefficients;
    switch (type) {
        case 0:
        case 1: Store(c, 1 + a * A, -2 * cw, 1 - a * A, 1 + a / A, -2 * cw, 1 - a / A); return;
        case 2:
            Store(c, A * ((A + 1) - (A - 1) * cw + rA), 2 * A * ((A - 1) - (A + 1) * cw),
                  A * ((A + 1) - (A - 1) * cw - rA), (A + 1) + (A - 1) * cw + rA, -2 * ((A - 1) + (A + 1) * cw),
                  (A + 1) + (A - 1) * cw - rA);
            return;
        case 3:
            Store(c, A * ((A + 1) + (A - 1) * cw + rA), -2 * A * ((A - 1) + (A + 1) * cw),
                  A * ((A + 1) + (A - 1) * cw - rA), (A + 1) - (A - 1) * cw + rA, 2 * ((A - 1) - (A + 1) * cw),
                  (A + 1) - (A - 1) * cw - rA);
            return;
        case 4: Store(c, (1 - cw) / 2, 1 - cw, (1 - cw) / 2, 1 + a, -2 * cw, 1 - a); return;
        case 5: Store(c, (1 + cw) / 2, -(1 + cw), (1 + cw) / 2, 1 + a, -2 * cw, 1 - a); return;
        case 8: Store(c, a, 0, -a, 1 + a, -2 * cw, 1 - a); return;
        case 9: Store(c, 1, -2 * cw, 1, 1 + a, -2 * cw, 1 - a); return;
        case 10: Store(c, 1 - a, -2 * cw, 1 + a, 1 + a, -2 * cw, 1 - a); return;
        default: ThrowInvalidType();
    }
}
