// The reference loops, included by each compiled form inside its namespace
// after <algorithm>, <array>, <cmath> and <utility>.

namespace {

template <int kFamily>
float Curve(float u) {
    if constexpr (kFamily == 0) return std::sin(u);
    if constexpr (kFamily == 1) return u - 0.15f * u * u - 0.15f * u * u * u;
    if constexpr (kFamily == 2) return 1 - (u - 1) * (u - 1);
    if constexpr (kFamily == 3) return u / (u * u + 1);
    if constexpr (kFamily == 4) return std::tanh(u);
    if constexpr (kFamily == 5) return u * (u * u + 27) / (9 * u * u + 27);
    return std::atan(u);
}

float Fold(float v) {
    const float n = std::trunc(v);
    const float r = v - n;
    return static_cast<int64_t>(n) % 2 != 0 ? 1 - r : r;
}

template <int kFamily, int kVariant, bool kEven>
void PlainLoop(const ShaperKernelParams& p, YWaveShaperState&, const float* in, float* out, int32_t count) {
    const float t = p.Threshold, og = p.OutputGain, is = p.InputScale, cs = p.CurveScale;
    for (int32_t i = 0; i < count; ++i) {
        const float x = in[i], a = std::fabs(x);
        float c;
        if (kVariant == 1) {
            c = a >= 1 ? p.SaturationLevel : Curve<kFamily>(a * is) * cs * og;
        } else if (kVariant == 2) {
            c = Curve<kFamily>(Fold(a) * is) * cs * og;
        } else if (a < t) {
            c = a * og;
        } else if (kVariant == 3) {
            c = a >= 1 ? p.SaturationLevel : (Curve<kFamily>((a - t) * is) * cs + t) * og;
        } else {
            c = (Curve<kFamily>(Fold((a - t) * p.FoldGain) * (1 - t) * is) * cs + t) * og;
        }
        const float s = x < 0 ? -c : c;
        float wet = s - x;
        if (kEven) {
            const float m = std::min(std::fabs(s - x), std::fabs(s));
            wet += p.EvenHarmonics * m * m;
        }
        out[i] = x + p.Mix * wet;
    }
}

// The antiderivative method in double precision, as the kernels define it.
template <int kFamily>
void AntiAliasedLoop(const ShaperKernelParams& p, YWaveShaperState& state, const float* in, float* out, int32_t count) {
    constexpr double kScale[7] = {1.5707963267948966, 1.1941918983186133, 1, 1, 3.141592653589793, 3,
                                  6.283185307179586};
    constexpr double k = kScale[kFamily];
    auto clamped = [=](double u) {
        const double a = std::min(std::fabs(u), k);
        double v;
        if constexpr (kFamily == 0) v = std::sin(a);
        if constexpr (kFamily == 1) v = a - 0.15 * a * a - 0.15 * a * a * a;
        if constexpr (kFamily == 2) v = 2 * a - a * a;
        if constexpr (kFamily == 3) v = a / (1 + a * a);
        if constexpr (kFamily == 4) v = std::tanh(a);
        if constexpr (kFamily == 5) v = a * (a * a + 27) / (9 * a * a + 27);
        if constexpr (kFamily == 6) v = std::atan(a);
        return std::copysign(v, u);
    };
    auto integral = [](double u) {
        const double a = std::fabs(u), u2 = u * u;
        if constexpr (kFamily == 0) return 1 - std::cos(u);
        if constexpr (kFamily == 1) return u2 * (0.5 - 0.05 * a - 0.0375 * u2);
        if constexpr (kFamily == 2) return u2 - a * u2 / 3;
        if constexpr (kFamily == 3) return 0.5 * std::log(u2 + 1);
        if constexpr (kFamily == 4) return std::log(std::cosh(a));
        if constexpr (kFamily == 5) return u2 / 18 + 4.0 / 3.0 * std::log1p(u2 / 3);
        return a * std::atan(a) - 0.5 * std::log(u2 + 1);
    };
    const double atEnd = integral(k), slopeAtEnd = clamped(k);
    double previous = state.LastArgument, f0 = state.LastIntegral, q = state.LastQuotient;
    for (int32_t i = 0; i < count; ++i) {
        const float x = in[i];
        const double u = x * k;
        const double f = std::fabs(x) > 1 ? atEnd + (std::fabs(u) - k) * slopeAtEnd : integral(u);
        if (std::fabs(u - previous) > 1e-10)
            q = (f - f0) / (u - previous);
        else
            q = clamped(0.5 * (u + previous));
        const float s = static_cast<float>(q) * p.OutputGain;
        const float m = std::min(std::fabs(s), std::fabs(s - x));
        out[i] = x + p.Mix * ((s - x) + p.EvenHarmonics * m * m);
        previous = u;
        f0 = f;
    }
    state = {previous, f0, q};
}

template <int kFamily, int kVariant, bool kEven>
constexpr SaturationReferenceLoop* LoopOf() {
    if constexpr (kVariant == 0)
        return &AntiAliasedLoop<kFamily>;
    else
        return &PlainLoop<kFamily, kVariant, kEven>;
}

template <int... kIndex>
constexpr auto MakeLoops(std::integer_sequence<int, kIndex...>) {
    return std::array<SaturationReferenceLoop*, sizeof...(kIndex)>{
        LoopOf<kIndex / 10, (kIndex / 2) % 5, kIndex % 2 == 1>()...};
}

constexpr auto kLoops = MakeLoops(std::make_integer_sequence<int, 70>());

}  // namespace

SaturationReferenceLoop* SaturationReference(int family, int variant, bool even) {
    return kLoops[family * 10 + variant * 2 + (even ? 1 : 0)];
}
