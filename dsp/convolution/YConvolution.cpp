#include "dsp/convolution/YConvolution.h"

#include "core/errors/YException.h"
#include "dsp/convolution/SpectrumProduct.h"
#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace {

// Longest wait for a running stage when it is stopped: effectively for ever.
constexpr int32_t kStopWaitMilliseconds = INT32_MAX;

struct Layout {
  int32_t levels = 0;
  int32_t counts[YConvolution::kMaxLevels] = {};
  int32_t delays[YConvolution::kMaxLevels] = {};
};

// Splits a response of `length` samples into partitions so that every level
// lines up with its place in the response (see the header).
Layout PlanLayout(int32_t length) {
  Layout p;
  const int32_t blocks = (length + 127) / 128 - 2;
  p.levels = blocks > 0 ? 1 : 0;
  p.counts[0] = blocks;
  if (length >= 1536) {
    int32_t f = (length - 1024) / 512;
    p.counts[0] = blocks - 4 * f;
    p.levels = 2;
    p.delays[1] = p.counts[0] - 6;
    if (p.delays[1] == 4) {
      p.delays[1] = 0;
      p.counts[0] -= 4;
      ++f;
    }
    p.counts[1] = f;
  }
  if (length >= 6144) {
    int32_t g = (length - 4096) / 2048;
    p.counts[1] -= 4 * g;
    p.levels = 3;
    const int32_t m = 256 + 128 * p.counts[0] + 512 * p.counts[1];
    p.delays[2] = (m - 4096) / 512;
    if (m >= 6144 && m < 6656) {
      p.delays[2] = 0;
      p.counts[1] -= 4;
      ++g;
    }
    p.counts[2] = g;
  }
  return p;
}

void AddTo(float* y, const float* x, int32_t n) {
  for (int32_t i = 0; i < n; ++i) y[i] += x[i];
}

void Copy(float* y, const float* x, int32_t n) { std::memcpy(y, x, sizeof(float) * static_cast<size_t>(n)); }

}  // namespace

// ---------------------------------------------------------------- stages

YConvolution::FFTStage::FFTStage(YConvolution* owner, int32_t stageLevel) : plan(owner), level(stageLevel) {
  const int32_t n = PartitionSize(stageLevel);
  const int32_t k = owner->PartitionCount(stageLevel);
  const int32_t belowSize = stageLevel > 0 ? PartitionSize(stageLevel - 1) : 0;
  ResizeZeroed(inputAccumulator, 2 * n);
  ResizeZeroed(spectrumSum, 2 * n);
  inputSpectra.SetCapacity(k);
  inputOrder.SetCount(k);
  for (int32_t i = 0; i < k; ++i) {
    inputSpectra.Append(YAlignedFloatBuffer());
    ResizeZeroed(inputSpectra[i], 2 * n);
  }
  const int32_t d = stageLevel > 0 ? owner->DelayBlocks(stageLevel) : 0;
  delayRing.SetCapacity(d);
  for (int32_t i = 0; i < d; ++i) {
    delayRing.Append(YAlignedFloatBuffer());
    ResizeZeroed(delayRing[i], std::max(n, belowSize));
  }
  ResizeZeroed(outputRing, 3 * n);
  writePosition = 2 * n;
  fft.SetSize(2 * n);
  // Allocated here rather than on the first run, so no run allocates.
  fft.EnsureWorkBuffer();
}

YConvolution::FFTStage::~FFTStage() { StopThread(); }

void YConvolution::FFTStage::Run(YTaskQueue*, YWorkerThread*) { plan->ProcessStage(*this, level); }

void YConvolution::FFTStage::StopThread() noexcept {
  GuardedCall("YConvolution::FFTStage::StopThread", [&] {
    GetSharedThreadPool().Cancel(this, kStopWaitMilliseconds);
    Wait();
  });
}

YConvolution::State::~State() {
  for (FFTStage* stage : stages) stage->StopThread();
  stages.Clear();
}

