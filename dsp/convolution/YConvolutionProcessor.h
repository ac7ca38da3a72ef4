#pragma once
// Base of processors that convolve their channels with a response they build
// themselves. Two complete response sets are kept: the current one, through
// which the audio runs, and the next one, which a loader task rebuilds on the
// worker pool. When the next set is ready the processor cross-fades to it
// over 50 ms and then makes it current.
#include "core/concurrency/YThreadPool.h"
#include "core/containers/YArray.h"
#include "dsp/convolution/YConvolution.h"

#include <atomic>
#include <cstdint>

// One plan and one state per channel.
struct YConvolutionSet {
    YConvolutionSet() = default;
    YConvolutionSet(const YConvolutionSet&) = delete;
    YConvolutionSet& operator=(const YConvolutionSet&) = delete;
    ~YConvolutionSet() { Clear(); }

    // Removes surplus channels (states stopped first) and appends missing ones
    // (states without tiers, empty threaded plans).
    void SetChannelCount(int32_t n);
    void Clear();

    YOwnedPointerArray<YConvolution, 2> plans;
    YOwnedPointerArray<YConvolution::State, 2> states;
};

class YConvolutionProcessor {
public:
    // Channels beyond this are not processed; a fade cross-fades in blocks of
    // at most this many frames per channel on the stack.
    static constexpr int32_t kMaxChannels = 64;
    static constexpr int32_t kStackScratchFloats = 8192;
    static constexpr double kFadeSeconds = 0.05;
    static constexpr int32_t kLoaderPriority = 2;

    YConvolutionProcessor();
    YConvolutionProcessor(const YConvolutionProcessor&) = delete;
    YConvolutionProcessor& operator=(const YConvolutionProcessor&) = delete;
    virtual ~YConvolutionProcessor();

    // Set-up thread; allocates; may wait for a running load. Returns to idle
    // (cancelling a load, dropping a fade); with prepareNow the new response
    // is built here and heard from the next block on.
    virtual void Setup(int32_t channelCount, double sampleRate, bool prepareNow);
    // Audio thread; allocates nothing; may wait for a worker still running a
    // channel's tier 2. Runs the channels' convolution over one block. A
    // fade over more than kStackScratchFloats floats takes a scratch buffer
    // from the shared pool, which allocates only when the pool is empty.
    virtual void Process(float* const* in, float* const* out, int32_t frames);

    // Audio thread; allocates nothing; never waits. The derived processor
    // asks for its response to be rebuilt; the next Process queues the load.
    void RequestReload() { reloadRequested_ = true; }
    // Set-up thread; may wait for a running load. Withdraws a queued load or
    // waits for a running one. A derived processor calls it first in its
    // destructor: the loader calls its BuildResponse, which must not run on a
    // half-destroyed object.
    void StopLoader();

    // Observers for owners and tests; audio thread; allocates nothing; never
    // waits.
    bool IsFading() const { return fading_; }
    bool IsLoadQueued() const { return loadQueued_; }
    int32_t GetChannelCount() const { return channelCount_; }
    double GetSampleRate() const { return sampleRate_; }
    YConvolutionSet* GetCurrentSet() const { return current_; }
    YConvolutionSet* GetNextSet() const { return next_; }

protected:
    virtual void ProcessSet(YConvolutionSet& set, const float* const* in, float* const* out, int32_t frames,
                            int32_t channels);
    // Builds the set's responses and restarts its states. The set's states are
    // cleared before the plans change, since workers may still be running
    // tiers of a set that was current one fade ago.
    virtual void PrepareSet(YConvolutionSet& set);
    // Fills the set's plans through YConvolution::Initialize.
    virtual void BuildResponse(YConvolutionSet& set) = 0;

    // The loader task's work (worker thread).
    void LoadNext();

private:
    class LoaderTask : public YTask {
    public:
        explicit LoaderTask(YConvolutionProcessor* owner) : owner_(owner) {}
        void Run(YTaskQueue*, YWorkerThread*) override { owner_->LoadNext(); }

    private:
        YConvolutionProcessor* owner_;
    };

    void StartFade();
    void TakeLoadResult();
    void FadeBlock(const float* const* in, float* const* out, int32_t frames, float* const* scratch);

    LoaderTask loader_{this};
    YConvolutionSet setA_;
    YConvolutionSet setB_;
    YConvolutionSet* current_ = &setA_;
    YConvolutionSet* next_ = &setB_;
    int32_t fadeLength_ = 0;
    int32_t fadeRemaining_ = 0;
    bool reloadRequested_ = false;
    bool fading_ = false;
    int32_t channelCount_ = 0;
    double sampleRate_ = 0;
    bool loadQueued_ = false;
    // Hand-over from the loader: 1 ready, -1 failed (release/acquire).
    std::atomic<int32_t> loadResult_{0};
};
