// The built-in default configuration: the chain it loads, the controls it
// publishes, and the sound of every Mode judged by its properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "dsp/fft/YFFT.h"
#include "dsp/modulation/YMultiParameter.h"
#include "dsp/modules/YProportion.h"
#include "dsp/modules/YWidener.h"
#include "dsp/reverbnet/YReverbParser.h"
#include "io/module/YLibraryRegistry.h"
#include "io/streams/YFileStream.h"
#include "io/streams/YMemoryStream.h"
#include "io/xml/YXmlIterator.h"
#include "plugin/core/YAudioPluginInterface.h"
#include "plugin/modular/YModularSlot.h"
#include "plugin/product/CustomPlugin.h"
#include "resources/YBuiltinResources.h"
#include "reverb/YReverbModule.h"
#include "tests/dsp/reverbnet/ReverbTreeShape.h"
#include "tools/measures/Measures.h"

namespace {

YString S(const char* text) { return YString::Literal(text); }
std::string Narrow(const YString& text) { return ToSystemPath(text); }

const char* const kModes[] = {"Spring",  "Ambience", "MultiTap",  "Room",    "Plate",
                              "Chamber", "Hall",     "Cathedral", "Infinite"};
constexpr int32_t kModeCount = 9;
constexpr int32_t kBlock = 512;
// How far "Infinite" may fall over a minute; it must never grow.
constexpr double kInfiniteDecayLimitDb = 1.0;

using Stereo = std::vector<std::vector<float>>;

// The product bound to a host adapter and set up offline, as the render
// tool drives it (late engines are built before a block needs them).
class Product {
public:
    explicit Product(double rate = 48000.0) {
        YPluginCreateInfo info;
        info.typeName = S("Lanternhall");
        info.category = S("Reverb");
        plugin_ = CreateCustomPlugin(info);
        host_.AttachPlugin(plugin_, S("Lanternhall"));
        plugin_->SetHostMaxBlockSize(kBlock);
        host_.SetSampleRate(rate);
        host_.SetChannelCounts(2, 2);
        host_.SetOffline(true);
        host_.ApplyConfiguration(false);
        host_.ReserveBlockBuffers(kBlock);
    }

    CustomPlugin& Plugin() { return *plugin_; }
    YAudioPluginModular& Reverb() { return *dynamic_cast<YAudioPluginModular*>(plugin_->GetSlot(0)->module); }
    YReverbModule& Engine(int32_t mode) { return *dynamic_cast<YReverbModule*>(Reverb().GetSlot(mode)->module); }

    YMultiParameter& Control(const char* name) {
        for (int32_t i = 0; i < plugin_->GetMultiParameterCount(); ++i) {
            YMultiParameter* multi = plugin_->GetMultiParameter(i);
            if (multi->GetMultiName() == S(name)) return *multi;
        }
        ADD_FAILURE() << "no control " << name;
        return *plugin_->GetMultiParameter(0);
    }
    void Set(const char* name, double value) {
        YMultiParameter& multi = Control(name);
        multi.SetValue(value);
        multi.Apply(true, true);
    }
    void SetMode(int32_t mode) { Set("Mode", double(mode) / double(kModeCount - 1)); }
    // A set-up after the controls moved, as a host that loads a state before
    // it starts the plug-in: the first block then holds them, instead of
    // gliding there from where the set-up found them (for the Mode, through
    // the Modes in between, which are still fading out after the set-up).
    void Restart() { host_.ApplyConfiguration(false); }

    // Renders input (two channels) and then silence up to frames.
    Stereo Render(const Stereo& input, int64_t frames) {
        const int32_t count =
            std::max(plugin_->GetInputBusCount(), plugin_->GetOutputBusCount()) * plugin_->GetBusStride();
        std::vector<std::vector<float>> in(count, std::vector<float>(kBlock)), out = in;
        std::vector<float*> inputs, outputs;
        for (int32_t i = 0; i < count; ++i) {
            inputs.push_back(in[i].data());
            outputs.push_back(out[i].data());
        }
        Stereo result(2, std::vector<float>(size_t(frames)));
        for (int64_t at = 0; at < frames; at += kBlock) {
            const int32_t n = int32_t(std::min<int64_t>(kBlock, frames - at));
            for (int32_t c = 0; c < 2; ++c) {
                for (int32_t i = 0; i < n; ++i) {
                    const size_t k = size_t(at + i);
                    in[c][i] = k < input[c].size() ? input[c][k] : 0.0f;
                }
            }
            host_.ProcessAudio(inputs.data(), outputs.data(), n);
            for (int32_t c = 0; c < 2; ++c) std::copy_n(out[c].data(), n, result[c].data() + at);
        }
        return result;
    }

private:
    YAudioPluginInterface host_;
    CustomPlugin* plugin_;  // owned by the adapter
};

Stereo Impulse(float level = 1.0f) { return Stereo{{level}, {level}}; }

// A response that fails a check is written where a person can listen.
std::string Keep(const Stereo& response, const std::string& name) {
    const std::string path = "/tmp/lanternhall-" + name + ".raw";
    std::ofstream file(path, std::ios::binary);
    for (size_t i = 0; i < response[0].size(); ++i) {
        file.write(reinterpret_cast<const char*>(&response[0][i]), sizeof(float));
        file.write(reinterpret_cast<const char*>(&response[1][i]), sizeof(float));
    }
    return path + " (float stereo, interleaved)";
}

double PeakOf(const Stereo& x) {
    double peak = 0.0;
    for (const auto& channel : x) {
        for (float v : channel) peak = std::max(peak, double(std::fabs(v)));
    }
    return peak;
}

bool AllFinite(const Stereo& x) {
    for (const auto& channel : x) {
        for (float v : channel) {
            if (!std::isfinite(v)) return false;
        }
    }
    return true;
}

// Mean square of both channels over [from, to) seconds.
double PowerBetween(const Stereo& x, double from, double to, double rate) {
    const size_t a = size_t(from * rate), b = std::min(x[0].size(), size_t(to * rate));
    double sum = 0.0;
    for (size_t i = a; i < b; ++i) sum += double(x[0][i]) * x[0][i] + double(x[1][i]) * x[1][i];
    return b > a ? sum / double(2 * (b - a)) : 0.0;
}

}  // namespace

