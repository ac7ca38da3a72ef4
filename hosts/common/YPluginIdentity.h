#pragma once
// The identity every host entry of the library reports: one set for the
// whole binary. Names stay within the host buffers they go to (effect name
// 31 characters, vendor and product 63).
#include <cstdint>

namespace lh::hosts {

inline constexpr char kProductName[] = "Lanternhall";
inline constexpr char kProductCategory[] = "Reverb";
inline constexpr char kVendorName[] = "Veltrane";
inline constexpr int32_t kProductVersion = 0x20900;

// Four characters packed with the first in the most significant byte.
constexpr int32_t PackFourChars(const char (&text)[5]) {
    return int32_t((uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
                   (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3])));
}

inline constexpr int32_t kVST2UniqueId = PackFourChars("LnHl");
inline constexpr int32_t kAAXManufacturerId = PackFourChars("Veln");
inline constexpr int32_t kAAXProductId = PackFourChars("LnHl");
inline constexpr int32_t kAAXAudioSuiteIdBase = 0x350D0A19;

static_assert(sizeof(kProductName) <= 32 && sizeof(kVendorName) <= 64);
static_assert(kVST2UniqueId == 0x4C6E486C);

}  // namespace lh::hosts
