#include "dsp/fft/YFFTAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

int32_t OverlapSamplesFor(int32_t n, double overlap) {
    const double v = std::isfinite(overlap) ? std::trunc(n * overlap) : 0.0;
    return static_cast<int32_t>(std::clamp(v, 0.0, static_cast<double>(std::max(n - 1, 0))));
}

// The overlap values that the analyser and the processor derive alike.
template <typename T>
void DeriveOverlap(T& s) {
    s.FrameSize = std::clamp(s.FrameSize, 0, kMaxFFTFrameSize);
    s.OverlapSamples = OverlapSamplesFor(s.FrameSize, s.Overlap);
    s.OverlapRatio = s.FrameSize > 0 ? static_cast<double>(s.OverlapSamples) / s.FrameSize : 0.0;
    s.OneMinusOverlap = 1 - s.Overlap;
}

void Move(float* to, const float* from, int32_t n) {
    if (n > 0) std::memmove(to, from, sizeof(float) * static_cast<size_t>(n));
}

void GrowZeroed(YAlignedFloatBuffer& buffer, int32_t n) {
    EnsureCount(buffer, n);
    std::fill(buffer.begin(), buffer.end(), 0.0f);
}

}  // namespace

// ---------------------------------------------------------------- analyser

void YFFTAnalyzer::UpdateOverlap() { DeriveOverlap(*this); }

void YFFTAnalyzer::Setup() {
    UpdateOverlap();
    FillPosition = std::min(FillPosition, FrameSize);
    Window.Ensure(FrameSize, kWindowHann, false);
    EnsureCount(InputBuffer, FrameSize);
    EnsureCount(SpectrumBuffer, FrameSize);
    // Sized here, not by the first frame, which runs on the audio thread.
    if (FrameSize > 0) Transform.SetSize(FrameSize);
}

void YFFTAnalyzer::Reset() {
    if (FrameSize == 0) return;
    FillPosition = 0;
    std::fill(InputBuffer.begin(), InputBuffer.end(), 0.0f);
    std::fill(SpectrumBuffer.begin(), SpectrumBuffer.end(), 0.0f);
}

void YFFTAnalyzer::Feed(const float* samples, int32_t count) {
    const int32_t n = FrameSize;
    if (n < 1 || InputBuffer.GetCount() < n || Window.Size != n || Transform.Size != n) return;
    const int32_t c = OverlapSamples;
    float* input = InputBuffer.Data();
    float* spectrum = SpectrumBuffer.Data();
    const float* window = Window.Data();
    while (count > 0) {
        const int32_t f = std::min(count, n - FillPosition);
        Move(input + FillPosition, samples, f);
        FillPosition += f;
        if (FillPosition == n) {
            OnFrame(n, input);
            for (int32_t i = 0; i < n; ++i) spectrum[i] = input[i] * window[i];
            OnWindowedFrame(n, spectrum);
            Transform.Forward(spectrum);
            OnSpectrum(n, spectrum);
            Move(input, input + n - c, c);
            FillPosition = c;
        }
        count -= f;
        samples += f;
    }
}

// ---------------------------------------------------------------- overlap-add

void YOverlapFFTBase::UpdateOverlap() { DeriveOverlap(*this); }

void YOverlapFFTBase::Update() {
    if (FrameSize == 0) return;
    const int32_t previous = OverlapSamples;
    UpdateOverlap();
    if (Window.Size != FrameSize) {
        Window.Ensure(FrameSize, kWindowHann, true);
        Setup();
    } else if (OverlapSamples != previous) {
        Setup();
    }
}

void YOverlapFFTBase::Setup() {
    if (FrameSize == 0) return;
    UpdateOverlap();
    InputFill = OverlapSamples;
    OutputPosition = 0;
}

void YFFTProcessor::Setup() {
    YOverlapFFTBase::Setup();
    GrowZeroed(InputFrame, FrameSize);
    GrowZeroed(OutputBuffer, 2 * FrameSize);
    GrowZeroed(WorkFrame, FrameSize);
    // Sized here, not by the first block, which runs on the audio thread.
    Transform.DivideInverse = false;
    if (FrameSize > 0) Transform.SetSize(FrameSize);
}

