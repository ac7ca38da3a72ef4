#pragma once
// The frame every companion module shares: a plug-in that names itself,
// declares its input buses and, until a module replaces it, hands its main
// input on unchanged. Besides the block road of the plug-in core (the host
// calls ProcessBasicPlugin with items ramped per block), a module may offer
// the module road: ProcessModule with per-sample values of the items that
// the host's modulation moves, after BeginModuleBlock at the block start.
//
// Input channel pointers are laid out bus by bus at the bus stride; a
// side-chain channel is read only where it lies inside that layout, is not
// null and is not the main channel itself (the host's way of saying that
// nothing is routed there).
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "core/containers/YScratchBufferPool.h"
#include "dsp/gain/YLevelGlide.h"
#include "plugin/core/YAudioPlugin.h"
#include "simd/kernels/KernelTable.h"

// Per-sample work arrays of one block, `lanes` of them: on the stack up to
// kStackFrames samples, from the shared scratch pool beyond, so that no
// block length grows the audio thread's stack past that.
// audio thread; allocates nothing once the pool holds a buffer of the size;
// may wait for the pool's list lock, held only to unlink a buffer.
class YModuleScratch {
public:
    static constexpr int32_t kStackFrames = 1024;
    static constexpr int32_t kMaxLanes = 3;

    explicit YModuleScratch(int32_t frames) : lane_(frames > kStackFrames ? frames : kStackFrames) {
        if (frames > kStackFrames) {
            pooled_.emplace(int32_t(sizeof(float)) * kMaxLanes * frames);
        }
    }
    float* Lane(int32_t lane) { return (pooled_ ? pooled_->As<float>() : local_) + lane * lane_; }

private:
    int32_t lane_;
    std::optional<YScratchBufferHolder> pooled_;
    alignas(32) float local_[kMaxLanes * kStackFrames];
};

class YPassThroughModule : public YAudioPlugin {
public:
    // Any number of inputs: the module starts with one bus, and the host
    // that routes it sets the count.
    static constexpr int32_t kVariableInputs = -1;
    // What ProcessModule answers for "no module road here": the host then
    // runs the module through its full block road.
    static constexpr int32_t kNoModuleRoad = 3;

    // inputs: 1 (main), 2 (main and side-chain) or kVariableInputs.
    // set-up thread; allocates.
    YPassThroughModule(const YPluginCreateInfo& info, const char* name, const char* category, int32_t inputs);

    // Takes the main input only: what a band of a multiband parent gets,
    // whose base hands its bands one bus. set-up thread, before a set-up.
    void UseMainInputOnly() {
        inputBusCount_ = 1;
        inputBusesUsed_ = 1;
        LayoutChanged();
    }

    // The slot's input count as its module type declares it.
    int32_t GetDeclaredInputCount() const { return declaredInputs_; }

    // Copies the main input's channels to the outputs (silence without
    // input). audio thread; allocates nothing; never waits.
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override;

