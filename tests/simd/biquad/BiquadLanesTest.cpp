#include <cstring>
#include <utility>

#include "simd/biquad/YBiquad.h"
#include "tests/simd/SimdTestSupport.h"

using namespace simdtest;

namespace {

// Bit for bit, any NaN matching any NaN (builds may order a sum's operands
// differently, and x86 then keeps another NaN's payload).
bool SameBits(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct LaneCase {
    int lanes;
    int count;
    bool wild;  // unstable coefficients and inputs with non-finite values
};

// Random sections and histories; wild cases reach the limits, infinities
// and NaNs, so that scrubbing and the limited last step are compared too.
void MakeLanes(const LaneCase& c, uint32_t seed, std::vector<YBiquad>& sections, std::vector<BiquadState>& states,
               std::vector<std::vector<float>>& buffers) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> stable(-0.9, 0.9), loose(-3.0, 3.0);
    sections.assign(c.lanes, YBiquad{});
    states.assign(c.lanes, BiquadState{});
    buffers.clear();
    for (int l = 0; l < c.lanes; ++l) {
        double* k = sections[l].coefficients;
        for (int i = 0; i < 5; ++i) k[i] = c.wild ? loose(rng) : stable(rng);
        if (!c.wild) k[3] = -0.5 * std::fabs(k[3]);  // poles inside the unit circle
        const auto h = c.wild ? SpecialMix<double>(4, seed + l) : Noise<double>(4, seed + l);
        states[l] = BiquadState{h[0], h[1], h[2], h[3]};
        if (l == 1) states[l].y1 = std::numeric_limits<double>::denorm_min();
        buffers.push_back(c.wild ? SpecialMix<float>(c.count, seed * 7 + l) : Noise<float>(c.count, seed * 7 + l));
        if (!c.wild)
            for (int i = 5 + l; i < c.count; i += 11)
                buffers[l][i] = std::numeric_limits<float>::denorm_min() * (i % 5);
    }
}

// Every build of the lane run gives, lane by lane, the bits of the baseline
// section run alone: outputs and histories, any lane count (groups of four
// and eight with spare lanes), odd and even counts, parts and their tails.
// The run through two sections a lane gives the bits of the first
// section's run followed by the second's (the float each buffer holds
// between them included).
TEST(BiquadLanes, EveryBuildGivesTheBaselineSectionBits) {
    const LaneCase cases[] = {{1, 1, false},   {1, 2, false},   {3, 7, false},  {4, 64, false},  {4, 65, false},
                              {5, 130, false}, {6, 3, true},    {7, 129, true}, {8, 515, false}, {8, 512, true},
                              {9, 66, false},  {12, 200, true}, {16, 67, false}};
    ForEachLevel([&](const Level&) {
        uint32_t seed = 1;
        for (int32_t perLane : {1, 2}) {
            for (const LaneCase& c : cases) {
                SCOPED_TRACE(::testing::Message() << c.lanes << " lanes, " << c.count << " samples, wild " << c.wild
                                                  << ", " << perLane << " sections a lane");
                std::vector<YBiquad> sections[2];
                std::vector<BiquadState> states[2];
                std::vector<std::vector<float>> buffers, unused;
                MakeLanes(c, ++seed, sections[0], states[0], buffers);
                MakeLanes(c, seed + 1000, sections[1], states[1], unused);
                // The reference: each section alone through the baseline
                // build, in the same two blocks (a block's odd end takes a
                // limited step, so the histories depend on where blocks end).
                const int first = c.count / 3;
                std::vector<BiquadState> expectedStates[2] = {states[0], states[1]};
                std::vector<std::vector<float>> expected = buffers;
                for (int l = 0; l < c.lanes; ++l) {
                    float* x = expected[l].data();
                    for (const auto& [from, n] : {std::pair{0, first}, std::pair{first, c.count - first}})
                        for (int k = 0; k < perLane; ++k)
                            lh::simd::baseline::BiquadRunFloat(&sections[k][l], &expectedStates[k][l], x + from,
                                                               x + from, n);
                }
                std::vector<YBiquad*> s[2];
                std::vector<BiquadState*> st[2];
                std::vector<float*> d, rest;
                for (int l = 0; l < c.lanes; ++l) {
                    for (int k = 0; k < 2; ++k) {
                        s[k].push_back(&sections[k][l]);
                        st[k].push_back(&states[k][l]);
                    }
                    d.push_back(buffers[l].data());
                    rest.push_back(buffers[l].data() + first);
                }
                for (const auto& [at, n] : {std::pair{&d, first}, std::pair{&rest, c.count - first}}) {
                    if (perLane == 1)
                        BiquadRunFloatLanes(s[0].data(), st[0].data(), at->data(), c.lanes, n);
                    else
                        BiquadRunFloatLanesTwice(s[0].data(), st[0].data(), s[1].data(), st[1].data(), at->data(),
                                                 c.lanes, n);
                }
                for (int l = 0; l < c.lanes; ++l) {
                    SCOPED_TRACE(l);
                    for (int i = 0; i < c.count; ++i) ASSERT_TRUE(SameBits(buffers[l][i], expected[l][i])) << i;
                    for (int k = 0; k < perLane; ++k) {
                        const BiquadState &e = expectedStates[k][l], &g = states[k][l];
                        EXPECT_TRUE(SameBits(g.y1, e.y1) && SameBits(g.x1, e.x1) && SameBits(g.y2, e.y2) &&
                                    SameBits(g.x2, e.x2))
                            << "section " << k;
                    }
                }
            }
        }
    });
}

// Channels through sections in a row give, at every level, the bits of
// that level's single-section run taken section after section over each
// channel: outputs (the float between sections included) and histories,
// for the channel and section counts the wide builds step side by side and
// those they leave to the single runs, runs too short for a table, whole
// steps and tails, in two blocks.
TEST(BiquadChain, GivesTheBitsOfItsSectionsRunInTurn) {
    const LaneCase cases[] = {{1, 1, false},  {2, 7, false},   {2, 8, false},   {2, 9, true},   {1, 64, false},
                              {2, 131, true}, {2, 515, false}, {3, 130, false}, {2, 1024, true}};
    ForEachLevel([&](const Level&) {
        uint32_t seed = 50;
        for (int32_t sectionCount : {1, 2, 3}) {
            for (const LaneCase& c : cases) {
                SCOPED_TRACE(::testing::Message() << c.lanes << " channels, " << c.count << " samples, wild " << c.wild
                                                  << ", " << sectionCount << " sections");
                const int channels = c.lanes;
                std::vector<YBiquad> sections;
                std::vector<BiquadState> states;  // states[k * channels + ch]
                std::vector<std::vector<float>> buffers, unused;
                for (int k = 0; k < sectionCount; ++k) {
                    std::vector<YBiquad> one;
                    std::vector<BiquadState> kStates;
                    MakeLanes(c, ++seed, one, kStates, k == 0 ? buffers : unused);
                    sections.push_back(one[0]);
                    states.insert(states.end(), kStates.begin(), kStates.end());
                }
                const int first = c.count / 3;
                std::vector<BiquadState> expectedStates = states;
                std::vector<std::vector<float>> expected = buffers;
                for (int ch = 0; ch < channels; ++ch) {
                    float* x = expected[ch].data();
                    for (const auto& [from, n] : {std::pair{0, first}, std::pair{first, c.count - first}})
                        for (int k = 0; k < sectionCount; ++k)
                            BiquadRunFloat(&sections[k], &expectedStates[k * channels + ch], x + from, x + from, n);
                }
                std::vector<YBiquad*> s;
                std::vector<BiquadState*> st;
                for (YBiquad& section : sections) s.push_back(&section);
                for (BiquadState& state : states) st.push_back(&state);
                std::vector<float*> d, rest;
                for (int ch = 0; ch < channels; ++ch) {
                    d.push_back(buffers[ch].data());
                    rest.push_back(buffers[ch].data() + first);
                }
                for (const auto& [at, n] : {std::pair{&d, first}, std::pair{&rest, c.count - first}})
                    BiquadRunFloatChain(s.data(), st.data(), sectionCount, at->data(), channels, n);
                for (int ch = 0; ch < channels; ++ch) {
                    SCOPED_TRACE(ch);
                    for (int i = 0; i < c.count; ++i) ASSERT_TRUE(SameBits(buffers[ch][i], expected[ch][i])) << i;
                    for (int k = 0; k < sectionCount; ++k) {
                        const BiquadState &e = expectedStates[k * channels + ch], &g = states[k * channels + ch];
                        EXPECT_TRUE(SameBits(g.y1, e.y1) && SameBits(g.x1, e.x1) && SameBits(g.y2, e.y2) &&
                                    SameBits(g.x2, e.x2))
                            << "section " << k;
                    }
                }
            }
        }
    });
}

}  // namespace
