#include "dsp/fft/YSignalWindow.h"

#include "core/errors/YException.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

double Coefficient(int32_t type, int32_t n, int32_t size, double kaiserBeta) {
    const double m = size - 1;
    if (size == 1 && type != kWindowKaiser) return 1.0;  // no span to shape
    switch (type) {
        case kWindowRectangular: return 1.0;
        case kWindowHamming: return 0.53836 - 0.46164 * std::cos(2 * kPi * n / m);
        case kWindowHann: return 0.5 - 0.5 * std::cos(2 * kPi * n / m);
        case kWindowBlackman: return 0.42 - 0.5 * std::cos(2 * kPi * n / m) + 0.08 * std::cos(4 * kPi * n / m);
        case kWindowCosine: return std::sin(kPi * n / m);
        case kWindowLanczos: {
            // The argument is x itself, not pi x: the table ends at sin(1).
            const double x = 2.0 * n / m - 1;
            return std::fabs(x) < 1e-10 ? 1.0 : std::sin(x) / x;
        }
        case kWindowBartlett: return n <= m / 2 ? 2.0 * n / m : 2.0 - 2.0 * n / m;
        case kWindowGauss: {
            const double t = (n - m / 2) * 5 / m;
            return std::exp(-0.5 * t * t);
        }
        default: {
            // Kaiser: centred on N/2 and scaled by N, not N - 1.
            const double d = n - size / 2.0;
            const double r = 1 - 4 * d * d / (static_cast<double>(size) * size);
            return BesselI0(kaiserBeta * std::sqrt(r > 0 ? r : 0)) / BesselI0(kaiserBeta);
        }
    }
}

}  // namespace

const char* WindowTypeName(int32_t type) {
    static const char* const names[] = {"Rectangular", "Hamming",  "Hann",  "Blackman", "Cosine",
                                        "Lanczos",     "Bartlett", "Gauss", "Kaiser"};
    return type >= 0 && type <= 8 ? names[type] : "";
}

double BesselI0(double x) {
    const double y = x / 2;
    double sum = 1 + y * y;
    double term = y;
    if (1e-8 * sum > y * y) return sum;
    for (int k = 2; k <= 25; ++k) {
        term = term * y / k;
        const double square = term * term;
        sum += square;
        if (k < 25 && 1e-8 * sum > square) break;
    }
    return sum;
}

void YSignalWindow::Setup(int32_t size, int32_t type, bool complementary) {
    Type = type;
    Size = size;
    Sum = 0;
    SumOfSquares = 0;
    Coefficients.SetCount(size > 0 ? size : 0);
    if (size < 1) return;
    if (static_cast<uint32_t>(type) > 8)
        throw YException(YString(), "Unknown signal window type."_ys, YExceptionCode::General);
    const double beta = KaiserAttenuation < 20 ? 0.0 : 0.1102 * KaiserAttenuation - 0.95874;
    float* w = Coefficients.Data();
    for (int32_t n = 0; n < size; ++n) w[n] = static_cast<float>(Coefficient(type, n, size, beta));
    if (complementary && size >= 2) {
        const int32_t half = size / 2;
        for (int32_t i = 0; i < half; ++i) w[i] = 1.0f - w[i + half];
    }
    double sum = 0, squares = 0;
    for (int32_t n = 0; n < size; ++n) {
        sum += w[n];
        squares += static_cast<double>(w[n]) * w[n];
    }
    Sum = static_cast<float>(sum);
    SumOfSquares = static_cast<float>(squares);
}

void YSignalWindow::Ensure(int32_t size, int32_t type, bool complementary) {
    if (size != Size || type != Type) Setup(size, type, complementary);
}
