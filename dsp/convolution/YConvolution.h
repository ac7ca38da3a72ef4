#pragma once
// Zero-latency convolution of one channel with a fixed impulse response: a
// direct-form head of up to kHeadMax taps computed sample by sample, then up
// to three tiers of uniformly partitioned FFT convolution with partitions of
// 128, 512 and 2048 samples. Tiers 0 and 1 run on the calling (audio)
// thread: their work per run is bounded by the layout (at most ten
// partitions each) and costs less than waking a worker for it would. Tier 2,
// whose work grows with the response, runs as a task on the shared worker
// pool, with one partition length of time before the audio thread needs its
// output.
#include "core/concurrency/YThreadPool.h"
#include "core/containers/YArray.h"
#include "dsp/fft/YFFT.h"

#include <atomic>
#include <cstdint>

class YConvolution {
public:
    static constexpr int32_t kMaxTiers = 3;
    // Tier 0's partition: the block at whose boundaries the tiers are fed.
    static constexpr int32_t kBlock = 128;
    // A tier's output arrives this many of its partitions after its input
    // block begins: one to fill the block, one for the overlap.
    static constexpr int32_t kLatencyPartitions = 2;
    // The head covers the response until tier 0's first output arrives.
    static constexpr int32_t kHeadMax = kLatencyPartitions * kBlock;
    // The head's reach back before the block that is filling, then that block.
    static constexpr int32_t kHistoryLength = kHeadMax + kBlock;
    // Head taps are padded to a multiple of this for the FIR kernel.
    static constexpr int32_t kHeadTapMultiple = 16;
    // Longest response taken; longer ones are cut here (about 3 minutes at
    // 48 kHz, some 64 MB of spectra per channel).
    static constexpr int32_t kMaxResponseLength = 1 << 23;
    // The first tier handed to the worker pool when the plan is threaded, and
    // the queue priority of its runs (below the pool's most urgent).
    static constexpr int32_t kFirstWorkerTier = 2;
    static constexpr int32_t kWorkerPriority = 3;
    // The runs before the last whose output a tier may still owe.
    static constexpr int32_t kCarriedRuns = 2;

    struct Partition {
        YAlignedFloatBuffer spectrum;  // 2N floats in the packed layout
        int32_t samples = 0;           // response samples that went into it
    };

    class TierTask;
    class CarryLead;

    // The running state of one channel.
    struct State {
        State() = default;
        State(const State&) = delete;
        State& operator=(const State&) = delete;
        ~State();

        alignas(32) float history[kHistoryLength] = {};
        int32_t fillPosition = kHeadMax;
        YOwnedPointerArray<TierTask> tiers;
    };

    YConvolution();
    YConvolution(const YConvolution&) = delete;
    YConvolution& operator=(const YConvolution&) = delete;
    ~YConvolution();

    // Set-up thread; allocates. Builds the plan for `length` samples of
    // `response`; a length below 1 empties it. States must be rebuilt with
    // InitializeState afterwards, and no tier of this plan may be queued or
    // running meanwhile. A failure leaves the plan empty (it then passes audio
    // through).
    void Initialize(const float* response, int32_t length);
    // Set-up thread; allocates; may wait for running tiers of the state.
    // Restarts the state from silence with one tier task per tier. A failure
    // leaves the state without tiers (it then passes audio through).
    void InitializeState(State& state);
    // Set-up thread; may wait for running tiers of the state. Stops every
    // tier of the state, then destroys them.
    void ClearState(State& state);
    // Set-up thread. Empties the plan: no tiers, no head.
    void Clear();

    // Audio thread; allocates nothing; may wait, at a tier-2 boundary, for
    // a worker still running tier 2 of this state, or a carry's job into or
    // from it (see CopyState). Convolves count samples; in and out may be
    // the same buffer.
    void Process(State& state, const float* in, float* out, int32_t count);

