#pragma once
// Multichannel float audio with its sample rate and what its source file said
// about the sample format. A buffer either owns its channel memory or is a
// view of someone else's (outside arrays or another buffer).
#include <cstdint>

#include "core/containers/YArray.h"
#include "core/strings/YString.h"

class YStream;
class YWaveChunkList;
class YSampleBuffer;

// The stretch interpolation kernel at a distance in samples (its table
// reaches 19 samples).
double StretchKernelValue(double distance);

// Fills count frames of every destination channel, from destinationFrame
// on, with the source read by cubic interpolation at start, start + step, ...
// times gain (destination channel c reads source channel c modulo the
// source's channels). Frames whose position passes the source's last
// readable index (Frames - 2) are 0, and no read leaves a source channel,
// whether its memory has guard samples or not. Returns the position after
// the last frame rendered. Any thread; allocates nothing.
double RenderResampled(YSampleBuffer& destination, int32_t destinationFrame, int32_t count, const YSampleBuffer& source,
                       double start, double step, float gain);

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

    // Resamples every channel to newFrames frames: windowed-sinc with
    // highQuality, else cubic. keepLevel scales by the length ratio (halving
    // the length doubles the samples). The buffer then owns its new channels
    // (file name and chunks gone). A length of 0 or less, or one beyond
    // kMaxAudioSamples over all channels, throws and leaves the buffer as it
    // was, as does running out of memory. set-up thread; allocates.
    void Stretch(int32_t newFrames, bool highQuality, bool keepLevel);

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
    void StretchChannelSinc(const float* source, float* destination, int32_t newFrames, double ratio) const;
    void FreeChannelMemory() noexcept;
    void SizePointerArrays(int32_t channels);
};
