#pragma once
// Tables of analysis-window coefficients for the nine window types.
#include "dsp/fft/YFFT.h"

#include <cstdint>

enum YWindowType : int32_t {
    kWindowRectangular = 0,
    kWindowHamming = 1,
    kWindowHann = 2,
    kWindowBlackman = 3,
    kWindowCosine = 4,
    kWindowLanczos = 5,
    kWindowBartlett = 6,
    kWindowGauss = 7,
    kWindowKaiser = 8,
};

// The display name of a window type ("Hann"), or an empty text.
const char* WindowTypeName(int32_t type);

// The modified Bessel function of the first kind and order 0.
double BesselI0(double x);

class YSignalWindow {
public:
    // Builds the table of `size` coefficients. A size below 1 gives an empty
    // table for any type; a type outside 0 to 8 throws "Unknown signal window
    // type.". With `complementary`, the first half becomes 1 minus the second
    // half, so that two copies offset by half a frame sum to exactly 1.
    // set-up thread; allocates.
    void Setup(int32_t size, int32_t type, bool complementary);
    // Setup only when the size or the type differs.
    // set-up thread; allocates when it sets up; else allocates nothing.
    void Ensure(int32_t size, int32_t type, bool complementary);

    const float* Data() const { return Coefficients.Data(); }

    YAlignedFloatBuffer Coefficients;
    int32_t Type = kWindowHann;
    int32_t Size = 0;
    float Sum = 0;
    float SumOfSquares = 0;
    double KaiserAttenuation = 170.0;
};
