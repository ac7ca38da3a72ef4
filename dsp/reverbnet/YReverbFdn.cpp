#include "dsp/reverbnet/YReverbFdn.h"

#include "dsp/reverbnet/YReverbBuilder.h"
#include "dsp/reverbnet/YReverbBuilds.h"
#include "dsp/reverbnet/YReverbParser.h"
#include "platform/ipp/Vector.h"
#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ipp = lh::platform::ipp;
// The baseline builds of the kernels: a preset must render the same bits on
// every machine, and the wide builds fuse multiply-adds.
namespace exact = lh::simd::baseline;

namespace {

// Line inputs formed together: each block of line outputs is read once for
// this many rows of the matrix.
constexpr int32_t kRowsAtOnce = 4;
// Line children run together: their rows' inputs are formed first, then
// the children side by side (the damping shelves of eight lines fill one
// AVX-512 register of lanes), then their lines are written.
constexpr int32_t kChildRowsAtOnce = kReverbMaxPeers;
static_assert(kChildRowsAtOnce % kRowsAtOnce == 0, "children rows are formed four at a time");

// The line inputs of four rows at the samples of whole tiles (Tile: eight
// or sixteen floats) from t to m: the input times each row's gain, then
// each used column's line output times its weight added in column order.
// Returns where the tiles end.
template <class Tile>
__attribute__((always_inline)) inline int32_t FormTilesBody(int32_t t, const float* inputCopy, const float* d, float* v,
                                                            int32_t m, const float* gains, const int32_t* columns,
                                                            const float (*weights)[kRowsAtOnce], int32_t used) {
    constexpr int32_t kTile = sizeof(Tile) / sizeof(float);
    for (; t + kTile <= m; t += kTile) {
        Tile x, y;
        __builtin_memcpy(&x, inputCopy + t, sizeof x);
        Tile a0 = x * gains[0], a1 = x * gains[1], a2 = x * gains[2], a3 = x * gains[3];
        for (int32_t c = 0; c < used; ++c) {
            __builtin_memcpy(&y, d + static_cast<int64_t>(columns[c]) * m + t, sizeof y);
            const float* w = weights[c];
            a0 = y * w[0] + a0;
            a1 = y * w[1] + a1;
            a2 = y * w[2] + a2;
            a3 = y * w[3] + a3;
        }
        __builtin_memcpy(v + t, &a0, sizeof a0);
        __builtin_memcpy(v + kReverbPieceMax + t, &a1, sizeof a1);
        __builtin_memcpy(v + 2 * kReverbPieceMax + t, &a2, sizeof a2);
        __builtin_memcpy(v + 3 * kReverbPieceMax + t, &a3, sizeof a3);
    }
    return t;
}

// The body in three builds: tiles of eight in two SSE registers, in one
// AVX2 register, and tiles of sixteen in one AVX-512 register (then one of
// eight); then a tile of four, since a pass is as long as the shortest line
// and rarely a multiple of eight. Without fused multiply-adds every build
// gives the baseline's bits.
int32_t FormTilesBaseline(const float* inputCopy, const float* d, float* v, int32_t m, const float* gains,
                          const int32_t* columns, const float (*weights)[kRowsAtOnce], int32_t used) {
    const int32_t t = FormTilesBody<lh::reverb::Float8>(0, inputCopy, d, v, m, gains, columns, weights, used);
    return FormTilesBody<lh::reverb::Float4>(t, inputCopy, d, v, m, gains, columns, weights, used);
}
__attribute__((target("avx2"))) int32_t FormTilesAvx2(const float* inputCopy, const float* d, float* v, int32_t m,
                                                      const float* gains, const int32_t* columns,
                                                      const float (*weights)[kRowsAtOnce], int32_t used) {
    const int32_t t = FormTilesBody<lh::reverb::Float8>(0, inputCopy, d, v, m, gains, columns, weights, used);
    return FormTilesBody<lh::reverb::Float4>(t, inputCopy, d, v, m, gains, columns, weights, used);
}
LH_REVERB_AVX512 int32_t FormTilesAvx512(const float* inputCopy, const float* d, float* v, int32_t m,
                                         const float* gains, const int32_t* columns,
                                         const float (*weights)[kRowsAtOnce], int32_t used) {
    int32_t t = FormTilesBody<lh::reverb::Float16>(0, inputCopy, d, v, m, gains, columns, weights, used);
    t = FormTilesBody<lh::reverb::Float8>(t, inputCopy, d, v, m, gains, columns, weights, used);
    return FormTilesBody<lh::reverb::Float4>(t, inputCopy, d, v, m, gains, columns, weights, used);
}
constinit const auto FormTiles = PickReverbBuild(FormTilesBaseline, FormTilesAvx2, FormTilesAvx512);

// The lines' outputs (line k's m values at lines[k], in the ring or in
// its block of d) mixed into the output and, scaled by their feedback
// gains, stored in d (n blocks of m), in one pass over whole tiles (Tile:
// eight or sixteen floats) from t to m: per sample the output is the first
// line times its gain, then each later line's product added in line order,
// as a pass per line would give; each value is read once and stored once.
// Returns where the tiles end.
template <class Tile>
__attribute__((always_inline)) inline int32_t MixLinesBody(int32_t t, const float* const* lines, float* d, int32_t n,
                                                           int32_t m, const float* outputGains,
                                                           const float* feedbackGains, float* output) {
    constexpr int32_t kTile = sizeof(Tile) / sizeof(float);
    for (; t + kTile <= m; t += kTile) {
        Tile x, y;
        __builtin_memcpy(&x, lines[0] + t, sizeof x);
        y = x * outputGains[0];
        x = x * feedbackGains[0];
        __builtin_memcpy(d + t, &x, sizeof x);
        for (int32_t k = 1; k < n; ++k) {
            __builtin_memcpy(&x, lines[k] + t, sizeof x);
            y = x * outputGains[k] + y;
            x = x * feedbackGains[k];
            __builtin_memcpy(d + static_cast<int64_t>(k) * m + t, &x, sizeof x);
        }
        __builtin_memcpy(output + t, &y, sizeof y);
    }
    return t;
}

// The body in three builds, as the tiles above (a tile of four last); the
// samples past the last whole tile are left to the caller.
int32_t MixLinesBaseline(const float* const* lines, float* d, int32_t n, int32_t m, const float* outputGains,
                         const float* feedbackGains, float* output) {
    const int32_t t = MixLinesBody<lh::reverb::Float8>(0, lines, d, n, m, outputGains, feedbackGains, output);
    return MixLinesBody<lh::reverb::Float4>(t, lines, d, n, m, outputGains, feedbackGains, output);
}
__attribute__((target("avx2"))) int32_t MixLinesAvx2(const float* const* lines, float* d, int32_t n, int32_t m,
                                                     const float* outputGains, const float* feedbackGains,
                                                     float* output) {
    const int32_t t = MixLinesBody<lh::reverb::Float8>(0, lines, d, n, m, outputGains, feedbackGains, output);
    return MixLinesBody<lh::reverb::Float4>(t, lines, d, n, m, outputGains, feedbackGains, output);
}
LH_REVERB_AVX512 int32_t MixLinesAvx512(const float* const* lines, float* d, int32_t n, int32_t m,
                                        const float* outputGains, const float* feedbackGains, float* output) {
    int32_t t = MixLinesBody<lh::reverb::Float16>(0, lines, d, n, m, outputGains, feedbackGains, output);
    t = MixLinesBody<lh::reverb::Float8>(t, lines, d, n, m, outputGains, feedbackGains, output);
    return MixLinesBody<lh::reverb::Float4>(t, lines, d, n, m, outputGains, feedbackGains, output);
}
constinit const auto MixLines = PickReverbBuild(MixLinesBaseline, MixLinesAvx2, MixLinesAvx512);

// Whether a gain is one the scaling passes treat apart: a gain of 1 copies
// and a gain of 0 writes +0, where a product would differ for denormals
// (flushed), signalling NaNs, negative values and infinities.
bool IsSpecialGain(float g) { return g == 1.0f || g == 0.0f; }

// The same for one sample.
void FormSample(const float* inputCopy, const float* d, float* v, int32_t m, int32_t t, const float* gains,
                const int32_t* columns, const float (*weights)[kRowsAtOnce], int32_t used) {
    float acc[kRowsAtOnce];
    for (int32_t r = 0; r < kRowsAtOnce; ++r) acc[r] = inputCopy[t] * gains[r];
    for (int32_t c = 0; c < used; ++c) {
        const float x = d[static_cast<int64_t>(columns[c]) * m + t];
        for (int32_t r = 0; r < kRowsAtOnce; ++r) acc[r] = x * weights[c][r] + acc[r];
    }
    for (int32_t r = 0; r < kRowsAtOnce; ++r) v[r * kReverbPieceMax + t] = acc[r];
}

}  // namespace

