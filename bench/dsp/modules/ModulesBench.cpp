// The companion modules on the audio thread.
//
// Stereo spread: the spectral generator with 100 bands (extremes of the
// frequency range, so its filters are the all-pass bank alone), against a
// textbook cascade of 100 direct-form-I all-pass biquads in double
// precision with the same coefficients, its side signal added to the left
// and subtracted from the right. The reference runs the cascade sample by
// sample as a textbook does; a compiler cannot vectorise the recursion.
//
// Volume and panorama and ratio on the module road, a constant gain and a
// gain changed before every block (ramped linearly across it), against a
// plain scalar gain loop (a per-sample product, built with -O3
// -march=native so that the compiler vectorises it for this processor; a
// channel after the other or both in one loop, the faster per round),
// both on the same warm stereo blocks of 61, 64, 512 and 4096 (their
// channels spaced apart; the apart16KiB rows again with each channel 16 KiB
// after the one before, a common host layout), timed in
// alternating rounds (x_module: the module's cost over the loop's). A gain
// changed every block reaches each side inside its timed block the same
// way, through the host's setter of a gain item (the module's own; the
// loop's on a module of the same kind that never processes), since the
// host's delivery is neither the road nor the loop; each side reads the
// new decibel value there, turns it into the block's end factor (the loop
// in the faster of the library's double exponential and its float one; the module in its own, as exact as the double
// one) and ramps from the last block's end. A held gain is judged against the bare loop on its factor, the strongest
// form (a loop that reads the item each block and keeps its factor while the value stands, as the module's plan
// compares its target, measured 7-10% slower at 61 and 64 frames, 3-4% at 512: its counters stay for the record). The
// reference is the fastest of all four: the form of least median time in
// calibration rounds of every form and the module, then timed against the
// module in fresh rounds of them all, so that both sides are one form
// measured alike (at 4096 frames the forms run the same loops, and the
// least of four noisy medians set against the module's one read the
// reference low; x_module_calibration and x_module_eachround keep those
// figures for the record: see TimeCostRatioOverFastest). A moved gain goes
// over along the module's glide's curve instead of the block's ramp (over
// its 5 ms across blocks of 61 and 64 frames, across the block at 512 and
// 4096), and so does the loop's: its own plain loop in the same source and
// flags as the gain loops (ScalarGlideStereo, or a channel at a time), the cubic written
// out from the start level, the target, the start slope, the length and
// the sample's index (t = i / length in double, as the curve is defined;
// a float form is another curve), the weight times each channel's input.
// The compiler vectorises it for this processor and fuses its products; it
// shares no code with the module's glide, and keeps its own level and
// slope from block to block as any glide must. The kernel alone
// against the bare loop (factors made before timing), the host's change
// alone, and a gain the modulation moves per sample (a factor per sample
// from decibels), for the record.
//
// Dynamics and saturator modules in ns per sample, stereo, blocks of 64
// and 512, for the record.
//
// Before timing, each comparison runs both sides on the same input and
// checks the outputs agree.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "bench/dsp/modules/ScalarGainLoop.h"
#include "bench/support/AlternatingRounds.h"
#include "bench/support/BenchCheck.h"
#include "dsp/modules/YCompander.h"
#include "dsp/modules/YGainPan.h"
#include "dsp/modules/YProportion.h"
#include "dsp/modules/YWarmth.h"
#include "dsp/modules/YWidener.h"
#include "simd/kernels/KernelTable.h"
#include "tests/dsp/modules/ModuleHarness.h"
#include "tests/dsp/modules/ModuleItems.h"

namespace {

constexpr int32_t kBands = 100;
constexpr int32_t kBlock = 512;
constexpr double kRate = 48000.0;

using lh::test::ModuleHarness;
using lh::test::SetSteady;

void FillNoise(std::vector<float>& v, uint32_t seed) {
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = 0.5f * (float(seed >> 8) / float(1u << 23) - 1.0f);
    }
}

