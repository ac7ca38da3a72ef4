#include "dsp/modules/YPassThroughModule.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "core/strings/YStringCompare.h"
#include "platform/ipp/Vector.h"
#include "simd/kernels/KernelTable.h"

namespace ipp = lh::platform::ipp;

namespace {

// Values closer than this are the same value.
constexpr double kUnchanged = 1e-10;

// A factor per sample of a decibel item the modulation moves. Out of line:
// its work arrays would give every gain step a stack frame of 12 KB.
[[gnu::noinline]] void ApplyModulatedGain(const YProcessingContext* context, const YGainParameterItem& gain,
                                          const float* const* inputs, float* const* outputs, int32_t frames,
                                          int32_t channels) {
    YModuleScratch scratch(frames);
    float* factors = scratch.Lane(0);
    gain.RenderBlock(context, frames, factors);
    VecScaleOffset(factors, factors, frames, float(YAudioPlugin::kDecibelToLog), 0.0f);
    VecExp(factors, factors, frames);
    for (int32_t c = 0; c < channels; ++c) {
        ipp::Mul_32f(inputs[c], factors, outputs[c], frames);
    }
}

}  // namespace

YPassThroughModule::YPassThroughModule(const YPluginCreateInfo& info, const char* name, const char* category,
                                       int32_t inputs)
    : YAudioPlugin(info), declaredInputs_(inputs) {
    SetNameAndCategory(YString::Literal(name), YString::Literal(category));
    inputBusCount_ = inputs == kVariableInputs ? 1 : inputs;
    inputBusesUsed_ = inputBusCount_;
}

void YPassThroughModule::ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) {
    if (outputs == nullptr || frames <= 0) {
        return;
    }
    const size_t bytes = sizeof(float) * static_cast<size_t>(frames);
    for (int32_t c = 0; c < GetProcessedChannelCount(); ++c) {
        const float* in = inputs != nullptr ? inputs[c] : nullptr;
        if (outputs[c] == nullptr || in == outputs[c]) {
            continue;
        }
        if (in != nullptr) {
            std::memmove(outputs[c], in, bytes);
        } else {
            std::memset(outputs[c], 0, bytes);
        }
    }
}

void YPassThroughModule::BeginModuleRoadBlock() {
    // Whatever changed, the block runs the full path: the mark it takes
    // here no longer stands between the plan and the change.
    if ((plan_.changed.load(std::memory_order_relaxed) & kOffPlan) == 0) {
        plan_.changed.fetch_or(kOffPlan, std::memory_order_relaxed);
    }
    YAudioPlugin::UpdateIfChanged();
    // A modulator arrives with a mark of the whole module: only then can
    // the modulated items be others than last time.
    if (findModulated_.load(std::memory_order_acquire) && findModulated_.exchange(false, std::memory_order_acq_rel)) {
        const uint32_t before = modulatedItems_;
        modulatedItems_ = 0;
        for (int32_t i = 0; i < moduleRoadItems_.GetCount() && i < 32; ++i) {
            YTypedParameterItem* item = moduleRoadItems_[i];
            if (item->GetModulator() == nullptr) {
                continue;
            }
            modulatedItems_ |= 1u << i;
            // Unmodulated, the item ran at its value, whatever its ramp
            // last said: the modulation starts from there, not with a jump
            // back to where a modulator last left it.
            if ((before & (1u << i)) == 0) {
                item->SetRamp(item->Value().Get(), item->Value().Get());
            }
        }
    }
    for (uint32_t m = modulatedItems_; m != 0; m &= m - 1) {
        const int32_t i = std::countr_zero(m);
        YTypedParameterItem* item = moduleRoadItems_[i];
        if (item->GetModulator() != nullptr) {
            BeginModuleBlock(*item);
        } else {
            // The modulator left (which marks nothing): the item's own road
            // takes it on, and a modulator arriving later starts afresh.
            modulatedItems_ &= ~(1u << i);
            item->SetModulated(false);
        }
    }
}

uint32_t YPassThroughModule::WatchItem(YParameterItem& item) {
    const uint32_t bit = nextItemBit_;
    // Past the mark's item bits, an item marks the module as a whole.
    if (bit == 0 || bit >= kOffPlan) {
        return 0;
    }
    nextItemBit_ <<= 1;
    item.SetChangeMark(&plan_.changed, bit);
    return bit;
}

void YPassThroughModule::EndPlan(bool steady, const HeldGain& gain) {
    RecordLayout();
    if (gain.ramped) {
        ForgetPlannedTarget();
    } else {
        KeepGain(gain.gain, gain.target);
    }
    // The plan holds from the next block, unless a change came meanwhile
    // (its bit stays).
    if (steady && gain.plannable && planned_ != nullptr) {
        plan_.changed.fetch_and(~kOffPlan, std::memory_order_acq_rel);
    }
}

void YPassThroughModule::RecordLayout() {
    plan_.channels = GetActiveChannelCount();
    movedKernel_ = plan_.channels == 2 ? BoundKernel<kMovePairDecibelGainSlot>() : &MoveGainSegments;
    plan_.moved = plannedGlide_ != nullptr ? &GlidePlannedChange : movedKernel_;
    plan_.held = BoundKernel<kHeldPairSlot>();
    // SideChainChannel's layout test for channel 0 of bus 1, whose pointer
    // lies at the bus stride.
    const int32_t stride = GetBusStride();
    plan_.side = GetInputBusesUsed() >= 2 && YAudioPlugin::GetInputBusCount() >= 2 && stride > 0 ? stride : 0;
}

