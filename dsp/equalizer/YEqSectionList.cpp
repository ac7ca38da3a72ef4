/*
 * Turns an equaliser band into a cascade of biquad sections: DesignBand builds the band's own
 * response, DesignDetectorFilter the one its detector or solo listening hears. Both set usedCount
 * to 0, then choose by design code between single sections, Butterworth rows, blended slopes and
 * shelves staged an octave apart. The Append methods add to whatever is there, so that reset has
 * to come first. Entries past usedCount stay allocated and may hold an older design, so readers
 * must stop at usedCount, not at GetCount().
 */
#include "dsp/equalizer/YEqSectionList.h"

#include "dsp/filters/YBiquadDesign.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

namespace lh::dsp {

namespace {

constexpr double kButterworthQ = 0.7071067811865476;
// A slope below one row is a single section whose Q rises from this value
// towards kButterworthQ as the slope approaches 1.
constexpr double kLowestSlopeQ = 0.38;
// Has to stay kButterworthQ - kLowestSlopeQ: row 0 of the table has Q kButterworthQ, and any other
// sum makes the response jump at slope 1.
constexpr double kLowestSlopeQRise = 0.32710678118654757;
// A slope this close to an integer uses that row alone.
constexpr double kSlopeTolerance = 1e-5;
// The staged low shelf starts at or below this frequency.
constexpr double kStagedShelfFloor = 10.0;
// Log2 of 10 sqrt(2) and of 20000 sqrt(2): the staged shelves spread the
// band gain over the octaves between these and the band frequency.
constexpr double kLowStageOrigin = 3.8219280948873626;
constexpr double kHighStageOrigin = 14.787712379549449;
// Below this band frequency the low shelf is corrected to reach the band
// gain at kLowProbe; above kHighCorrectFrom the high one at kHighProbe.
constexpr double kLowCorrectBelow = 40.0;
constexpr double kLowProbe = 20.0;
constexpr double kHighCorrectFrom = 10000.0;
constexpr double kHighProbe = 20000.0;
constexpr double kHighStageTop = 44000.0;
constexpr double kSilentLevelDb = 1e-10;
// The level of a unity section doubled: the detector's gain at 0 dB.
constexpr double kUnityBoostDb = 6.02059991327;
// Codes 8, 9, 10 and 13..17.
constexpr uint32_t kPassCodeMask = 0x3E700;

constexpr const char* kTypeNames[kEqBandTypeCount] = {"Peak",       "PeakAnalog",  "BandShelfHO", "BandShelfOrderHO",
                                                      "LowShelfHO", "HighShelfHO", "LowShelf",    "HighShelf",
                                                      "LowSlope",   "HighSlope",   "BandPass",    "Notch",
                                                      "LowPass",    "HighPass",    "AllPass"};
// Indexed by band type in the order of kTypeNames, so the two tables must change together. No band
// type maps to codes 8, 9 and 10.
constexpr int32_t kTypeCodes[kEqBandTypeCount] = {0, 1, 2, 3, 4, 5, 11, 12, 6, 7, 15, 16, 13, 14, 17};

double SlopeOfWidth(double width) { return 10.0 * (1.0 - width) * (1.0 - width); }
// The spread of the band shelf and band-pass pair around the band frequency.
double SpreadOfWidth(double width) { return std::pow(8.0, width) + 0.1; }

// The clamp precedes the cast because converting an out-of-range double to int32_t is undefined.
// An order of 2.4 gives row 2, 25 gives row 9, NaN or infinity row 0.
int32_t RowOf(double order) {
    const double k = std::isfinite(order) ? std::round(order) : 0.0;
    return static_cast<int32_t>(std::clamp(k, 0.0, kEqButterworthRows - 1.0));
}

double ButterworthQ(int32_t row, int32_t index) { return EqButterworthQ(row, index); }

}  // namespace

// j counts down from n so that index 0 gets the highest Q: row 1 gives 1 / (2 cos(3 pi / 8)) =
// 1.307, then 1 / (2 cos(pi / 8)) = 0.541.
double EqButterworthQ(int32_t row, int32_t index) {
    const int32_t n = row + 1;
    const int32_t j = n - index;
    return 1.0 / (2.0 * std::cos((2.0 * j - 1.0) * std::numbers::pi / (4.0 * n)));
}

const char* EqBandTypeName(int32_t type) { return type >= 0 && type < kEqBandTypeCount ? kTypeNames[type] : nullptr; }

int32_t EqBandTypeOfName(const char* name) {
    for (int32_t i = 0; name != nullptr && i < kEqBandTypeCount; ++i)
        if (std::strcmp(name, kTypeNames[i]) == 0) return i;
    return -1;
}

int32_t EqDesignCodeOfType(int32_t type) { return type >= 0 && type < kEqBandTypeCount ? kTypeCodes[type] : -1; }

bool IsEqPassDesignCode(int32_t code) {
    // The range test must come first: shifting a 32-bit mask by a negative count, or by 32 or
    // more, is undefined.
    return code >= 0 && code <= kMaxEqDesignCode && ((kPassCodeMask >> code) & 1u);
}

// Over the common denominator, H - 1 has the numerator b - a with a0 = 1. The array holds -a1 and
// -a2, so adding them to b1 and b2 is that subtraction; the poles do not change.
void SubtractUnity(YBiquad& section) {
    double* c = section.coefficients;  // b0, -a1, b1, -a2, b2
    c[0] -= 1.0;
    c[2] += c[1];
    c[4] += c[3];
}

YEqSectionList::~YEqSectionList() {
    for (YEqSection* s : sections_) delete s;
}

void YEqSectionList::EnsureCount(int32_t count) {
    if (count <= sections_.GetCount()) return;
    sections_.SetCapacity(count);
    while (sections_.GetCount() < count) sections_.Append(new YEqSection());
}

// Overwrites only the filter and weight of the next entry; its band and flags keep what they held.
void YEqSectionList::AppendSection(int32_t type, double gain, double frequency, double rate, double q, double weight) {
    // Rounds up to a power of two: with usedCount 4 it asks for bit_ceil(5) = 8 entries, and the
    // next three appends allocate nothing.
    EnsureCount(static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(usedCount + 1))));
    YEqSection& s = *sections_[usedCount];
    s.filter.Design(type, gain, frequency, rate, q);
    s.weight = weight;
    ++usedCount;
}