// --- stereo spread ------------------------------------------------------------

std::unique_ptr<ModuleHarness<YWidener>> MakeSpread() {
    auto h = std::make_unique<ModuleHarness<YWidener>>(new YWidener(YPluginCreateInfo{}), kBlock, 2, kRate);
    YWidener& m = *h->module;
    SetSteady(m.SpectralMinFreq, 20.0);
    SetSteady(m.SpectralMaxFreq, 20000.0);
    m.SpectralBands.Value().SetValue(kBands);
    m.UpdateFromParameters();
    FillNoise(h->In(0, 0), 1);
    FillNoise(h->In(0, 1), 2);
    return h;
}

class TextbookSpread {
public:
    explicit TextbookSpread(const YSpectralSpreadGenerator& generator, double spread) : spread_(spread) {
        for (int32_t i = 0; i < kBands; ++i) {
            const double* c = generator.Bands[i].coefficients;
            sections_.push_back({c[0], c[2], c[4], -c[1], -c[3]});
        }
        history_.assign(size_t(kBands), {0, 0, 0, 0});
    }
    void Process(const float* l, const float* r, float* outL, float* outR, int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            double x = 0.5 * (double(l[i]) + double(r[i]));
            for (int32_t s = 0; s < kBands; ++s) {
                const Section& c = sections_[size_t(s)];
                History& h = history_[size_t(s)];
                const double y = c.b0 * x + c.b1 * h.x1 + c.b2 * h.x2 - c.a1 * h.y1 - c.a2 * h.y2;
                h = {x, h.x1, y, h.y1};
                x = y;
            }
            outL[i] = float(l[i] + spread_ * x);
            outR[i] = float(r[i] - spread_ * x);
        }
    }

private:
    struct Section {
        double b0, b1, b2, a1, a2;
    };
    struct History {
        double x1, x2, y1, y2;
    };
    std::vector<Section> sections_;
    std::vector<History> history_;
    double spread_;
};

void CheckSpread() {
    static bool checked = false;
    if (checked) return;
    auto h = MakeSpread();
    TextbookSpread reference(h->module->Spectral(), h->module->SpectralSpread.Value().Get());
    std::vector<float> l(kBlock), r(kBlock);
    double worst = 0;
    for (int block = 0; block < 8; ++block) {
        h->Direct(kBlock);
        reference.Process(h->In(0, 0).data(), h->In(0, 1).data(), l.data(), r.data(), kBlock);
        for (int32_t i = 0; i < kBlock; ++i) {
            worst = std::max({worst, std::fabs(double(l[size_t(i)]) - h->out[0][size_t(i)]),
                              std::fabs(double(r[size_t(i)]) - h->out[1][size_t(i)])});
        }
    }
    BenchCheck(worst < 1e-3, "spread and the textbook cascade agree within 1e-3");
    checked = true;
}

void BM_SpreadModule100Bands(benchmark::State& st) {
    CheckSpread();
    auto h = MakeSpread();
    for (auto _ : st) {
        h->Direct(kBlock);
        benchmark::DoNotOptimize(h->out[0].data());
    }
    st.SetItemsProcessed(st.iterations() * kBlock);
}

void BM_SpreadTextbookDirectForm1(benchmark::State& st) {
    CheckSpread();
    auto h = MakeSpread();
    TextbookSpread reference(h->module->Spectral(), h->module->SpectralSpread.Value().Get());
    for (auto _ : st) {
        reference.Process(h->In(0, 0).data(), h->In(0, 1).data(), h->out[0].data(), h->out[1].data(), kBlock);
        benchmark::DoNotOptimize(h->out[0].data());
    }
    st.SetItemsProcessed(st.iterations() * kBlock);
}

// --- gains on the module road -------------------------------------------------

