#pragma once
// A late slot's engine holder. Built on the audio thread, an engine would
// allocate there; here the update pass only takes a snapshot of the slot's inputs,
// a worker of the build pool prepares the algorithm text, parses it and
// builds and binds a whole new network, and the audio thread swaps that
// network in at a block boundary without waiting, allocating or freeing.
// Networks it swaps out go on a retired list that the worker (or the GUI
// tick, or the destructor) frees.
//
// Offline (renders, tests) the audio thread waits for a pending build
// before its block, so that renders repeat exactly.
#include <atomic>
#include <cstdint>

#include "core/concurrency/YCriticalSection.h"
#include "core/concurrency/YLatestValue.h"
#include "core/concurrency/YThreadPool.h"
#include "core/strings/YString.h"
#include "dsp/reverbnet/YReverbEngineState.h"
#include "dsp/reverbnet/YReverbNetwork.h"
#include "reverb/YReverbHandOver.h"

// What the update pass reads from a slot, all plain numbers: the text is
// represented by its revision, which every change of the text moves on.
struct YReverbLateInputs {
    uint64_t TextRevision = 0;
    int32_t Complexity = 8;
    double Params[3] = {1.0, 1.0, 1.0};
    int32_t Panic = 0;
    YReverbBuildRecord Record;
};

// Whether two snapshots ask for the same engine: the Params within 1e-10,
// everything else exactly (the record as the builder compares it).
bool SameLateInputs(const YReverbLateInputs& a, const YReverbLateInputs& b);

// One finished build: the network (no tree when the text held none or
// failed), the parse its tree came from, whether it takes over the running
// state of the live network of that parse, and the link of the retired list.
// Lines has room to list the network's lines when a later build takes over
// from it (sized by the worker).
struct YReverbLateBuild {
    YReverbNetwork Network;
    // The request it was built for.
    YReverbLateInputs Inputs;
    uint64_t Tree = 0;
    bool TakesOver = false;
    // Starting afresh while audio runs, whether the network it replaces
    // runs on beside it while its sound fades out: a new text, a Complexity
    // change, a moved Param or lines laid out anew, where a cut would stop a
    // ringing tail in a step. A Panic and a forced build stop it at once.
    bool FadesOut = false;
    YArray<YReverbLineRef> Lines;
    // Room for a fade's pieces of the input ramped in, and for the output of
    // the network it takes over from while that one fades out (sized by the
    // worker).
    YArray<float, 0, YArrayAligned> FadeScratch;
    // The newest request it serves.
    uint64_t Serial = 0;
    YReverbLateBuild* NextRetired = nullptr;
};

class YReverbLateEngine {
public:
    YReverbLateEngine();
    YReverbLateEngine(const YReverbLateEngine&) = delete;
    YReverbLateEngine& operator=(const YReverbLateEngine&) = delete;
    // Cancels or waits for a running build, then frees every network.
    ~YReverbLateEngine();

    // The algorithm text as the user typed it; setting it moves the
    // revision on (also for an equal text: the worker compares texts).
    // set-up or GUI thread; allocates
    void SetAlgorithm(const YString& text);
    YString GetAlgorithm() const;
    // Any thread; allocates nothing; never waits
    uint64_t GetTextRevision() const { return textRevision_.load(std::memory_order_acquire); }

