#include "platform/CpuLevel.h"

#include <atomic>
#include <cstring>

namespace {

// -1 until detected. Only the final level is ever stored, so a thread that
// races the detection sees either -1 (and detects too) or the final value.
std::atomic<int32_t> gDetectedLevel{-1};
std::atomic<int32_t> gForcedLevel{-1};

struct CpuidResult {
    uint32_t eax, ebx, ecx, edx;
};

CpuidResult Cpuid(uint32_t leaf, uint32_t subLeaf) {
    CpuidResult r{};
    asm volatile("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(subLeaf));
    return r;
}

// XGETBV may only run when CPUID reports OSXSAVE; the caller checks.
uint64_t ReadXcr0() {
    uint32_t lo = 0, hi = 0;
    asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (uint64_t(hi) << 32) | lo;
}

bool HasAll(uint64_t value, uint64_t mask) { return (value & mask) == mask; }

constexpr uint32_t kLeaf1EdxBasic = 0x3808001;  // FPU, CMOV, MMX, FXSR, SSE
constexpr uint32_t kLeaf1EdxSse2 = 1u << 26;
constexpr uint32_t kLeaf1EcxSse3 = 1u << 0;
constexpr uint32_t kLeaf1EcxSsse3 = 1u << 9;
constexpr uint32_t kLeaf1EcxFma = 1u << 12;
constexpr uint32_t kLeaf1EcxSse41 = 1u << 19;
constexpr uint32_t kLeaf1EcxSse42Popcnt = 0x900000;
constexpr uint32_t kLeaf1EcxOsxsave = 1u << 27;
constexpr uint32_t kLeaf1EcxAvx = 1u << 28;
constexpr uint32_t kLeaf7EbxAvx2Bmi2 = (1u << 5) | (1u << 8);               // AVX2 and BMI2
constexpr uint32_t kLeaf7EbxAvx512 = (1u << 16) | (1u << 30) | (1u << 31);  // F, BW and VL
constexpr uint32_t kLeafDEaxZmmState = 0x60;                                // opmask and upper ZMM
constexpr uint64_t kXcr0SseAvx = 0x6;
constexpr uint64_t kXcr0Avx512 = 0xE0;  // opmask, ZMM0-15 upper halves, ZMM16-31

}  // namespace

int32_t CpuLevelFromFeatures(const CpuFeatures& f) {
    if (f.maxBasicLeaf == 0 || !HasAll(f.leaf1Edx, kLeaf1EdxBasic)) return kCpuLevelNone;
    const auto steps = {
        HasAll(f.leaf1Edx, kLeaf1EdxSse2),
        HasAll(f.leaf1Ecx, kLeaf1EcxSse3),
        HasAll(f.leaf1Ecx, kLeaf1EcxSsse3),
        HasAll(f.leaf1Ecx, kLeaf1EcxSse41),
        HasAll(f.leaf1Ecx, kLeaf1EcxSse42Popcnt),
        HasAll(f.leaf1Ecx, kLeaf1EcxOsxsave | kLeaf1EcxAvx) && HasAll(f.xcr0, kXcr0SseAvx),
        f.maxBasicLeaf >= 7 && HasAll(f.leaf7Ebx, kLeaf7EbxAvx2Bmi2) && HasAll(f.leaf1Ecx, kLeaf1EcxFma),
        f.maxBasicLeaf >= 0xD && HasAll(f.leaf7Ebx, kLeaf7EbxAvx512) && HasAll(f.leafDEax, kLeafDEaxZmmState) &&
            HasAll(f.xcr0, kXcr0Avx512),
    };
    int32_t level = kCpuLevelSse;
    for (bool passed : steps) {
        if (!passed) break;
        ++level;
    }
    return level;
}

CpuFeatures ReadCpuFeatures() {
    CpuFeatures f;
    f.maxBasicLeaf = Cpuid(0, 0).eax;
    if (f.maxBasicLeaf >= 1) {
        const CpuidResult l1 = Cpuid(1, 0);
        f.leaf1Ecx = l1.ecx;
        f.leaf1Edx = l1.edx;
        if (HasAll(f.leaf1Ecx, kLeaf1EcxOsxsave)) f.xcr0 = ReadXcr0();
    }
    if (f.maxBasicLeaf >= 7) f.leaf7Ebx = Cpuid(7, 0).ebx;
    if (f.maxBasicLeaf >= 0xD) f.leafDEax = Cpuid(0xD, 0).eax;
    return f;
}

CpuIdentity ReadCpuIdentity() {
    CpuIdentity id;
    const CpuidResult l0 = Cpuid(0, 0);
    if (l0.eax < 1) return id;
    std::memcpy(id.vendor, &l0.ebx, 4);
    std::memcpy(id.vendor + 4, &l0.edx, 4);
    std::memcpy(id.vendor + 8, &l0.ecx, 4);
    const uint32_t eax = Cpuid(1, 0).eax;
    const uint32_t baseFamily = (eax >> 8) & 0xF;
    id.family = baseFamily + (baseFamily == 0xF ? (eax >> 20) & 0xFF : 0);
    id.model = ((eax >> 4) & 0xF) | (baseFamily == 0xF || baseFamily == 0x6 ? ((eax >> 16) & 0xF) << 4 : 0);
    return id;
}

int32_t DetectedCpuLevel() {
    int32_t level = gDetectedLevel.load(std::memory_order_acquire);
    if (level < 0) {
        level = CpuLevelFromFeatures(ReadCpuFeatures());
        gDetectedLevel.store(level, std::memory_order_release);
    }
    return level;
}

int32_t GetCpuLevel() {
    const int32_t forced = gForcedLevel.load(std::memory_order_acquire);
    return forced >= 0 ? forced : DetectedCpuLevel();
}

int32_t SetCpuLevelForTesting(int32_t level) {
    const int32_t detected = DetectedCpuLevel();
    gForcedLevel.store(level < 0 ? -1 : (level < detected ? level : detected), std::memory_order_release);
    return GetCpuLevel();
}