// How the gain moves: held, changed before every block (the block ramps
// linearly to it), or moved sample by sample by the host's modulation.
enum GainMotion { kConstant, kRamped, kModulated };
constexpr double kGainDb = -6.0;
constexpr double kOtherGainDb = -5.0;
constexpr int kRounds = 41;

float Linear(double decibels) { return float(std::pow(10.0, decibels / 20.0)); }

// How a stereo block's channels lie in memory: with a gap between them, so
// that no channel starts a multiple of 4 KiB after another (a load would
// wait for an unrelated store, which says nothing about either side), or
// each channel exactly 16 KiB after the one before, as hosts often lay out
// their buffers (where each load of one channel follows a store of another
// at the same address modulo 4 KiB).
enum ChannelLayout { kSpaced, kApart16KiB };
constexpr int32_t k16KiBStride = 16384 / int32_t(sizeof(float));

// Two input and two output channels of `frames` samples cut from one
// 64-byte aligned block in the given layout.
struct StereoBlock {
    explicit StereoBlock(int32_t frames, ChannelLayout layout = kSpaced)
        : stride(layout == kSpaced ? frames + 48 : k16KiBStride),
          memory(new (std::align_val_t(64)) float[size_t(4 * stride)]) {
        BenchCheck(frames <= stride, "the channels do not overlap");
        for (int32_t c = 0; c < 2; ++c) {
            in[c] = memory.get() + c * stride;
            out[c] = memory.get() + (2 + c) * stride;
        }
    }
    struct AlignedDelete {
        void operator()(float* p) const { ::operator delete[](p, std::align_val_t(64)); }
    };
    int32_t stride;
    std::unique_ptr<float[], AlignedDelete> memory;
    float* in[2];
    float* out[2];
};

template <class Module>
std::unique_ptr<ModuleHarness<Module>> MakeGainModule(GainMotion motion, StereoBlock& block, int32_t frames) {
    auto h = std::make_unique<ModuleHarness<Module>>(new Module(YPluginCreateInfo{}), frames, 2, kRate);
    SetSteady(h->module->Gain, kGainDb);
    if (motion == kModulated) {
        // The modulation adds nothing, but the road follows it per sample.
        h->module->Gain.SetModulator(new lh::test::OffsetModulator(0.0, true));
    }
    for (int32_t c = 0; c < 2; ++c) {
        FillNoise(h->In(0, c), 3 + uint32_t(c));
        std::copy(h->In(0, c).begin(), h->In(0, c).end(), block.in[c]);
        h->inputs[size_t(c)] = block.in[c];
        h->outputs[size_t(c)] = block.out[c];
        // The ratio's side-chain is its main input: nothing routed.
        if (h->inputs.size() > 2) h->inputs[size_t(2 + c)] = block.in[c];
    }
    // The first block settles the module road's ramps.
    h->Road(frames);
    return h;
}

// The gain's ends in decibels of the n-th block: held, or alternating
// between the two values (so that every block ramps).
struct GainEnds {
    double from, to;
};
GainEnds EndsOf(GainMotion motion, int64_t block) {
    if (motion != kRamped) return {kGainDb, kGainDb};
    return (block & 1) == 0 ? GainEnds{kGainDb, kOtherGainDb} : GainEnds{kOtherGainDb, kGainDb};
}

// The plain loop's linear ramp of a block.
struct LoopGain {
    float start, step;
};
LoopGain LoopGainOf(GainEnds ends, int32_t frames) {
    const float start = Linear(ends.from);
    return {start, (Linear(ends.to) - start) / float(frames)};
}

// How the plain loop turns a block's new decibel value into its end
// factor: the library's double exponential, or its float one (fewer
// bits, the faster on some machines).
enum LoopExp { kDoubleExp, kFloatExp };
constexpr double kDecibelsToLog = 0.11512925464970228;  // ln(10) / 20

// How the plain loop runs a stereo block: a channel after the other (a
// call each), or both channels in one loop (on short blocks the faster).
enum LoopShape { kByChannel, kOneLoop };

