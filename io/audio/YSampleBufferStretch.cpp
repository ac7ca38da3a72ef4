// Sample stretching: every channel resampled to a new length by a
// windowed-sinc interpolator or, faster, by cubic interpolation.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/errors/YException.h"
#include "io/audio/AudioFileLimits.h"
#include "io/audio/YSampleBuffer.h"
#include "platform/ipp/Vector.h"
#include "simd/kernels/KernelTable.h"

namespace {

namespace ipp = lh::platform::ipp;

// The interpolation kernel: a Kaiser-windowed sinc tabulated at 128 points
// per unit of distance out to 19 samples on either side. Its gain, cut-off,
// window half-width and shape were chosen so that the kernel passes through
// W(0) = 0.8314724, W(0.5) = 0.6124609, W(1) = 0.1586992, W(2) = -0.1317437,
// W(3) = 0.0943704 and W(19) = -0.0000056, the response stretched samples
// have always had.
constexpr int32_t kTableResolution = 128;
constexpr int32_t kKernelReach = 19;
constexpr int32_t kTableSize = kKernelReach * kTableResolution + 1;
constexpr double kKernelGain = 0.8314723849059598;
constexpr double kKernelCutoff = 0.8314707194152011;  // of the source rate's Nyquist
constexpr double kWindowHalfWidth = 19.231569815419142;
constexpr double kWindowShape = 10.077205302321838;  // Kaiser beta

// Samples each side of the output position that the sum takes.
constexpr int32_t kHalfTaps = kKernelReach - 1;
constexpr int32_t kBlock = 1024;
// History in front of a block, the block, and the samples the last output
// of the block reaches behind it.
constexpr int32_t kArea = kHalfTaps + kBlock + kKernelReach;
constexpr int32_t kAreaAhead = kBlock + kKernelReach;
constexpr double kUnity = 1e-10;

double BesselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int32_t k = 1; term > 1e-17 * sum; ++k) {
        const double half = x / (2.0 * k);
        term *= half * half;
        sum += term;
    }
    return sum;
}

struct KernelTable {
    double values[kTableSize];
    KernelTable() {
        const double norm = BesselI0(kWindowShape);
        for (int32_t i = 0; i < kTableSize; ++i) {
            const double d = double(i) / kTableResolution;
            const double x = std::acos(-1.0) * kKernelCutoff * d;
            const double sinc = i == 0 ? 1.0 : std::sin(x) / x;
            const double r = d / kWindowHalfWidth;
            const double window = r < 1.0 ? BesselI0(kWindowShape * std::sqrt(1.0 - r * r)) / norm : 0.0;
            values[i] = kKernelGain * sinc * window;
        }
    }
};

const KernelTable& Kernel() {
    static const KernelTable table;
    return table;
}

[[noreturn]] void ThrowBadLength() {
    throw YException(YString::Literal("The new length of the sample is out of range."));
}

// The head of a piece: positions whose cubic neighbourhood starts before
// frame 0 read a zero there instead of whatever lies in front of the channel.
void ReadHeadCubic(float* out, int32_t count, const float* channel, int32_t frames, double start, double step) {
    for (int32_t i = 0; i < count; ++i) {
        const float window[4] = {0.0f, channel[0], frames > 1 ? channel[1] : 0.0f, frames > 2 ? channel[2] : 0.0f};
        VecReadTableCubic(out + i, 1, window + 1, 1, start + i * step, 0.0);
    }
}

// The kernel's value at a distance below kKernelReach, read between table
// points linearly.
double KernelAt(const double* w, double distance) {
    const double x = distance * kTableResolution;
    const int32_t i = int32_t(x);
    return w[i] + (x - i) * (w[i + 1] - w[i]);
}

}  // namespace

double StretchKernelValue(double distance) {
    const double d = std::fabs(distance);
    return d < kKernelReach ? KernelAt(Kernel().values, d) : Kernel().values[kTableSize - 1];
}

