#include "dsp/reverbnet/YReverbFdnMatrix.h"

#include "dsp/reverbnet/YReverbMath.h"
#include "dsp/reverbnet/YReverbPrimes.h"
#include "dsp/reverbnet/YReverbRandom.h"

#include <algorithm>
#include <cmath>

namespace {

// 2 pi / (2^32 - 1): a draw spans one turn; the largest draw gives 0.
constexpr double kAngleScale = 1.4629180796077717e-09;
constexpr double kMinEnergy = 1e-10;

void DrawReflection(float* matrix, int32_t n, uint64_t& random) {
    float v[kReverbFdnMaxLines];
    double energy = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double x = ReverbSymmetric(random);
        v[i] = static_cast<float>(x);
        energy += x * x;
    }
    const float scale = static_cast<float>(1.0 / std::sqrt(std::max(energy, kMinEnergy)));
    for (int32_t i = 0; i < n; ++i) v[i] *= scale;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) matrix[i * n + j] = (-2.0f * v[i]) * v[j];
    for (int32_t i = 0; i < n; ++i) matrix[i * n + i] += 1.0f;
}

// A walk over the positions below n, modulo the prime p >= n. A step that
// is a multiple of p would stand still and pile every pair onto one row or
// column (a singular matrix), so it walks with step 1 instead; that costs
// no draw, so the draws after it are the same either way.
struct Walk {
    int32_t position, step, modulus, count;

    Walk(int32_t start, int32_t drawnStep, int32_t prime, int32_t n)
        : position(start), step(drawnStep % prime == 0 ? 1 : drawnStep), modulus(prime), count(n) {}

    int32_t Next() {
        do position = (position + step) % modulus;
        while (position >= count);
        return position;
    }
};

void DrawRotations(float* matrix, int32_t n, uint64_t& random) {
    std::fill(matrix, matrix + n * n, 0.0f);
    if (n == 1) {
        matrix[0] = 1.0f;
        return;
    }
    const int32_t prime = SnapReverbDelay(n);
    const int32_t rowStart = static_cast<int32_t>(ReverbNextBits(random) % static_cast<uint32_t>(n));
    const int32_t rowStep = ReverbPrime(static_cast<int32_t>(ReverbNextBits(random) % kReverbPrimeCount));
    const int32_t columnStart = static_cast<int32_t>(ReverbNextBits(random) % static_cast<uint32_t>(n));
    const int32_t columnStep = ReverbPrime(static_cast<int32_t>(ReverbNextBits(random) % kReverbPrimeCount));
    Walk rows(rowStart, rowStep, prime, n), columns(columnStart, columnStep, prime, n);
    for (int32_t pair = 0; pair < n / 2; ++pair) {
        const int32_t r1 = rows.Next(), r2 = rows.Next();
        const int32_t c1 = columns.Next(), c2 = columns.Next();
        const uint32_t u = ReverbNextBits(random);
        const float angle = u == kReverbRandomTop ? 0.0f : static_cast<float>(u * kAngleScale);
        const float c = static_cast<float>(ReverbCosine(angle)), s = static_cast<float>(ReverbSine(angle));
        matrix[r1 * n + c1] = c;
        matrix[r1 * n + c2] = -s;
        matrix[r2 * n + c1] = s;
        matrix[r2 * n + c2] = c;
    }
    if (n % 2 != 0) {
        const int32_t r = rows.Next(), c = columns.Next();
        matrix[r * n + c] = 1.0f;
    }
}

}  // namespace

void DrawReverbFeedbackMatrix(float* matrix, int32_t n, uint64_t& random) {
    if (ReverbNextBits(random) % 2 != 0)
        DrawRotations(matrix, n, random);
    else
        DrawReflection(matrix, n, random);
}