// The most channel pointers a gain module's harness lays out (the ratio's
// main and side-chain buses).
constexpr size_t kMaxChannelPointers = 8;

// The module and the plain loop on the same warm buffers: each side's
// block moves the gain as the motion says, both through a gain item's
// setter as a host's change reaches it (the processing value alone): the
// module through its own item, which it turns into factors itself, the
// loop through the item of a second module of the same kind (`loopHost`,
// never processed), whose decibel value it turns into its end factor in
// its own block (RunLoopFrom); or, for the kernel alone, by a ramp of
// factors made before timing (RunLoop).
template <class Module>
struct GainPair {
    GainPair(GainMotion motion, int32_t frames, ChannelLayout layout = kSpaced)
        : motion(motion),
          frames(frames),
          block(frames, layout),
          h(MakeGainModule<Module>(motion, block, frames)),
          loopBlock(frames),
          loopHost(MakeGainModule<Module>(motion, loopBlock, frames)) {
        const YValue& value = h->module->Gain.Value();
        positions[0] = value.ValueToNormalized(kGainDb);
        positions[1] = value.ValueToNormalized(kOtherGainDb);
        loopGains[0] = LoopGainOf(EndsOf(motion, 0), frames);
        loopGains[1] = LoopGainOf(EndsOf(motion, 1), frames);
        std::fill(std::begin(loopEnds), std::end(loopEnds), loopGains[0].start);
        std::fill(std::begin(loopFactors), std::end(loopFactors), loopGains[0].start);
        std::fill(std::begin(loopDecibels), std::end(loopDecibels), kGainDb);
        inverseFrames = 1.0f / float(frames);
        module = h->module;
        glideSamples = int32_t(YPassThroughModule::kLevelGlideSeconds * module->GetProcessingRate() + 0.5);
        BenchCheck(h->inputs.size() <= kMaxChannelPointers && h->outputs.size() <= kMaxChannelPointers,
                   "the module's channel pointers fit the pair's");
        std::copy(h->inputs.begin(), h->inputs.end(), moduleInputs);
        std::copy(h->outputs.begin(), h->outputs.end(), moduleOutputs);
    }
    // The host's change of the n-th block: a gain item set as a host's
    // setter sets it (nothing while the gain is held).
    void ChangeGain(YGainParameterItem& gain, int64_t n) {
        const GainEnds ends = EndsOf(motion, n);
        if (motion == kRamped) gain.SetNormalized(positions[ends.to == kGainDb ? 0 : 1]);
    }
    void RunModule() {
        ChangeGain(module->Gain, moduleBlocks++);
        module->RunModuleRoad(nullptr, moduleInputs, moduleOutputs, frames);
        benchmark::DoNotOptimize(block.out[0]);
    }
    template <LoopShape shape>
    void RunLoop() {
        Loop<shape>(loopGains[loopBlocks[shape]++ & 1]);
        benchmark::DoNotOptimize(block.out[0]);
    }
    // The plain loop's block as the host's change reaches it, through the
    // same setter as the module's: a moved gain's new decibel value becomes
    // the end factor here, the ramp runs from the last block's end (one
    // exponential a block, as the module's).
    // A held gain is read as well: a loop that takes its gain from a host
    // cannot know it held without looking, and keeps its factor while the
    // value stands (as the module keeps its plan's).
    template <LoopExp form, LoopShape shape>
    void RunLoopFrom() {
        constexpr int kForm = 2 * form + shape;
        YGainParameterItem& item = loopHost->module->Gain;
        ChangeGain(item, fromBlocks[kForm]++);
        const double decibels = item.GetTarget();
        if (decibels != loopDecibels[kForm]) {
            loopDecibels[kForm] = decibels;
            loopFactors[kForm] = form == kDoubleExp ? float(std::exp(decibels * kDecibelsToLog))
                                                    : std::exp(float(decibels) * float(kDecibelsToLog));
        }
        const float end = loopFactors[kForm];
        const LoopGain gain = motion == kConstant ? LoopGain{end, 0.0f}
                                                  : LoopGain{loopEnds[kForm], (end - loopEnds[kForm]) * inverseFrames};
        loopEnds[kForm] = end;
        if (motion == kRamped) {
            // A move glides along the glide's curve, as the module's does:
            // shorter than the glide, across blocks, from where the last
            // block's glide stood, with its slope there; at least as long,
            // across the block, from the last block's end, arriving there.
            const int32_t length = std::max(frames, glideSamples);
            PlainGlide& glide = loopGlides[kForm];
            if (!glide.gliding) glide = {true, gain.start, 0.0f};
            if (shape == kOneLoop) {
                ScalarGlideStereo(block.in[0], block.in[1], block.out[0], block.out[1], frames, glide.from, end,
                                  glide.slope, length);
            } else {
                for (int32_t c = 0; c < 2; ++c) {
                    ScalarGlide(block.in[c], block.out[c], frames, glide.from, end, glide.slope, length);
                }
            }
            if (frames < length) {
                const float next = ScalarGlideWeight(frames, glide.from, end, glide.slope, length);
                glide.slope = ScalarGlideWeight(frames + 1, glide.from, end, glide.slope, length) - next;
                glide.from = next;
            } else {
                glide.gliding = false;
            }
        } else {
            Loop<shape>(gain);
        }
        benchmark::DoNotOptimize(block.out[0]);
    }
    // The module road's stereo gain kernel alone on the same block and
    // gain, without the module's block bookkeeping around it.
    void RunKernel() {
        const LoopGain gain = loopGains[kernelBlocks++ & 1];
        VecMultiplyRampPair(block.out[0], block.out[1], block.in[0], block.in[1], frames, gain.start,
                            motion == kConstant ? 0.0f : gain.step);
        benchmark::DoNotOptimize(block.out[0]);
    }
    // A held gain is the plain product, a moving one the product with the
    // ramp, on the block's stereo pair in the loop's shape.
    template <LoopShape shape>
    void Loop(LoopGain gain) {
        if (shape == kOneLoop) {
            if (motion == kConstant) {
                ScalarGainStereo(block.in[0], block.in[1], block.out[0], block.out[1], frames, gain.start);
            } else {
                ScalarGainRampStereo(block.in[0], block.in[1], block.out[0], block.out[1], frames, gain.start,
                                     gain.step);
            }
            return;
        }
        for (int32_t c = 0; c < 2; ++c) {
            if (motion == kConstant) {
                ScalarGain(block.in[c], block.out[c], frames, gain.start);
            } else {
                ScalarGainRamp(block.in[c], block.out[c], frames, gain.start, gain.step);
            }
        }
    }
    // The block one side made (kept) against each given form of the loop's
    // block after it (before any runs for timing).
    void CheckAgainst(std::initializer_list<void (GainPair::*)()> forms) {
        std::vector<float> made[2];
        for (int32_t c = 0; c < 2; ++c) made[c].assign(block.out[c], block.out[c] + frames);
        for (void (GainPair::*run)() : forms) {
            for (int32_t c = 0; c < 2; ++c) std::fill(block.out[c], block.out[c] + frames, 0.0f);
            (this->*run)();
            for (int32_t c = 0; c < 2; ++c) {
                for (int32_t i = 0; i < frames; ++i) {
                    BenchCheck(std::fabs(made[c][size_t(i)] - block.out[c][i]) < 1e-6f,
                               "module gain equals the scalar loop");
                }
            }
        }
    }
    // The module road's first block against each form of the loop's first
    // block as the host's change reaches it.
    void CheckFrom() {
        RunModule();
        CheckAgainst({&GainPair::RunLoopFrom<kDoubleExp, kByChannel>, &GainPair::RunLoopFrom<kDoubleExp, kOneLoop>,
                      &GainPair::RunLoopFrom<kFloatExp, kByChannel>, &GainPair::RunLoopFrom<kFloatExp, kOneLoop>});
    }
    // A held gain's module block against the bare loop on its factor.
    void CheckHeld() {
        RunModule();
        CheckAgainst({&GainPair::RunLoop<kByChannel>, &GainPair::RunLoop<kOneLoop>});
    }
    // The kernel alone against each shape of the loop on the same gain.
    void CheckKernel() {
        RunKernel();
        CheckAgainst({&GainPair::RunLoop<kByChannel>, &GainPair::RunLoop<kOneLoop>});
    }
    GainMotion motion;
    int32_t frames;
    StereoBlock block;
    std::unique_ptr<ModuleHarness<Module>> h;
    // The module and its channel pointers as a host calling the road holds
    // them, in this record as the loop's pointers are (block.in, block.out):
    // each side reaches its buffers through one load. Through the harness
    // (its pointer, then its vectors' storage) the module's side took two
    // loads more before its first product, which measured ~10% of a held
    // 64-frame block and belongs to neither side.
    Module* module = nullptr;
    float* moduleInputs[kMaxChannelPointers] = {};
    float* moduleOutputs[kMaxChannelPointers] = {};
    // The loop's gain item, on a module of the same kind as h's, set up
    // alike (its own buffers, which the loop never touches).
    StereoBlock loopBlock;
    std::unique_ptr<ModuleHarness<Module>> loopHost;
    double positions[2];
    LoopGain loopGains[2];
    // By exponential and shape (2 x form + shape): the last block's end,
    // and the decibel value the factor was made from.
    float loopEnds[4];
    float loopFactors[4];
    double loopDecibels[4];
    float inverseFrames;
    // The loop's glide by form (whether one is under way, its level and
    // its change a sample where the next block sets off), and the glide's
    // length in samples.
    struct PlainGlide {
        bool gliding = false;
        float from = 0.0f, slope = 0.0f;
    };
    PlainGlide loopGlides[4];
    int32_t glideSamples = 0;
    int64_t moduleBlocks = 0, kernelBlocks = 0, loopBlocks[2] = {0, 0}, fromBlocks[4] = {0, 0, 0, 0};
};