void YReverbFdn::ParseParameters(YString text) {
    int32_t lines = 0;
    if (!ReadReverbInteger(text, 1, kReverbFdnMaxLines, lines)) lines = 1;
    LineCount = lines;
    LineCountGiven = true;
}

int32_t YReverbFdn::LinesFor(const YReverbBuildRecord& record) const {
    // Without a given count the network follows Complexity, which may be
    // below 1 in a record (counted as 1) but not above the largest network.
    return LineCountGiven ? LineCount : std::min(ReverbComplexity(record), kReverbFdnMaxLines);
}

int64_t YReverbFdn::GetUnitCount(const YReverbBuildRecord& record) const {
    return YReverbSerial::GetUnitCount(record) + LinesFor(record);
}

int64_t YReverbFdn::GetMatrixCost(const YReverbBuildRecord& record) const {
    const int64_t lines = LinesFor(record);
    return YReverbSerial::GetMatrixCost(record) + lines * lines;
}

void YReverbFdn::Setup(const YReverbBuildRecord& record, YReverbDrawCounts& counts) {
    YReverbSerial::Setup(record, counts);
    LineCount = LinesFor(record);
    counts.InputCoefficientCount += LineCount;
    counts.OutputCoefficientCount += LineCount;
    counts.DelayCount += LineCount;
}

