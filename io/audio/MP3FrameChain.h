#pragma once
// Where MPEG audio starts in a file. libmad finds a frame sync in almost any
// bytes (a megabyte of noise decodes to a few frames of audio), so a file
// counts as MP3 only where several frames follow each other with consistent
// headers, each starting where the one before ends.
#include <cstdint>

// Consecutive frames that make a file MP3. Four headers in a row, each where
// the last one's length points and of the same kind, are out of reach of
// chance in random bytes (below one in 10^18 per position).
inline constexpr int32_t kMP3ChainFrames = 4;
// Frames that do when the file ends first (a short or cut file). Noise ends
// in three such headers about once in 10^11 files; two would pass once in
// half a million.
inline constexpr int32_t kMP3ShortChainFrames = 3;

// The offset of the first frame of the first run of kMP3ChainFrames frames
// at or behind an ID3v2 tag at the start, or of kMP3ShortChainFrames that
// run into the end of the file (or an ID3v1 tag there); -1 when there is
// none.
int64_t FindMP3FrameChain(const uint8_t* data, int64_t size);