// x_module: the module road's cost over the plain loop's, medians of
// alternating rounds (the goal: at most 1), at the block length of the
// argument: the road's fixed cost per block weighs most on short blocks.
// Both sides run on the same buffers, in the layout given.
template <class Module, GainMotion motion, bool kNull = false, ChannelLayout layout = kSpaced>
void BM_ModuleRoadGain(benchmark::State& st) {
    const int32_t frames = int32_t(st.range(0));
    GainPair<Module> pair(motion, frames, layout);
    pair.CheckFrom();
    if (motion == kConstant) {
        pair.CheckHeld();
        TimeCostRatioOverFastest(
            st,
            {[&] { pair.template RunLoopFrom<kDoubleExp, kByChannel>(); },
             [&] { pair.template RunLoopFrom<kDoubleExp, kOneLoop>(); }, [&] { pair.template RunLoop<kByChannel>(); },
             [&] { pair.template RunLoop<kOneLoop>(); }},
            kNull ? std::function<void()>([&] { pair.template RunLoop<kOneLoop>(); })
                  : std::function<void()>([&] { pair.RunModule(); }),
            frames, kRounds, "module");
    } else {
        TimeCostRatioOverFastest(st,
                                 {[&] { pair.template RunLoopFrom<kDoubleExp, kByChannel>(); },
                                  [&] { pair.template RunLoopFrom<kDoubleExp, kOneLoop>(); },
                                  [&] { pair.template RunLoopFrom<kFloatExp, kByChannel>(); },
                                  [&] { pair.template RunLoopFrom<kFloatExp, kOneLoop>(); }},
                                 kNull
                                     ? std::function<void()>([&] { pair.template RunLoopFrom<kFloatExp, kOneLoop>(); })
                                     : std::function<void()>([&] { pair.RunModule(); }),
                                 frames, kRounds, "module");
    }
    st.SetItemsProcessed(st.iterations() * frames);
}