void YReverbFdn::TakeState(YReverbProcessor& old) {
    YReverbSerial::TakeState(old);
    TakeReverbChannels(Channels, static_cast<YReverbFdn&>(old).Channels,
                       [](YReverbLineBank& bank, YReverbLineBank& previous) { bank.TakeHistory(previous); });
}

void YReverbFdn::CarryHistory(YReverbCarry& carry) {
    YReverbSerial::CarryHistory(carry);
    for (YReverbLineBank& bank : Channels) bank.CarryHistory(carry);
}

void YReverbFdn::Reset() {
    YReverbSerial::Reset();
    for (YReverbLineBank& channel : Channels) channel.Release();
}

int32_t YReverbFdn::GetDelayLength(int32_t channel) const {
    if (channel < 0 || channel >= Channels.GetCount() || Channels[channel].Lines.IsEmpty()) return 0;
    return static_cast<int32_t>(Channels[channel].SumLengths() / Channels[channel].Lines.GetCount());
}

void YReverbFdn::Bind(int32_t channel, YReverbEngineState& state) {
    YReverbSerial::Bind(channel, state);
    const int32_t n = LinesFor(state.Record);
    LineCount = n;
    Channels.SetCount(std::max(Channels.GetCount(), channel + 1));
    // The joint path keeps every channel's line outputs of a pass at once.
    const int32_t buffers = JointChannels ? std::max(state.Record.ChannelCount, channel + 1) : 1;
    ScratchBuffers.SetCount(std::max(ScratchBuffers.GetCount(), buffers));
    // Written here, so that the first block does not fault its pages in on
    // the audio thread (a network a worker built).
    for (auto& buffer : ScratchBuffers) buffer.SetCountWritten((n + kChildRowsAtOnce) * kReverbPieceMax);
    FeedbackMatrix.SetCount(n * n);
    Channels[channel].Bind(n, state, Weight);
    if (channel == 0) DrawMatrix(state);
}

void YReverbFdn::DrawMatrix(YReverbEngineState& state) {
    // One, two or three random orthogonal matrices multiplied in draw order;
    // only channel 0 draws, the others share its matrix.
    const int32_t n = LineCount;
    const uint32_t extra = state.DrawBits() % 3;
    float* m = FeedbackMatrix.Data();
    if (extra == 0) {
        DrawReverbFeedbackMatrix(m, n, state.Random);
        return;
    }
    YArray<float> a, b;
    a.SetCount(n * n);
    b.SetCount(n * n);
    DrawReverbFeedbackMatrix(a.Data(), n, state.Random);
    DrawReverbFeedbackMatrix(b.Data(), n, state.Random);
    exact::VecMatrixMultiply(m, a.Data(), b.Data(), n);
    for (uint32_t i = 1; i < extra; ++i) {
        std::memcpy(a.Data(), m, sizeof(float) * static_cast<size_t>(n) * n);
        DrawReverbFeedbackMatrix(b.Data(), n, state.Random);
        exact::VecMatrixMultiply(m, a.Data(), b.Data(), n);
    }
}

bool YReverbFdn::CanProcess(int32_t channel) const {
    return channel >= 0 && channel < Channels.GetCount() && Channels[channel].IsReady(LineCount) &&
           !ScratchBuffers.IsEmpty();
}

