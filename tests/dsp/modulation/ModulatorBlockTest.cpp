/*
 * Tests the modulator YLFO from its single stages up to whole blocks. The first tests call the
 * free stage functions for phase, shape, level and random values with numbers worked out by hand.
 * The fixture then links a modulator to the rig's parameters and runs ProcessBlock, which sends a
 * value to the targets and moves the phase on. Tempo sync is tested both alone and inside a block.
 * The last test follows the change events of the targets from the block through the owner's tick
 * to the GUI queue.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dsp/modulation/YLFOStages.h"
#include "dsp/modulation/YModulation.h"
#include "io/xml/YXmlNode.h"
#include "plugin/parameters/YValueKinds.h"
#include "tests/plugin/parameters/TestText.h"
#include "tests/dsp/modulation/ModulationRig.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/GuiEventWatch.h"

using lh::test::ModulationRig;

namespace {

// A ramp shape: entry i holds i / 8192, the wrap value 1.
std::vector<float> RampTable() {
    // One entry more than the cycle has, so that interpolating after entry 8191 still has a
    // right-hand neighbour.
    std::vector<float> table(kLFOTableSize + 1);
    for (int32_t i = 0; i <= kLFOTableSize; ++i) {
        // The size is a power of two, so each quotient is exact in a float and the expected values
        // need no rounding allowance of their own.
        table[i] = float(i) / kLFOTableSize;
    }
    return table;
}

YLFOBlockContext At48k() {
    YLFOBlockContext context;
    context.sampleRate = 48000.0;
    return context;
}

}  // namespace

TEST(ModulatorStages, PhaseIncrementIsFrequencyOverRateAndNothingBelowOneHertz) {
    // At 1 Hz each sample adds 1/48000 of a cycle, so 480 samples add a hundredth.
    EXPECT_DOUBLE_EQ(LFOPhaseIncrement(1.0, 48000.0) * 480, 0.01);
    // The limit concerns the sample rate: a rate below 1, negative, infinite or not a number stops
    // the phase instead of causing a division by it.
    for (double rate : {0.0, 0.5, -48000.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(LFOPhaseIncrement(1.0, rate), 0.0) << rate;
    }
    EXPECT_EQ(LFOPhaseIncrement(std::nan(""), 48000.0), 0.0);
}

TEST(ModulatorStages, ShapeLookupInterpolatesAndWrapsEveryIndex) {
    const std::vector<float> table = RampTable();
    struct Case {
        double p;
        double expected;
    } cases[] = {
        {0.0, 0.0},
        {0.5, 0.5},
        {0.25 + 0.5 / 8192, (2048 + 0.5) / 8192},
        {1.0, 0.0},           // a whole cycle wraps to entry 0
        {-0.25, 0.75},        // negative phases wrap too
        {1e12 + 0.5, 0.5},    // far phases keep their place
        {std::nan(""), 0.0},  // not a number reads position 0
        {std::numeric_limits<double>::infinity(), 0.0},
        {1e300, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(LFOShapeLookup(table.data(), c.p), c.expected, 1e-6) << c.p;
    }
}

TEST(ModulatorStages, SingleShotHoldsAtTheTriggersEnd) {
    EXPECT_DOUBLE_EQ(LFOShapePosition(3.5, false, 1.0), 0.5);
    // In single-shot mode a position past the end stays at the end, whereas the free-running form
    // keeps the fraction 0.5 of 3.5.
    EXPECT_DOUBLE_EQ(LFOShapePosition(3.5, true, 1.0), 1.0);
    // This is 8191/8192, the last entry before the wrap. Holding at 1.0 instead would read entry
    // 0, the start of the shape, as the last check shows.
    const double hold = 1.0 - 1.0 / 8192;
    EXPECT_DOUBLE_EQ(LFOShapePosition(3.5, true, hold), hold);
    const std::vector<float> table = RampTable();
    EXPECT_FLOAT_EQ(float(LFOShapeLookup(table.data(), hold)), table[8191]);
    EXPECT_FLOAT_EQ(float(LFOShapeLookup(table.data(), 1.0)), table[0]);
}

TEST(ModulatorStages, LevelMappingByFollowerMode) {
    // As amplitudes the limits are 0.01 and 0.1. Linear mode gives (x - k) / (l - k), so 0.055
    // maps to 0.5; squared mode takes the root of that, so a quarter of the way gives 0.5 too.
    // Logarithmic mode works in decibels, with -30 dB halfway. Direct mode gives 0.01 / 0.11 at x
    // = 0, and the unknown mode 7 passes its input through.
    const double k = std::pow(10.0, -40.0 / 20.0);  // -40 dB
    const double l = std::pow(10.0, -20.0 / 20.0);  // -20 dB
    const double mid = std::pow(10.0, -30.0 / 20.0);
    struct Case {
        int32_t mode;
        double x;
        double expected;
    } cases[] = {
        {kFollowerLinear, (k + l) / 2, 0.5},  {kFollowerSquared, k + 0.25 * (l - k), 0.5},
        {kFollowerLogarithmic, mid, 0.5},     {kFollowerLogarithmic, k / 10, 0.0},
        {kFollowerLogarithmic, l * 10, 1.0},  {kFollowerDirect, 0.0, k / (l + k)},
        {kFollowerLinear, 1.0, 1.0},          {7, 0.123, 0.123},
        {kFollowerLinear, std::nan(""), 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(LFOMapLevel(c.x, c.mode, -40.0, -20.0), c.expected, 1e-12) << c.mode << " " << c.x;
    }
    // A maximum below the minimum acts as the minimum plus 1 dB.
    const double top = std::pow(10.0, -49.0 / 20.0);
    EXPECT_NEAR(LFOMapLevel(top, kFollowerLogarithmic, -50.0, -60.0), 1.0, 1e-12);
    EXPECT_NEAR(LFOMapLevel(std::pow(10.0, -49.5 / 20.0), kFollowerLogarithmic, -50.0, -60.0), 0.5, 1e-9);
}

TEST(ModulatorStages, RandomStepsAreQuantisedBySmoothness) {
    const uint64_t seeds[4] = {5, 6, 7, 8};
    double w[kLFORandomTargets];
    LFORandomValues(kRandomSteps, seeds, 0.0, 1.0, 0.0, 1, w);
    // Steps use the first seed, and at full smoothness the 16-bit hash is only scaled to 0 to 1.
    EXPECT_DOUBLE_EQ(w[0], LFORandomHash(5) / 65535.0);
    for (uint64_t s = 0; s < 50; ++s) {
        const uint64_t more[4] = {s, s + 1, s + 2, s + 3};
        LFORandomValues(kRandomSteps, more, 0.0, 0.5, 0.0, 1, w);
        // At a smoothness of 0.5 the results are multiples of 1/49; at 0.02 only the two ends
        // remain.
        EXPECT_NEAR(w[0] * 49, std::round(w[0] * 49), 1e-9);  // 49 levels
        LFORandomValues(kRandomSteps, more, 0.0, 0.02, 0.0, 1, w);
        EXPECT_TRUE(w[0] == 0.0 || w[0] == 1.0);
    }
}

TEST(ModulatorStages, RandomHashAndTargetsFollowTheirRule) {
    // The hash multiplies the seed, folds two shifted copies into the product and keeps the low 16
    // bits, so results run from 0 to 65535.
    const uint64_t x = 1ULL * 0x7F902C850237D73DULL;
    EXPECT_EQ(LFORandomHash(1), uint32_t((x ^ (x >> 19) ^ (x >> 37)) & 0xFFFF));
    const uint64_t seeds[4] = {10, 11, 12, 13};
    double w[kLFORandomTargets];
    LFORandomValues(kRandomSmooth, seeds, 0.0, 0.0, 0.0, kLFORandomTargets, w);
    // At f = 0 the linear blend is the second seed's value.
    EXPECT_DOUBLE_EQ(w[0], LFORandomHash(11) / 65535.0);
    // Each further target adds 256 to the seed, which gives target 3 the seed 11 + 768.
    EXPECT_DOUBLE_EQ(w[3], LFORandomHash(11 + 3 * 256) / 65535.0);
    EXPECT_NE(w[0], w[1]);
    LFORandomValues(kRandomOnNote, seeds, 0.0, 0.0, 0.25, 2, w);
    // In on-note mode target 0 takes the given value itself. Later targets hash it scaled to an
    // integer, here 536870912, plus 256 per target.
    EXPECT_DOUBLE_EQ(w[0], 0.25);
    EXPECT_DOUBLE_EQ(w[1], LFORandomHash(uint64_t(std::llround(0.25 * 2147483647.0)) + 256) / 65535.0);
}

// --- whole blocks -------------------------------------------------------------

class ModulatorBlockTest : public ::testing::Test {
protected:
    ModulationRig rig;
    YLFO lfo{&rig};
    std::vector<float> table = RampTable();

    void SetUp() override {
        lfo.SetShapeTable(table.data());
        lfo.SetFrequency(1.0);
        lfo.Setup(At48k());
    }
    // Resolves the link by name before adding it, so that the blocks find its target. P1 is index
    // 0.
    YLinkTarget& Link(int32_t p) {
        YLinkTarget* link = lfo.NewLink();
        link->SetParameterName(YString::FromCString(("P" + std::to_string(p + 1)).c_str()));
        link->ResolveTarget();
        link->SetRangeMode(YLinkTarget::kCentred);  // b in -1 .. 1 to 0 .. 1
        lfo.AddLink(link);
        return *link;
    }
};

TEST_F(ModulatorBlockTest, NormalModeAdvancesOneHundredthPerBlockAndSendsTheStartingShape) {
    Link(0);
    for (int32_t block = 0; block < 5; ++block) {
        // The value sent is the shape at the start of the block, so the first block sends 0 and
        // the second 0.01. The phase starts at 1 and is not wrapped; the shape lookup takes care
        // of that.
        lfo.ProcessBlock(At48k(), nullptr, 480, 0);
        EXPECT_NEAR(lfo.GetLastValue(), 0.01 * block, 1e-6) << "block " << block;
        EXPECT_NEAR(lfo.GetPhase(), 1.0 + 0.01 * (block + 1), 1e-12);
    }
    EXPECT_DOUBLE_EQ(lfo.GetLastPhaseIncrement(), 1.0 / 48000.0);
}

TEST_F(ModulatorBlockTest, SettingsAreReadIntoRange) {
    lfo.SetFrequency(std::nan(""));
    EXPECT_DOUBLE_EQ(lfo.GetFrequency(), YLFO::kMinFrequency);
    lfo.SetFrequency(1e9);
    EXPECT_DOUBLE_EQ(lfo.GetFrequency(), YLFO::kMaxFrequency);
    lfo.SetMode(9);
    // An unknown mode number reads as the normal mode.
    EXPECT_EQ(lfo.GetMode(), kLFONormal);
    lfo.SetMode(kLFOPitch);
    EXPECT_EQ(lfo.GetMode(), kLFOPitch);
}

TEST_F(ModulatorBlockTest, ListeningModesFallBackToNormalWithoutAudio) {
    lfo.SetMode(kLFOEnvelope);
    lfo.ProcessBlock(At48k(), nullptr, 32, 0);
    // The fallback changes the mode itself, not just the result of this one block.
    EXPECT_EQ(lfo.GetMode(), kLFONormal);
}

TEST_F(ModulatorBlockTest, TheFollowerMixesLastBlocksMappedLevel) {
    YLFOBlockContext context = At48k();
    context.hasAudioInput = true;
    lfo.SetMode(kLFOEnvelope);
    lfo.Follower().followerMode = kFollowerLogarithmic;
    lfo.Follower().levelMinDb = -40.0;
    lfo.Follower().levelMaxDb = -20.0;
    lfo.SetFollowerOutput(std::pow(10.0, -30.0 / 20.0));
    // The first block turns the raw level of -30 dB into 0.5, and only the second one sends it.
    // With 0 frames neither block moves the phase.
    lfo.ProcessBlock(context, nullptr, 0, 0);
    EXPECT_DOUBLE_EQ(lfo.GetFollowerOutput(), 0.5);
    lfo.ProcessBlock(context, nullptr, 0, 0);
    EXPECT_NEAR(lfo.GetLastValue(), 0.0, 1e-12);  // 2 x 0.5 - 1, no LFO blend
}

TEST_F(ModulatorBlockTest, RandomValuesRepeatWithTheSongPositionAndDifferPerTarget) {
    for (int32_t p = 0; p < 3; ++p) {
        Link(p);
    }
    lfo.SetMode(kLFORandom);
    lfo.Randomizer().randomMode = kRandomSteps;
    lfo.Randomizer().smoothness = 1.0;
    lfo.Randomizer().eachTargetDifferent = true;
    lfo.Randomizer().project = false;
    YLFOBlockContext context = At48k();
    context.playing = true;
    context.songPosition = 17.25;
    lfo.ProcessBlock(context, nullptr, 64, 0);
    // Step 17 of the song: hashed seed 17 for target 0, stretched to -1 .. 1.
    EXPECT_NEAR(lfo.GetLastValue(), 2.0 * LFORandomHash(17) / 65535.0 - 1.0, 1e-12);
    const double first[3] = {rig.Target(0), rig.Target(1), rig.Target(2)};
    EXPECT_NE(first[0], first[1]);
    // Runs at the same song position although the modulator has already processed 64 samples: the
    // values depend on the position, not on what went before.
    lfo.ProcessBlock(context, nullptr, 64, 0);
    for (int32_t p = 0; p < 3; ++p) {
        EXPECT_DOUBLE_EQ(rig.Target(p), first[p]);
    }
}

TEST_F(ModulatorBlockTest, TheHandOverWaitsForNoLoaderAndNoAllocation) {
    Link(0);
    lfo.ProcessBlock(At48k(), nullptr, 4800, 0);
    const double before = rig.Target(0);
    {
        // A loader holds the list: the block leaves the target.
        YScopedLock loader(lfo.ListLock());
        // Runs on another thread because this one holds the lock. That the join returns shows the
        // block did not wait, and the unchanged target shows that it skipped the hand-over.
        std::thread block([&] { lfo.ProcessBlock(At48k(), nullptr, 4800, 0); });
        block.join();
        EXPECT_DOUBLE_EQ(rig.Target(0), before);
    }
    // Starts counting only now, since creating the thread above may allocate.
    lh::test::AllocationCounter counter;
    for (int32_t mode : {kLFORandom, kLFONormal}) {
        lfo.SetMode(mode);
        for (int32_t n : {1, 64, 8192}) {
            lfo.ProcessBlock(At48k(), nullptr, n, 0);
        }
    }
    EXPECT_EQ(counter.Count(), 0);
    // With the lock free again, the blocks reach the target.
    EXPECT_NE(rig.Target(0), before);
}

// --- tempo synchronisation ------------------------------------------------------

TEST(ModulatorTempoSync, RatesFollowLengthTypeAndCount) {
    // The rate counts cycles per whole note: 2^(length - 7), times 3/2 for triplets or 5/4 for
    // tuplets, divided by the count. Lengths 0 and 14 therefore give 1/128 and 128.
    struct Case {
        int32_t length;
        int32_t type;
        int32_t count;
        double rate;
    } cases[] = {
        {YLFOTempoSync::kQuarterNoteLength, 0, 1, 4.0},       // Straight
        {YLFOTempoSync::kQuarterNoteLength, 1, 1, 6.0},       // Triplets
        {YLFOTempoSync::kQuarterNoteLength, 2, 1, 16.0 / 3},  // Dotted
        {YLFOTempoSync::kQuarterNoteLength, 3, 1, 5.0},       // Tuplets
        {YLFOTempoSync::kWholeNoteLength, 0, 3, 1.0 / 3},    {0, 0, 1, 1.0 / 128}, {14, 0, 1, 128.0},
    };
    for (const Case& c : cases) {
        YLFOTempoSync sync;
        sync.SetLength(c.length);
        sync.SetType(c.type);
        sync.SetCount(c.count);
        // Needed after the setters, since the rate is worked out here from length, type and count.
        sync.UpdateSyncLength();
        EXPECT_DOUBLE_EQ(sync.GetSyncRate(), c.rate) << c.length << " " << c.type << " " << c.count;
    }
}

TEST(ModulatorTempoSync, TheHelpTextsExampleAgreesWithTheRateTable) {
    // '1/4 Straight' at 120 bpm lasts 500 ms, '1/4 Triplet' at 160 bpm 250 ms.
    YLFOTempoSync sync;
    sync.SetEnabled(true);
    double phase = 0.0;
    double inc = 0.0;
    // 120 beats a minute are half a whole note a second; times 4 this makes 2 cycles a second, or
    // 1/24000 per sample. Triplets at 160 bpm give 2/3 x 6 = 4 cycles a second.
    sync.ApplySync(YSyncTransport{120.0, -1.0, false}, 48000.0, phase, inc);
    EXPECT_DOUBLE_EQ(inc, 1.0 / 24000.0);
    EXPECT_DOUBLE_EQ(1.0 / (inc * 48000.0), 0.5);
    EXPECT_NE(std::string(YLFOTempoSync::kTypeInfo).find("500 ms"), std::string::npos);
    sync.SetType(1);
    sync.UpdateSyncLength();
    sync.ApplySync(YSyncTransport{160.0, -1.0, false}, 48000.0, phase, inc);
    EXPECT_DOUBLE_EQ(1.0 / (inc * 48000.0), 0.25);
    EXPECT_NE(std::string(YLFOTempoSync::kTypeInfo).find("160 bpm = a delay of 250 ms"), std::string::npos);
}

TEST(ModulatorTempoSync, ThePositionSetsThePhaseAndANegativeTempoChangesNothing) {
    YLFOTempoSync sync;
    sync.SetEnabled(true);
    double phase = 3.0;
    double inc = 0.5;
    // A negative tempo must leave both the phase and the increment as the caller passed them in.
    sync.ApplySync(YSyncTransport{-1.0, 10.0, true}, 48000.0, phase, inc);
    EXPECT_EQ(phase, 3.0);
    EXPECT_EQ(inc, 0.5);
    sync.ApplySync(YSyncTransport{120.0, 10.0, true}, 48000.0, phase, inc);
    // The transport position replaces the previous phase of 3 instead of adding to it.
    EXPECT_DOUBLE_EQ(phase, 10.25);
    sync.SetEnabled(false);
    phase = 1.0;
    sync.ApplySync(YSyncTransport{120.0, 10.0, true}, 48000.0, phase, inc);
    EXPECT_EQ(phase, 1.0);
}

TEST(ModulatorTempoSync, SettingsAreStoredRelativeToTheWholeNoteAndReadIntoRange) {
    YLFOTempoSync sync;
    sync.SetLength(YLFOTempoSync::kWholeNoteLength);
    YXmlNode node(YString::Literal("Sync"));
    YStoreContext write{YStoreContext::kStoring, &node};
    sync.StoreSettings(write);
    // The length is stored as its distance from the whole note, so the whole note itself is 0 and
    // is left out.
    EXPECT_FALSE(node.HasAttribute(YHashedString(YString::Literal("Length"))));
    struct Case {
        int32_t length, type, count;
        double phase;
        int32_t expectLength, expectType, expectCount;
        double expectPhase;
    } cases[] = {
        {2, 1, 3, 0.5, 9, 1, 3, 0.5},
        {20, 9, 1000, std::nan(""), 14, 3, 64, 0.0},
        {-100, -2, -5, -3.0, 0, 0, 1, 0.0},
        {2147483647, 0, 0, 7.0, 14, 0, 1, 1.0},
    };
    for (const Case& c : cases) {
        YXmlNode in(YString::Literal("Sync"));
        // Every case sets all four attributes, because the same sync object is read into again and
        // again.
        in.SetAttribute(YHashedString(YString::Literal("Length")), YVariant::FromInt(c.length));
        in.SetAttribute(YHashedString(YString::Literal("Type")), YVariant::FromInt(c.type));
        in.SetAttribute(YHashedString(YString::Literal("Count")), YVariant::FromInt(c.count));
        in.SetAttribute(YHashedString(YString::Literal("Phase")), YVariant::FromDouble(c.phase));
        YStoreContext read{0, &in};
        sync.StoreSettings(read);
        EXPECT_EQ(sync.GetLength(), c.expectLength);
        EXPECT_EQ(sync.GetType(), c.expectType);
        EXPECT_EQ(sync.GetCount(), c.expectCount);
        EXPECT_DOUBLE_EQ(sync.GetSyncPhase(), c.expectPhase);
        EXPECT_TRUE(std::isfinite(sync.GetSyncRate()));
    }
}

TEST_F(ModulatorBlockTest, TempoSyncDrivesTheBlocksIncrement) {
    lfo.Sync().SetEnabled(true);
    YLFOBlockContext context = At48k();
    context.tempo = 120.0;
    lfo.ProcessBlock(context, nullptr, 480, 0);
    // Without sync the fixture's 1 Hz would give 1/48000; the default quarter note at 120 bpm
    // doubles it.
    EXPECT_DOUBLE_EQ(lfo.GetLastPhaseIncrement(), 1.0 / 24000.0);
}

// --- pitch frames -----------------------------------------------------------------

TEST(ModulatorStages, PitchFramesAreTheNearestPowerOfTwo) {
    struct Case {
        double rate;
        int32_t frame;
    } cases[] = {{44100.0, 4096}, {48000.0, 4096}, {96000.0, 8192}, {22050.0, 2048}, {384000.0, 32768}};
    // The frame grows with the rate: 4096 at 48 kHz becomes 32768 at eight times that rate, and
    // 44.1 kHz still rounds to 4096.
    for (const Case& c : cases) {
        EXPECT_EQ(LFOPitchFrameSize(c.rate), c.frame) << c.rate;
    }
    EXPECT_EQ(LFONearestPowerOfTwo(6.0), 4);  // a tie takes the smaller
    EXPECT_EQ(LFONearestPowerOfTwo(0.0), 1);
    EXPECT_EQ(LFONearestPowerOfTwo(std::nan("")), 1);
    EXPECT_EQ(LFOPitchFrameForFFTSize(48000.0, 12), 4096);
    EXPECT_EQ(LFOPitchFrameForFFTSize(96000.0, 12), 8192);
    // FFT sizes outside 8 .. 14 are brought into range.
    EXPECT_EQ(LFOPitchFrameForFFTSize(48000.0, 40), 16384);
    EXPECT_EQ(LFOPitchFrameForFFTSize(48000.0, -3), 256);
}

TEST(ModulatorStages, TheFFTSizeReadsTypedPowersOfTwo) {
    YPowerOfTwoValue size(YValueCell<int32_t>(12), 8, 14);
    size.SetFormat(YString());
    struct Case {
        const char* text;
        int32_t exponent;
    } cases[] = {{"5000", 12}, {"4096", 12}, {"8191", 12}, {"2", 8}, {"1", 8}, {"0", 8}, {"100000", 14}};
    for (const Case& c : cases) {
        const double position = size.ParseToNormalized(YString::Literal(c.text));
        // Turns the position back into an exponent: the range 8 to 14 has six steps, so 2/3 gives
        // 8 + 4 = 12.
        EXPECT_EQ(8 + int32_t(std::lround(position * 6)), c.exponent) << c.text;
    }
    EXPECT_EQ(std::string(lh::test::Narrow(size.FormatNormalized(2.0 / 3.0))), "4096");
}

TEST_F(ModulatorBlockTest, SwitchingOffGivesTheTargetsTheirValuesBack) {
    rig.items[0]->SetNormalizedQuiet(0.3);
    rig.items[2]->SetNormalizedQuiet(0.9);
    Link(0);
    lfo.SetRestoreWhenDisabled(true);
    // Switching on is the moment when target values are saved, so the restore option and the first
    // link must be in place before it.
    lfo.SetModulatorEnabled(true);
    Link(2);  // added after the switch: never saved
    for (int32_t block = 0; block < 3; ++block) {
        lfo.ProcessBlock(At48k(), nullptr, 4800, 0);
    }
    const double moved = rig.Target(2);
    EXPECT_NE(rig.Target(0), 0.3);
    EXPECT_NE(moved, 0.9);
    lfo.SetModulatorEnabled(false);
    EXPECT_DOUBLE_EQ(rig.Target(0), 0.3);
    // The later link has no saved value, so its target stays where the last block left it.
    EXPECT_DOUBLE_EQ(rig.Target(2), moved);
}

// --- GUI change events of the targets -----------------------------------------

namespace {

using lh::test::SeenListener;

// A registry whose parameters are stepped items, one of each kind.
struct SteppedRig : YParameterRegistry {
    SteppedRig() {
        integer.Define(this, YString::Literal("Count"), YString(), YString(), 0);
        choice.Define(this, YString::Literal("Choice"), YString(), YString(), 0);
        toggle.Define(this, YString::Literal("Toggle"), YString(), YString(), false, 0, false);
        // Comes after the three definitions, since links look up their targets by name in this
        // list.
        UpdateParameterList();
    }
    // Empties the registry while the items still exist; they are members and are gone before the
    // base class destructor runs.
    ~SteppedRig() override { ClearParameters(); }

    static constexpr const char* kEntries[] = {"A", "B", "C", "D", "E"};
    YIntParameterItem integer{0, 0, 100};
    YEnumParameterItem choice{5, kEntries};
    YSwitchParameterItem toggle;
};

}  // namespace

// Once the owner's tick delivers them, modulator blocks take no global event
// lock for their targets, whatever the item kind: each target's GUI change
// event waits as an owed flag, and the tick posts it once, showing the value
// the last block left. A list whose owner never ticks posts at once.
TEST(ModulatorLinks, SteppedTargetsLeaveTheirChangeEventsToTheTick) {
    const bool wasActive = IsGlobalLockActive();
    SetGlobalLockActive(true);
    SteppedRig rig;
    const std::vector<float> table = RampTable();
    YLFO lfo{&rig};
    lfo.SetShapeTable(table.data());
    lfo.SetFrequency(1.0);
    lfo.Setup(At48k());
    YParameterItem* const targets[] = {&rig.integer, &rig.choice, &rig.toggle};
    // Held by pointer so that a listener keeps its address when the vector grows, as the events
    // are connected to it.
    std::vector<std::unique_ptr<SeenListener>> listeners;
    for (YParameterItem* target : targets) {
        YLinkTarget* link = lfo.NewLink();
        link->SetParameterName(target->GetName(false));
        link->ResolveTarget();
        link->SetRangeMode(YLinkTarget::kCentred);  // the ramp's 0 .. 1 to 0.5 .. 1
        lfo.AddLink(link);
        listeners.push_back(std::make_unique<SeenListener>(*target));
        target->ChangeEvent().Connect(listeners.back().get(), &SeenListener::OnChange);
    }
    // This first tick tells the list that its owner delivers changes; from here on, the blocks
    // only mark them as owed.
    lfo.DeliverOwedChanges();

    // A block that waited for the global lock would not finish before the
    // holder lets go.
    EXPECT_TRUE(lh::test::FinishesWhileGlobalLockHeld([&] {
        // Each block covers a tenth of a cycle, so the seventh starts at 0.6 and sends (0.6 + 1) /
        // 2 = 0.8, before rounding to the item's steps.
        for (int32_t block = 0; block < 7; ++block) {
            lfo.ProcessBlock(At48k(), nullptr, 4800, 0);
        }
    })) << "a block waited for the global lock";
    for (size_t i = 0; i < listeners.size(); ++i) {
        EXPECT_GE(targets[i]->GetNormalized(), 0.5) << i << ": the target moved";
        EXPECT_EQ(targets[i]->ChangeEvent().PendingCount(), 0) << i;
    }
    lfo.DeliverOwedChanges();
    // The second tick finds nothing owed, which is why the listeners below count one change and
    // not two.
    lfo.DeliverOwedChanges();
    GetGuiEventQueue().ExecuteAll();
    for (size_t i = 0; i < listeners.size(); ++i) {
        EXPECT_EQ(listeners[i]->changes, 1) << i;
        EXPECT_DOUBLE_EQ(listeners[i]->seen, targets[i]->GetNormalized()) << i << ": the editor sees the last value";
    }

    // A list whose owner has no tick posts as its blocks write.
    for (YParameterItem* target : targets) {
        // Back to 0, so that the next block's value of at least 0.5 is a real change; the queue is
        // then emptied so that only new events count.
        target->SetNormalizedQuiet(0.0);
    }
    GetGuiEventQueue().ExecuteAll();
    // DeliverOwedChanges is never called on this one, so its blocks have to post the events
    // themselves.
    YLFO unticked{&rig};
    unticked.SetShapeTable(table.data());
    unticked.SetFrequency(1.0);
    unticked.Setup(At48k());
    YLinkTarget* link = unticked.NewLink();
    link->SetParameterName(rig.integer.GetName(false));
    link->ResolveTarget();
    link->SetRangeMode(YLinkTarget::kCentred);
    unticked.AddLink(link);
    unticked.ProcessBlock(At48k(), nullptr, 4800, 0);
    EXPECT_EQ(rig.integer.ChangeEvent().PendingCount(), 1);
    GetGuiEventQueue().ExecuteAll();

    // ... but never waits for the global lock to do it: held by another
    // thread, the blocks finish and the change stays owed, for the next
    // block that finds the lock free (or the first tick).
    rig.integer.SetNormalizedQuiet(0.0);
    GetGuiEventQueue().ExecuteAll();
    ASSERT_EQ(rig.integer.ChangeEvent().PendingCount(), 0);
    EXPECT_TRUE(lh::test::FinishesWhileGlobalLockHeld([&] {
        for (int32_t block = 0; block < 3; ++block) {
            unticked.ProcessBlock(At48k(), nullptr, 4800, 0);
        }
    })) << "an unticked list's block waited for the global lock";
    EXPECT_EQ(rig.integer.ChangeEvent().PendingCount(), 0) << "nothing posted while the lock was busy";
    unticked.ProcessBlock(At48k(), nullptr, 4800, 0);
    // One event covers the blocks that ran while the lock was held as well as this one.
    EXPECT_EQ(rig.integer.ChangeEvent().PendingCount(), 1) << "the owed change is posted once the lock is free";
    GetGuiEventQueue().ExecuteAll();
    SetGlobalLockActive(wasActive);
}