void YEqSectionList::AppendButterworth(int32_t type, double gain, double frequency, double rate, int32_t row,
                                       double weight) {
    row = std::clamp(row, 0, kEqButterworthRows - 1);
    const int32_t m = row + 1;
    const bool gainType = IsEqGainSectionType(type);
    for (int32_t j = 0; j < m; ++j) {
        // 6 dB and weight 1 at row 2 become three sections of 2 dB. The first has weight 1/3 and
        // the zeros make the others reuse its value, so the dynamic gain adds up to the whole.
        const double w = gainType && j == 0 ? weight / m : 0.0;
        AppendSection(type, gainType ? gain / m : 0.0, frequency, rate, ButterworthQ(row, j), w);
    }
}

// Gain types blend in dB: slope 2.3 with 10 dB gives row 1 at 7 dB plus row 2 at 3 dB, five
// sections in all, with the weight split alike. Other types have no gain to split, so they drop
// the fraction and run row 1 alone.
void YEqSectionList::AppendSlope(int32_t type, double gain, double frequency, double rate, double slope,
                                 double weight) {
    slope = std::isfinite(slope) ? std::clamp(slope, 0.0, kMaxEqSlope) : 0.0;
    const int32_t n = static_cast<int32_t>(slope);
    const double r = slope - n;
    if (n <= 0) {
        AppendSection(type, gain, frequency, rate, kLowestSlopeQ + kLowestSlopeQRise * r, weight);
    } else if (n < kEqButterworthRows && IsEqGainSectionType(type) &&
               std::fabs(slope - std::round(slope)) > kSlopeTolerance) {
        AppendButterworth(type, gain * (1.0 - r), frequency, rate, n - 1, weight * (1.0 - r));
        AppendButterworth(type, gain * r, frequency, rate, n, weight * r);
    } else {
        AppendButterworth(type, gain, frequency, rate, n - 1, weight);
    }
}

// Unlike AppendButterworth, this passes the undivided gain to each section. With q 1 the row is
// plain Butterworth; with q 2, row 1 runs at Q 2.613 and 0.541.
void YEqSectionList::AppendOrder(int32_t type, double gain, double frequency, double rate, double q, int32_t row,
                                 double weight) {
    row = std::clamp(row, 0, kEqButterworthRows - 1);
    for (int32_t j = 0; j <= row; ++j)
        AppendSection(type, gain, frequency, rate, j == 0 ? q * ButterworthQ(row, 0) : ButterworthQ(row, j),
                      j == 0 ? weight : 0.0);
}

void YEqSectionList::DesignStagedShelf(int32_t type, double stageGain, double firstWeight, double firstFrequency,
                                       double rate, int32_t count) {
    usedCount = 0;
    AppendSection(type, stageGain, firstFrequency, rate, kButterworthQ, firstWeight);
    double f = 2.0 * firstFrequency;
    for (int32_t j = 1; j < count && f < rate / 2.0; ++j, f *= 2.0)
        AppendSection(type, stageGain, f, rate, kButterworthQ, 0.0);
}