// The chain, the sixteen controls and the Mode's nine banks, with every
// link of every control (the product's and each engine's own) naming a
// parameter that exists.
TEST(DefaultConfiguration, LoadsTheChainTheControlsAndTheirTargets) {
    Product p;
    CustomPlugin& plugin = p.Plugin();
    EXPECT_TRUE(plugin.GetLoadReport().IsEmpty()) << Narrow(plugin.GetLoadReport());
    const char* const controls[] = {"Mode",     "Dry / Wet",  "Length",     "High-pass",    "Tone",  "Low-pass",
                                    "Damp low", "Damp high",  "Ducking",    "Ducking time", "Width", "Predelay",
                                    "Size",     "Modulation", "Saturation", "Compression"};
    ASSERT_EQ(plugin.GetMultiParameterCount(), 16);
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(plugin.GetMultiParameter(i)->GetMultiName(), S(controls[i]));
    YMultiParameter& mode = p.Control("Mode");
    ASSERT_EQ(mode.GetBankCount(), kModeCount);
    for (int32_t k = 0; k < kModeCount; ++k) EXPECT_EQ(mode.GetBankName(k), S(kModes[k])) << k;

    ASSERT_EQ(plugin.GetSlotCount(), 1);
    EXPECT_EQ(plugin.GetSlot(0)->fullName, S("Reverb"));
    const char* const modules[] = {"Spring",
                                   "Ambience",
                                   "MultiTap",
                                   "Room",
                                   "Plate",
                                   "Chamber",
                                   "Hall",
                                   "Cathedral",
                                   "Infinite",
                                   "RatioMulti 1",
                                   "Volume & Panorama 1",
                                   "StereoSpread 1",
                                   "Comp",
                                   "Duck",
                                   "Ratio 9"};
    ASSERT_EQ(p.Reverb().GetSlotCount(), 15);
    for (int32_t i = 0; i < 15; ++i) EXPECT_EQ(p.Reverb().GetSlot(i)->fullName, S(modules[i])) << i;

    const auto checkLinks = [](YAudioPlugin& owner, const std::string& where) {
        for (int32_t m = 0; m < owner.GetMultiParameterCount(); ++m) {
            YMultiParameter& multi = *owner.GetMultiParameter(m);
            for (int32_t l = 0; l < multi.GetLinkCount(); ++l) {
                EXPECT_GE(multi.GetLink(l).GetTargetIndex(), 0) << where << " " << Narrow(multi.GetMultiName()) << ": "
                                                                << Narrow(multi.GetLink(l).GetParameterName());
            }
        }
    };
    checkLinks(plugin, "product");
    for (int32_t k = 0; k < kModeCount; ++k) checkLinks(p.Engine(k), kModes[k]);
    // A link the registry could only match by a similar name drives some
    // other parameter than the one the control was authored for.
    EXPECT_TRUE(plugin.ReplacementLog().IsEmpty()) << Narrow(plugin.ReplacementLog());
    for (int32_t k = 0; k < kModeCount; ++k)
        EXPECT_TRUE(p.Engine(k).ReplacementLog().IsEmpty())
            << kModes[k] << ": " << Narrow(p.Engine(k).ReplacementLog());
}

// Every control at rest drives its targets (the product's and each
// engine's own controls, and through them the modules' parameters) to
// where the configuration puts them: otherwise the first touch of a
// control would jump, not glide from where the sound is.
TEST(DefaultConfiguration, ControlsAtRestLeaveEveryTargetAsLoaded) {
    Product p;
    std::vector<YAudioPlugin*> owners = {&p.Plugin()};
    for (int32_t k = 0; k < kModeCount; ++k) owners.push_back(&p.Engine(k));
    const auto readAll = [&] {
        std::vector<double> values;
        for (YAudioPlugin* owner : owners) {
            for (int32_t m = 0; m < owner->GetMultiParameterCount(); ++m) {
                const YMultiParameter& multi = *owner->GetMultiParameter(m);
                for (int32_t l = 0; l < multi.GetLinkCount(); ++l) values.push_back(multi.GetLink(l).ReadTarget());
            }
        }
        return values;
    };
    const std::vector<double> loaded = readAll();
    // The product's controls first (they drive the engines' own), then
    // each engine's own as a host touching it where it rests would.
    for (YAudioPlugin* owner : owners) {
        for (int32_t i = 0; i < owner->GetMultiParameterCount(); ++i) {
            YMultiParameter& multi = *owner->GetMultiParameter(i);
            multi.SetValue(multi.GetCompactValue());
            multi.Apply(true, true);
        }
    }
    p.Render(Impulse(0.0f), kBlock);
    const std::vector<double> applied = readAll();
    ASSERT_EQ(applied.size(), loaded.size());
    size_t at = 0;
    for (YAudioPlugin* owner : owners) {
        for (int32_t m = 0; m < owner->GetMultiParameterCount(); ++m) {
            const YMultiParameter& multi = *owner->GetMultiParameter(m);
            for (int32_t l = 0; l < multi.GetLinkCount(); ++l, ++at) {
                EXPECT_NEAR(applied[at], loaded[at], 1e-6)
                    << Narrow(owner->GetName()) << " " << Narrow(multi.GetMultiName()) << " -> "
                    << Narrow(multi.GetLink(l).GetParameterName());
            }
        }
    }
}

// Choices load as written, by name: the engines' early modes and the
// dry/wet curve (a number in a name's place loads the first choice).
TEST(DefaultConfiguration, ChoicesLoadAsWritten) {
    Product p;
    const char* const early[kModeCount] = {"",       "Direct", "Direct", "Direct", "Direct",
                                           "Direct", "Direct", "Direct", ""};
    for (int32_t k = 0; k < kModeCount; ++k) {
        if (*early[k] == 0) continue;
        EXPECT_EQ(Narrow(p.Engine(k).EarlySlot(0).mode.GetValueText()), early[k]) << kModes[k];
    }
    EXPECT_EQ(Narrow(p.Engine(6).EarlySlot(1).mode.GetValueText()), "Direct");
    auto* mix = dynamic_cast<YProportion*>(p.Reverb().GetSlot(14)->module);
    ASSERT_NE(mix, nullptr);
    EXPECT_EQ(Narrow(mix->Mode.GetValueText()), "Squared");
}

