#pragma once
// Multichannel float audio with its sample rate and what its source file said
// about the sample format. A buffer either owns its channel memory or is a
// view of someone else's (outside arrays or another buffer).
#include <cstdint>

#include "core/containers/YArray.h"
#include "core/strings/YString.h"

class YStream;
class YWaveChunkList;

// Bits of YSampleBuffer::Flags.
enum : uint8_t {
    kSampleBorrowed = 0x01,     // the channel memory belongs to someone else
    kSampleFloatFormat = 0x02,  // the source format was floating point
};

class YSampleBuffer {
public:
    using PointerArray = YArray<float*, 2, YArrayAligned>;

    YSampleBuffer();
    ~YSampleBuffer();
    YSampleBuffer(const YSampleBuffer&) = delete;
    YSampleBuffer& operator=(const YSampleBuffer&) = delete;

    // Frees owned channel memory and the kept chunks; the channel count,
    // rate, bit depth, float flag, gain and file name stay.
    void Clear();
    // Reallocates (samples lost) unless the size is already this one.
    void Resize(int32_t channels, int32_t frames);
    void Setup(int32_t channels, double rate, int32_t frames, bool clear);
    // Views of outside memory; nothing of it is ever freed.
    void AttachChannels(float* const* pointers, int32_t count, int32_t frames, int32_t offset);
    void AttachBuffer(const YSampleBuffer& other, int32_t maxFrames, int32_t offset);
    // Forgets the channel pointers without freeing what they point to.
    void DetachChannels();

    float* GetChannel(int32_t channel) const { return Channels[channel]; }
    bool IsBorrowed() const { return (Flags & kSampleBorrowed) != 0; }
    bool IsFloatFormat() const { return (Flags & kSampleFloatFormat) != 0; }
    void SetFloatFormat(bool on);

    // Readers and the writer of the audio file formats; each throws a
    // YException on a file it cannot read (std::bad_alloc when memory runs
    // out, which LoadAudioFile reports as a YException) and leaves the
    // buffer empty or partly filled, every frame it reports readable.
    void ReadWAV(YStream& stream);
    void ReadAIFF(YStream& stream);
    void ReadYAF(YStream& stream);
    void ReadFLAC(YStream& stream, int32_t maxFrames);
    void WriteFLAC(YStream& stream) const;
    void ReadMP3(YStream& stream);

    PointerArray Channels;            // per channel, frame 0
    PointerArray ChannelAllocations;  // per channel, the start of its block
    int32_t Frames = 0;
    double SampleRate = 48000.0;
    int32_t ChannelCount = 0;
    float Gain = 0.0f;  // of the last YAF header read
    int32_t AllocatedFrames = 0;
    YWaveChunkList* Chunks = nullptr;  // owned; chunks kept from the last WAV file
    int32_t BitsPerSample = 32;
    uint8_t Flags = kSampleFloatFormat;
    YString FileName;

private:
    void FreeChannelMemory() noexcept;
    void SizePointerArrays(int32_t channels);
};
