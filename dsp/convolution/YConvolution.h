#pragma once
// Zero-latency convolution of one channel with a fixed impulse response: a
// direct-form head of up to 256 taps computed sample by sample, then up to
// three levels of uniformly partitioned FFT convolution with partitions of
// 128, 512 and 2048 samples. Level 0 runs on the calling (audio) thread;
// the longer levels run as tasks on the shared worker pool, each with one
// partition length of time before the audio thread needs its output.
#include "core/concurrency/YThreadPool.h"
#include "core/containers/YArray.h"
#include "dsp/fft/YFFT.h"

#include <cstdint>

class YConvolution {
public:
  static constexpr int32_t kMaxLevels = 3;
  static constexpr int32_t kHistoryLength = 384;
  static constexpr int32_t kHeadMax = 256;
  static constexpr int32_t kBlock = 128;
  // Longest response taken; longer ones are cut here (about 3 minutes at
  // 48 kHz, some 64 MB of spectra per channel).
  static constexpr int32_t kMaxResponseLength = 1 << 23;
  // Queue priorities of the worker levels: the shorter deadline first.
  static constexpr int32_t kLevelPriority[kMaxLevels] = {0, 4, 3};

  struct Partition {
    YAlignedFloatBuffer spectrum;   // 2N floats in the packed layout
    int32_t samples = 0;            // response samples that went into it
  };

  class FFTStage;

  // The running state of one channel.
  struct State {
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State();

    alignas(32) float history[kHistoryLength] = {};
    int32_t fillPosition = kHeadMax;
    YOwnedPointerArray<FFTStage> stages;
  };

  YConvolution();
  YConvolution(const YConvolution&) = delete;
  YConvolution& operator=(const YConvolution&) = delete;
  ~YConvolution();

  // Builds the plan for `length` samples of `response`; a length below 1
  // empties it. States must be rebuilt with InitializeState afterwards, and
  // no stage of this plan may be queued or running meanwhile. A failure
  // leaves the plan empty (it then passes audio through).
  void Initialize(const float* response, int32_t length);
  // Restarts the state from silence with one stage per level. A failure
  // leaves the state without stages (it then passes audio through).
  void InitializeState(State& state);
  // Stops every stage of the state, then destroys them.
  void ClearState(State& state);
  // Empties the plan: no levels, no head.
  void Clear();

  // Convolves count samples; in and out may be the same buffer.
  void Process(State& state, const float* in, float* out, int32_t count);
  // One block of one level: transform, spectral products, inverse, overlap-add.
  void ProcessStage(FFTStage& stage, int32_t level);

  // Layout of the plan, for owners and tests.
  int32_t LevelCount() const { return levelCount_; }
  int32_t PartitionCount(int32_t level) const { return partitions_[level].GetCount(); }
  int32_t DelayBlocks(int32_t level) const { return delayBlocks_[level]; }
  int32_t HeadLength() const { return headLength_; }
  int32_t LargestPartition() const { return largestPartition_; }
  static int32_t PartitionSize(int32_t level) { return kBlock << (2 * level); }

  bool Threaded = true;

private:
  void HandleBlockBoundary(State& state);
  void RunDueStages(State& state, int32_t lastDue);

  int32_t levelCount_ = 0;
  int32_t delayBlocks_[kMaxLevels] = {};
  int32_t largestPartition_ = 0;
  alignas(32) float head_[kHistoryLength] = {};
  int32_t headLength_ = 0;
  YArray<Partition, 0> partitions_[kMaxLevels];
  YArray<const float*, 0> partitionData_[kMaxLevels];   // spectra of each level, in order
};

// The running state of one level of one channel; a worker runs it as a task.
class YConvolution::FFTStage : public YTask {
public:
  FFTStage(YConvolution* plan, int32_t level);
  ~FFTStage() override;

  void Run(YTaskQueue* queue, YWorkerThread* worker) override;
  // Withdraws a queued run, or waits for a running one to finish.
  void StopThread() noexcept;

  YAlignedFloatBuffer inputAccumulator;
  int32_t accumulatorFill = 0;
  YAlignedFloatBuffer spectrumSum;
  YArray<YAlignedFloatBuffer, 0> inputSpectra;
  YArray<const float*, 0> inputOrder;   // input spectra newest first, per run
  YFFT fft;
  int32_t newestIndex = 0;
  YArray<YAlignedFloatBuffer, 0> delayRing;
  int32_t delayPosition = 0;
  YAlignedFloatBuffer outputRing;
  int32_t readPosition = 0;
  int32_t writePosition = 0;
  YConvolution* plan = nullptr;
  int32_t level = 0;
};