// The modulation block size is the definition's ("smartinterpolation"):
// the configuration leaves it alone.
TEST(DefaultConfiguration, LeavesTheModulationBlockSizeToTheDefinition) {
    YMemoryStream stream;
    stream.Attach(kBuiltinDefaultConfiguration.data, kBuiltinDefaultConfiguration.size);
    YXmlNode tree;
    tree.LoadFromStream(stream);
    EXPECT_FALSE(tree.HasAttribute(YHashedString(S("MaxLFOBlockSize"))));
    Product p;
    EXPECT_EQ(p.Plugin().SharedState().modulationBlockSize, 256);
}

// Every algorithm text of every engine, each slot switched on in turn,
// builds at the common rates; the slot reports no error.
TEST(DefaultConfiguration, EveryAlgorithmParsesAndBuildsAtEveryRate) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        Product p(rate);
        for (int32_t k = 0; k < kModeCount; ++k) {
            YReverbModule& engine = p.Engine(k);
            int32_t texts = 0;
            for (int32_t s = 0; s < YReverbModule::kLateSlotCount; ++s) {
                YReverbLateSlot& slot = engine.LateSlot(s);
                if (slot.Engine.GetAlgorithm().IsEmpty()) continue;  // every slot has one ("reverb" at least)
                ++texts;
                slot.Enabled.SetNormalizedQuiet(1.0);
            }
            EXPECT_EQ(texts, YReverbModule::kLateSlotCount) << kModes[k];
            p.SetMode(k);
            engine.UpdateFromParameters();
            engine.WaitForLateEngines();
            // A sound wakes the engine; its block swaps the new engines in.
            p.Render(Impulse(0.01f), kBlock);
            engine.ProcessUpdate();
            for (int32_t s = 0; s < YReverbModule::kLateSlotCount; ++s) {
                if (engine.LateSlot(s).Engine.GetAlgorithm().IsEmpty()) continue;
                EXPECT_TRUE(engine.LateSlot(s).StatusText.IsEmpty()) << kModes[k] << " slot " << s + 1 << " at " << rate
                                                                     << ": " << Narrow(engine.LateSlot(s).StatusText);
                EXPECT_TRUE(engine.LateSlot(s).Active) << kModes[k] << " slot " << s + 1 << " at " << rate;
            }
        }
    }
}

// "Spring": the "[" after "p" is never closed, so the two filters after
// the crossovers sit inside the parallel container, beside them.
const char kSpringShape[] =
    "s(Filter,p(Crossover(cn(FilterL,FilterA),cn(FilterH,FilterA)),Crossover(cn(FilterL,FilterA),cn(FilterH,FilterA)),"
    "Crossover(cn(FilterL,FilterA),cn(FilterH,FilterA)),FilterH,FilterL))";
// "Room" slot 2 (Complexity 8): one "]" short, the copies still close
// where the text ends.
const char kRoomShape[] =
    "CircularAllpass(s(an(an(a,FilterH))),s(an(an(a,FilterH))),s(an(an(a,FilterH))),s(an(an(a,FilterH))),"
    "s(an(an(a,FilterH))),s(an(an(a,FilterH))),s(an(an(a,FilterH))),s(an(an(a,FilterH))))";

// Two texts leave a "[" open; the parser closes it at the end, and these
// trees are what the engines build.
TEST(DefaultConfiguration, UnclosedBracketsReadAsTheParserReadsThem) {
    Product p;
    struct Case {
        int32_t mode;
        int32_t slot;
        const char* shape;
    };
    for (const Case& c : {Case{0, 0, kSpringShape}, Case{3, 1, kRoomShape}}) {
        YReverbLateSlot& slot = p.Engine(c.mode).LateSlot(c.slot);
        std::unique_ptr<YReverbProcessor> root(
            ParseReverbAlgorithm(slot.Engine.GetAlgorithm(), slot.Complexity.Value().Get()));
        EXPECT_EQ(ReverbTreeShape(root.get()), c.shape) << kModes[c.mode];
    }
}

// Every early slot carries its tap table, so two instances (whose random
// start values differ) render the same, sample for sample, in every Mode.
TEST(DefaultConfiguration, TwoInstancesRenderIdentically) {
    for (int32_t k = 0; k < kModeCount; ++k) {
        Product a, b;
        a.SetMode(k);
        b.SetMode(k);
        a.Set("Dry / Wet", 1.0);
        b.Set("Dry / Wet", 1.0);
        const Stereo x = a.Render(Impulse(), 48000), y = b.Render(Impulse(), 48000);
        ASSERT_GT(PeakOf(x), 1e-4) << kModes[k] << " is silent";
        for (int32_t c = 0; c < 2; ++c) {
            for (size_t i = 0; i < x[c].size(); ++i) {
                ASSERT_EQ(x[c][i], y[c][i]) << kModes[k] << " channel " << c << " sample " << i << "; "
                                            << Keep(x, std::string(kModes[k]) + "-a");
            }
        }
    }
}

// A full-scale impulse and a full-scale noise burst stay within 0 dBFS in
// every Mode at the default settings, and the tail dies away until the
// plug-in may sleep; "Infinite" holds its sound instead and never grows.
TEST(DefaultConfiguration, EveryModeStaysWithinFullScaleAndDecays) {
    constexpr int32_t kInfinite = 8;
    for (int32_t k = 0; k < kModeCount; ++k) {
        Product p;
        p.SetMode(k);
        Stereo noise(2, std::vector<float>(24000));
        uint32_t state = 12345;
        for (auto& channel : noise) {
            for (float& v : channel) {
                state = state * 1664525u + 1013904223u;
                v = (state & 0x80000000u) != 0 ? 1.0f : -1.0f;
            }
        }
        const Stereo burst = p.Render(noise, 48000);
        EXPECT_LE(PeakOf(burst), 1.0) << kModes[k] << "; " << Keep(burst, std::string(kModes[k]) + "-burst");
        Product q;
        q.SetMode(k);
        q.Set("Dry / Wet", 1.0);
        const double seconds = k == kInfinite ? 62.0 : 40.0;
        const Stereo response = q.Render(Impulse(), int64_t(seconds * 48000));
        ASSERT_TRUE(AllFinite(response)) << kModes[k];
        EXPECT_LE(PeakOf(response), 1.0) << kModes[k];
        if (k == kInfinite) {
            const double start = PowerBetween(response, 1.0, 3.0, 48000.0);
            const double end = PowerBetween(response, seconds - 2.0, seconds, 48000.0);
            const double change = 10.0 * std::log10(end / start);
            std::printf("Infinite: %.2f dB over %.0f s\n", change, seconds - 3.0);
            EXPECT_LE(change, 0.0) << "Infinite grew by " << change << " dB";
            EXPECT_GT(change, -kInfiniteDecayLimitDb) << "Infinite died away by " << -change << " dB";
            continue;
        }
        const double early = PowerBetween(response, 0.0, 0.5, 48000.0);
        const double late = PowerBetween(response, seconds - 1.0, seconds, 48000.0);
        EXPECT_LT(late, early * 1e-10) << kModes[k] << " still sounds after " << seconds << " s; "
                                       << Keep(response, std::string(kModes[k]) + "-tail");
        q.Render(Impulse(0.0f), 48000);
        EXPECT_TRUE(q.Plugin().IsAsleep()) << kModes[k] << " does not sleep after its tail";
    }
}