void YReverbFdn::ReadPass(int32_t channel, const float* input, float* output, float* inputCopy, float* d, int32_t m) {
    YReverbLineBank& lines = Channels[channel];
    const int32_t n = LineCount;
    std::memcpy(inputCopy, input, sizeof(float) * static_cast<size_t>(m));
    // One pass straight from the lines' rings where no gain needs the
    // scaling passes' own treatment (the usual case); the passes below
    // otherwise.
    bool plain = !IsSpecialGain(lines.OutputGains[0]) && !lines.Glide.IsGliding();
    for (int32_t k = 0; k < n && plain; ++k) plain = !IsSpecialGain(lines.FeedbackGains[k]);
    if (plain) {
        const float* runs[kReverbFdnMaxLines];
        for (int32_t k = 0; k < n; ++k) runs[k] = lines.Lines[k].ReadBlockView(d + static_cast<int64_t>(k) * m, m);
        const float* g = lines.OutputGains.Data();
        const float* f = lines.FeedbackGains.Data();
        for (int32_t t = MixLines(runs, d, n, m, g, f, output); t < m; ++t) {
            float y = runs[0][t] * g[0];
            d[t] = runs[0][t] * f[0];
            for (int32_t k = 1; k < n; ++k) {
                const float x = runs[k][t];
                y = x * g[k] + y;
                d[static_cast<int64_t>(k) * m + t] = x * f[k];
            }
            output[t] = y;
        }
        return;
    }
    for (int32_t k = 0; k < n; ++k) lines.Lines[k].ReadBlock(d + static_cast<int64_t>(k) * m, m);
    ipp::MulC_32f(d, lines.OutputGains[0], output, m);
    for (int32_t k = 1; k < n; ++k)
        exact::VecAddScaled(output, d + static_cast<int64_t>(k) * m, m, lines.OutputGains[k]);
    if (YReverbGlide& glide = lines.Glide; glide.IsGliding()) {
        for (int32_t k = 0; k < n; ++k) {
            float* row = d + static_cast<int64_t>(k) * m;
            for (int32_t t = 0; t < m; ++t) row[t] *= glide.At(k, lines.FeedbackGains[k], t);
        }
        glide.Advance(m);
        return;
    }
    for (int32_t k = 0; k < n; ++k) ipp::MulC_32f_I(lines.FeedbackGains[k], d + static_cast<int64_t>(k) * m, m);
}

static_assert(kRowsAtOnce == 4, "a row plan holds four rows");

template <int32_t Lines>
void YReverbFdn::PlanRows(int32_t channel, int32_t k, int32_t rows, RowPlan<Lines>& plan) const {
    const int32_t n = LineCount;
    // The columns with a weight in any of the rows; rows past the last line
    // weigh 0 and fill a spare buffer.
    plan.used = 0;
    for (int32_t j = 0; j < n; ++j) {
        bool any = false;
        for (int32_t r = 0; r < kRowsAtOnce; ++r) {
            const float a = r < rows ? FeedbackMatrix[static_cast<int64_t>(k + r) * n + j] : 0.0f;
            plan.weights[plan.used][r] = a;
            any = any || a != 0.0f;
        }
        if (any) plan.columns[plan.used++] = j;
    }
    for (int32_t r = 0; r < kRowsAtOnce; ++r) plan.gains[r] = r < rows ? Channels[channel].InputGains[k + r] : 0.0f;
}

namespace {

// Each tile of samples sums every column in registers and is stored once;
// per sample the sum runs in column order as a single pass would.
template <class Plan>
void FormPlannedRows(const Plan& plan, const float* inputCopy, const float* d, float* v, int32_t m) {
    int32_t t = FormTiles(inputCopy, d, v, m, plan.gains, plan.columns, plan.weights, plan.used);
    for (; t < m; ++t) FormSample(inputCopy, d, v, m, t, plan.gains, plan.columns, plan.weights, plan.used);
}

}  // namespace

void YReverbFdn::FormLineInputs(int32_t channel, int32_t k, int32_t rows, const float* inputCopy, const float* d,
                                float* v, int32_t m) const {
    RowPlan<kReverbFdnMaxLines> plan;
    PlanRows(channel, k, rows, plan);
    FormPlannedRows(plan, inputCopy, d, v, m);
}

void YReverbFdn::RunLineChildren(int32_t channel, int32_t k, int32_t rows, float* v, int32_t m) {
    // The rows' children side by side: their own lines are alike, so their
    // recursions fill vector lanes together.
    const int32_t count = std::max(0, std::min(rows, Children.GetCount() - k));
    float* buffers[kChildRowsAtOnce];
    for (int32_t r = 0; r < count; ++r) buffers[r] = v + r * kReverbPieceMax;
    if (count > 0) ProcessReverbPeers(Children.Data() + k, count, channel, buffers, m);
}