void YEqSectionList::CorrectStagedShelf(int32_t type, double gain, double stageGain, double firstFrequency, double rate,
                                        int32_t count, double probe) {
    const double level = LevelDbAt(probe, rate);
    if (std::fabs(level) < kSilentLevelDb) return;
    const double x = stageGain / level;
    DesignStagedShelf(type, gain * x, x, firstFrequency, rate, count);
}

void YEqSectionList::DesignStagedLowShelf(double gain, double frequency, double rate) {
    double f0 = frequency;
    int32_t count = 1;
    // 100 Hz halves to 50, 25, 12.5 and 6.25, so the cascade climbs from 6.25 Hz back to 100 Hz in
    // five stages.
    while (f0 > kStagedShelfFloor) {
        f0 /= 2.0;
        ++count;
    }
    const double share = 1.0 / (std::log2(frequency) - kLowStageOrigin);
    DesignStagedShelf(kLowShelf, gain * share, share, f0, rate, count);
    if (frequency < kLowCorrectBelow) CorrectStagedShelf(kLowShelf, gain, gain * share, f0, rate, count, kLowProbe);
}

void YEqSectionList::DesignStagedHighShelf(double gain, double frequency, double rate) {
    const double top = std::min(rate / 2.0, kHighStageTop);
    int32_t stages = 1;
    while (frequency * std::exp2(stages) < top) ++stages;
    // If the next octave already reaches the top, one ordinary shelf is enough; it relies on
    // DesignBand having emptied the list. Past this return the frequency is below half of
    // kHighStageTop, which keeps the divisor of the share positive.
    if (stages == 1) {
        AppendSection(kHighShelf, gain, frequency, rate, kButterworthQ, 1.0);
        return;
    }
    // At 5000 Hz and a rate of 44100, stages at 5, 10 and 20 kHz each get 1 / (14.788 - 12.288) =
    // 0.4 of the gain.
    const double share = 1.0 / (kHighStageOrigin - std::log2(frequency));
    DesignStagedShelf(kHighShelf, gain * share, share, frequency, rate, stages);
    if (frequency > kHighCorrectFrom)
        CorrectStagedShelf(kHighShelf, gain, gain * share, frequency, rate, stages, kHighProbe);
}

void YEqSectionList::DesignBand(int32_t code, double gain, double frequency, double rate, double q, double width,
                                double order) {
    usedCount = 0;
    designCode = code;
    const double edge = rate / 2.0 - 1.0;
    switch (code) {
        case 0: AppendSection(kPeak, gain, frequency, rate, q, 1.0); break;
        case 1: AppendSection(kPeakAnalog, gain, frequency, rate, q, 1.0); break;
        case 2:
        case 3: {
            // The band is two high shelves, +gain from the lower corner and -gain from the upper
            // one, which cancel above it. Width 0 gives slope 10 and spread 1.1; width 1 gives
            // slope 0.9 and spread 8.1.
            const double root = 1.0 - 0.7 * std::sqrt(width);
            const double slope = code == 2 ? 10.0 * root * root : order;
            const double spread = SpreadOfWidth(width);
            AppendSlope(kHighShelf, gain, std::min(frequency / spread, edge), rate, slope, 1.0);
            AppendSlope(kHighShelf, -gain, std::min(edge, frequency * spread), rate, slope, -1.0);
            break;
        }
        case 4: AppendSlope(kLowShelf, gain, frequency, rate, SlopeOfWidth(width), 1.0); break;
        case 5: AppendSlope(kHighShelf, gain, frequency, rate, SlopeOfWidth(width), 1.0); break;
        case 6: DesignStagedLowShelf(gain, frequency, rate); break;
        case 7: DesignStagedHighShelf(gain, frequency, rate); break;
        case 8: AppendSlope(kLowPass, 0.0, frequency, rate, SlopeOfWidth(width), 1.0); break;
        case 9: AppendSlope(kHighPass, 0.0, frequency, rate, SlopeOfWidth(width), 1.0); break;
        case 10: {
            const double spread = SpreadOfWidth(width);
            AppendSlope(kHighPass, 0.0, std::min(frequency / spread, edge), rate, order, 1.0);
            AppendSlope(kLowPass, 0.0, std::min(edge, frequency * spread), rate, order, 1.0);
            break;
        }
        case 11: AppendSection(kLowShelf, gain, frequency, rate, q, 1.0); break;
        case 12: AppendSection(kHighShelf, gain, frequency, rate, q, 1.0); break;
        case 13: AppendOrder(kLowPass, gain, frequency, rate, q, RowOf(order), 1.0); break;
        case 14: AppendOrder(kHighPass, gain, frequency, rate, q, RowOf(order), 1.0); break;
        case 15: AppendSection(kBandPass, gain, frequency, rate, q, 1.0); break;
        case 16: AppendSection(kNotch, gain, frequency, rate, q, 1.0); break;
        case 17: AppendOrder(kAllPass, gain, frequency, rate, q, RowOf(order), 1.0); break;
        default: break;
    }
    // The band shelf's falling half carries weight -1; the band as a whole
    // never follows its dynamics inverted.
    if (usedCount > 0 && sections_[0]->weight < 0.0) sections_[0]->weight = 1.0;
}