// ---------------------------------------------------------------- plan

YConvolution::YConvolution() { GetSharedThreadPool().Start(-1); }

YConvolution::~YConvolution() { Clear(); }

void YConvolution::Clear() {
  levelCount_ = 0;
  largestPartition_ = 0;
  headLength_ = 0;
  for (int32_t l = 0; l < kMaxLevels; ++l) {
    partitions_[l].Free();
    partitionData_[l].Free();
    delayBlocks_[l] = 0;
  }
}

void YConvolution::Initialize(const float* response, int32_t length) {
  const bool ok = GuardedCall("YConvolution::Initialize", [&] {
    length = std::min(length, kMaxResponseLength);
    if (length < 1 || response == nullptr) {
      Clear();
      return;
    }
    const Layout layout = PlanLayout(length);
    const int32_t head = std::min(length, kHeadMax);
    std::fill(head_, head_ + kHistoryLength, 0.0f);
    std::copy(response, response + head, head_);
    headLength_ = (head + 15) / 16 * 16;
    levelCount_ = layout.levels;
    largestPartition_ = layout.levels > 0 ? PartitionSize(layout.levels - 1) : 0;
    const float* rest = response + head;
    int32_t remaining = length - head;
    for (int32_t l = 0; l < kMaxLevels; ++l) {
      delayBlocks_[l] = layout.delays[l];
      if (l >= layout.levels) {
        partitions_[l].Free();
        partitionData_[l].Free();
        continue;
      }
      const int32_t n = PartitionSize(l);
      YArray<Partition, 0>& parts = partitions_[l];
      while (parts.GetCount() > layout.counts[l]) parts.RemoveAt(parts.GetCount() - 1, false);
      YFFT fft;
      fft.SetSize(2 * n);
      for (int32_t k = 0; k < layout.counts[l]; ++k) {
        if (k == parts.GetCount()) parts.Append(Partition());
        Partition& part = parts[k];
        ResizeZeroed(part.spectrum, 2 * n);
        const int32_t take = std::max(0, std::min(n, remaining));
        std::copy(rest, rest + take, part.spectrum.Data());
        part.samples = take;
        fft.Forward(part.spectrum.Data());
        rest += take;
        remaining -= take;
      }
      partitionData_[l].SetCount(layout.counts[l]);
      for (int32_t k = 0; k < layout.counts[l]; ++k) partitionData_[l][k] = parts[k].spectrum.Data();
    }
  });
  // A half-built plan would index partitions that are not there.
  if (!ok) Clear();
}

void YConvolution::InitializeState(State& state) {
  const bool ok = GuardedCall("YConvolution::InitializeState", [&] {
    ClearState(state);
    std::fill(state.history, state.history + kHistoryLength, 0.0f);
    state.fillPosition = kHeadMax;
    for (int32_t l = 0; l < levelCount_; ++l) state.stages.Append(new FFTStage(this, l));
  });
  if (!ok) ClearState(state);
}

void YConvolution::ClearState(State& state) {
  GuardedCall("YConvolution::ClearState", [&] {
    for (FFTStage* stage : state.stages) stage->StopThread();
    state.stages.Clear();
  });
}

// ---------------------------------------------------------------- processing