    // The module road; kNoModuleRoad unless the module has one, 0 when it
    // processed. audio thread; allocates nothing; never waits.
    virtual int32_t ProcessModule(const YProcessingContext* context, float* const* inputs, float* const* outputs,
                                  int32_t frames) {
        return kNoModuleRoad;
    }
    // One block of the module road as a host runs it: the block start
    // (UpdateIfChanged), then ProcessModule. A block of a steady plan is
    // the planned gain alone straight from here (ProcessSteady, which
    // ProcessModule would run), without either virtual call: a held gain on
    // a stereo pair is one kernel call after a few checks of the plan's
    // record and the gain's target, a moved one the planned change's call
    // (its ramp), the plan checked once.
    // Always in line: whether the compiler keeps it in line flips with the
    // size of the caller around it, and a call of its own measured 16-24%
    // more on a moved 64-frame stereo block.
    // audio thread; allocates nothing; never waits (beyond ProcessModule).
    [[gnu::always_inline]] int32_t RunModuleRoad(const YProcessingContext* context, float* const* inputs,
                                                 float* const* outputs, int32_t frames) {
        if (SteadyOnBuffers(inputs, outputs)) [[likely]] {
            // The target's number bit for bit against the kept one's: one
            // integer test each. A target that only differs in the sign of
            // a zero takes one planned change, which keeps it.
            const uint64_t bits = LoadUntornBits(plan_.target);
            // A block of no frames: the kernel writes nothing, as
            // ProcessModule would. The kernel is the record's, the build
            // bound when the plan was made: the block reads no other line.
            if (bits == plan_.pairTarget) [[likely]] {
                plan_.held(outputs[0], outputs[1], inputs[0], inputs[1], frames, plan_.factor);
                return 0;
            }
            // The moved gain's exponential takes the target read again as
            // a double: from the integer's register it would wait for a move
            // across to the floating-point side first. Any number read there
            // is a target the setters wrote, which the change follows.
            if (bits != std::bit_cast<uint64_t>(plan_.decibels) && frames > 0) {
                ProcessPlannedChange(inputs, outputs, frames, LoadUntorn(plan_.target));
                return 0;
            }
        }
        return RunModuleRoadBlock(context, inputs, outputs, frames);
    }
    // The block start of the module road: parameter changes first (as the
    // base's UpdateIfChanged), then each moving item's ramp and marks.
    // audio thread; allocates nothing; never waits.
    // Nothing while the steady plan holds.
    void UpdateIfChanged() override {
        if (!IsSteady()) {
            BeginModuleRoadBlock();
        }
    }
    // Items mark their module when they change (all but the planned gain,
    // whose target the plan reads itself), and so does a modulator that
    // arrives on one; either mark ends a steady plan at the next block.
    // A module that updates from its parameters takes the plug-in's mark
    // too (which the next block start takes); one that has nothing to
    // update keeps the change mark alone, so its blocks take no other mark.
    // A mark of the module as a whole (a modulator's arrival, a load) says
    // that any item may have changed; a watched item's own change has set
    // its bit already. Any thread; allocates nothing; never waits.
    void MarkParametersChanged() override {
        findModulated_.store(true, std::memory_order_release);
        plan_.changed.fetch_or(kAllItems, std::memory_order_acq_rel);
        if (updatesFromParameters_) {
            YAudioPlugin::MarkParametersChanged();
        }
    }
    void MarkItemChanged(bool noted) override {
        if (!noted) {
            plan_.changed.fetch_or(kAllItems, std::memory_order_acq_rel);
        }
        if (updatesFromParameters_) {
            YAudioPlugin::MarkParametersChanged();
        }
    }

    // Whether the module is a band of a multiband parent whose second name
    // is `name` (any case).
    bool IsBandOf(const char* name) const;
    // Set on a module inside a host that applies the main parameters' gain
    // and mix itself, copied from parent to child on attachment.
    bool IsNested() const { return options_.Has(0, 7); }
    bool HasOwnModulation() const { return !options_.Has(0, 0); }

    // Side-chain channel c of a block's input pointers, or null.
    // audio thread; allocates nothing; never waits.
    const float* SideChainChannel(float* const* inputs, int32_t c) const {
        if (GetInputBusesUsed() < 2) {
            return nullptr;
        }
        const float* side = InputChannel(inputs, 1, c);
        return side != nullptr && side != InputChannel(inputs, 0, c) ? side : nullptr;
    }
    // The shortest time a moved level takes to go over on either road: 240
    // samples at 48 kHz; shorter blocks glide about as long across blocks,
    // longer ones across the block (YLevelGlide).
    static constexpr double kLevelGlideSeconds = 0.005;
    // The module road's gain of a decibel item on the active channels: a
    // factor per sample while the host's modulation moves the item, else
    // the block road's gain (a linear ramp from the last block's value when
    // it changed, gliding across short blocks along `glide`, one factor, or
    // nothing but a copy at 0 dB). The outputs
    // may be the inputs. Answers whether a plan can follow the gain (no
    // modulator), whether it ramped, its factor when it held and the target
    // it was made for, so that a module's plan asks the item once.
    // audio thread; allocates nothing once the pool is warm; may wait for
    // the pool's list lock.
    struct HeldGain {
        bool plannable = false;
        bool ramped = false;
        double gain = 1.0;
        double target = 0.0;
    };
    HeldGain ApplyModuleGain(const YProcessingContext* context, YGainParameterItem& gain, YLevelGlide& glide,
                             const float* const* inputs, float* const* outputs, int32_t frames);