    // Asks for a new engine when the inputs differ from the last request,
    // or always with force. Returns whether a build was requested.
    // The builder is woken only while the live network can take a build:
    // not while one is being built or waits to be taken, nor while a
    // take-over leads up to its boundary or carries histories. Until then
    // requests only replace the one held back, and the newest is built
    // once the live network is free again (SwapIn wakes the builder), so a
    // burst of changes costs one build per swap instead of one per change,
    // and the builder keeps out of the shared caches while the audio
    // thread reads a new network in. Set-ups and offline blocks, which wait
    // for their builds, release what is held back at once
    // (ReleaseHeldBack).
    // audio thread; allocates nothing; never waits
    bool Request(const YReverbLateInputs& inputs, bool force);
    // In real time a build comes in only every few blocks, and a take-over
    // binds the new record in place: delay lengths (Size) and feedback
    // (Length) that moved far since the last build step the running sound,
    // heard as a click. Returns target with Size and Length moved from the
    // newest build the audio thread holds (the one waiting, the one leading
    // up to its boundary, else the live one) by at most one stride, where
    // that build would be taken over: a build being made took a request no
    // further from it either. The slot asks again for the rest as each step
    // comes in. The strides are kSizeStride and a factor of kLengthStride
    // times reach, or longer where the walk would otherwise take more than
    // steps steps: they are set from the distance whenever the target moves,
    // so a far jump (a preset, an automation step) still arrives after
    // steps builds at most instead of crawling there for seconds.
    // audio thread; allocates nothing; never waits
    YReverbLateInputs StepToward(const YReverbLateInputs& target, double reach, int32_t steps);
    static constexpr double kSizeStride = 0.02;
    static constexpr double kLengthStride = 1.1;

    // Takes the newest finished build, if any, and retires the live one.
    // A build for a changed record (same text, Complexity, Params and
    // Panic) first takes over the live network's running state, as binding
    // the live network in place would keep it; the delay histories come
    // over as blocks reach them, plus kCarryPerFrame values per frame of
    // the block, and the network they come from stays until they are all
    // over. A build that would take over from a network still carrying
    // waits for that, unless finish is set: then what is pending is carried
    // at once (offline blocks, so renders repeat exactly).
    // In real time a build taking over comes in at a boundary fixed when it
    // arrives, kLeadBlocks blocks of this block's length ahead, or up to
    // kMaxDeferredBlocks more where the live network's ring blocks will then
    // be at most kSwapBlockShare full (taking over first runs the pending
    // part through the feedback paths). The block the build arrives in only
    // plans: its walk is the audio core's first touch of the new network,
    // which the builder wrote on another core. Each later block until the
    // boundary makes, up to kLeadPerFrame values per frame, the values of
    // the histories it will take over that no longer change before the
    // boundary (planned again at every block, as the old lines write more
    // of them), oldest first and a block's worth per line at a time, so
    // that the swap block and the next few find most of what they read made. When the boundary comes
    // elsewhere (the block length changed), the swap comes at the last
    // boundary before it and those values are made again. A build starting
    // afresh ends the wait at once; one taking over waits behind it. The
    // swap block carries only what it reaches; the budget starts with the
    // next. With fade, a network starting afresh joins audio already
    // running through the slot: its input ramps in (Process); a network
    // taking over fades in against the one it replaces, which runs on beside
    // it for kReverbTakeOverSeconds (what the new lines take from the values
    // the old lines write over meanwhile comes over at the swap). A build arriving while a fade runs
    // waits for its end (offline too, when it takes over: the sound passes
    // from one network to the next without a jump). Returns whether the
    // live network changed.
    // audio thread; allocates nothing; never waits
    bool SwapIn(int32_t frames, bool finish, bool fade = false);
    // Tests only: a finished build is left where the worker put it for this
    // many real-time blocks before SwapIn takes it, as if the worker had
    // been that late (0, as the product runs: taken at the first block that
    // finds it). Any thread; allocates nothing; never waits
    static void SetLateLandingForTests(int32_t blocks) { lateLanding_.store(blocks, std::memory_order_relaxed); }
    // Drops the live network (to the retired list): the slot is silent
    // until the next build arrives. Builds asked for before, made or not,
    // are dropped as well: they were made for what the slot was.
    // audio thread; allocates nothing; never waits
    void RetireLive();
    // Waits until every requested build is finished (not yet swapped in),
    // waking the builder for one held back.
    // offline audio thread or tests; may wait for the worker
    void WaitForBuild();
    // Hands a request held back to the builder at once: a set-up or an
    // offline block that is about to wait for the builds of several slots
    // lets them all run side by side. audio or set-up thread; allocates
    // nothing; may wait for the pool's queue lock
    void ReleaseHeldBack();
    // Waits until the build the builder was last woken for is finished,
    // leaving a request held back as it is (as a host's real-time blocks
    // would find it). benchmarks and tests; may wait for the worker
    void WaitForRunningBuild() { handOver_.WaitFor(wokenSerial_, false); }
    // Whether the live network was built for inputs and nothing else is
    // asked for, on its way, leading up to a take-over or carrying.
    // audio thread
    bool IsSettledOn(const YReverbLateInputs& inputs) const;
    // Builds published so far. Any thread; allocates nothing; never waits
    uint64_t GetBuildCount() const { return buildCount_.load(std::memory_order_acquire); }