namespace {

// The least echo density of one channel over a span, beside what
// Gaussian noise with the channel's own decay and colour reads there.
struct DensityFigures {
    lh::measures::LeastDensity least;
    double diffuse5 = 0;   // fifth percentile of that noise's least density
    double diffuse50 = 0;  // and its median
};

struct ModeFigures {
    double t30 = -1;                 // at the default Length
    double denseAt = -1;             // first time the echo density reaches 0.9 (the report's figure)
    double dense = 0;                // the least echo density from 100 ms until -60 dB, either channel
    DensityFigures whole[2];         // per channel, from 100 ms until -60 dB
    DensityFigures buildUp[2];       // per channel, from 100 to 300 ms
    double white5 = 0, white50 = 0;  // exponentially decaying white Gaussian noise, 100 ms until -60 dB
    double flatness = 0;             // of the tail's detrended spectrum
    double iacc = 0;                 // after 80 ms
    double lengths[5] = {};          // T30 at Length 0, 0.25, 0.5, 0.75 and 1
};

constexpr double kRate = 48000.0;
constexpr double kLateStart = 0.08;
constexpr double kDenseFrom = 0.1;
constexpr double kBuildUpTo = 0.3;
constexpr int32_t kDensityHop = 32;
// Draws of the noise a density is compared with: the least of 20 falls
// at about their fifth percentile, the tenth and eleventh at the median.
constexpr int32_t kDiffuseDraws = 20;

// The wet impulse response of a Mode at a Length, long enough for its
// decay to pass -60 dB.
Stereo ModeResponse(int32_t mode, double length, double seconds) {
    Product p;
    p.SetMode(mode);
    p.Set("Dry / Wet", 1.0);
    p.Set("Length", length);
    return p.Render(Impulse(), int64_t(seconds * kRate));
}

double LeastOver(const std::vector<float>& x, double from, double to) {
    const std::vector<double> profile = lh::measures::EchoDensityProfile(x, kRate, 0.02, kDensityHop);
    return lh::measures::LeastEchoDensity(profile, kRate, kDensityHop, from, to).value;
}

// The fifth percentile and the median of sorted draws.
std::pair<double, double> FifthAndMedian(std::vector<double> draws) {
    std::sort(draws.begin(), draws.end());
    return {draws.front(), 0.5 * (draws[draws.size() / 2 - 1] + draws[draws.size() / 2])};
}

// One channel's least density over two spans from `from` (to `buildUpTo`
// and to `to`) and what diffuse noise shaped like it reads over the same
// spans. Where a response's least density lies under that noise's fifth
// percentile, it holds sparse stretches the decay and colour alone do not
// explain.
void MeasureDensity(const std::vector<float>& x, double from, double buildUpTo, double to, uint64_t seed,
                    DensityFigures& buildUp, DensityFigures& whole) {
    const auto least = [&](const std::vector<float>& y, double end) {
        const std::vector<double> profile = lh::measures::EchoDensityProfile(y, kRate, 0.02, kDensityHop);
        return std::pair{lh::measures::LeastEchoDensity(profile, kRate, kDensityHop, from, buildUpTo),
                         lh::measures::LeastEchoDensity(profile, kRate, kDensityHop, from, end)};
    };
    std::tie(buildUp.least, whole.least) = least(x, to);
    // The noise needs the response only as far as the span and a window.
    const std::span<const float> shape(x.data(), std::min(x.size(), size_t((to + 0.05) * kRate)));
    std::vector<double> early, late;
    for (int32_t k = 0; k < kDiffuseDraws; ++k) {
        const auto [a, b] = least(lh::measures::DiffuseNoiseLike(shape, seed + uint64_t(k)), to);
        early.push_back(a.value);
        late.push_back(b.value);
    }
    std::tie(buildUp.diffuse5, buildUp.diffuse50) = FifthAndMedian(early);
    std::tie(whole.diffuse5, whole.diffuse50) = FifthAndMedian(late);
}

// The figures of one wet impulse response, as the report measures them
// (all but the T30s over Length); the density figures against noise only
// when `against` (they take a while, and only room-like Modes are held to
// them).
void MeasureResponse(const Stereo& r, ModeFigures& f, bool against) {
    const auto fit = lh::measures::ReverbTimeT30(r[0], kRate);
    f.t30 = fit.valid ? fit.seconds : -1.0;
    const std::vector<double> density = lh::measures::EchoDensityProfile(r[0], kRate, 0.02, kDensityHop);
    for (size_t k = 0; k < density.size() && f.denseAt < 0; ++k) {
        if (density[k] >= 0.9) f.denseAt = double(k) * kDensityHop / kRate;
    }
    f.dense = 10.0;
    for (int32_t c = 0; c < 2; ++c) {
        const double end = std::max(lh::measures::DecayPoint(r[c], kRate), kBuildUpTo);
        if (!against) {
            f.dense = std::min(f.dense, LeastOver(r[c], kDenseFrom, end));
            continue;
        }
        MeasureDensity(r[c], kDenseFrom, kBuildUpTo, end, 100 + 50 * uint64_t(c), f.buildUp[c], f.whole[c]);
        f.dense = std::min(f.dense, f.whole[c].least.value);
    }
    // The same span of white Gaussian noise falling at the left channel's T30.
    if (against && f.t30 > 0) {
        std::mt19937 engine(17);
        std::normal_distribution<double> gauss;
        const double end = std::max(lh::measures::DecayPoint(r[0], kRate), kBuildUpTo);
        std::vector<double> draws;
        std::vector<float> noise(r[0].size());
        for (int32_t k = 0; k < kDiffuseDraws; ++k) {
            for (size_t i = 0; i < noise.size(); ++i) {
                noise[i] = float(gauss(engine) * std::pow(10.0, -3.0 * double(i) / kRate / f.t30));
            }
            draws.push_back(LeastOver(noise, kDenseFrom, end));
        }
        std::tie(f.white5, f.white50) = FifthAndMedian(draws);
    }
    const size_t start = size_t(kLateStart * kRate);
    const size_t count = std::min(r[0].size() - start, size_t(kRate));
    f.flatness = lh::measures::DetrendedSpectralFlatness(std::span<const float>(r[0]).subspan(start, count));
    f.iacc = lh::measures::InterauralCrossCorrelation(std::span<const float>(r[0]).subspan(start),
                                                      std::span<const float>(r[1]).subspan(start), kRate)
                 .coefficient;
}

// Every Mode but Spring, MultiTap and Infinite: these are held to the
// goals of a room; the other three report their figures.
bool RoomLike(int32_t mode) { return mode != 0 && mode != 2 && mode != 8; }

// The goals of a room-like Mode on one response; empty when all hold,
// else what missed.
// Dense from 100 ms on: each channel's least echo density, over the build-up
// (to 300 ms) and over the whole decay (to -60 dB), at least 0.9, or where
// diffuse noise of the same decay and colour reads less than that by
// chance, at least that noise's fifth percentile.
void PrintDensityRows(const ModeFigures& f) {
    const auto row = [](const char* what, const DensityFigures& d) {
        std::printf("    %-22s %.2f at %.3f s   noise like it %.2f / %.2f\n", what, d.least.value, d.least.at,
                    d.diffuse5, d.diffuse50);
    };
    for (int32_t c = 0; c < 2; ++c) {
        row(c == 0 ? "left, to -60 dB" : "right, to -60 dB", f.whole[c]);
        row(c == 0 ? "left, 100-300 ms" : "right, 100-300 ms", f.buildUp[c]);
    }
    std::printf("    %-22s %.2f / %.2f\n", "white noise", f.white5, f.white50);
}

bool DenseFromTheStart(const DensityFigures& d) { return d.least.value >= std::min(0.9, d.diffuse5); }

std::string MissedGoals(const ModeFigures& f) {
    std::string missed;
    if (f.denseAt < 0 || f.denseAt > kDenseFrom) missed += " density";
    for (int32_t c = 0; c < 2; ++c) {
        if (!DenseFromTheStart(f.buildUp[c])) missed += " build-up density";
        if (!DenseFromTheStart(f.whole[c])) missed += " late density";
    }
    if (f.flatness < 0.45) missed += " flatness";
    if (std::fabs(f.iacc) > 0.3) missed += " IACC";
    return missed;
}

ModeFigures Measure(int32_t mode, double longest) {
    ModeFigures f;
    const double lengths[5] = {0.0, 0.25, 0.5, 0.75, 1.0};
    for (int32_t i = 0; i < 5; ++i) {
        const double seconds = std::min(2.0 * longest * (0.1 + 0.9 * lengths[i]) + 1.0, 60.0);
        const Stereo r = ModeResponse(mode, lengths[i], seconds);
        if (i == 2) {
            MeasureResponse(r, f, RoomLike(mode));
            f.lengths[i] = f.t30;
            continue;
        }
        const auto fit = lh::measures::ReverbTimeT30(r[0], kRate);
        f.lengths[i] = fit.valid ? fit.seconds : -1.0;
    }
    return f;
}

// The longest decay a Mode's Length reaches (seconds), to size the renders.
constexpr double kLongest[kModeCount] = {6, 4, 8, 5, 10, 8, 12, 25, 60};

}  // namespace