double RenderResampled(YSampleBuffer& destination, int32_t destinationFrame, int32_t count, const YSampleBuffer& source,
                       double start, double step, float gain) {
    alignas(32) float scratch[kBlock];
    const int32_t sourceChannels = source.Channels.GetCount();
    const int32_t lastReadable = source.Frames - 2;
    for (int32_t done = 0; done < count;) {
        const int32_t piece = std::min(kBlock, count - done);
        const double available = std::trunc((source.Frames - 1 - start) / step);
        const int32_t k = available > 0 ? int32_t(std::min<double>(piece, available)) : 0;
        // Positions below 1 would read the sample before frame 0.
        const double headReach = std::ceil((1.0 - start) / step);
        const int32_t head = lastReadable > 0 ? int32_t(std::clamp(headReach, 0.0, double(k))) : 0;
        for (int32_t c = 0; c < destination.Channels.GetCount(); ++c) {
            float* out = destination.Channels[c] + destinationFrame + done;
            if (sourceChannels == 0) {
                std::fill_n(out, piece, 0.0f);
                continue;
            }
            const float* in = source.Channels[c % sourceChannels];
            ReadHeadCubic(scratch, head, in, source.Frames, start, step);
            if (k > head) VecReadTableCubic(scratch + head, k - head, in, lastReadable, start + head * step, step);
            if (k > 0) ipp::MulC_32f(scratch, gain, out, k);
            std::fill(out + k, out + piece, 0.0f);
        }
        start += step * k;
        done += piece;
    }
    return start;
}

void YSampleBuffer::StretchChannelSinc(const float* source, float* destination, int32_t newFrames, double ratio) const {
    const double* w = Kernel().values;
    float area[kArea] = {};
    double p = 0.0;
    int32_t k = 0;
    for (int32_t j = 0; j < Frames && k < newFrames; j += kBlock) {
        const int32_t n = std::min(Frames - j, kBlock);
        const int32_t ahead = std::min(Frames - j, kAreaAhead);
        std::memcpy(area + kHalfTaps, source + j, sizeof(float) * size_t(ahead));
        std::fill(area + kHalfTaps + ahead, area + kArea, 0.0f);
        for (; p < j + n && k < newFrames; ++k, p += ratio) {
            const int32_t centre = int32_t(std::floor(p));
            const float* x = area + (centre - j);  // x[m - centre + kHalfTaps] is sample m
            double sum = 0.0;
            for (int32_t t = 0; t <= 2 * kHalfTaps; ++t) {
                const int32_t m = centre - kHalfTaps + t;
                sum += double(x[t]) * KernelAt(w, std::fabs(p - m));
            }
            destination[k] = float(sum);
        }
        std::memcpy(area, area + kBlock, sizeof(float) * kHalfTaps);
    }
    std::fill(destination + k, destination + newFrames, 0.0f);
}

void YSampleBuffer::Stretch(int32_t newFrames, bool highQuality, bool keepLevel) {
    if (newFrames == Frames) return;
    if (newFrames <= 0 || int64_t(newFrames) * std::max(ChannelCount, 1) > kMaxAudioSamples) ThrowBadLength();
    const double ratio = double(Frames) / newFrames;
    const float level = keepLevel ? float(ratio) : 1.0f;
    YSampleBuffer stretched;
    ReportingOutOfMemory([&] { stretched.Setup(ChannelCount, SampleRate, newFrames, false); });
    if (highQuality) {
        for (int32_t c = 0; c < stretched.Channels.GetCount(); ++c)
            StretchChannelSinc(Channels[c], stretched.Channels[c], newFrames, ratio);
    } else {
        RenderResampled(stretched, 0, newFrames, *this, 0.0, ratio, level);
    }
    AttachBuffer(stretched, INT_MAX, 0);
    stretched.DetachChannels();
    Flags = uint8_t(Flags & ~kSampleBorrowed);
    if (highQuality && std::fabs(level - 1.0f) >= kUnity) {
        for (int32_t c = 0; c < Channels.GetCount(); ++c) ipp::MulC_32f_I(level, Channels[c], Frames);
    }
}
