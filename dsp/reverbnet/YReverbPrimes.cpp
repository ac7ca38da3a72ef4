#include "dsp/reverbnet/YReverbPrimes.h"

#include <array>

namespace {

constexpr int32_t kLargestPrime = 104729;

// Sieved at compile time: the table is immutable, so builds on any thread
// share it without initialisation at run time.
constexpr std::array<int32_t, kReverbPrimeCount> MakePrimes() {
    std::array<int32_t, kReverbPrimeCount> primes{};
    std::array<bool, kLargestPrime + 1> composite{};
    int32_t count = 0;
    for (int32_t i = 2; i <= kLargestPrime && count < kReverbPrimeCount; ++i) {
        if (composite[i]) continue;
        primes[count++] = i;
        for (int64_t j = int64_t{i} * i; j <= kLargestPrime; j += i) {
            composite[j] = true;
        }
    }
    return primes;
}

constexpr std::array<int32_t, kReverbPrimeCount> kPrimes = MakePrimes();
static_assert(kPrimes[kReverbPrimeCount - 1] == kLargestPrime);
static_assert(kPrimes[kReverbPrimeRange - 1] == 9973 && kPrimes[kReverbPrimeRange] == 10007);

}  // namespace

int32_t ReverbPrime(int32_t index) { return kPrimes[index]; }

int32_t SnapReverbDelay(int64_t v) {
    if (v <= 2) return 2;
    if (v >= kPrimes[kReverbPrimeRange]) return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
    if (v > kPrimes[kReverbPrimeRange - 1]) return kPrimes[kReverbPrimeRange];
    // Halving search for the smallest prime at least v among the primes
    // below 10000.
    int32_t lo = 0, hi = kReverbPrimeRange - 1;
    while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        if (kPrimes[mid] < v) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return kPrimes[lo];
}