// Every Mode's figures, printed as the reverb report prints them, with the
// least density after 100 ms beside the report's. Held for the room-like
// Modes: dense by 100 ms and from then on (see DenseFromTheStart), no ringing
// (detrended flatness 0.45 or more), channels that stay apart (IACC after
// 80 ms at most 0.3) and a Length that moves each T30 one way over 10:1
// ("goal" marks a miss). The density rows give, per channel, the least
// density with its time, then the fifth percentile and the median of the
// least density of diffuse noise shaped like that channel; "white" is
// white Gaussian noise falling at the T30 over the left channel's span.
TEST(DefaultConfiguration, EveryModeMeetsItsGoals) {
    std::printf("%-10s %7s %9s %9s %8s %6s   T30 at Length 0 / 25 / 50 / 75 / 100%%\n", "Mode", "T30", "dense@0.9",
                "min dense", "flatness", "IACC");
    for (int32_t k = 0; k < kModeCount; ++k) {
        const ModeFigures f = Measure(k, kLongest[k]);
        const bool roomLike = RoomLike(k);
        const std::string missedGoals = MissedGoals(f);
        const bool missed = roomLike && (!missedGoals.empty() || f.lengths[4] < 10.0 * f.lengths[0]);
        std::printf("%-10s %7.2f %9.3f %9.2f %8.3f %6.2f   %.2f / %.2f / %.2f / %.2f / %.2f%s\n", kModes[k], f.t30,
                    f.denseAt, f.dense, f.flatness, f.iacc, f.lengths[0], f.lengths[1], f.lengths[2], f.lengths[3],
                    f.lengths[4], missed ? ("   goal:" + missedGoals).c_str() : "");
        if (!roomLike) continue;
        PrintDensityRows(f);
        EXPECT_GE(f.denseAt, 0.0) << kModes[k];
        EXPECT_LE(f.denseAt, kDenseFrom) << kModes[k];
        for (int32_t c = 0; c < 2; ++c) {
            EXPECT_TRUE(DenseFromTheStart(f.buildUp[c]))
                << kModes[k] << " channel " << c << ": " << f.buildUp[c].least.value << " at " << f.buildUp[c].least.at
                << " s in the build-up against " << f.buildUp[c].diffuse5;
            EXPECT_TRUE(DenseFromTheStart(f.whole[c]))
                << kModes[k] << " channel " << c << ": " << f.whole[c].least.value << " at " << f.whole[c].least.at
                << " s against " << f.whole[c].diffuse5;
        }
        EXPECT_GE(f.flatness, 0.45) << kModes[k];
        EXPECT_LE(std::fabs(f.iacc), 0.3) << kModes[k];
        for (int32_t i = 1; i < 5; ++i) EXPECT_GT(f.lengths[i], f.lengths[i - 1]) << kModes[k] << " step " << i;
        EXPECT_GE(f.lengths[4], 10.0 * f.lengths[0]) << kModes[k];
    }
}