    // The live network, or null. audio thread
    YReverbNetwork* GetLive() const { return live_ != nullptr ? &live_->Network : nullptr; }
    // The inputs the live network was built for, or null. audio thread
    const YReverbLateInputs* GetLiveInputs() const { return live_ != nullptr ? &live_->Inputs : nullptr; }
    // Runs a block of frames through the live network (GetLiveForBlock),
    // with the input of a network starting afresh into a running signal
    // ramped in over kFadeSeconds: its empty lines would otherwise take
    // the signal at once and step wherever they give it out again. Where
    // the build fades out what it replaced (YReverbLateBuild::FadesOut),
    // that network runs on over the same time, its sound fading out. A network
    // that took over fades in against the one it replaced over
    // kReverbTakeOverSeconds: its lines read at their new lengths (a history
    // stretched or squeezed onto them) and its gains differ from the old
    // ones, which would step the running sound. Inputs and outputs hold the
    // live network's channels.
    // audio thread; allocates nothing; never waits
    void Process(const float* const* inputs, float* const* outputs, int32_t frames) {
        if (!IsFading()) {
            live_->Network.Process(inputs, outputs, frames);
        } else if (fadingFrom_ != nullptr) {
            ProcessCrossing(inputs, outputs, frames);
        } else {
            ProcessRamping(inputs, outputs, frames);
        }
    }
    // Whether a fade is under way (either kind). audio thread
    bool IsFading() const { return fadeLength_ > 0; }
    // Whether the live network fades in against the one it took over from.
    // audio thread
    bool IsCrossFading() const { return fadingFrom_ != nullptr; }
    // The live network for a block of frames to run through: from then on
    // it holds audio. audio thread
    YReverbNetwork* GetLiveForBlock(int32_t frames) {
        unplayed_ = false;
        led_ += frames;
        return GetLive();
    }
    // Whether the live network is what a build for inputs would make now:
    // built for them from empty lines, with nothing pending and no block run
    // through it since (a second set-up before any audio then keeps it).
    // set-up thread, under the set-up locks
    bool IsUnplayedBuildOf(const YReverbLateInputs& inputs) const;
    // Whether the live network has a processor tree. audio thread
    bool HasTree() const { return live_ != nullptr && live_->Network.GetRoot() != nullptr; }
    // Whether a build asked for is not yet taken: being made or made.
    // audio thread; allocates nothing; never waits
    bool IsBuildComing() const {
        // Served means published first: a build served after the first
        // test is seen ready by the second.
        return handOver_.IsPending() || handOver_.HasReady();
    }

    // The message of the last failed preparation, empty after a success.
    // Any thread but the audio thread; allocates
    YString GetStatusText() const;
    // Whether a preparation ran since the last call (the status to show).
    // Any thread; allocates nothing; never waits
    bool TakeStatusChanged() { return statusChanged_.exchange(false, std::memory_order_acq_rel); }

    // Frees the retired networks. Never on the audio thread; may free
    void FreeRetired() { handOver_.FreeRetired(); }

