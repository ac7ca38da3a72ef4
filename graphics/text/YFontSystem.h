#pragma once
// The process-wide state behind fonts: the FreeType library, the list of
// open faces and the system font list. Internal to the font code.
#include <cstdint>

#include "core/containers/YArray.h"

class YFontFace;

namespace lh::detail {

// Font files are read whole into memory; bigger files are refused.
inline constexpr int64_t kMaxFontFileSize = int64_t(64) << 20;
// The system font list takes at most this many files per scan.
inline constexpr int32_t kMaxSystemFontFiles = 20000;

// Holds the one process-wide font lock (recursive): FreeType's library is
// not safe to use from two threads at once for opening and closing faces,
// and the face list changes under it.
class FontLibraryGuard {
public:
    FontLibraryGuard();
    ~FontLibraryGuard();
    FontLibraryGuard(const FontLibraryGuard&) = delete;
    FontLibraryGuard& operator=(const FontLibraryGuard&) = delete;
    // Every face that holds a FreeType face, in order of creation.
    YArray<YFontFace*>& Faces();
};
using FaceListGuard = FontLibraryGuard;

// The library handle; throws when the font system is not started or its
// start failed. Call under the guard.
void* RequireFontLibrary();
void RememberFace(YFontFace* face);
void ForgetFace(YFontFace* face) noexcept;

}  // namespace lh::detail