// x_kernel: the gain kernel's cost alone over the plain loop's, for the
// record (what the module road costs above it is its block bookkeeping).
template <GainMotion motion>
void BM_GainKernelAlone(benchmark::State& st) {
    const int32_t frames = int32_t(st.range(0));
    GainPair<YGainPan> pair(motion, frames);
    pair.CheckKernel();
    TimeCostRatioOverFastest(
        st, {[&] { pair.template RunLoop<kByChannel>(); }, [&] { pair.template RunLoop<kOneLoop>(); }},
        [&] { pair.RunKernel(); }, frames, kRounds, "kernel");
    st.SetItemsProcessed(st.iterations() * frames);
}

// The host's change alone that a ramped block of either side takes in its
// time (the item set through the host's setter), in ns per change, for the
// record.
void BM_VolPanHostChange(benchmark::State& st) {
    GainPair<YGainPan> pair(kRamped, kBlock);
    int64_t n = 0;
    for (auto _ : st) {
        pair.ChangeGain(pair.h->module->Gain, n++);
        benchmark::ClobberMemory();
    }
}

// A gain the modulation moves per sample, for the record.
template <class Module>
void BM_ModuleRoadModulatedGain(benchmark::State& st) {
    StereoBlock block(kBlock);
    auto h = MakeGainModule<Module>(kModulated, block, kBlock);
    for (auto _ : st) {
        h->Road(kBlock);
        benchmark::DoNotOptimize(h->out[0].data());
    }
    st.SetItemsProcessed(st.iterations() * kBlock);
}