    // The text handed to the parser for a typed text and the Params: "$1"
    // to "$3" as 4-decimal numbers, then every braced expression by its
    // value with 4 decimals. Throws the YException the slot shows.
    // Any thread; allocates
    static YString PrepareText(const YString& text, const double params[3]);

    // Values of taken-over histories carried per frame of a block beyond
    // those the block reads: a swap's whole history comes over within a
    // few blocks, at a bounded cost per block.
    static constexpr int32_t kCarryPerFrame = 4;
    // See SwapIn.
    static constexpr int32_t kLeadBlocks = 3;
    static constexpr int32_t kLeadPerFrame = 48;
    static constexpr int32_t kMaxDeferredBlocks = 2;
    static constexpr double kSwapBlockShare = 0.25;
    // The fade of a network starting afresh while audio runs through the
    // slot, and the pieces it runs in.
    static constexpr double kFadeSeconds = 0.05;
    static constexpr int32_t kFadePiece = 64;
    // y = x ramped in from silence: sample i of the piece takes the gain
    // (done + i) x step, step being 1 / the fade's length. The fades that
    // bring a running signal into empty lines (a fresh network's input, the
    // module's wet input after a clear) share it. x and y may be one buffer.
    static void RampIn(const float* x, float* y, int64_t done, int32_t count, float step) {
        for (int32_t i = 0; i < count; ++i) y[i] = x[i] * (float(done + i) * step);
    }

private:
    // Carries the live network's taken-over histories on; lets the network
    // they come from go once none is pending.
    // audio thread; allocates nothing; never waits
    void CarryOn(int64_t budget);
    // Whether build would take over the live network's running state.
    bool TakesOverLive(const YReverbLateBuild& build) const;
    // Fixes the boundary where build takes over and plans its lines.
    // audio thread; allocates nothing; never waits
    void StartLead(YReverbLateBuild* build, int32_t frames);
    // Makes a block's share of the values the led build will take over.
    void Lead(int32_t frames);
    // Swaps build in (taking over when it does): retires what it replaces;
    // starting afresh while audio runs (sounding), its input ramps in.
    void Swap(YReverbLateBuild* build, bool planned, bool sounding);
    // Ends a ramp where it stands.
    void EndFade();
    // Process while the live network's input ramps in (and the network it
    // replaced fades out, if it runs on).
    void ProcessRamping(const float* const* inputs, float* const* outputs, int32_t frames);
    // Process while the live network fades in against fadingFrom_.
    void ProcessCrossing(const float* const* inputs, float* const* outputs, int32_t frames);
    // SwapIn's steps before the builder is woken.
    bool TakeNewest(int32_t frames, bool finish, bool fade);
    // Wakes the builder for the request held back, if the live network can
    // take a build now. audio thread; allocates nothing; may wait for the
    // pool's queue lock
    void WakeHeldBack();

    // The worker's side: one pass per wake-up, lingering between them (see
    // YHandOver::Serve) for long enough that automation at the longest
    // blocks finds the builder still looking.
    // worker thread; allocates
    void RunBuild();
    static constexpr uint32_t kLingerMilliseconds = 500;
    // Takes the latest request and publishes a build. Whatever fails, the
    // request counts as served, so an offline block waiting for it goes on
    // (the slot then stays as it was). worker thread; allocates
    void RunBuildPass();
    void RunBuildSteps(const YReverbLateInputs& inputs, bool forced, uint64_t serial);
    // Whether the typed text, Complexity or a Param changed since the last
    // preparation (the prepared text is then made again).
    bool NeedsPreparation(const YString& text, const YReverbLateInputs& inputs) const;
    void SetStatus(const YString& text);

