#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "simd/lanemath/DecibelFactor.h"
#include "tests/simd/SimdTestSupport.h"

using namespace simdtest;

namespace {

// The least float at or above 1e-10, as the module road compares its steps.
constexpr float kLeastStep =
    double(float(1e-10)) >= 1e-10 ? float(1e-10) : std::bit_cast<float>(std::bit_cast<uint32_t>(float(1e-10)) + 1u);

int BuildAt(const Level& level) { return level.level >= kCpuLevelAvx512 ? 2 : IsWide(level) ? 1 : 0; }

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SameState(const lh::simd::YRampState& a, const lh::simd::YRampState& b) {
    return SameBits(a.previous, b.previous) && SameBits(a.factorDecibels, b.factorDecibels) &&
           SameBits(a.factor, b.factor) && a.stepCount == b.stepCount && SameBits(a.stepInverse, b.stepInverse);
}
bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    // An empty vector's data may be null, which memcmp may not be given.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// What the kernel handed its finish, if anything.
struct Finished {
    int calls = 0;
    const float* const* inputs = nullptr;
    float* const* outputs = nullptr;
    int32_t count = 0;
    bool ramped = false;
    double start = 0.0, step = 0.0, target = 0.0;
};
void Finish(void* owner, const float* const* inputs, float* const* outputs, int32_t count, bool ramped, double start,
            double step, double target) {
    Finished& f = *static_cast<Finished*>(owner);
    f = {f.calls + 1, inputs, outputs, count, ramped, start, step, target};
}

// The targets a block ramps to: the gains' ranges, the points where the
// exponential's table index and power of two turn over, the clamps at
// +-6000 dB and beyond, non-finite numbers, and targets within the ramp
// tolerance of the last end (a held gain) or whose float step falls below
// the least step.
std::vector<double> Targets() {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> values{0.0,
                               -0.0,
                               6.0,
                               -6.0,
                               24.0,
                               -24.0,
                               60.0,
                               -200.0,
                               5999.9,
                               6000.0,
                               6000.1,
                               -6000.0,
                               -6000.1,
                               1e6,
                               -1e6,
                               inf,
                               -inf,
                               0.1882,
                               -5.0,
                               -6.0 + 5e-11,
                               -6.0 + 2e-10,
                               -6.0 + 1e-8,
                               std::numeric_limits<double>::quiet_NaN()};
    for (double db = -200.0; db <= 60.0; db += 0.0137) values.push_back(db);
    return values;
}

// Each build's moved pair, the bound kernel of its level, against the
// item's own steps in the scalar code followed by the pair ramp of the same
// build: the same record afterwards bit for bit, the same outputs, and the
// blocks it leaves (a held gain, a step below the least) handed to the
// finish with the ramp's numbers and nothing written. The record's kept
// factor and count are not always the last end's, as after a held gain
// that differed within the tolerance or a block of another length.
TEST(GainRampKernels, AMovedPairIsTheItemsRampAndThePairRampOfItsBuild) {
    const std::vector<double> targets = Targets();
    const double previous[] = {-6.0, 0.0, 24.0, -150.0};
    const int32_t counts[] = {1, 5, 61, 64, 300, 0};
    constexpr int32_t kMost = 300;
    ForEachLevel([&](const Level& level) {
        auto* moved = BoundKernel<kMovePairDecibelGainSlot>();
        EXPECT_EQ(BoundKernelBuildOfSlot(kMovePairDecibelGainSlot), BuildAt(level));
        std::vector<float> x1(kMost), x2(kMost);
        for (int32_t i = 0; i < kMost; ++i) {
            x1[size_t(i)] = 0.25f + 0.001f * float(i);
            x2[size_t(i)] = -1.0f + 0.0037f * float(i);
        }
        // One report per kind of difference and level: the first case that
        // shows it and how many do.
        int states = 0, outputs = 0, finishes = 0;
        std::string firstState, firstOutput, firstFinish;
        int n = 0;
        for (double last : previous) {
            for (double target : targets) {
                const int32_t count = counts[n % 6];
                lh::simd::YRampState ramp;
                ramp.previous = last;
                // Now and then a kept factor of another number, or a kept
                // count of another length.
                ramp.factorDecibels = n % 7 == 3 ? last + 1e-11 : last;
                ramp.factor = lh::simd::scalar::DecibelsToFactor(ramp.factorDecibels);
                ramp.stepCount = n % 5 == 2 ? 17 : count;
                ramp.stepInverse = 1.0 / double(ramp.stepCount > 1 ? ramp.stepCount : 1);
                ++n;
                lh::simd::YRampState expected = ramp;
                double start = 0.0, step = 0.0;
                const bool ramped = lh::simd::scalar::DecibelRampTo(expected, target, count, start, step, 1.0);
                const bool runs = ramped && std::fabs(float(step)) >= kLeastStep;

                Guarded<float> y1(count), y2(count), r1(count), r2(count);
                for (int32_t i = 0; i < count; ++i) y1[i] = y2[i] = r1[i] = r2[i] = 7.0f;
                if (runs)
                    VecMultiplyPairRamp(r1.data(), r2.data(), x1.data(), x2.data(), count, float(start), float(step));
                const float* in[2] = {x1.data(), x2.data()};
                float* out[2] = {y1.data(), y2.data()};
                Finished finished;
                moved(&ramp, in, out, count, &finished, &Finish, target, kLeastStep);

                const std::string where = std::to_string(target) + " dB from " + std::to_string(last) + ", " +
                                          std::to_string(count) + " frames";
                if (!SameState(ramp, expected) && states++ == 0) firstState = where;
                const bool same = SameBits(y1.values(), r1.values()) && SameBits(y2.values(), r2.values());
                if ((!same || !y1.CanariesIntact() || !y2.CanariesIntact()) && outputs++ == 0) firstOutput = where;
                const bool handed = finished.calls == 1 && finished.inputs == in && finished.outputs == out &&
                                    finished.count == count && finished.ramped == ramped &&
                                    SameBits(finished.start, start) && SameBits(finished.step, step) &&
                                    SameBits(finished.target, target);
                if ((runs ? finished.calls != 0 : !handed) && finishes++ == 0) firstFinish = where;
            }
        }
        EXPECT_EQ(states, 0) << "records differ, first at " << firstState;
        EXPECT_EQ(outputs, 0) << "outputs differ, first at " << firstOutput;
        EXPECT_EQ(finishes, 0) << "finish calls differ, first at " << firstFinish;
    });
}

}  // namespace