// --- dynamics, saturator and volume, for the record ---------------------------

template <class Module>
void BM_ModuleBlock(benchmark::State& st) {
    const int32_t block = int32_t(st.range(0));
    ModuleHarness<Module> h(new Module(YPluginCreateInfo{}), block, 2, kRate);
    if constexpr (std::is_same_v<Module, YWarmth>) {
        SetSteady(h.module->Threshold, 0.5);
    } else if constexpr (std::is_same_v<Module, YGainPan>) {
        // Standing off neutral: volume, panorama, width and gain.
        SetSteady(h.module->Volume, 0.7);
        SetSteady(h.module->Panorama, 0.3);
        SetSteady(h.module->Widening, 0.4);
        SetSteady(h.module->Gain, -3.0);
    }
    FillNoise(h.In(0, 0), 5);
    FillNoise(h.In(0, 1), 6);
    h.Process(block);
    for (auto _ : st) {
        h.Direct(block);
        benchmark::DoNotOptimize(h.out[0].data());
    }
    st.SetItemsProcessed(st.iterations() * block);
}

// The ratio's block road standing off neutral: volume, panorama, gain and
// a side-chain mixed in.
void BM_RatioBlock(benchmark::State& st) {
    const int32_t block = int32_t(st.range(0));
    ModuleHarness<YProportion> h(new YProportion(YPluginCreateInfo{}), block, 2, kRate);
    SetSteady(h.module->Volume, 0.7);
    SetSteady(h.module->Panorama, 0.3);
    SetSteady(h.module->Gain, -3.0);
    SetSteady(h.module->Ratio, 0.4);
    for (int32_t bus = 0; bus < 2; ++bus) {
        FillNoise(h.In(bus, 0), 5 + 2 * bus);
        FillNoise(h.In(bus, 1), 6 + 2 * bus);
    }
    h.Process(block);
    for (auto _ : st) {
        h.Direct(block);
        benchmark::DoNotOptimize(h.out[0].data());
    }
    st.SetItemsProcessed(st.iterations() * block);
}

