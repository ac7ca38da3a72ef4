#pragma once
// Texts handed to hosts: 8-bit, zero-terminated, always inside the host's
// buffer whatever the text's length. Names made to fit a host's limit.
#include <cstdint>

#include "core/strings/YString.h"

namespace lh::hosts {

// Copies text into a host buffer of bytes bytes (the zero included),
// cutting what does not fit; codes above 255 become '?'. A buffer of 0
// bytes is left alone. Any thread; allocates nothing; never waits.
void CopyToHostBuffer(const YString& text, char* buffer, int32_t bytes);
void CopyToHostBuffer(const char* text, char* buffer, int32_t bytes);

// Makes a name fit limit characters: words (split at codes 32 and below)
// get an upper-case first letter and are joined without separators; when
// that is still too long every word is cut to the longest common length
// that fits, down to one character each, and the result is cut to limit.
// Set-up or GUI thread; allocates.
YString ShortenText(const YString& text, int32_t limit);

// The 8-bit text widened byte by byte (no UTF-8 decoding), as hosts pass
// names. Allocates for texts beyond the inline room.
YString WidenHostText(const char* text);

}  // namespace lh::hosts
