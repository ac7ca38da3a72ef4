#pragma once
// A whole late engine in one object: the processor tree of an algorithm,
// its per-channel engine states, the scratch arena, and the calling order
// of the tree's owner (parse, set up, build, bind in channel order, process
// in pieces). Tests, the fuzz target, benchmarks and the render tool use it;
// the reverb module's late slots follow the same order.
//
// Every set-up operation runs on whatever thread the caller chooses (a
// worker builds a new network while the audio thread runs the old one) and
// touches no global state.
#include "core/containers/YArray.h"
#include "core/strings/YString.h"
#include "dsp/reverbnet/YReverbEngineState.h"
#include "dsp/reverbnet/YReverbProcessor.h"
#include "dsp/reverbnet/YReverbScratch.h"

#include <cstdint>

class YReverbNetwork {
public:
    YReverbNetwork() = default;
    YReverbNetwork(const YReverbNetwork&) = delete;
    YReverbNetwork& operator=(const YReverbNetwork&) = delete;
    ~YReverbNetwork();

    // Parses the algorithm ("#" stands for hashCount). On failure throws
    // the parser's YException and keeps the previous tree and states.
    // set-up thread; allocates
    void SetAlgorithm(const YString& text, int32_t hashCount);
    // Takes a tree built by hand (ownership passes; null for none).
    // set-up thread; allocates
    void SetRoot(YReverbProcessor* root);

    // Builds every channel's state for the record and binds the channels
    // that changed, or all of them after a new tree or Reset. Returns
    // whether any channel was rebuilt. On failure (a cap, an allocation)
    // throws and the network outputs silence until a build succeeds.
    // set-up thread; allocates
    bool Build(const YReverbBuildRecord& record);
    // Samples over which the loop gains of a take-over glide from old's to
    // this network's (0, as created: none). Taken by the next Build.
    // set-up thread; allocates nothing
    void SetTakeOverGlide(int32_t frames) { takeOverGlide_ = frames > 0 ? frames : 0; }
    // A network built anew for a changed record, from the same text as old,
    // takes over old's running state (YReverbProcessor::TakeState): what
    // follows sounds as if old had been built for the record in place,
    // but for the take-over's glide of the loop gains where one is set.
    // Nothing happens when either has no built tree, the channel counts
    // differ or the roots are of different classes. old is given up, but
    // its delay histories are carried over as blocks reach them: old must
    // stay alive and unchanged until CarryHistory returns 0.
    // audio thread; allocates nothing; never waits
    void TakeStateFrom(YReverbNetwork& old);
    // Carries the histories taken over on by at most budget values beyond
    // what blocks reach; returns how many are still pending.
    // audio thread; allocates nothing; never waits
    int64_t CarryHistory(int64_t budget);
    // Makes what the histories taken over still take from the oldValues
    // oldest values of each old line, so that the old network may run on
    // for oldValues samples (writing over its oldest values) while the rest
    // is carried; returns how many are still pending.
    // audio thread; allocates nothing; never waits
    int64_t ProtectHistory(int64_t oldValues);
    // The root's GetPendingBlockShare (0 without a tree).
    // audio thread; allocates nothing; never waits
    double GetPendingBlockShare(int64_t ahead = 0) const {
        return root_ != nullptr ? root_->GetPendingBlockShare(ahead) : 0.0;
    }

    // --- a take-over fixed in advance ------------------------------------------
    // While the old network still runs, the values a take-over will stretch
    // from the oldest parts of its histories, which no longer change before
    // the boundary, can be made block by block ahead of it (CarryHistory),
    // so that the swap block and the next do not make them all at once.
    // The lines of the tree, counted as the walks below find them.
    // set-up thread; allocates nothing
    int32_t CountLines();
    // Lists this network's lines into refs (at most capacity), with how far
    // each one's writes trail its input; returns how many there are.
    // audio thread; allocates nothing; never waits
    int32_t CollectLines(YReverbLineRef* refs, int32_t capacity);
    // Foresees TakeStateFrom(old) once ahead more samples have run through
    // old, old's lines listed by its CollectLines just now; each line pairs
    // with the old one at its place in the walk (where that is not the one
    // TakeStateFrom pairs it with, or the boundary comes elsewhere, its
    // plan goes unused). Planned again for the same boundary later (less
    // ahead, more of old's histories written), each line keeps what it made
    // and may make more.
    // audio thread; allocates nothing; never waits
    void PlanTakeOver(YReverbLineRef* oldLines, int32_t count, int64_t ahead);
    // Makes up to budget of the values the plans allow, oldest first and at
    // most perLine per line and round; returns how many it made.
    // audio thread; allocates nothing; never waits
    int64_t MakePlanned(int64_t budget, int64_t perLine);
    // Forgets the plans no take-over took up and silences what they made:
    // after TakeStateFrom, or instead of it when the boundary came elsewhere.
    // audio thread; allocates nothing; never waits
    void DropPlans();
    // Clears the running audio state and binds every channel again.
    // set-up thread; allocates
    void Reset();

    // Processes a block of any length, in place or not. Without a tree the
    // input is copied; before a successful build the output is silent.
    // audio thread; allocates nothing; never waits
    void Process(const float* const* inputs, float* const* outputs, int32_t n);

    YReverbProcessor* GetRoot() const { return root_; }
    int32_t GetChannelCount() const { return channels_; }
    YReverbEngineState& GetState(int32_t channel) { return *states_[channel]; }

private:
    void BindChannel(int32_t channel);

    YReverbProcessor* root_ = nullptr;
    YArray<YReverbEngineState*> states_;
    YReverbScratch scratch_;
    int32_t levels_ = 1;
    int32_t channels_ = 0;
    int32_t takeOverGlide_ = 0;
    bool bindAll_ = true;
    bool ready_ = false;
};