    // Handed from the update pass to the worker without a lock: the worker
    // may be preempted while it copies a request, and a block must not wait
    // for it. A forced request stays forced when a later one supersedes it
    // before the worker takes it.
    struct YReverbLateRequest {
        YReverbLateInputs Inputs;
        // The request's serial in the hand-over.
        uint64_t Serial = 0;
    };
    static constexpr uint32_t kForced = 1;
    YLatestValue<YReverbLateRequest> requested_;
    // The audio side's copy of its last request, compared at the next one.
    YReverbLateInputs lastRequested_;
    // The walk StepToward is on: the target its strides were set for and
    // the strides (audio thread).
    double walkSize_ = -1.0;
    double walkLength_ = -1.0;
    double walkSizeStride_ = 0.0;
    double walkLengthFactor_ = 1.0;
    bool everRequested_ = false;
    // A request counted but not yet handed to the builder, and the request
    // serial the builder was last woken for.
    bool heldBack_ = false;
    uint64_t wokenSerial_ = 0;

    // The text and its revision.
    mutable YCriticalSection textLock_;
    YString text_;
    std::atomic<uint64_t> textRevision_{1};

    // The worker's memory of its last preparation.
    YString preparedFrom_;
    YString preparedText_;
    YReverbLateInputs preparedInputs_;
    bool prepared_ = false;
    // Counts the preparations: builds of one preparation share a tree.
    uint64_t tree_ = 0;
    // The inputs of the network last published.
    YReverbLateInputs builtInputs_;
    bool built_ = false;

    mutable YCriticalSection statusLock_;
    YString status_;
    std::atomic<bool> statusChanged_{false};
    std::atomic<uint64_t> buildCount_{0};

    // The worker's task, then the hand-over that stops it first when the
    // engine goes.
    YMemberTask<YReverbLateEngine, &YReverbLateEngine::RunBuild> task_{*this};
    YHandOver<YReverbLateBuild> handOver_{task_};
    YReverbLateBuild* live_ = nullptr;
    // The network live_ took its histories over from, until they all are.
    YReverbLateBuild* carrying_ = nullptr;
    // A finished build taken from the hand-over that waits for the carry.
    YReverbLateBuild* waiting_ = nullptr;
    // Whether live_ started from empty lines and no block ran through it.
    bool unplayed_ = false;
    // The network live_ took over from while live_ fades in against it,
    // else null; it goes when the fade ends.
    YReverbLateBuild* fadingFrom_ = nullptr;
    // The network live_ replaced when it started afresh, running on beside
    // it while its sound fades out as live_'s input ramps in, else null; it
    // goes when the ramp ends.
    YReverbLateBuild* fadingOut_ = nullptr;
    // The network fadingOut_ still takes histories over from, if any: it
    // goes with fadingOut_.
    YReverbLateBuild* fadingOutCarried_ = nullptr;
    // The ramp of live_'s input or the cross-fade: fadeDone_ of fadeLength_
    // samples run.
    int32_t fadeLength_ = 0;
    int32_t fadeDone_ = 0;
    // fadeDone_ at the last SwapIn: a fade no block runs through ends.
    int32_t fadeSeen_ = -1;
    // Builds serving requests below it were asked for before the last
    // RetireLive: the worker skips them, the audio thread drops them.
    std::atomic<uint64_t> freshFrom_{0};
    // A build taking over at a boundary fixed in advance: leadFrames_ samples
    // through the live network after it arrived; led_ counts them.
    YReverbLateBuild* leading_ = nullptr;
    int64_t leadFrames_ = 0;
    int64_t led_ = 0;
    // Blocks led so far: past kMaxLeadBlocks (the network has stopped
    // running through blocks) the build comes in at once.
    int32_t leadBlocks_ = 0;
    // Real-time blocks that found a build ready and left it (tests only).
    int32_t heldLanding_ = 0;
    static inline std::atomic<int32_t> lateLanding_{0};
    static constexpr int32_t kMaxLeadBlocks = 4 * (kLeadBlocks + kMaxDeferredBlocks);
};