// A cascade multiplies its sections, so scaling one numerator scales the whole output: 20 dB
// multiplies b0, b1 and b2 by 10.
void YEqSectionList::ScaleFirstSection(double gain) {
    if (usedCount == 0) return;
    const double scale = std::pow(10.0, gain / 20.0);
    double* c = sections_[0]->filter.coefficients;  // b0, -a1, b1, -a2, b2
    c[0] *= scale;
    c[2] *= scale;
    c[4] *= scale;
}

void YEqSectionList::DesignDetectorFilter(int32_t code, double gain, double frequency, double rate, double q,
                                          double width, double order, bool inverted) {
    usedCount = 0;
    designCode = code;
    const double edge = rate / 2.0 - 1.0;
    switch (code) {
        case 0:
        case 1:
        case 11:
        case 12: {
            const int32_t type = code < 2 ? code : code - 9;
            // Designed for a factor of 1 + 10^(gain/20), the section is left with 10^(gain/20)
            // once unity is subtracted: 20 dB is designed as 11 and leaves 10, -20 dB as 1.1 and
            // leaves 0.1.
            const double level = std::fabs(gain) >= kSilentLevelDb
                                     ? 20.0 * std::log10(1.0 + std::pow(10.0, gain / 20.0))
                                     : kUnityBoostDb;
            AppendSection(type, level, frequency, rate, q, 1.0);
            SubtractUnity(sections_[0]->filter);
            break;
        }
        case 2:
        case 3: {
            const double slope = code == 2 ? SlopeOfWidth(width) : order;
            const double spread = SpreadOfWidth(width);
            AppendSlope(kHighPass, 0.0, std::min(frequency / spread, edge), rate, slope, 1.0);
            AppendSlope(kLowPass, 0.0, std::min(edge, frequency * spread), rate, slope, 1.0);
            ScaleFirstSection(gain);
            break;
        }
        case 4:
        case 5:
            AppendSlope(code == 4 ? kLowPass : kHighPass, 0.0, frequency, rate, SlopeOfWidth(width), 1.0);
            ScaleFirstSection(gain);
            break;
        case 6: AppendSection(kLowPass, 0.0, frequency, rate, kButterworthQ, 1.0); break;
        case 7: AppendSection(kHighPass, 0.0, frequency, rate, kButterworthQ, 1.0); break;
        default: {
            if (code < 8 || code > kMaxEqDesignCode) break;
            int32_t designed = code;
            if (inverted) {
                // Solo listening to a cut plays what the cut removes: 17 - code swaps 8 and 9, 27
                // - code swaps 13 and 14.
                if (code == 8 || code == 9) designed = 17 - code;
                if (code == 13 || code == 14) designed = 27 - code;
            }
            DesignBand(designed, 0.0, frequency, rate, q, width, order);
            // DesignBand has stored the swapped code, so the requested one is put back.
            designCode = code;
            break;
        }
    }
}

// Copies values into this list's own entries, so the two lists share no section; band and flags
// are left alone.
void YEqSectionList::CopyFrom(const YEqSectionList& other) {
    EnsureCount(other.usedCount);
    for (int32_t i = 0; i < other.usedCount; ++i) {
        sections_[i]->filter = other.sections_[i]->filter;
        sections_[i]->weight = other.sections_[i]->weight;
    }
    usedCount = other.usedCount;
    designCode = other.designCode;
}

// Evaluates the cascade on the unit circle. c[1] and c[3] hold -a1 and -a2, hence the minus signs
// in the denominator. An empty design gives a factor of 1, or 0 dB, and the weights play no part.
double YEqSectionList::LevelDbAt(double frequency, double rate) const {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * frequency / rate);
    const std::complex<double> z2 = z1 * z1;
    std::complex<double> h = 1.0;
    for (int32_t i = 0; i < usedCount; ++i) {
        const double* c = sections_[i]->filter.coefficients;
        h *= (c[0] + c[2] * z1 + c[4] * z2) / (1.0 - c[1] * z1 - c[3] * z2);
    }
    return 20.0 * std::log10(std::abs(h));
}

}  // namespace lh::dsp