namespace {

// Averaged power spectrum of x (Hann frames of kFrame, half overlap).
constexpr int32_t kFrame = 8192;
std::vector<double> PowerSpectrum(const std::vector<float>& x) {
    std::vector<double> power(kFrame / 2, 0.0);
    std::vector<float> frame(kFrame);
    YFFT fft;
    fft.SetSize(kFrame);
    for (size_t start = 0; start + kFrame <= x.size(); start += kFrame / 2) {
        for (int32_t i = 0; i < kFrame; ++i) {
            frame[i] = x[start + i] * float(0.5 - 0.5 * std::cos(2 * M_PI * i / kFrame));
        }
        fft.Forward(frame.data());
        for (int32_t k = 1; k < kFrame / 2; ++k) {
            power[k] += double(frame[2 * k]) * frame[2 * k] + double(frame[2 * k + 1]) * frame[2 * k + 1];
        }
    }
    return power;
}

struct EarlyFigures {
    double powerDb = 0;   // output over input noise power, both channels
    double spreadDb = 0;  // largest third-octave deviation from their mean, 100 Hz to 10 kHz, either channel
};

// Early slot `slot` of engine `mode` alone, in early mode m at unity volume
// and with the whole early share of the Early/late balance, with its
// authored tap table: white noise in and out. Every other slot of the
// engine is off, and so is the product's stereo spread, which would mix the
// two channels' tables into each other and measure itself. Volume and
// balance go through their ramped setters: a quiet set would leave the
// ramps at the authored values.
EarlyFigures MeasureEarlyMode(int32_t m, int32_t mode, int32_t slot) {
    Product p;
    p.SetMode(mode);
    p.Set("Dry / Wet", 1.0);
    auto* spread = dynamic_cast<YWidener*>(p.Reverb().GetSlot(11)->module);
    spread->SpectralEnabled.SetNormalizedQuiet(0.0);
    spread->CombEnabled.SetNormalizedQuiet(0.0);
    YReverbModule& engine = p.Engine(mode);
    for (int32_t k = 0; k < YReverbModule::kLateSlotCount; ++k) engine.LateSlot(k).Enabled.SetNormalizedQuiet(0.0);
    for (int32_t k = 0; k < YReverbModule::kEarlySlotCount; ++k) {
        if (k != slot) engine.EarlySlot(k).enable.SetNormalizedQuiet(0.0);
    }
    YEarlySlot& early = engine.EarlySlot(slot);
    early.mode.SetNormalizedQuiet(double(m) / 6.0);
    early.volume.SetNormalized(0.5);  // 1.0 of 0 to 2: 0 dB
    // A later slot adds its output to the earlier ones' (silent here)
    // without the equal-power compensation of a mix of two.
    if (slot > 0) engine.GainCompensation.SetNormalizedQuiet(0.0);
    engine.EarlyLate.SetNormalized(0.0);
    engine.MarkParametersChanged();
    // Measured once the slot has filled up: 1.5 s, and in the modes that
    // chain their taps (Diffuser, Canyon, Ringer) the sum of the delays on
    // top, for the chain's first output comes only after all of them.
    size_t from = size_t(1.5 * kRate);
    if (m == 1 || m == 5 || m == 6) {
        YEarlyTaps taps;
        early.ReadTaps(taps);
        YEarlyTapValues values;
        size_t chain = 0;
        for (int32_t c = 0; c < 2; ++c) {
            YEarlyGenerator::ComputeTaps(early.ReadSettings(), taps, c, kRate, values);
            size_t sum = 0;
            for (int32_t t = 0; t < values.count; ++t) sum += size_t(values.delay[t]);
            chain = std::max(chain, sum);
        }
        from += chain;
    }
    p.Render(Impulse(0.0f), kBlock);
    Stereo noise(2, std::vector<float>(from + size_t(3.5 * kRate)));
    uint32_t state = 77;
    for (auto& channel : noise) {
        for (float& v : channel) {
            double sum = 0;  // about Gaussian: twelve uniforms
            for (int32_t i = 0; i < 12; ++i) {
                state = state * 1664525u + 1013904223u;
                sum += double(state) / 4294967296.0;
            }
            v = float(0.1 * (sum - 6.0));
        }
    }
    const Stereo out = p.Render(noise, int64_t(noise[0].size()));
    EarlyFigures f;
    double in = 0, got = 0;
    for (int32_t c = 0; c < 2; ++c) {
        for (size_t i = from; i < out[c].size(); ++i) {
            in += double(noise[c][i]) * noise[c][i];
            got += double(out[c][i]) * out[c][i];
        }
        // Each channel plays its own half of the table.
        const std::vector<float> tailIn(noise[c].begin() + long(from), noise[c].end());
        const std::vector<float> tailOut(out[c].begin() + long(from), out[c].end());
        const std::vector<double> pin = PowerSpectrum(tailIn), pout = PowerSpectrum(tailOut);
        std::vector<double> bands;
        for (double centre = 100.0; centre <= 10000.0 * 1.01; centre *= std::pow(2.0, 1.0 / 3.0)) {
            const int32_t lo = int32_t(centre * std::pow(2.0, -1.0 / 6.0) * kFrame / kRate);
            const int32_t hi = int32_t(centre * std::pow(2.0, 1.0 / 6.0) * kFrame / kRate);
            double a = 0, b = 0;
            for (int32_t k = std::max(lo, 1); k <= hi; ++k) a += pout[k], b += pin[k];
            bands.push_back(10 * std::log10(std::max(a, 1e-300) / b));
        }
        double mean = 0;
        for (double d : bands) mean += d;
        mean /= double(bands.size());
        for (double d : bands) f.spreadDb = std::max(f.spreadDb, std::fabs(d - mean));
    }
    f.powerDb = 10 * std::log10(std::max(got, 1e-300) / in);
    return f;
}

const char* const kEarlyModes[] = {"Direct", "Diffuser", "Room", "Reverb 1", "Reverb 2", "Canyon", "Ringer"};

}  // namespace