    // Channel c of input bus `bus`, or null outside the layout.
    // The bus count read straight (no module overrides it): a side-chain
    // test runs on every block of the module road.
    const float* InputChannel(float* const* inputs, int32_t bus, int32_t c) const {
        const int32_t stride = GetBusStride();
        if (inputs == nullptr || bus < 0 || c < 0 || c >= stride || bus >= YAudioPlugin::GetInputBusCount()) {
            return nullptr;
        }
        return inputs[bus * stride + c];
    }

protected:
    // The items whose ramps and marks UpdateIfChanged keeps; each module
    // lists its modulatable items. set-up thread; allocates.
    // The item's bit in the module's change mark.
    uint32_t AddModuleRoadItem(YTypedParameterItem& item) {
        item.SetRamp(item.Value().Get(), item.Value().Get());
        moduleRoadItems_.Append(&item);
        return WatchItem(item);
    }
    // Gives an item the next bit of the module's change mark (the module
    // road's items have theirs), so that a plan reads it only when it
    // changed; the bit (0 once the bits are used up: such an item marks
    // the module as a whole). set-up thread.
    uint32_t WatchItem(YParameterItem& item);
    // The gain a steady plan comes to, listed as a module road item. The
    // plan follows its target itself (a held factor while it stands, the
    // block road's ramp when it moves), so its writes mark nothing: a
    // host's change of it costs the setter alone and keeps the plan.
    // `glide` is the one its full path's ApplyModuleGain takes, which a
    // steady block's move goes on with. set-up thread; allocates.
    void AddPlannedGain(YGainParameterItem& gain, YLevelGlide& glide) {
        plannedGlide_ = &glide;
        gain.SetRamp(gain.Value().Get(), gain.Value().Get());
        moduleRoadItems_.Append(&gain);
        gain.ChangeFlags(0, 0, YParameterItem::kMarksOwner);
        planned_ = &gain;
        // The gain's processing number lives in the plan's record, so that
        // a steady block reads it from the line it reads already.
        plan_.target = gain.GetTarget();
        gain.BindTarget(&plan_.target);
    }
    // A level glide's length in samples at the processing rate.
    int32_t LevelGlideSamples() const { return int32_t(kLevelGlideSeconds * GetProcessingRate() + 0.5); }
    // One item's block start: the ramp runs from the value the last block
    // ended with to the current one; it is modulated while it has a
    // modulator. audio thread; allocates nothing; never waits.
    static void BeginModuleBlock(YTypedParameterItem& item);
    // For a module whose processing reads every value each block and has
    // nothing to update when one changes: its items' marks end the steady
    // plan only. set-up thread.
    void ReadsParametersPerBlock() { updatesFromParameters_ = false; }

    // --- the steady plan of the module road -------------------------------
    // A module whose steps, after a block with no modulator in which all
    // but the planned gain stood still, come to that gain on every channel
    // keeps it; the blocks after it run that gain alone (ramping when its
    // target moves) until another item changes. audio thread; allocates
    // nothing; never waits.
    bool IsSteady() const {
        return plan_.changed.load(std::memory_order_acquire) == 0 && (GetSharingFlags() & kShareParametersChanged) == 0;
    }
    // A block on the full path begins: the change mark is taken (and
    // cleared) before any item is read (the plug-in's mark was taken at the
    // block start); the bits of the items that changed since the last plan,
    // all of them after a mark of the whole module.
    uint32_t BeginPlan() {
        const uint32_t changed = plan_.changed.exchange(kOffPlan, std::memory_order_acq_rel);
        return (changed & kAllItems) != 0 ? ~uint32_t(0) : changed & ~kOffPlan;
    }
    // Whether a watched item stands at its neutral value (its step would
    // change nothing): known from an earlier plan while its bit is not
    // among the block's changes (what BeginPlan answered), else asked of
    // `neutral` and kept for the next plans. An item with a modulator is
    // never neutral (a modulator arrives with a mark of the whole module).
    template <class Test>
    bool StandsNeutral(uint32_t bit, uint32_t changed, Test&& neutral) {
        if ((neutralItems_ & bit & ~changed) != 0) {
            return true;
        }
        const bool now = neutral();
        neutralItems_ = now ? neutralItems_ | bit : neutralItems_ & ~bit;
        return now;
    }
    // UpdateIfChanged's work off the steady plan; also for a block that
    // leaves the plan after its start (which the plan passed by).
    void BeginModuleRoadBlock();
    // The block ends: steady when its other steps stood still, following
    // the planned gain as the full path's ApplyModuleGain left it.
    void EndPlan(bool steady, const HeldGain& gain);
    // The steady block: the planned gain on the active channels, as the
    // full path's gain makes it. While its target stands, the kept factor
    // (a stereo product goes to the kernel straight, from here: the steady
    // block is one call past the road's); when it moved, the item's ramp.
    // The outputs may be the inputs.
    void ProcessSteady(const float* const* inputs, float* const* outputs, int32_t frames) {
        const double target = LoadUntorn(plan_.target);
        if (target != plan_.decibels) {
            ProcessPlannedChange(inputs, outputs, frames, target);
        } else {
            ProcessHeldGain(inputs, outputs, frames);
        }
    }
    // The planned gain's kept factor on the active channels.
    void ProcessHeldGain(const float* const* inputs, float* const* outputs, int32_t frames) {
        if (plan_.pairTarget != kNoPairTarget) {
            plan_.held(outputs[0], outputs[1], inputs[0], inputs[1], frames, plan_.factor);
        } else {
            ApplyGainSegments(inputs, outputs, frames, plan_.gain, 0.0);
        }
    }
    // A set-up, a routing host or an attachment changed the channels or
    // buses the plan's record copied: the plan ends at the next block (a
    // mark of the whole module), whose full path makes the record again.
    void LayoutChanged() override { plan_.changed.fetch_or(kAllItems, std::memory_order_acq_rel); }

private:
    // Whether ProcessModule would run the block as ProcessSteady: the plan
    // holds (IsSteady, read first, as a block start reads it) on a block
    // with buffers, and no side chain is routed (a module that mixes one
    // takes its own path for it).
    // The side-chain's place comes from the record: where the layout has
    // one, its first channel's pointer (SideChainChannel's test).
    bool RunsSteady(float* const* inputs, const float* const* outputs, int32_t frames) const {
        return frames > 0 && SteadyOnBuffers(inputs, outputs);
    }
    // The same for a block of any length.
    bool SteadyOnBuffers(float* const* inputs, const float* const* outputs) const {
        if (!IsSteady() || inputs == nullptr || outputs == nullptr) {
            return false;
        }
        // Without a side-chain in the layout the record's place is 0, the
        // main channel itself: one test for both layouts, the main channel
        // (nothing routed) first.
        const float* side = inputs[plan_.side];
        if (side == inputs[0]) [[likely]] {
            return true;
        }
        return side == nullptr;
    }
    // RunModuleRoad's other blocks, out of line, so that the held product's
    // block saves no registers for them: a steady plan's moved gain (or one
    // channel) as ProcessSteady makes it, else the block start and
    // ProcessModule.
    [[gnu::noinline]] int32_t RunModuleRoadBlock(const YProcessingContext* context, float* const* inputs,
                                                 float* const* outputs, int32_t frames);

