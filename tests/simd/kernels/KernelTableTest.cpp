/*
 * Checks which build of a kernel a call ends up running: first the bare choice from binding, level
 * and CPU flags, then the binding that a slot's first call performs, then the slot names. The
 * binding tests share global state, the level in force and one function pointer per slot. Each
 * therefore forces a level before its first kernel call, counting on that to unbind the slots, and
 * reads the bound build only after the call.
 */
#include <set>
#include <string>
#include <thread>

#include "tests/simd/SimdTestSupport.h"

using namespace simdtest;

namespace {

// The slot VecRampFill binds through. The tests call the function and then inspect this number, so
// the two must move together.
constexpr int kRampFillSlot = 37;

TEST(KernelDispatch, ChooseBuildTable) {
    using B = KernelBinding;
    using K = KernelBuild;
    struct Row {
        B binding;
        int32_t level;
        // Flags are separate from the level so that a row can contradict it: level 9 without
        // avx512 falls to Avx2, and level 8 with avx512 but no avx2 falls to Baseline.
        bool avx2, avx512;
        K expected;
    };
    const Row rows[] = {
        {B::ByLevel, 0, true, true, K::Baseline},         {B::ByLevel, 2, true, true, K::Baseline},
        {B::ByLevel, 7, true, true, K::Baseline},         {B::ByLevel, 8, true, true, K::Avx2},
        {B::ByLevel, 9, true, true, K::Avx512},           {B::ByLevel, 9, true, false, K::Avx2},
        {B::ByLevel, 9, false, false, K::Baseline},       {B::ByLevel, 8, false, true, K::Baseline},
        {B::Avx2AtLevel8Up, 7, true, false, K::Baseline}, {B::Avx2AtLevel8Up, 8, true, false, K::Avx2},
        {B::Avx2AtLevel8Up, 9, true, true, K::Avx2},      {B::Avx2AtLevel8Only, 7, true, false, K::Baseline},
        {B::Avx2AtLevel8Only, 8, true, false, K::Avx2},   {B::Avx2AtLevel8Only, 9, true, false, K::Baseline},
        {B::SingleBuild, 9, true, true, K::Baseline},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ChooseKernelBuild(r.binding, r.level, r.avx2, r.avx512), r.expected)
            << int(r.binding) << " at level " << r.level;
}

// The first call goes through the dispatcher, returns what the build returns
// and leaves the build in the pointer.
TEST(KernelDispatch, FirstCallBindsAndReturnsTheBuildsResult) {
    ForEachLevel([](const Level& level) {
        // -1 means unbound. This has to be read before the call below, which replaces the
        // dispatcher in the pointer.
        EXPECT_EQ(BoundKernelBuild<kRampFillSlot>(), -1);
        EXPECT_EQ(gKernelPointer<kRampFillSlot>.load(), &KernelDispatcher<kRampFillSlot>::Run);
        float y[3];
        // The return value is the ramp's next value, start + count * step: 1.0 + 3 * 0.5 = 2.5.
        EXPECT_EQ(VecRampFill(y, 3, 1.0, 0.5), 2.5);
        const int expected = level.level >= kCpuLevelAvx512 ? 2 : level.level == kCpuLevelAvx2 ? 1 : 0;
        EXPECT_EQ(BoundKernelBuild<kRampFillSlot>(), expected);
        EXPECT_EQ(BoundKernelBuildOfSlot(kRampFillSlot), expected);
        // Later calls run the bound build directly.
        auto* bound = gKernelPointer<kRampFillSlot>.load();
        EXPECT_EQ(bound(y, 3, 0.0, 1.0), 3.0);
        EXPECT_EQ(VecRampFill(y, 2, 0.0, 1.0), 2.0);
        EXPECT_EQ(gKernelPointer<kRampFillSlot>.load(), bound);
    });
}

TEST(KernelDispatch, LevelsWithoutAvx2RunTheBaseline) {
    for (int32_t level : {0, 2, 6, 7}) {
        ForceKernelLevelForTesting(level);
        float y[1];
        VecRampFill(y, 1, 0.0, 1.0);
        EXPECT_EQ(BoundKernelBuildOfSlot(kRampFillSlot), 0) << level;
    }
    ForceKernelLevelForTesting(-1);
}

TEST(KernelDispatch, ConcurrentFirstCallsBindOneBuild) {
    // Unbinds the slot again, so the threads below race for a true first call.
    ForceKernelLevelForTesting(-1);
    std::vector<std::thread> threads;
    // Sized before any thread starts and never resized, so the captured references stay valid;
    // each thread writes its own element, and the joins come before the reads.
    std::vector<double> results(8);
    for (auto& r : results)
        threads.emplace_back([&r] {
            float y[4];
            r = VecRampFill(y, 4, 0.0, 2.0);
        });
    for (auto& t : threads) t.join();
    for (double r : results) EXPECT_EQ(r, 8.0);
    // Which build is bound depends on the machine, so only "no longer -1" can be asked.
    EXPECT_GE(BoundKernelBuildOfSlot(kRampFillSlot), 0);
}

TEST(KernelTable, SlotsAreNamedOnceInOrder) {
    std::set<std::string> names;
    for (int slot = kFirstKernelSlot; slot < kKernelSlotCount; ++slot) {
        const std::string name = KernelNameOfSlot(slot);
        EXPECT_FALSE(name.empty()) << slot;
        EXPECT_TRUE(names.insert(name).second) << name << " appears twice";
    }
    EXPECT_EQ(names.size(), 193u);
    // Pinned pairs of number and name catch a shifted table, which would still pass the uniqueness
    // check above.
    EXPECT_STREQ(KernelNameOfSlot(0), "ReadWavetableLinear");
    EXPECT_STREQ(KernelSlot<26>::kNumberedName, "OscPowerCurve");
    EXPECT_STREQ(KernelNameOfSlot(152), "SelectSaturationKernel");
    EXPECT_STREQ(KernelNameOfSlot(45), "VecAddScaled");
    EXPECT_STREQ(KernelNameOfSlot(169), "VecLog");
    EXPECT_STREQ(KernelNameOfSlot(171), "VecCrossfade");
    EXPECT_STREQ(KernelSlot<86>::kNumberedName, "AddScaled");
    EXPECT_STREQ(KernelSlot<148>::kNumberedName, "FixedPointRamp");
}

}  // namespace