// The early modes with the authored tap tables: white noise through every
// early slot the configuration switches on keeps its power within 3 dB,
// and each channel's third-octave response from 100 Hz to 10 kHz stays
// within 3 dB of its mean, in every early mode, not only the one the slot
// plays ("*" in the printed table).
TEST(DefaultConfiguration, EarlyModesKeepNoisePowerAndAFlatResponse) {
    constexpr double kLimitDb = 3.0;
    struct Slot {
        int32_t mode;
        int32_t slot;
    };
    // Every early slot the configuration switches on.
    const Slot slots[] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {4, 1}, {5, 0}, {6, 0}, {6, 1}, {7, 0}};
    std::printf("early slots: power / third-octave spread (dB) per early mode\n%-12s", "Engine slot");
    for (const char* name : kEarlyModes) std::printf(" %15s", name);
    std::printf("\n");
    for (int32_t k = 0; k < kModeCount; ++k) {
        for (int32_t s = 0; s < YReverbModule::kEarlySlotCount; ++s) {
            Product p;
            const bool listed = std::any_of(std::begin(slots), std::end(slots),
                                            [&](const Slot& x) { return x.mode == k && x.slot == s; });
            EXPECT_EQ(p.Engine(k).EarlySlot(s).enable.IsOn(), listed) << kModes[k] << " slot " << s + 1;
        }
    }
    for (const Slot& slot : slots) {
        int32_t played = 0;
        {
            Product p;
            played = int32_t(std::lround(p.Engine(slot.mode).EarlySlot(slot.slot).mode.GetNormalized() * 6.0));
        }
        std::printf("%-10s %d", kModes[slot.mode], slot.slot + 1);
        for (int32_t m = 0; m < 7; ++m) {
            const EarlyFigures f = MeasureEarlyMode(m, slot.mode, slot.slot);
            std::printf(" %7.2f / %4.2f%s", f.powerDb, f.spreadDb, m == played ? "*" : " ");
            EXPECT_LE(std::fabs(f.powerDb), kLimitDb)
                << kModes[slot.mode] << " slot " << slot.slot + 1 << " " << kEarlyModes[m];
            EXPECT_LE(f.spreadDb, kLimitDb) << kModes[slot.mode] << " slot " << slot.slot + 1 << " " << kEarlyModes[m];
        }
        std::printf("\n");
    }
}

namespace {

// Treble over bass of a wet impulse response (dB): the power from 4 to
// 12 kHz against the power from 60 to 200 Hz, both per bin.
double Tilt(const Stereo& response) {
    const std::vector<double> power = PowerSpectrum(response[0]);
    const auto band = [&](double lo, double hi) {
        double sum = 0;
        const int32_t a = int32_t(lo * kFrame / kRate), b = int32_t(hi * kFrame / kRate);
        for (int32_t k = a; k <= b; ++k) sum += power[size_t(k)];
        return sum / double(b - a + 1);
    };
    return 10.0 * std::log10(band(4000.0, 12000.0) / band(60.0, 200.0));
}

}  // namespace

// "Tone" tilts every Mode's reverberation: darker below the middle,
// brighter above it, by several dB at either end.
TEST(DefaultConfiguration, ToneTiltsTheSpectrumOfEveryMode) {
    constexpr double kLeastTiltDb = 6.0;
    for (int32_t k = 0; k < kModeCount; ++k) {
        double tilt[3];
        const double tones[3] = {0.0, 0.5, 1.0};
        for (int32_t i = 0; i < 3; ++i) {
            Product p;
            p.SetMode(k);
            p.Set("Dry / Wet", 1.0);
            p.Set("Tone", tones[i]);
            p.Restart();
            tilt[i] = Tilt(p.Render(Impulse(), int64_t(kRate)));
        }
        std::printf("%-10s tilt at Tone -100%% / 0 / +100%%: %.1f / %.1f / %.1f dB\n", kModes[k], tilt[0], tilt[1],
                    tilt[2]);
        EXPECT_LT(tilt[0], tilt[1] - kLeastTiltDb) << kModes[k];
        EXPECT_GT(tilt[2], tilt[1] + kLeastTiltDb) << kModes[k];
    }
}

namespace {

struct FactoryPreset {
    std::string path;
    double values[16];  // the product's controls; NaN where the preset leaves the default
    int32_t mode = 0;
    bool endless = false;
};

// The factory presets as the built-in list carries them: attribute "1" to
// "16" holds control 1 to 16.
std::vector<FactoryPreset> FactoryPresets() {
    YMemoryStream stream;
    stream.Attach(kBuiltinFactoryPresets.data, kBuiltinFactoryPresets.size);
    YXmlNode tree;
    tree.LoadFromStream(stream);
    std::vector<FactoryPreset> presets;
    YXmlSubItemIterator files;
    files.Begin(&tree, S("file"));
    while (files.Next()) {
        FactoryPreset preset;
        preset.path = Narrow(files.GetCurrent()->GetAttributeText(YHashedString(S("path")), YString()));
        YXmlNode* values = files.GetCurrent()->FindSubItem(S("preset"));
        for (int32_t i = 0; i < 16; ++i) {
            const YHashedString key(YString::FromCString(std::to_string(i + 1).c_str()));
            preset.values[i] =
                values != nullptr && values->HasAttribute(key) ? values->GetAttribute().ToDouble() : std::nan("");
        }
        preset.mode = int32_t(std::lround(preset.values[0] * (kModeCount - 1)));
        preset.endless = preset.mode == kModeCount - 1;
        presets.push_back(preset);
    }
    return presets;
}

// Sets the controls a preset holds, as loading it does.
void ApplyPreset(Product& p, const FactoryPreset& preset) {
    for (int32_t i = 0; i < 16; ++i) {
        if (std::isnan(preset.values[i])) continue;
        YMultiParameter& multi = *p.Plugin().GetMultiParameter(i);
        multi.SetValue(preset.values[i]);
        multi.Apply(true, true);
    }
}

}  // namespace