void YConvolution::Process(State& state, const float* in, float* out, int32_t count) {
  if (count <= 0) return;
  // Without a head (empty plan), or with a state that does not match the
  // plan's levels (a failed rebuild), the audio passes through.
  if (headLength_ == 0 || state.stages.GetCount() != levelCount_) {
    if (in != out) std::memmove(out, in, sizeof(float) * static_cast<size_t>(count));
    return;
  }
  while (count > 0) {
    const int32_t chunk = std::min(count, kHistoryLength - state.fillPosition);
    float* const position = state.history + state.fillPosition;
    std::memmove(position, in, sizeof(float) * static_cast<size_t>(chunk));
    state.fillPosition += chunk;
    if (levelCount_ > 0) {
      for (int32_t l = 0; l < levelCount_; ++l) {
        FFTStage& stage = *state.stages[l];
        const float* ring = stage.outputRing.Data() + stage.readPosition;
        if (l == 0) Copy(out, ring, chunk);
        else AddTo(out, ring, chunk);
        stage.readPosition += chunk;
        if (stage.readPosition >= stage.outputRing.GetCount()) stage.readPosition = 0;
      }
    } else {
      std::fill(out, out + chunk, 0.0f);
    }
    VecFirAccumulate(position, out, chunk, head_, headLength_);
    if (state.fillPosition == kHistoryLength) {
      if (levelCount_ > 0) HandleBlockBoundary(state);
      std::memmove(state.history, state.history + kBlock, sizeof(float) * kHeadMax);
      state.fillPosition = kHeadMax;
    }
    in += chunk;
    out += chunk;
    count -= chunk;
  }
}

void YConvolution::HandleBlockBoundary(State& state) {
  FFTStage& first = *state.stages[0];
  first.Wait();
  Copy(first.inputSpectra[first.newestIndex].Data(), state.history + kHeadMax, kBlock);
  int32_t lastDue = 0;
  for (int32_t l = 0; l + 1 < levelCount_; ++l) {
    FFTStage& below = *state.stages[l];
    FFTStage& above = *state.stages[l + 1];
    const int32_t nBelow = PartitionSize(l);
    const float* newest = below.inputSpectra[below.newestIndex].Data();
    float* target = above.inputAccumulator.Data() + above.accumulatorFill;
    if (above.delayRing.GetCount() > 0) {
      float* held = above.delayRing[above.delayPosition].Data();
      Copy(target, held, nBelow);
      Copy(held, newest, nBelow);
      above.delayPosition = (above.delayPosition + 1) % above.delayRing.GetCount();
    } else {
      Copy(target, newest, nBelow);
    }
    above.accumulatorFill += nBelow;
    if (above.accumulatorFill < PartitionSize(l + 1)) break;
    above.Wait();
    std::swap(above.inputAccumulator, above.inputSpectra[above.newestIndex]);
    above.accumulatorFill = 0;
    lastDue = l + 1;
  }
  RunDueStages(state, lastDue);
}

void YConvolution::RunDueStages(State& state, int32_t lastDue) {
  ProcessStage(*state.stages[0], 0);
  for (int32_t l = 1; l <= lastDue; ++l) {
    FFTStage& stage = *state.stages[l];
    if (Threaded) GetSharedThreadPool().Add(&stage, std::min(kLevelPriority[l], YTaskQueue::kLevelCount - 1));
    else ProcessStage(stage, l);
  }
}

void YConvolution::ProcessStage(FFTStage& stage, int32_t level) {
  const int32_t n = PartitionSize(level);
  const int32_t k = partitions_[level].GetCount();
  float* entry = stage.inputSpectra[stage.newestIndex].Data();
  std::fill(entry + n, entry + 2 * n, 0.0f);
  stage.fft.Forward(entry);
  for (int32_t i = 0; i < k; ++i) stage.inputOrder[i] = stage.inputSpectra[(stage.newestIndex + i) % k].Data();
  float* sum = stage.spectrumSum.Data();
  lh::dsp::SpectrumProductSum(sum, stage.inputOrder.Data(), partitionData_[level].Data(), k, 2 * n);
  stage.fft.Inverse(sum);
  float* ring = stage.outputRing.Data();
  int32_t& w = stage.writePosition;
  if (w <= n) {
    AddTo(ring + w, sum, n);
    Copy(ring + w + n, sum + n, n);
    w += n;
  } else {
    Copy(ring, sum + n, n);
    AddTo(ring + 2 * n, sum, n);
    w = 0;
  }
  stage.newestIndex = (stage.newestIndex - 1 + k) % k;
}