    // The least per-sample step a ramp runs with: the least float at or
    // above 1e-10 (values closer are the same value), so that a float step
    // compared with it answers as compared with 1e-10, with no widening to
    // double first.
    static constexpr double kLeastStepDouble = 1e-10;
    static constexpr float kLeastStep =
        double(float(kLeastStepDouble)) >= kLeastStepDouble
            ? float(kLeastStepDouble)
            : std::bit_cast<float>(std::bit_cast<uint32_t>(float(kLeastStepDouble)) + 1u);

    // The change mark's bit for a change of the whole module, and the one
    // the module road keeps while no steady plan holds: a block asks the
    // mark alone whether it may run the plan.
    static constexpr uint32_t kAllItems = 0x80000000u;
    static constexpr uint32_t kOffPlan = 0x40000000u;
    // No target: the next steady block asks the planned gain (after a
    // ramp, for the factor it ended on).
    static constexpr double kNoPlannedTarget = std::numeric_limits<double>::quiet_NaN();
    // No stereo product held: a signalling NaN's bits, which no target
    // takes (its setters clamp every number into its range).
    static constexpr uint64_t kNoPairTarget = 0x7FF0000000000001u;
    // The slot of a held gain's product on a stereo pair.
    static constexpr int kHeldPairSlot = 186;
    static_assert(std::string_view(KernelSlot<kHeldPairSlot>::kName) == "VecMultiplyPair");