// Every factory preset, driven by a full-scale noise burst: finite, never
// above 0 dBFS, and (all but the endless ones) asleep before a minute has
// passed; an endless preset must not grow.
TEST(DefaultConfiguration, EveryFactoryPresetStaysWithinFullScaleAndDecays) {
    const std::vector<FactoryPreset> presets = FactoryPresets();
    ASSERT_GE(presets.size(), size_t(kModeCount));
    constexpr int32_t kLongestTail = 60;  // seconds
    for (const FactoryPreset& preset : presets) {
        Product p;
        ApplyPreset(p, preset);
        Stereo burst(2, std::vector<float>(size_t(kRate / 2)));
        uint32_t state = 321;
        for (auto& channel : burst) {
            for (float& v : channel) {
                state = state * 1664525u + 1013904223u;
                v = (state & 0x80000000u) != 0 ? 1.0f : -1.0f;
            }
        }
        const Stereo start = p.Render(burst, int64_t(2 * kRate));
        ASSERT_TRUE(AllFinite(start)) << preset.path;
        EXPECT_LE(PeakOf(start), 1.0) << preset.path << "; " << Keep(start, "preset");
        // Second by second until the plug-in sleeps (an endless preset for
        // ten seconds, its last one no louder than its second).
        const double second = PowerBetween(start, 1.0, 2.0, kRate);
        int32_t seconds = 2;
        Stereo tail;
        for (; seconds < (preset.endless ? 10 : kLongestTail) && !p.Plugin().IsAsleep(); ++seconds) {
            tail = p.Render(Impulse(0.0f), int64_t(kRate));
            ASSERT_TRUE(AllFinite(tail)) << preset.path << " at " << seconds << " s";
            ASSERT_LE(PeakOf(tail), 1.0) << preset.path << " at " << seconds << " s";
        }
        if (preset.endless) {
            EXPECT_LE(PowerBetween(tail, 0.0, 1.0, kRate), second) << preset.path << " grows";
            continue;
        }
        EXPECT_TRUE(p.Plugin().IsAsleep()) << preset.path << " still sounds after " << seconds << " s";
    }
}

// Every factory preset's wet impulse response, measured as the report
// measures a Mode's and printed: a preset of a room-like Mode meets the
// Mode's goals (dense by 100 ms and from then on, flatness 0.45 or more,
// IACC after 80 ms within 0.3), an endless one holds its level within 1 dB for a minute
// and never grows.
TEST(DefaultConfiguration, EveryFactoryPresetMeetsTheGoalsOfItsMode) {
    std::printf("%-26s %-10s %7s %9s %9s %8s %6s\n", "Preset", "Mode", "T30", "dense@0.9", "min dense", "flatness",
                "IACC");
    for (const FactoryPreset& preset : FactoryPresets()) {
        Product p;
        ApplyPreset(p, preset);
        p.Set("Dry / Wet", 1.0);
        const double seconds = preset.endless ? 62.0 : 2.0 * kLongest[preset.mode] + 1.0;
        const Stereo r = p.Render(Impulse(), int64_t(seconds * kRate));
        ASSERT_TRUE(AllFinite(r)) << preset.path;
        ModeFigures f;
        MeasureResponse(r, f, RoomLike(preset.mode));
        const std::string missed = RoomLike(preset.mode) ? MissedGoals(f) : std::string();
        std::printf("%-26s %-10s %7.2f %9.3f %9.2f %8.3f %6.2f%s\n", preset.path.c_str(), kModes[preset.mode], f.t30,
                    f.denseAt, f.dense, f.flatness, f.iacc, missed.empty() ? "" : ("   goal:" + missed).c_str());
        if (!missed.empty()) PrintDensityRows(f);
        EXPECT_TRUE(missed.empty()) << preset.path << " misses" << missed;
        if (preset.endless) {
            const double change =
                10.0 * std::log10(PowerBetween(r, seconds - 2.0, seconds, kRate) / PowerBetween(r, 1.0, 3.0, kRate));
            std::printf("%-26s %.2f dB over %.0f s\n", "", change, seconds - 3.0);
            EXPECT_LE(change, 0.0) << preset.path << " grew";
            EXPECT_GT(change, -kInfiniteDecayLimitDb) << preset.path << " died away";
        }
    }
}

// The shared help texts: every key the modules ask for is written, each a
// mark-up text with its subject first, and once the library's text table
// holds them an item that asks for one shows it.
TEST(LibraryTexts, EverySharedKeyHasAMarkUpText) {
    YMemoryStream stream;
    stream.Attach(kBuiltinLibraryTexts.data, kBuiltinLibraryTexts.size);
    YXmlNode tree;
    tree.LoadFromStream(stream);
    std::vector<std::string> storage;
    YXmlSubItemIterator items;
    items.Begin(&tree, S("text"));
    while (items.Next()) {
        storage.push_back(Narrow(items.GetCurrent()->GetAttributeText(YHashedString(S("name")), YString())));
        storage.push_back(Narrow(items.GetCurrent()->GetAttributeText(YHashedString(S("value")), YString())));
    }
    using Pair = const char* [2];
    const size_t count = storage.size() / 2;
    std::unique_ptr<Pair[]> pairs = std::make_unique<Pair[]>(count + 1);  // ends at a null name
    for (size_t i = 0; i < count; ++i) {
        pairs[i][0] = storage[2 * i].c_str();
        pairs[i][1] = storage[2 * i + 1].c_str();
    }
    const char* const keys[] = {"Reverb_ER_Mode", "P_Widening",       "Reverb_Cross",      "Reverb_Input",
                                "Reverb_Output",  "Reverb_Algorithm", "Reverb_Dynamics",   "D_DryWet",
                                "D_RMSLength",    "D_Attack",         "D_Release",         "D_ReleaseMode",
                                "D_PeakHold",     "D_LookAhead",      "D_GateThreshold",   "D_GateRatio",
                                "D_Threshold",    "D_Ratio",          "Reverb_EQ_Location"};
    YLibraryRegistry& registry = YLibraryRegistry::Get();
    registry.Shutdown();
    registry.SetBuiltinTexts(pairs.get());
    registry.LoadBuiltinResources();
    for (const char* key : keys) {
        const std::string text = Narrow(registry.GetExpandedText(S(key)));
        EXPECT_EQ(text.rfind("<name>", 0), 0u) << key << ": " << text;
        const size_t close = text.find("</name>");
        ASSERT_NE(close, std::string::npos) << key;
        EXPECT_GT(text.size(), close + 20) << key << " says nothing after its subject";
    }
    {
        Product p;
        EXPECT_EQ(p.Engine(6).EarlySlot(1).widening.GetInfo(), registry.GetExpandedText(S("P_Widening")));
    }
    registry.Shutdown();
    registry.SetBuiltinTexts(nullptr);
}