namespace {

// Every slot with an AVX-512 build binds it at level 9; runs only where the
// machine can execute those builds (the family tests then cover them too).
TEST(KernelBuilds, Avx512BuildsBindAtLevelNine) {
    if (DetectedCpuLevel() < kCpuLevelAvx512)
        GTEST_SKIP() << "this machine cannot run the AVX-512 builds (level " << DetectedCpuLevel() << ")";
    // An assertion, not an expectation: without the level in force, the bindings checked below
    // would mean nothing.
    ASSERT_EQ(ForceKernelLevelForTesting(kCpuLevelAvx512), kCpuLevelAvx512);
    float y[20];
    VecRampFill(y, 20, 0.0, 1.0);
    EXPECT_EQ(BoundKernelBuildOfSlot(37), 2);
    uint8_t data[40] = {}, key = 0;
    ScrambleBytes(data, 40, &key);
    EXPECT_EQ(BoundKernelBuildOfSlot(151), 0) << "the scrambler's wide build serves level 8 only";
    ForceKernelLevelForTesting(-1);
}

// The AVX2 builds bind at level 8, the exceptions as their slots say.
TEST(KernelBuilds, Avx2BuildsBindAtLevelEight) {
    if (DetectedCpuLevel() < kCpuLevelAvx2)
        GTEST_SKIP() << "this machine cannot run the AVX2 builds (level " << DetectedCpuLevel() << ")";
    ASSERT_EQ(ForceKernelLevelForTesting(kCpuLevelAvx2), kCpuLevelAvx2);
    float y[20];
    VecRampFill(y, 20, 0.0, 1.0);
    EXPECT_EQ(BoundKernelBuildOfSlot(37), 1);
    int64_t positions[4];
    int32_t used;
    VecRampInt64(positions, 4, 0, 1, 10, &used);
    // 0 also shows that the call did bind the slot, since an unbound one reports -1.
    EXPECT_EQ(BoundKernelBuildOfSlot(148), 0) << "the fixed-point ramp has a single build";
    ForceKernelLevelForTesting(-1);
}

}  // namespace