void YFFTProcessor::RunFrame(float* output, int32_t& written, int32_t consumed) {
    const int32_t n = FrameSize, h = n - OverlapSamples;
    float* frame = InputFrame.Data();
    float* work = WorkFrame.Data();
    float* out = OutputBuffer.Data();
    const float* window = Window.Data();
    OnFrame(n, frame);
    for (int32_t i = 0; i < n; ++i) work[i] = frame[i] * window[i];
    OnWindowedFrame(n, work);
    Transform.Forward(work);
    OnSpectrum(n, work);
    Transform.Inverse(work);
    if (std::fabs(Transform.Scale - 1.0f) >= 1e-10f)
        for (int32_t i = 0; i < n; ++i) work[i] *= Transform.Scale;
    if (UseSynthesisWindow)
        for (int32_t i = 0; i < n; ++i) work[i] *= window[i];
    for (int32_t i = 0; i < n; ++i) out[h + i] += work[i];
    const int32_t d = std::min(consumed - written, h);
    Move(output + written, out + OutputPosition, d);
    written += d;
    OutputPosition += d - h;
    Move(out, out + h, n + OverlapSamples);
    std::fill(out + 2 * n - h, out + 2 * n, 0.0f);
    Move(frame, frame + h, OverlapSamples);
    InputFill = OverlapSamples;
}

void YFFTProcessor::Process(const float* input, float* output, int32_t count) {
    const int32_t n = FrameSize;
    if (n < 1 || count <= 0 || InputFrame.GetCount() < n || Window.Size != n || Transform.Size != n) return;
    const float norm = UseSynthesisWindow ? Window.SumOfSquares : Window.Sum;
    Transform.Scale = norm != 0 ? static_cast<float>(OneMinusOverlap / norm) : 1.0f;
    int32_t consumed = 0, written = 0;
    while (consumed < count) {
        const int32_t m = std::min(count - consumed, n - InputFill);
        Move(InputFrame.Data() + InputFill, input + consumed, m);
        InputFill += m;
        consumed += m;
        if (InputFill == n) RunFrame(output, written, consumed);
    }
    const int32_t owed = count - written;
    Move(output + written, OutputBuffer.Data() + OutputPosition, owed);
    OutputPosition += owed;
}

bool YFFTProcessor::TakeStream(const YFFTProcessor& from) {
    const int32_t n = FrameSize;
    if (n < 1 || from.FrameSize != n || from.OverlapSamples != OverlapSamples || InputFrame.GetCount() < n ||
        from.InputFrame.GetCount() < n || OutputBuffer.GetCount() < 2 * n || from.OutputBuffer.GetCount() < 2 * n)
        return false;
    std::copy(from.InputFrame.begin(), from.InputFrame.begin() + n, InputFrame.begin());
    std::copy(from.OutputBuffer.begin(), from.OutputBuffer.begin() + 2 * n, OutputBuffer.begin());
    InputFill = from.InputFill;
    OutputPosition = from.OutputPosition;
    return true;
}

// ---------------------------------------------------------------- frame collector

void YFrameCollector::Configure(int32_t frameLength, int32_t channelsPerGroup, int32_t groupCount, int32_t inputStride,
                                int32_t frameOverlap) {
    FrameLength = std::clamp(frameLength, 0, kMaxFFTFrameSize);
    ChannelsPerGroup = std::max(channelsPerGroup, 0);
    GroupCount = std::max(groupCount, 0);
    InputStride = std::max(inputStride, ChannelsPerGroup);
    FrameOverlap = std::clamp(frameOverlap, 0, std::max(FrameLength - 1, 0));
    ChannelBuffers.Clear();
    ChannelBuffers.SetCount(GroupCount);
    for (int32_t g = 0; g < GroupCount; ++g) {
        ChannelBuffers[g].SetCount(ChannelsPerGroup);
        for (int32_t c = 0; c < ChannelsPerGroup; ++c) ResizeZeroed(ChannelBuffers[g][c], FrameLength);
    }
    Position = 0;
    NewStart = 0;
}

void YFrameCollector::Feed(const float* const* inputs, int32_t count) {
    if (FrameLength == 0 || count <= 0) return;
    int32_t done = 0;
    while (done < count) {
        const int32_t m = std::min(FrameLength - Position, count - done);
        for (int32_t g = 0; g < GroupCount; ++g)
            for (int32_t c = 0; c < ChannelsPerGroup; ++c)
                Move(ChannelBuffers[g][c].Data() + Position, inputs[InputStride * g + c] + done, m);
        Position += m;
        done += m;
        if (Position == FrameLength) {
            OnNewSamples(Context, NewStart, FrameLength - NewStart);
            OnFrameComplete(Context);
            for (int32_t g = 0; g < GroupCount; ++g)
                for (int32_t c = 0; c < ChannelsPerGroup; ++c) {
                    float* b = ChannelBuffers[g][c].Data();
                    Move(b, b + FrameLength - FrameOverlap, FrameOverlap);
                }
            Position = FrameOverlap;
            NewStart = FrameOverlap;
        }
    }
}
