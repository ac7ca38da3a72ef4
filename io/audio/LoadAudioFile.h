#pragma once
// Loading an audio file from disk into a sample buffer: the reader is chosen
// by the file's extension, and a file whose extension names no known format
// is tried with each reader in turn.
#include <cstdint>

class YSampleBuffer;
class YString;

// Throws a YException when the file cannot be read or holds no audio
// ("Unknown audio format {0}.", "Empty audio file.") or memory runs out
// ("Out of memory."); the buffer is then empty or partly filled, every frame
// it reports readable. So do the single-format loaders below.
void LoadAudioFile(YSampleBuffer& buffer, const YString& path);

void LoadWAVFile(YSampleBuffer& buffer, const YString& path);
void LoadAIFFFile(YSampleBuffer& buffer, const YString& path);
void LoadYAFFile(YSampleBuffer& buffer, const YString& path);
void LoadFLACFile(YSampleBuffer& buffer, const YString& path, int32_t maxFrames);
void LoadMP3File(YSampleBuffer& buffer, const YString& path);

// The extension LoadAudioFile goes by: the text after the last '.' of the
// file name, which starts behind the last backslash or, when there is none,
// behind the last '/'.
YString GetAudioFileExtension(const YString& path);
