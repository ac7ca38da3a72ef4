/*
 * Mixes or exchanges samples between channels one block at a time, keeping no audio from one block
 * to the next. Setup asks for the joint path, and ProcessChannels then sees all channels' buffers
 * at once. The mid/side operators share one helper, and channels outside a pair are copied
 * through. The kernels come from the baseline table, which keeps the rendered bits equal across
 * machines.
 */
#include "dsp/reverbnet/YReverbChannelOps.h"

#include "platform/ipp/Vector.h"
#include "simd/kernels/KernelTable.h"

#include <algorithm>

// The baseline builds: a preset renders the same bits on every machine.
namespace exact = lh::simd::baseline;

namespace {

// Limits of the width as written in the text; ParseParameters adds 1, so Width ends up in 0 to 5.
// A field of 0 gives 1, the neutral width, and -3 is clamped to -1 and gives 0.
constexpr double kMinWidthField = -1.0, kMaxWidthField = 4.0;

using PairKernel = void (*)(float*, float*, const float*, const float*, int32_t);

// Channels 0 and 1 through the kernel, the others copied; one channel is
// copied as it is.
void ConvertFirstPair(PairKernel kernel, const float* const* inputs, float* const* outputs, int32_t n,
                      int32_t channels) {
    if (n <= 0 || channels < 1) return;
    if (channels < 2) {
        CopyReverbSamples(inputs[0], outputs[0], n);
        return;
    }
    kernel(outputs[0], outputs[1], inputs[0], inputs[1], n);
    for (int32_t c = 2; c < channels; ++c) CopyReverbSamples(inputs[c], outputs[c], n);
}

}  // namespace

void CopyReverbChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t first, int32_t channels) {
    for (int32_t c = first; c < channels; ++c) CopyReverbSamples(inputs[c], outputs[c], n);
}

void YReverbChannelOperator::Setup(const YReverbBuildRecord& record, YReverbDrawCounts&) {
    if (record.ChannelCount > 1) JointChannels = true;
}

void YReverbSwap::ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) {
    if (n <= 0) return;
    int32_t c = 0;
    // Pairs are (0,1), (2,3) and so on; with five channels c stops at 4, and the copy after the
    // loop passes that last one through.
    for (; c + 1 < channels; c += 2) {
        if (inputs[c] == outputs[c] && inputs[c + 1] == outputs[c + 1]) {
            exact::VecSwap(outputs[c], outputs[c + 1], n);
        } else {
            // Out of place (or half in place): read both before writing.
            CopyReverbSamples(inputs[c + 1], outputs[c], n);
            CopyReverbSamples(inputs[c], outputs[c + 1], n);
        }
    }
    CopyReverbChannels(inputs, outputs, n, c, channels);
}

void YReverbMono::ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) {
    if (n <= 0 || channels < 1) return;
    CopyReverbSamples(inputs[0], outputs[0], n);
    if (channels < 2) return;
    // The sum gathers in outputs[0] while the other outputs stay untouched, so with each channel
    // in place every input is still intact when it is added.
    for (int32_t c = 1; c < channels; ++c) lh::platform::ipp::Add_32f_I(inputs[c], outputs[0], n);
    lh::platform::ipp::MulC_32f_I(static_cast<float>(1.0 / channels), outputs[0], n);
    for (int32_t c = 1; c < channels; ++c) CopyReverbSamples(outputs[0], outputs[c], n);
}

void YReverbLRToMS::ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) {
    ConvertFirstPair(&exact::VecLeftRightToMidSide, inputs, outputs, n, channels);
}

void YReverbMSToLR::ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) {
    ConvertFirstPair(&exact::VecMidSideToLeftRight, inputs, outputs, n, channels);
}

void YReverbWidening::ParseParameters(YString text) {
    Width = static_cast<float>(std::clamp(text.ToDouble(), kMinWidthField, kMaxWidthField) + 1.0);
    HasWidth = true;
}

void YReverbWidening::Bind(int32_t, YReverbEngineState& state) {
    // A given width takes no draw, so it also shifts which random values later draws from this
    // state receive.
    if (HasWidth) return;
    const double r = state.DrawSymmetric();
    // The cube keeps the sign but pulls small draws towards the neutral 1: r = 0.5 gives 1.125 and
    // r = -0.5 gives 0.875.
    Width = static_cast<float>(r * r * r + 1.0);
}

void YReverbWidening::ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) {
    if (n <= 0) return;
    // Copying first lets the width kernel work in place on the outputs, and channels from 2 on are
    // then already finished.
    CopyReverbChannels(inputs, outputs, n, 0, channels);
    if (channels >= 2) exact::VecStereoWidth(outputs[0], outputs[1], outputs[0], outputs[1], n, Width, true);
}
