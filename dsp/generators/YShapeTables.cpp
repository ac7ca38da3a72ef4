/*
 * Computes the waveform, square and step tables into one static YShapeTables and hands out a
 * reference to it. GetShapeTables runs Build through call_once; BuildShapes fills the full-period
 * waves and BuildSteps the 1024-point curves, many of them mirrored from earlier ones. A separate
 * atomic flag lets AreShapeTablesBuilt answer without starting the build or waiting for it.
 * Nothing here writes to the tables after the build, so readers need no lock.
 */
#include "dsp/generators/YShapeTables.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>

namespace {

constexpr int32_t kHalf = kShapeTableSize / 2;
constexpr int32_t kQuarter = kShapeTableSize / 4;
constexpr double kAngleStep = 0.0007669903939428206;  // 2 pi / 8192
// Dividing by 1023, not 1024, makes the last step entry, i = 1023, reach 1.
constexpr double kStepX = 0.0009775171065493646;      // 1 / 1023

// Indexed by shape number, then by 16 + step type: entry 16 is step type 0 and entry 52 is type
// 36. The order must follow the table numbers in BuildShapes and BuildSteps.
constexpr const char* kNames[kShapeNameCount] = {
    "Exponential", "Triangle", "Sine power 8", "Sine power 4", "Sine square", "Sine", "Harmonics", "More harmonics",
    "Disharmonics", "Sine square root", "Sine 4-root", "Rectangle", "Rect-saw", "Saw", "Noise", "Mess",
    // Step types.
    "Default", "Linear up", "Linear down", "Sqr up", "Sqr down", "4th up", "4th down", "SqrRoot up", "SqrRoot down",
    "1/4th up", "1/4th down", "Sine up", "Sine down", "Step left smooth", "Step right smooth", "Step left",
    "Step right", "Saw", "Saw down", "Sine saw", "Sine saw down", "Wobble 1", "Wobble 2", "Wobble 3", "Wobble 4",
    "Wobble 1", "Wobble 2", "Wobble 3", "Wobble 4", "Wobble 1 mirror", "Wobble 2 mirror", "Wobble 3 mirror",
    "Wobble 4 mirror", "Wobble 1 mirror", "Wobble 2 mirror", "Wobble 3 mirror", "Wobble 4 mirror"};

YShapeTables g_tables;
std::once_flag g_once;
std::atomic<bool> g_built{false};

double Square(double v) { return v * v; }

// A rising quarter v(k), k = 1..2048, mirrored into an exactly
// antisymmetric period with zeros at 0 and 4096.
template <class Quarter>
void OddShape(float* table, Quarter v) {
    table[0] = 0.0f;
    table[kHalf] = 0.0f;
    for (int32_t k = 1; k <= kQuarter; ++k) {
        // One rounded value serves all four quarters, which makes the symmetry exact. For the
        // triangle, k = 1024 puts 0.5 at 1024 and 3072, and -0.5 at 5120 and 7168.
        const float value = static_cast<float>(v(k));
        table[k] = value;
        table[kHalf - k] = value;
        table[kHalf + k] = -value;
        table[kShapeTableSize - k] = -value;
    }
}

void BuildShapes(YShapeTables& t) {
    const auto sine = [](int32_t k) { return std::sin(k * kAngleStep); };
    OddShape(t.shapes[0], [](int32_t k) { return Square(Square(k * 0.00048828125)); });
    OddShape(t.shapes[1], [](int32_t k) { return k / 2048.0; });
    // An even power of a sine is never negative; the negative half comes from OddShape.
    OddShape(t.shapes[2], [&](int32_t k) { return Square(Square(Square(sine(k)))); });
    OddShape(t.shapes[3], [&](int32_t k) { return Square(Square(sine(k))); });
    OddShape(t.shapes[4], [&](int32_t k) { return Square(sine(k)); });
    OddShape(t.shapes[5], sine);
    OddShape(t.shapes[9], [&](int32_t k) { return std::sqrt(sine(k)); });
    OddShape(t.shapes[10], [&](int32_t k) { return std::pow(sine(k), 0.2); });

    for (int32_t k = 0; k < kShapeTableSize; ++k) {
        const double theta = k * kAngleStep;
        // The weights add up to 0.9, and to 0.97 with the two partials of shape 7, so both stay
        // within -1..1 without a clamp.
        const float harmonics =
            static_cast<float>(0.5 * std::sin(theta) + 0.3 * std::sin(2 * theta) + 0.1 * std::sin(4 * theta));
        t.shapes[6][k] = harmonics;
        t.shapes[7][k] = static_cast<float>(harmonics + 0.05 * std::sin(8 * theta) + 0.02 * std::sin(16 * theta));
        t.shapes[8][k] =
            static_cast<float>(0.3 * std::sin(theta) +
                               0.2 * (std::sin(k * 0.0008436894333371028) + std::sin(k * 0.0009203884727313847) +
                                      std::sin(k * 0.0009970875121256668)) +
                               0.1 * std::sin(k * 0.0010737865515199488));
    }
    // The disharmonic partials do not complete whole periods: fade the ends.
    for (int32_t i = 0; i < kStepShapeSize; ++i) {
        // c runs from 0 to 1 over 1024 samples at each end, so the period repeats through 0
        // without a jump.
        const float c = static_cast<float>(i * kStepX);
        t.shapes[8][i] *= c;
        t.shapes[8][kShapeTableSize - 1 - i] *= c;
    }

    for (int32_t k = 0; k < kShapeTableSize; ++k) t.square[k] = k < kHalf ? 1.0f : -1.0f;
    float* rectangle = t.shapes[11];
    for (int32_t k = 0; k < kShapeTableSize; ++k) rectangle[k] = t.square[k];
    // Replaces the hard jumps with 16-sample ramps: j = 0 gives 0 and j = 15 gives 1, so samples 0
    // and 4095 are 0 while 15 and 4080 are at full level.
    for (int32_t j = 0; j < 16; ++j) {
        const float r = static_cast<float>(j * 0.06666666666666667);
        rectangle[j] = r;
        rectangle[kHalf - 1 - j] = r;
        rectangle[kHalf + j] = -r;
        rectangle[kShapeTableSize - 1 - j] = -r;
    }

    for (int32_t k = 0; k < kShapeTableSize; ++k) {
        // Stays at 1 up to k = 2048, crosses 0 at 4096 and stays at -1 from 6144.
        const float fall = static_cast<float>(2.0 - k / 2048.0);
        t.shapes[12][k] = fall > 1.0f ? 1.0f : fall < -1.0f ? -1.0f : fall;
        t.shapes[13][k] = static_cast<float>(1.0 - k * 0.000244140625);
    }

    // Fixed sequences, the same in every run and process.
    uint32_t x = 0;
    for (int32_t k = 0; k < kShapeTableSize; ++k) {
        // Each value builds on the one before, so the loop must run in order from x = 0. Unsigned
        // overflow wraps by definition.
        x = x * 214013u + 2531011u;
        uint32_t u = (x >> 16) & 32767u;
        // Folding 32767 to 0 keeps the result below 1; the largest u, 32766, gives about 0.99994.
        if (u == 32767u) u = 0;
        t.shapes[14][k] = static_cast<float>(u * 6.103701895199438e-05 - 1.0);
        // Depends on k alone. Remainders 0 to 999999 map to -1 to 0.999998.
        const uint32_t h = (static_cast<uint32_t>(k) * 1111917978u) ^ 0xCCDD1122u;
        t.shapes[15][k] = static_cast<float>((h % 1000000u) * 0.000002 - 1.0);
    }
}

// Fills a step table from f(i) in double precision.
template <class Value>
void Step(float* table, Value f) {
    for (int32_t i = 0; i < kStepShapeSize; ++i) table[i] = static_cast<float>(f(i));
}

// The two tables must differ: reversing in place would read entries already overwritten.
void Mirror(float* table, const float* previous) {
    for (int32_t i = 0; i < kStepShapeSize; ++i) table[kStepShapeSize - 1 - i] = previous[i];
}

// Repeats a power curve n times by taking the fractional part of n * i / 1023, under a level
// rising from 0.8 to 1. For n = 2, i = 256, exponent 1.6: f is about 0.5005, its power 0.33, times
// 0.85 gives 0.28.
double Wobble(int32_t i, int32_t n, double exponent) {
    const double product = (n * i) * kStepX;
    const double f = product - std::floor(product);
    return std::pow(f, exponent) * (0.8 + i * 0.00019550342130987292);
}

void BuildSteps(YShapeTables& t) {
    constexpr double kHalfPi = std::numbers::pi / 2;
    float(*s)[kStepShapeSize] = t.steps;
    Step(s[0], [](int32_t) { return 1.0; });
    Step(s[1], [](int32_t i) { return i * kStepX; });
    Step(s[3], [](int32_t i) { return Square(i * kStepX); });
    Step(s[5], [](int32_t i) { return Square(Square(i * kStepX)); });
    Step(s[7], [](int32_t i) { return std::sqrt(i * kStepX); });
    Step(s[9], [](int32_t i) { return std::sqrt(std::sqrt(i * kStepX)); });
    Step(s[11], [&](int32_t i) { return 0.5 * std::sin(i * 0.003070960560693835 - kHalfPi) + 0.5; });
    // Types 2, 4, up to 12 reverse types 1, 3, up to 11, so those six must be filled first.
    for (int32_t type = 1; type <= 11; type += 2) Mirror(s[type + 1], s[type]);
    // The base runs from 0.5 at the ends to about 1 in the middle; the 8th power lowers the ends
    // to 1/256.
    Step(s[13],
         [&](int32_t i) { return Square(Square(Square(0.5 * std::cos(i * 0.003070960560693835 - kHalfPi) + 0.5))); });
    Step(s[14], [&](int32_t i) { return s[13][i]; });
    Step(s[15], [](int32_t i) { return i < kStepShapeSize / 2 ? 0.0 : 1.0; });
    Mirror(s[16], s[15]);
    const auto saw = [](int32_t i) { return 1.0 - std::fabs(i * 0.0019550342130987292 - 1.0); };
    const auto sineSaw = [&](int32_t i) { return 0.5 * std::sin(i * 0.00614192112138767 - kHalfPi) + 0.5; };
    Step(s[17], saw);
    Step(s[18], [&](int32_t i) { return 1.0 - saw(i); });
    Step(s[19], sineSaw);
    Step(s[20], [&](int32_t i) { return 1.0 - sineSaw(i); });
    Step(s[21], [](int32_t i) { return std::pow(i * kStepX, 1.6); });
    Step(s[25], [](int32_t i) { return std::pow(i * kStepX, 0.625); });
    for (int32_t n = 2; n <= 4; ++n) {
        Step(s[20 + n], [n](int32_t i) { return Wobble(i, n, 1.6); });
        Step(s[24 + n], [n](int32_t i) { return Wobble(i, n, 0.625); });
    }
    // Types 29 to 36 reverse 21 to 28, so this must come last.
    for (int32_t j = 0; j < 8; ++j) Mirror(s[29 + j], s[21 + j]);
}

void Build() {
    BuildShapes(g_tables);
    BuildSteps(g_tables);
    // The release store pairs with the acquire load in AreShapeTablesBuilt: a thread that reads
    // true also sees the finished tables.
    g_built.store(true, std::memory_order_release);
}

}  // namespace

const YShapeTables& GetShapeTables() {
    std::call_once(g_once, Build);
    return g_tables;
}

bool AreShapeTablesBuilt() { return g_built.load(std::memory_order_acquire); }

const char* GetShapeName(int32_t index) { return index >= 0 && index < kShapeNameCount ? kNames[index] : nullptr; }