    // Whether the two plans split their responses alike (the same tiers,
    // partitions and hold-backs): a state of one fits the other.
    bool SameLayout(const YConvolution& other) const;
    // Audio thread; allocates nothing. Makes `to` (a state of this plan)
    // hold the input `from`, a state of `fromPlan` with the same layout, has
    // taken, and the output still due made again with this plan's response:
    // the state this plan would hold had it run all along, so that its
    // response carries on from the input already heard instead of starting
    // from silence against a signal under way (a step that rings the whole
    // response), and no partition mixes the two responses (each input block
    // would then ring the difference of the responses from its edges).
    // This thread makes only the output being read now, and of a worker
    // tier not even that where a lead made it beforehand (LeadCarry): that
    // output is read from the next sample on, so no worker could make it
    // after the take-over without this thread waiting. When threaded,
    // tier 2's input spectra, which grow with the response, are copied on a
    // worker, which then makes that tier's output from its last run on: the
    // job is queued as the tier's ordinary runs are (once a run of `from`
    // still under way has ended, at a later block if need be) and waited
    // for where they are, at the tier's next boundary, by `to` and by
    // `from` alike, as `from` may run on beside `to` on this thread through
    // a cross-fade; should `from`'s run still be under way there (a whole
    // partition late), the job is done there, on this thread. `from` must
    // stay alive until CarryPending(to) is 0; stopping either state first
    // finishes or drops the job. Waits only where `to` or `from` is itself
    // still carrying (a carry upon a carry within one partition), or where
    // a lead still reads `to`.
    // False, with nothing done, when the layouts or either state's tiers do
    // not match.
    bool CopyState(State& to, const YConvolution& fromPlan, const State& from) const;
    // Audio thread; allocates nothing; waits only when finishing. The
    // input-spectrum values a carry into `to` may still copy from the state
    // carried from (0: none, and that state may go); queues the carry's job
    // once that state's run has ended. Finishing (offline, where all of a
    // carry is asked for at once) ends the carry here, waiting for its
    // worker if need be. A lead of `to` (LeadCarry) its take-over found
    // still at work counts too, until it has ended.
    int64_t CarryPending(State& to, bool finish) const;
    // Audio thread; allocates nothing; never waits. Foresees CopyState(to,
    // fromPlan, from) in a later block: the two runs whose output a
    // take-over reads at once cannot be made on a worker after it, so a
    // worker makes them now, through this plan's response, from `from`'s
    // input spectra, and a take-over before `from`'s next tier-2 boundary
    // only copies them in (one that comes while the worker is still at it
    // makes them itself, as without a lead). What was made no longer fits
    // after that boundary, and the one after it waits for the lead's job
    // as for a run: call again at each block until the take-over, which leads
    // anew once the last lead's job has ended (and does nothing while what
    // was made still fits). Nothing is led where `from` is still being
    // carried into or the layouts differ. Either state may be stopped first
    // (a lead into `to` is withdrawn; stopping `from` waits for the jobs of
    // leads reading it) while the other runs on; a lead that goes unused
    // takes nothing from `to`.
    void LeadCarry(State& to, const YConvolution& fromPlan, const State& from) const;

    // Layout of the plan, for owners and tests.
    int32_t TierCount() const { return tierCount_; }
    int32_t PartitionCount(int32_t tier) const { return partitions_[tier].GetCount(); }
    int32_t DelayBlocks(int32_t tier) const { return delayBlocks_[tier]; }
    int32_t HeadLength() const { return headLength_; }
    int32_t LargestPartition() const { return largestPartition_; }
    // Each tier's partition is four times the one below.
    static int32_t PartitionSize(int32_t tier) { return kBlock << (2 * tier); }

    // Whether tier 2 runs on the worker pool; otherwise every tier runs on
    // the calling thread, with the same result to the bit.
    bool Threaded = true;

private:
    void HandleBlockBoundary(State& state);
    void RunDueTiers(State& state, int32_t lastDue);
    // One run of one tier: transform, spectral products, inverse, overlap-add.
    void ProcessTier(TierTask& task, int32_t tier);
    // Where in the span of the ring that the last three runs wrote the
    // reader of `task` is.
    static int32_t DueOffset(const TierTask& task, int32_t tier);
    // Runs the input of the run m back again through this plan's response
    // and writes its output where that run wrote it, from task.remakeFrom on.
    // `spectra` holds the input spectra read: the task's own, or those of
    // the state it is being carried from.
    void RemakeRun(TierTask& task, int32_t tier, int32_t m, const TierTask& spectra) const;
    // The carry's job (see CopyState): copies the input spectra from the
    // state carried from, then makes the last run's output again.
    void CarryOver(TierTask& task) const;
    // Where a remake writes, and the scratch it sums and transforms in.
    struct RemakeInto {
        float* ring;
        int32_t origin;     // the span's first value in the ring (ring length 3N)
        int32_t read;       // the first value of the span still due
        int32_t newest;     // the ring of spectra's newestIndex after the last run
        const float* held;  // read in place of the spectrum at newest, if set
        const float** order;
        float* sum;
        YFFT* fft;
    };
    void Remake(const RemakeInto& into, int32_t tier, int32_t m, const TierTask& spectra) const;
    // The lead's job (see LeadCarry): the runs kCarriedRuns back to 1.
    void MakeLead(CarryLead& lead) const;

    int32_t tierCount_ = 0;
    int32_t delayBlocks_[kMaxTiers] = {};
    int32_t largestPartition_ = 0;
    alignas(32) float head_[kHistoryLength] = {};
    int32_t headLength_ = 0;
    YArray<Partition, 0> partitions_[kMaxTiers];
    YArray<const float*, 0> partitionData_[kMaxTiers];  // spectra of each tier, in order
};

