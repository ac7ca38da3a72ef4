#pragma once
// The processor level: which instruction groups this machine and its
// operating system support. A platform service (CPUID and XGETBV), read by
// the kernel table and the FFT alike to choose their builds.

#include <cstdint>

// Levels of GetCpuLevel, in order; every level includes the ones below it.
enum : int32_t {
    kCpuLevelNone = 0,  // no basic CPUID leaf, or no x87/CMOV/MMX/FXSR/SSE
    kCpuLevelSse = 1,
    kCpuLevelSse2 = 2,
    kCpuLevelSse3 = 3,
    kCpuLevelSsse3 = 4,
    kCpuLevelSse41 = 5,
    kCpuLevelSse42 = 6,   // SSE4.2 together with POPCNT
    kCpuLevelAvx = 7,     // AVX with the YMM state enabled by the OS
    kCpuLevelAvx2 = 8,    // AVX2, FMA and BMI2: the AVX2 builds
    kCpuLevelAvx512 = 9,  // AVX-512 F, BW and VL with ZMM/opmask state: the AVX-512 builds
};

// The processor level 0..9. Detected on the first call, cached for the
// process; concurrent first calls all return the same final value.
int32_t GetCpuLevel();

// What CPUID and XGETBV report, the input of the level rule. Kept apart from
// the instructions so that the rule can be checked against any processor.
struct CpuFeatures {
    uint32_t maxBasicLeaf = 0;
    uint32_t leaf1Ecx = 0;
    uint32_t leaf1Edx = 0;
    uint32_t leaf7Ebx = 0;  // sub-leaf 0
    uint32_t leafDEax = 0;  // leaf 0Dh, sub-leaf 0
    uint64_t xcr0 = 0;      // valid only when leaf1Ecx has OSXSAVE
};

// Reads the features of the processor this code runs on.
CpuFeatures ReadCpuFeatures();

// The level for the given features. A level is granted only when the
// processor has every instruction group its builds use and the operating
// system saves the registers they touch: AVX2 also needs FMA, BMI2 and the
// YMM state; AVX-512 needs F, BW and VL (its 8- and 4-lane groups use the
// EVEX forms), the wider state (XCR0 bits 5 to 7) and everything of level 8,
// since its builds use AVX2 and FMA for tails.
int32_t CpuLevelFromFeatures(const CpuFeatures& features);

// The level of the machine itself, ignoring any level forced for tests.
int32_t DetectedCpuLevel();

// Tests only: makes GetCpuLevel return `level` from now on, lowered to the
// machine's own level so that a build the machine cannot run is never
// chosen; a negative value returns to the detected level. Returns the level
// now in effect. Kernel pointers already bound keep their build: rebind them
// with the kernel table's hook.
int32_t SetCpuLevelForTesting(int32_t level);

// Who made the processor and which family and model it is (display values,
// the extended fields folded in as the vendors define them). Builds that
// depend on how a processor executes wide operations, not only on whether
// it has them, choose by this.
struct CpuIdentity {
    char vendor[13] = {};  // e.g. "GenuineIntel", "AuthenticAMD"; empty when unknown
    uint32_t family = 0;
    uint32_t model = 0;
};

// Reads the identity of the processor this code runs on.
CpuIdentity ReadCpuIdentity();