void YReverbFdn::ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) {
    if (n < 1) return;
    if (!CanProcess(channel)) {
        // Lines released by Reset and not bound again: silence, not a pass
        // of length 0 repeated for ever.
        ipp::Zero_32f(output, n);
        return;
    }
    YReverbLineBank& lines = Channels[channel];
    float* inputCopy = ScratchBuffer(0);
    float* d = ScratchBuffers[0].Data();
    float* v = d + static_cast<int64_t>(LineCount) * kReverbPieceMax;
    // With few lines every group of four rows is planned once for all passes.
    RowPlan<kPlannedLines> plans[kPlannedLines / kRowsAtOnce];
    const bool planned = LineCount <= kPlannedLines;
    for (int32_t k = 0; planned && k < LineCount; k += kRowsAtOnce)
        PlanRows(channel, k, std::min(kRowsAtOnce, LineCount - k), plans[k / kRowsAtOnce]);
    while (n > 0) {
        const int32_t m = std::min(lines.ChunkLimit, n);
        ReadPass(channel, input, output, inputCopy, d, m);
        // Each row's input comes from the lines' outputs read above and its
        // child is its own, so forming, running and writing by groups of
        // rows gives what row by row would.
        for (int32_t k = 0; k < LineCount; k += kChildRowsAtOnce) {
            const int32_t rows = std::min(kChildRowsAtOnce, LineCount - k);
            for (int32_t q = 0; q < rows; q += kRowsAtOnce) {
                float* at = v + static_cast<int64_t>(q) * kReverbPieceMax;
                if (planned)
                    FormPlannedRows(plans[(k + q) / kRowsAtOnce], inputCopy, d, at, m);
                else
                    FormLineInputs(channel, k + q, std::min(kRowsAtOnce, rows - q), inputCopy, d, at, m);
            }
            RunLineChildren(channel, k, rows, v, m);
            for (int32_t r = 0; r < rows; ++r) lines.Lines[k + r].WriteBlock(v + r * kReverbPieceMax, m);
        }
        input += m;
        output += m;
        n -= m;
    }
}

void YReverbFdn::ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) {
    if (!JointChannels) {
        for (int32_t c = 0; c < channels; ++c) ProcessChannel(c, inputs[c], outputs[c], n);
        return;
    }
    if (n < 1) return;
    // The pass length comes from the channels bound now, so a call between
    // the binds of one rebuild gives silence instead of passes of length 0.
    bool ready = channels >= 1 && ScratchBuffers.GetCount() >= channels;
    int32_t chunk = kReverbPieceMax;
    for (int32_t c = 0; c < channels && ready; ++c) {
        ready = CanProcess(c);
        if (ready) chunk = std::min(chunk, Channels[c].ChunkLimit);
    }
    if (!ready) {
        for (int32_t c = 0; c < channels; ++c) ipp::Zero_32f(outputs[c], n);
        return;
    }
    // Each channel's line inputs sit after its line outputs.
    const int64_t inputs0 = static_cast<int64_t>(LineCount) * kReverbPieceMax;
    float** v = Scratch->Pointers(ScratchLevel, 0);
    const int32_t children = Children.GetCount();
    for (int32_t done = 0; done < n;) {
        const int32_t m = std::min(chunk, n - done);
        for (int32_t c = 0; c < channels; ++c)
            ReadPass(c, inputs[c] + done, outputs[c] + done, ScratchBuffer(0, c), ScratchBuffers[c].Data(), m);
        for (int32_t k = 0; k < LineCount; k += kRowsAtOnce) {
            const int32_t rows = std::min(kRowsAtOnce, LineCount - k);
            for (int32_t c = 0; c < channels; ++c) {
                float* d = ScratchBuffers[c].Data();
                FormLineInputs(c, k, rows, ScratchBuffer(0, c), d, d + inputs0, m);
            }
            for (int32_t r = 0; r < rows; ++r) {
                for (int32_t c = 0; c < channels; ++c) v[c] = ScratchBuffers[c].Data() + inputs0 + r * kReverbPieceMax;
                if (k + r < children) Children[k + r]->ProcessChannels(v, v, m, channels);
                for (int32_t c = 0; c < channels; ++c) Channels[c].Lines[k + r].WriteBlock(v[c], m);
            }
        }
        done += m;
    }
}