// The output a take-over of one worker tier reads at once, made ahead of it
// on a worker (LeadCarry), in scratch of its own so that neither the tier
// it is for nor the one it reads is kept from running meanwhile.
class YConvolution::CarryLead : public YTask {
public:
    // Worker thread; allocates nothing.
    void Run(YTaskQueue* queue, YWorkerThread* worker) override;

    const YConvolution* plan = nullptr;
    int32_t tier = 0;
    YAlignedFloatBuffer made;  // the span's first two thirds, from its start
    YAlignedFloatBuffer sum;
    YArray<const float*, 0> order;
    YFFT fft;
    // The tier read and its serial then (what was made fits a take-over
    // only while the serial is the same), and where its newest spectrum
    // stood. The tier read counts this lead among its readers of the
    // partition it was led in (parity) from the lead until the job has
    // read its spectra or is withdrawn (reading), so that it never points
    // to the lead: either state may go first.
    TierTask* source = nullptr;
    uint64_t serial = 0;
    int32_t settledNewest = 0;
    int32_t parity = 0;
    std::atomic<bool> reading{false};
    // The one spectrum read that the tier's next boundary replaces, copied
    // when led: that boundary need not wait for the job, only the one after.
    YAlignedFloatBuffer oldest;
};

// The running state of one tier of one channel; a worker runs it as a task.
class YConvolution::TierTask : public YTask {
public:
    TierTask(YConvolution* plan, int32_t tier);
    ~TierTask() override;

    // Worker thread; allocates nothing.
    void Run(YTaskQueue* queue, YWorkerThread* worker) override;
    // Set-up thread; may wait for a running run to finish. Withdraws a
    // queued run, or waits for a running one; a carry's copy still queued
    // that reads this tier is taken back and made here, on this thread,
    // and a lead into this tier withdrawn or waited for; the jobs of leads
    // reading this tier are waited for.
    void StopThread() noexcept;

    YAlignedFloatBuffer inputAccumulator;
    int32_t accumulatorFill = 0;
    YAlignedFloatBuffer spectrumSum;
    YArray<YAlignedFloatBuffer, 0> inputSpectra;  // partitions + kCarriedRuns
    YArray<const float*, 0> inputOrder;           // input spectra newest first, per run
    YFFT fft;
    int32_t newestIndex = 0;
    YArray<YAlignedFloatBuffer, 0> delayRing;
    int32_t delayPosition = 0;
    YAlignedFloatBuffer outputRing;
    int32_t readPosition = 0;
    int32_t writePosition = 0;
    YConvolution* plan = nullptr;
    int32_t tier = 0;
    // Where the writer and the newest spectrum stand once the run last
    // handed out has ended: the calling thread's view while a worker runs.
    int32_t settledWrite = 0;
    int32_t settledNewest = 0;
    // A carry's job on this tier (CarryOver): none, waiting for the run of
    // the state carried from to end before it is queued, or queued (done
    // once the task is idle). Calling thread only; the worker reads
    // carrySource and remakeFrom, set before the job is queued.
    static constexpr int32_t kCarryNone = 0;
    static constexpr int32_t kCarryToQueue = 1;
    static constexpr int32_t kCarryQueued = 2;
    int32_t carry = kCarryNone;
    // The reader's place in the ring's span at the carry.
    int32_t remakeFrom = 0;
    // Linked both ways while a carry is not done: the tier carried from
    // (on the one carried into) and the one carried into (on the one
    // carried from).
    TierTask* carrySource = nullptr;
    TierTask* carryTarget = nullptr;
    // A worker tier's lead of a take-over into it (LeadCarry); the leads
    // whose jobs may still read this tier's spectra, by the parity of the
    // boundaries before the partition they were led in; and the serial of
    // those spectra, new (from one count for the process) whenever they
    // change.
    CarryLead lead;
    std::atomic<int32_t> leadReaders[2] = {};
    int32_t boundaries = 0;
    uint64_t serial = 0;

    // Calling thread; may wait for the job or for the run of the state
    // carried from (to run the job here). Ends this tier's carry.
    void FinishCarry();
    // Calling thread; allocates nothing; never waits. Queues the job once
    // the tier carried from is idle; ends a queued one that has run.
    // Whether the carry is still going on.
    bool AdvanceCarry();
    // Calling thread; waits for the jobs of the leads reading this tier
    // (those of one parity, or all), if any: its spectra are about to
    // change.
    void WaitForLeads(int32_t parity) const;
    void WaitForLeads() const {
        WaitForLeads(0);
        WaitForLeads(1);
    }

private:
    void EndCarry();
};
