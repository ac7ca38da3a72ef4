/*
 * Checks how processor features are turned into a level from 0 to 9 and how the process-wide level
 * behaves. The rule table starts from a made-up processor that has everything and takes something
 * away in each row, so it gives the same results on every machine. The other tests ask the real
 * processor, compare the level with the one derived from its raw features, and force lower levels.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/CpuLevel.h"

namespace {

// A processor with every feature of level 9 and an OS that saves it all.
CpuFeatures FullAvx512() {
    CpuFeatures f;
    f.maxBasicLeaf = 0x16;
    // 0x3808001 is bits 0, 15, 23, 24 and 25, among them CMOV (15) and SSE (25); bit 26 is SSE2.
    f.leaf1Edx = 0x3808001 | (1u << 26);
    // 0x900000 is bits 20 and 23, SSE4.2 and POPCNT.
    f.leaf1Ecx = (1u << 0) | (1u << 9) | (1u << 12) | (1u << 19) | 0x900000 | (1u << 27) | (1u << 28);
    f.leaf7Ebx = (1u << 5) | (1u << 8) | (1u << 16) | (1u << 30) | (1u << 31);
    // 0xE7 is bits 0 to 2 and 5 to 7: x87, XMM, YMM, opmask and the two ZMM parts. This field is
    // what the processor can save, xcr0 what the OS has switched on.
    f.leafDEax = 0xE7;
    f.xcr0 = 0xE7;
    return f;
}

struct LevelCase {
    const char* what;
    void (*change)(CpuFeatures&);
    int32_t level;
};

// Levels build on each other: a missing feature caps the level just below the one that needs it,
// even if all later bits are still set. Without SSE3 the result is 2 although AVX-512 is still
// reported.
const LevelCase kLevelCases[] = {
    {"everything", [](CpuFeatures&) {}, 9},
    {"no leaf beyond 0", [](CpuFeatures& f) { f.maxBasicLeaf = 0; }, 0},
    {"no CMOV", [](CpuFeatures& f) { f.leaf1Edx &= ~(1u << 15); }, 0},
    {"no SSE", [](CpuFeatures& f) { f.leaf1Edx &= ~(1u << 25); }, 0},
    {"no SSE2", [](CpuFeatures& f) { f.leaf1Edx &= ~(1u << 26); }, 1},
    {"no SSE3", [](CpuFeatures& f) { f.leaf1Ecx &= ~1u; }, 2},
    {"no SSSE3", [](CpuFeatures& f) { f.leaf1Ecx &= ~(1u << 9); }, 3},
    {"no SSE4.1", [](CpuFeatures& f) { f.leaf1Ecx &= ~(1u << 19); }, 4},
    {"SSE4.2 without POPCNT", [](CpuFeatures& f) { f.leaf1Ecx &= ~(1u << 23); }, 5},
    {"no OSXSAVE", [](CpuFeatures& f) { f.leaf1Ecx &= ~(1u << 27); }, 6},
    {"OS does not save YMM", [](CpuFeatures& f) { f.xcr0 = 0x3; }, 6},
    {"OS does not save XMM", [](CpuFeatures& f) { f.xcr0 = 0xE5; }, 6},
    {"no AVX", [](CpuFeatures& f) { f.leaf1Ecx &= ~(1u << 28); }, 6},
    {"no AVX2", [](CpuFeatures& f) { f.leaf7Ebx &= ~(1u << 5); }, 7},
    {"AVX2 without FMA", [](CpuFeatures& f) { f.leaf1Ecx &= ~(1u << 12); }, 7},
    {"AVX2 without BMI2", [](CpuFeatures& f) { f.leaf7Ebx &= ~(1u << 8); }, 7},
    {"highest leaf 6", [](CpuFeatures& f) { f.maxBasicLeaf = 6; }, 7},
    {"leaf 0Dh without opmask/ZMM bits", [](CpuFeatures& f) { f.leafDEax = 0x7; }, 8},
    {"no AVX-512 F", [](CpuFeatures& f) { f.leaf7Ebx &= ~(1u << 16); }, 8},
    {"AVX-512 F without BW", [](CpuFeatures& f) { f.leaf7Ebx &= ~(1u << 30); }, 8},
    {"AVX-512 F and BW without VL", [](CpuFeatures& f) { f.leaf7Ebx &= ~(1u << 31); }, 8},
    {"OS does not save ZMM 16-31", [](CpuFeatures& f) { f.xcr0 = 0x67; }, 8},
    {"OS does not save the opmask", [](CpuFeatures& f) { f.xcr0 = 0xC7; }, 8},
    {"highest leaf 7", [](CpuFeatures& f) { f.maxBasicLeaf = 7; }, 8},
};

TEST(CpuLevel, RuleTable) {
    for (const LevelCase& c : kLevelCases) {
        CpuFeatures f = FullAvx512();
        c.change(f);
        EXPECT_EQ(CpuLevelFromFeatures(f), c.level) << c.what;
    }
}

TEST(CpuLevel, MatchesThisMachineAndIsStable) {
    const int32_t level = GetCpuLevel();
    EXPECT_EQ(level, CpuLevelFromFeatures(ReadCpuFeatures()));
    EXPECT_GE(level, kCpuLevelSse2);  // every x86-64 has SSE2
    EXPECT_EQ(GetCpuLevel(), level);
}

TEST(CpuLevel, ConcurrentFirstCallsAgree) {
    // The elements start at -1, and each thread writes its own one, so no lock is needed.
    std::vector<int32_t> seen(8, -1);
    std::vector<std::thread> threads;
    for (auto& s : seen) threads.emplace_back([&s] { s = GetCpuLevel(); });
    for (auto& t : threads) t.join();
    for (int32_t s : seen) EXPECT_EQ(s, DetectedCpuLevel());
}

TEST(CpuLevel, ForcingNeverExceedsTheMachine) {
    const int32_t detected = DetectedCpuLevel();
    EXPECT_EQ(SetCpuLevelForTesting(2), 2);
    EXPECT_EQ(GetCpuLevel(), 2);
    EXPECT_EQ(SetCpuLevelForTesting(kCpuLevelAvx512 + 5), detected);
    // A negative level lifts the forcing, which also leaves the machine's own level in place for
    // later tests.
    EXPECT_EQ(SetCpuLevelForTesting(-1), detected);
    EXPECT_EQ(GetCpuLevel(), detected);
}

}  // namespace

TEST(CpuIdentity, NamesTheVendorOfEveryX86Processor) {
    const CpuIdentity id = ReadCpuIdentity();
    // CPUID returns the vendor as three registers of four characters each.
    EXPECT_EQ(std::strlen(id.vendor), 12u) << id.vendor;
    EXPECT_GE(id.family, 6u);  // every x86-64 processor is of family 6 or later
}