void YPassThroughModule::KeepGain(double gain, double target) {
    plan_.decibels = target;
    plan_.gain = gain;
    // What the held gain's pass makes of a factor that is neither 1 (a
    // copy) nor 0 (silence): one product per sample.
    const float g = float(gain);
    plan_.factor = g;
    const bool product = (g < 1.0f || g > 1.0f) && g != 0.0f;
    plan_.pairTarget = product && plan_.channels == 2 ? std::bit_cast<uint64_t>(target) : kNoPairTarget;
}

int32_t YPassThroughModule::RunModuleRoadBlock(const YProcessingContext* context, float* const* inputs,
                                               float* const* outputs, int32_t frames) {
    if (RunsSteady(inputs, outputs, frames)) {
        ProcessSteady(inputs, outputs, frames);
        return 0;
    }
    UpdateIfChanged();
    return ProcessModule(context, inputs, outputs, frames);
}

void YPassThroughModule::FinishPlannedChange(void* owner, const float* const* inputs, float* const* outputs,
                                             int32_t frames, bool ramped, double start, double step, double target) {
    YPassThroughModule& module = *static_cast<YPassThroughModule*>(owner);
    if (!ramped) {
        module.HoldPlannedGain(inputs, outputs, frames, start, target);
        return;
    }
    // The full path's gain step on the same ramp (the target was forgotten).
    module.ApplyGainSegments(inputs, outputs, frames, start, step);
}

void YPassThroughModule::GlidePlannedChange(lh::simd::YRampState* ramp, const float* const* inputs,
                                            float* const* outputs, int32_t frames, void* owner,
                                            lh::simd::YMovedGainFinish finish, double target, float leastStep) {
    YPassThroughModule& module = *static_cast<YPassThroughModule*>(owner);
    YLevelGlide& glide = *module.plannedGlide_;
    const int32_t minimum = module.LevelGlideSamples();
    double start = 0.0, step = 0.0;
    const bool ramped = lh::simd::scalar::DecibelRampTo(*ramp, target, frames, start, step, 1.0);
    // The ramp ends at the target's factor, which the ramp's record keeps.
    if (!glide.FollowTo(ramped, start, static_cast<float>(ramp->factor), frames, minimum)) {
        finish(owner, inputs, outputs, frames, ramped, start, step, target);
        return;
    }
    glide.ApplyChannels(inputs, outputs, module.plan_.channels, frames, false);
    glide.Advance(frames);
}

void YPassThroughModule::MoveGainSegments(lh::simd::YRampState* ramp, const float* const* inputs, float* const* outputs,
                                          int32_t frames, void* owner, lh::simd::YMovedGainFinish finish, double target,
                                          float) {
    double start = 0.0, step = 0.0;
    const bool ramped = lh::simd::scalar::DecibelRampTo(*ramp, target, frames, start, step, 1.0);
    finish(owner, inputs, outputs, frames, ramped, start, step, target);
}

void YPassThroughModule::HoldPlannedGain(const float* const* inputs, float* const* outputs, int32_t frames, double gain,
                                         double target) {
    KeepGain(gain, target);
    ProcessHeldGain(inputs, outputs, frames);
}

void YPassThroughModule::BeginModuleBlock(YTypedParameterItem& item) {
    const double last = item.GetRampEnd();
    const double now = item.Value().Get();
    item.SetRamp(last, now);
    item.SetRampOn(std::fabs(now - last) >= kUnchanged);
    item.SetModulated(item.GetModulator() != nullptr);
}

bool YPassThroughModule::IsBandOf(const char* name) const {
    const YAudioPlugin* parent = GetParent();
    if (parent == nullptr) {
        return false;
    }
    const YString& second = parent->GetNameAt(1);
    const YString wanted = YString::Literal(name);
    return second.Length() == wanted.Length() && CompareNoCase(second, wanted) == 0;
}

YPassThroughModule::HeldGain YPassThroughModule::ApplyModuleGain(const YProcessingContext* context,
                                                                 YGainParameterItem& gain, YLevelGlide& glide,
                                                                 const float* const* inputs, float* const* outputs,
                                                                 int32_t frames) {
    const int32_t channels = GetActiveChannelCount();
    if (frames <= 0 || channels <= 0) {
        return {};
    }
    if (!gain.IsModulated() || gain.GetModulator() == nullptr) {
        const double target = gain.GetTarget();
        double start = 0.0, step = 0.0;
        const bool ramped = gain.GetBlockRampTo(target, frames, start, step, 1.0);
        // As a steady block's move takes it (GlidePlannedChange).
        if (glide.FollowTo(ramped, start, static_cast<float>(gain.RampState().factor), frames, LevelGlideSamples())) {
            glide.ApplyChannels(inputs, outputs, channels, frames, false);
            glide.Advance(frames);
            // Still gliding: the plan's next block goes on with it.
            return {gain.GetModulator() == nullptr, true, start, target};
        }
        ApplyGainSegments(inputs, outputs, frames, start, step);
        // After a ramp the plan takes the factor it ended on from the item
        // at the next block, as the full path does.
        return {gain.GetModulator() == nullptr, ramped, start, target};
    }
    ApplyModulatedGain(context, gain, inputs, outputs, frames, channels);
    // The block's own ramp ended at the value: once the modulator leaves,
    // the block road's ramp runs on from there.
    gain.SyncPrevious();
    return {};
}
