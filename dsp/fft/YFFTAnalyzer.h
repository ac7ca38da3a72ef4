#pragma once
// Streaming spectral analysis and resynthesis. YFFTAnalyzer cuts a signal
// into overlapping windowed frames and hands each frame and its spectrum to
// hooks; YOverlapFFTBase and YFFTProcessor add the overlap-add resynthesis,
// whose hooks may change the spectrum; YFrameCollector cuts several
// channels into overlapping frames without transforming them.
#include "core/containers/YArray.h"
#include "dsp/fft/YFFT.h"
#include "dsp/fft/YSignalWindow.h"

#include <cstdint>

// Largest frame taken: the largest transform of the FFT.
inline constexpr int32_t kMaxFFTFrameSize = 1 << 17;

class YFFTAnalyzer {
public:
    YFFTAnalyzer() = default;
    YFFTAnalyzer(const YFFTAnalyzer&) = delete;
    YFFTAnalyzer& operator=(const YFFTAnalyzer&) = delete;
    virtual ~YFFTAnalyzer() = default;

    // Applies FrameSize and Overlap (set by the owner) to the window, the
    // overlap and the buffers; the stream is not cleared.
    // set-up thread; allocates.
    virtual void Setup();
    // Restarts the stream: the next frame is the next FrameSize samples.
    // audio thread; allocates nothing; never waits.
    virtual void Reset();
    virtual void OnFrame(int32_t n, const float* frame) {}
    virtual void OnWindowedFrame(int32_t n, float* frame) {}
    virtual void OnSpectrum(int32_t n, float* spectrum) {}

    // Streams samples; frames of FrameSize start every FrameSize minus
    // OverlapSamples samples. Nothing happens before a frame size is set.
    // audio thread; allocates nothing; never waits, as far as the hooks do.
    void Feed(const float* samples, int32_t count);

    int32_t FrameSize = 0;
    double Overlap = 0.875;
    double OverlapRatio = 0;
    double OneMinusOverlap = 0;
    int32_t OverlapSamples = 0;
    YAlignedFloatBuffer InputBuffer;
    YAlignedFloatBuffer SpectrumBuffer;
    int32_t FillPosition = 0;
    YSignalWindow Window;
    YFFT Transform;

protected:
    void UpdateOverlap();
};

class YOverlapFFTBase {
public:
    YOverlapFFTBase() = default;
    YOverlapFFTBase(const YOverlapFFTBase&) = delete;
    YOverlapFFTBase& operator=(const YOverlapFFTBase&) = delete;
    virtual ~YOverlapFFTBase() = default;

    // Applies a new FrameSize or Overlap; sets the stream up again only when
    // the frame size or the number of overlap samples changed.
    // set-up thread; allocates.
    virtual void Update();
    // Restarts the stream.
    // set-up thread; allocates (in the derived processors, which size their
    // buffers here).
    virtual void Setup();

    int32_t FrameSize = 0;
    double Overlap = 0.875;
    double OverlapRatio = 0;
    double OneMinusOverlap = 0;
    int32_t OverlapSamples = 0;
    int32_t OutputPosition = 0;
    int32_t InputFill = 0;
    YFFT Transform;
    YSignalWindow Window;
    bool UseSynthesisWindow = false;

protected:
    void UpdateOverlap();
};

class YFFTProcessor : public YOverlapFFTBase {
public:
    void Setup() override;
    virtual void OnFrame(int32_t n, const float* frame) {}
    virtual void OnWindowedFrame(int32_t n, float* frame) {}
    virtual void OnSpectrum(int32_t n, float* spectrum) {}

    // Consumes count samples and writes count samples, exactly FrameSize
    // samples later whatever the call sizes; input and output must differ.
    // audio thread; allocates nothing; never waits, as far as the hooks do.
    void Process(const float* input, float* output, int32_t count);
    // Carries on the stream of `from`, a processor set up with the same
    // frame size and overlap: the frame it was filling and the output it
    // still owes. False, with nothing done, when the two differ.
    // audio thread; allocates nothing; never waits.
    bool TakeStream(const YFFTProcessor& from);

    YAlignedFloatBuffer InputFrame;
    YAlignedFloatBuffer OutputBuffer;
    YAlignedFloatBuffer WorkFrame;

private:
    void RunFrame(float* output, int32_t& written, int32_t consumed);
};

class YFrameCollector {
public:
    virtual ~YFrameCollector() = default;

    // Sizes the channel buffers and restarts the frames.
    // set-up thread; allocates.
    void Configure(int32_t frameLength, int32_t channelsPerGroup, int32_t groupCount, int32_t inputStride,
                   int32_t frameOverlap);
    // inputs[InputStride * g + c] is channel c of group g.
    // audio thread; allocates nothing; never waits, as far as the hooks do.
    void Feed(const float* const* inputs, int32_t count);

    virtual void OnNewSamples(void* context, int32_t firstNew, int32_t newCount) {}
    virtual void OnFrameComplete(void* context) {}

    const float* Channel(int32_t group, int32_t channel) const { return ChannelBuffers[group][channel].Data(); }

    YArray<YArray<YAlignedFloatBuffer, 0>, 0> ChannelBuffers;
    void* Context = nullptr;
    int32_t FrameLength = 0;
    int32_t Position = 0;
    int32_t NewStart = 0;
    int32_t ChannelsPerGroup = 0;
    int32_t GroupCount = 0;
    int32_t InputStride = 0;
    int32_t FrameOverlap = 0;
};