    // A steady block whose planned gain's target moved (or is not known):
    // the gain's block ramp, or its new held factor kept for the next
    // blocks. `target` is the planned gain's target as the caller read it:
    // the new end's exponential waits for that number alone, not for the
    // item's pointers read again. One call: on a stereo pair the kept
    // kernel takes the whole block (built for the machine's level, with the
    // item's own steps), handing a gain that held and a step too small to
    // ramp to FinishPlannedChange. The target is forgotten first: a ramp
    // leaves none, and a held gain keeps its own.
    [[gnu::always_inline]] void ProcessPlannedChange(const float* const* inputs, float* const* outputs, int32_t frames,
                                                     double target) {
        ForgetPlannedTarget();
        plan_.moved(&planned_->RampState(), inputs, outputs, frames, this, &FinishPlannedChange, target, kLeastStep);
    }
    // The blocks of ProcessPlannedChange that the pair's kernel leaves: a
    // gain that held (start is its factor), or a ramp for the gain pass.
    static void FinishPlannedChange(void* owner, const float* const* inputs, float* const* outputs, int32_t frames,
                                    bool ramped, double start, double step, double target);
    // ProcessPlannedChange's block as the plan's record binds it: the
    // planned gain's glide, and FinishPlannedChange once it has ended.
    static void GlidePlannedChange(lh::simd::YRampState* ramp, const float* const* inputs, float* const* outputs,
                                   int32_t frames, void* owner, lh::simd::YMovedGainFinish finish, double target,
                                   float leastStep);
    // ProcessPlannedChange's block on other layouts: the item's ramp, then
    // FinishPlannedChange.
    static void MoveGainSegments(lh::simd::YRampState* ramp, const float* const* inputs, float* const* outputs,
                                 int32_t frames, void* owner, lh::simd::YMovedGainFinish finish, double target,
                                 float leastStep);
    // ProcessPlannedChange's block whose gain came to rest at `gain`, the
    // factor of `target`: kept, and the block's product. Out of line, so
    // that a ramp's block saves no registers for its call.
    [[gnu::noinline]] void HoldPlannedGain(const float* const* inputs, float* const* outputs, int32_t frames,
                                           double gain, double target);
    // The factor of the planned gain held at `target` decibels.
    void KeepGain(double gain, double target);
    // After a ramp: no target kept, the next steady block asks the gain.
    void ForgetPlannedTarget() {
        plan_.decibels = kNoPlannedTarget;
        plan_.pairTarget = kNoPairTarget;
    }
    // The record's copies of the layout, as a plan is made.
    void RecordLayout();

    // The steady plan's record: everything a held block reads but the
    // buffers and the sharing flags (its kernel too), and what a moved
    // block tests, on one cache line (the planned gain's item and glide,
    // which only a moved block reads, on the line after), made when a plan
    // is made (EndPlan) and the held factor when it is kept. The layout it copies (the active channel count, the
    // side-chain's place) changes only where LayoutChanged is called, which
    // ends the plan; the items mark `changed`, which ends it too.
    struct alignas(64) SteadyPlan {
        // Until the first plan, every item counts as changed. Zero while a
        // steady plan holds and nothing changed since it was made.
        std::atomic<uint32_t> changed{kAllItems | kOffPlan};
        float factor = 1.0f;
        // The active channels, and the input pointer of the side-chain's
        // first channel where the layout has one (0: none).
        int32_t channels = 0;
        int32_t side = 0;
        double decibels = kNoPlannedTarget;
        double gain = 1.0;
        // The planned gain's target: the number its setters write (bound
        // there when the gain is planned).
        double target = 0.0;
        // The bits of `decibels` while the held factor is a product on a
        // stereo pair (the kernel straight), else kNoPairTarget.
        uint64_t pairTarget = kNoPairTarget;
        // That product's kernel, of the machine's level (kept from the
        // layout's record): a held block reads no kernel pointer elsewhere.
        KernelFn<kHeldPairSlot>* held = &KernelDispatcher<kHeldPairSlot>::Run;
        // A moved gain's block: on a stereo pair the kernel of the
        // machine's level (kept from the layout's record), else
        // MoveGainSegments.
        KernelFn<kMovePairDecibelGainSlot>* moved = &MoveGainSegments;
    };
    static_assert(sizeof(SteadyPlan) == 64);

    SteadyPlan plan_;
    // The planned gain (its ramp) and its glide, read by moved blocks only,
    // on the line after the record's; and the layout's kernel for the
    // moves of a plan without a glide (with one, every move glides: the
    // record's `moved` is GlidePlannedChange).
    YGainParameterItem* planned_ = nullptr;
    YLevelGlide* plannedGlide_ = nullptr;
    KernelFn<kMovePairDecibelGainSlot>* movedKernel_ = &MoveGainSegments;
    int32_t declaredInputs_;
    uint32_t nextItemBit_ = 1;
    uint32_t neutralItems_ = 0;
    // The module road's items (by index) that had a modulator when the
    // module was last marked as a whole: only those start a block. The
    // next block start looks again after such a mark.
    uint32_t modulatedItems_ = 0;
    std::atomic<bool> findModulated_{true};
    bool updatesFromParameters_ = true;
    YArray<YTypedParameterItem*> moduleRoadItems_;
};