BENCHMARK(BM_SpreadModule100Bands);
BENCHMARK(BM_SpreadTextbookDirectForm1);
// Blocks of 64, 512 (the figure of record) and 4096 samples, and 61, whose
// last samples fill no whole vector.
#define LH_GAIN_BLOCKS ->Arg(61)->Arg(64)->Arg(kBlock)->Arg(4096)
BENCHMARK(BM_ModuleRoadGain<YGainPan, kConstant>)->Name("BM_VolPanModuleRoad/constant") LH_GAIN_BLOCKS;
BENCHMARK(BM_ModuleRoadGain<YGainPan, kRamped>)->Name("BM_VolPanModuleRoad/ramped") LH_GAIN_BLOCKS;
BENCHMARK(BM_ModuleRoadModulatedGain<YGainPan>)->Name("BM_VolPanModuleRoad/modulated");
BENCHMARK(BM_ModuleRoadGain<YProportion, kConstant>)->Name("BM_RatioModuleRoad/constant") LH_GAIN_BLOCKS;
BENCHMARK(BM_ModuleRoadGain<YProportion, kRamped>)->Name("BM_RatioModuleRoad/ramped") LH_GAIN_BLOCKS;
BENCHMARK(BM_ModuleRoadModulatedGain<YProportion>)->Name("BM_RatioModuleRoad/modulated");
BENCHMARK(BM_ModuleRoadGain<YGainPan, kConstant, true>)->Name("BM_NullRoad/constant") LH_GAIN_BLOCKS;
BENCHMARK(BM_ModuleRoadGain<YGainPan, kRamped, true>)->Name("BM_NullRoad/ramped") LH_GAIN_BLOCKS;
// The same on channels 16 KiB apart.
BENCHMARK(BM_ModuleRoadGain<YGainPan, kConstant, false, kApart16KiB>)
    ->Name("BM_VolPanModuleRoad/constant/apart16KiB") LH_GAIN_BLOCKS;
BENCHMARK(BM_ModuleRoadGain<YGainPan, kRamped, false, kApart16KiB>)
    ->Name("BM_VolPanModuleRoad/ramped/apart16KiB") LH_GAIN_BLOCKS;
BENCHMARK(BM_ModuleRoadGain<YProportion, kConstant, false, kApart16KiB>)
    ->Name("BM_RatioModuleRoad/constant/apart16KiB") LH_GAIN_BLOCKS;
BENCHMARK(BM_ModuleRoadGain<YProportion, kRamped, false, kApart16KiB>)
    ->Name("BM_RatioModuleRoad/ramped/apart16KiB") LH_GAIN_BLOCKS;
BENCHMARK(BM_ModuleRoadGain<YGainPan, kConstant, true, kApart16KiB>)
    ->Name("BM_NullRoad/constant/apart16KiB") LH_GAIN_BLOCKS;
BENCHMARK(BM_ModuleRoadGain<YGainPan, kRamped, true, kApart16KiB>)
    ->Name("BM_NullRoad/ramped/apart16KiB") LH_GAIN_BLOCKS;
BENCHMARK(BM_GainKernelAlone<kConstant>)->Name("BM_GainKernelAlone/constant") LH_GAIN_BLOCKS;
BENCHMARK(BM_GainKernelAlone<kRamped>)->Name("BM_GainKernelAlone/ramped") LH_GAIN_BLOCKS;
BENCHMARK(BM_VolPanHostChange);
#undef LH_GAIN_BLOCKS
BENCHMARK(BM_ModuleBlock<YCompander>)->Arg(64)->Arg(512);
BENCHMARK(BM_ModuleBlock<YWarmth>)->Arg(64)->Arg(512);
BENCHMARK(BM_RatioBlock)->Arg(32)->Arg(512);
BENCHMARK(BM_ModuleBlock<YGainPan>)->Arg(32)->Arg(512);

}  // namespace
