#include "dsp/convolution/YConvolution.h"

#include "core/errors/YException.h"
#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <cstring>
#include <utility>

namespace {

// Longest wait for a running tier when it is stopped: effectively for ever.
constexpr int32_t kStopWaitMilliseconds = INT32_MAX;

static_assert(YConvolution::kWorkerPriority < YTaskQueue::kLevelCount, "a priority the pool has");

struct Layout {
    int32_t tiers = 0;
    int32_t counts[YConvolution::kMaxTiers] = {};
    int32_t delays[YConvolution::kMaxTiers] = {};
};

// Splits a response of `length` samples into partitions so that every tier
// lines up with its place in the response. A tier's output arrives
// kLatencyPartitions of its partitions after its input, so tier t is used
// once the response reaches at least one whole partition of it beyond that
// point, and it takes every whole partition there, which the tier below
// gives up; how far past that point tier t then starts, counted in blocks of
// the tier below, is how long its input is held back (0 to 3 blocks), four
// blocks making one more partition of tier t instead.
Layout PlanLayout(int32_t length) {
    using C = YConvolution;
    Layout p;
    p.counts[0] = (length + C::kBlock - 1) / C::kBlock - C::kHeadMax / C::kBlock;
    if (p.counts[0] <= 0) return p;
    p.tiers = 1;
    int32_t belowStart = C::kHeadMax;  // where the tier below begins in the response
    for (int32_t t = 1; t < C::kMaxTiers; ++t) {
        const int32_t size = C::PartitionSize(t);
        const int32_t below = C::PartitionSize(t - 1);
        const int32_t ratio = size / below;
        const int32_t latency = C::kLatencyPartitions * size;
        int32_t whole = (length - latency) / size;
        if (whole < 1) break;
        int32_t& belowCount = p.counts[t - 1];
        belowCount -= ratio * whole;
        p.delays[t] = (belowStart + below * belowCount - latency) / below;
        if (p.delays[t] == ratio) {
            p.delays[t] = 0;
            belowCount -= ratio;
            ++whole;
        }
        p.counts[t] = whole;
        p.tiers = t + 1;
        belowStart += below * belowCount;
    }
    return p;
}

void Copy(float* y, const float* x, int32_t n) { std::memcpy(y, x, sizeof(float) * static_cast<size_t>(n)); }

}  // namespace

// ---------------------------------------------------------------- tiers

YConvolution::TierTask::TierTask(YConvolution* owner, int32_t ownTier) : plan(owner), tier(ownTier) {
    const int32_t n = PartitionSize(tier);
    const int32_t k = owner->PartitionCount(tier);
    const int32_t belowSize = tier > 0 ? PartitionSize(tier - 1) : 0;
    ResizeZeroed(inputAccumulator, 2 * n);
    ResizeZeroed(spectrumSum, 2 * n);
    // Two spectra more than the partitions: the oldest inputs of the last
    // two runs, which a state carried to another response runs again.
    const int32_t kept = k + kCarriedRuns;
    inputSpectra.SetCapacity(kept);
    inputOrder.SetCount(k);
    for (int32_t i = 0; i < kept; ++i) {
        inputSpectra.Append(YAlignedFloatBuffer());
        ResizeZeroed(inputSpectra[i], 2 * n);
    }
    const int32_t d = tier > 0 ? owner->DelayBlocks(tier) : 0;
    delayRing.SetCapacity(d);
    for (int32_t i = 0; i < d; ++i) {
        delayRing.Append(YAlignedFloatBuffer());
        ResizeZeroed(delayRing[i], std::max(n, belowSize));
    }
    // Three thirds: the reader's, and the two that one run writes.
    ResizeZeroed(outputRing, 3 * n);
    writePosition = 2 * n;
    fft.SetSize(2 * n);
    // Allocated here rather than on the first run, so no run allocates.
    fft.EnsureWorkBuffer();
    // A tier the calling (audio) thread runs gets its work buffer written
    // here too: made on a worker, from memory that came untouched from the
    // system, its first runs would take the page faults.
    if ((!owner->Threaded || tier < kFirstWorkerTier) && fft.WorkBuffer != nullptr)
        std::memset(fft.WorkBuffer, 0, static_cast<size_t>(fft.WorkBufferSize));
}

YConvolution::TierTask::~TierTask() { StopThread(); }

void YConvolution::TierTask::Run(YTaskQueue*, YWorkerThread*) {
    if (remakePending) {
        // A carried state's last run made again, in place of an ordinary run.
        plan->RemakeRun(*this, tier, 0);
        remakePending = false;
        return;
    }
    plan->ProcessTier(*this, tier);
}

void YConvolution::TierTask::StopThread() noexcept {
    GuardedCall("YConvolution::TierTask::StopThread", [&] {
        GetSharedThreadPool().Cancel(this, kStopWaitMilliseconds);
        Wait();
    });
}

YConvolution::State::~State() {
    for (TierTask* task : tiers) task->StopThread();
    tiers.Clear();
}

// ---------------------------------------------------------------- plan

YConvolution::YConvolution() { GetSharedThreadPool().Start(-1); }

YConvolution::~YConvolution() { Clear(); }

void YConvolution::Clear() {
    tierCount_ = 0;
    largestPartition_ = 0;
    headLength_ = 0;
    for (int32_t t = 0; t < kMaxTiers; ++t) {
        partitions_[t].Free();
        partitionData_[t].Free();
        delayBlocks_[t] = 0;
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
        headLength_ = (head + kHeadTapMultiple - 1) / kHeadTapMultiple * kHeadTapMultiple;
        tierCount_ = layout.tiers;
        largestPartition_ = layout.tiers > 0 ? PartitionSize(layout.tiers - 1) : 0;
        const float* rest = response + head;
        int32_t remaining = length - head;
        for (int32_t t = 0; t < kMaxTiers; ++t) {
            delayBlocks_[t] = layout.delays[t];
            if (t >= layout.tiers) {
                partitions_[t].Free();
                partitionData_[t].Free();
                continue;
            }
            const int32_t n = PartitionSize(t);
            YArray<Partition, 0>& parts = partitions_[t];
            while (parts.GetCount() > layout.counts[t]) parts.RemoveAt(parts.GetCount() - 1, false);
            YFFT fft;
            fft.SetSize(2 * n);
            for (int32_t k = 0; k < layout.counts[t]; ++k) {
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
            partitionData_[t].SetCount(layout.counts[t]);
            for (int32_t k = 0; k < layout.counts[t]; ++k) partitionData_[t][k] = parts[k].spectrum.Data();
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
        for (int32_t t = 0; t < tierCount_; ++t) state.tiers.Append(new TierTask(this, t));
    });
    if (!ok) ClearState(state);
}

void YConvolution::ClearState(State& state) {
    GuardedCall("YConvolution::ClearState", [&] {
        for (TierTask* task : state.tiers) task->StopThread();
        state.tiers.Clear();
    });
}

// ---------------------------------------------------------------- processing

void YConvolution::Process(State& state, const float* in, float* out, int32_t count) {
    if (count <= 0) return;
    // Without a head (empty plan), or with a state that does not match the
    // plan's tiers (a failed rebuild), the audio passes through.
    if (headLength_ == 0 || state.tiers.GetCount() != tierCount_) {
        if (in != out) std::memmove(out, in, sizeof(float) * static_cast<size_t>(count));
        return;
    }
    while (count > 0) {
        const int32_t chunk = std::min(count, kHistoryLength - state.fillPosition);
        float* const position = state.history + state.fillPosition;
        std::memmove(position, in, sizeof(float) * static_cast<size_t>(chunk));
        state.fillPosition += chunk;
        if (tierCount_ > 0) {
            for (int32_t t = 0; t < tierCount_; ++t) {
                TierTask& task = *state.tiers[t];
                const float* ring = task.outputRing.Data() + task.readPosition;
                if (t == 0)
                    Copy(out, ring, chunk);
                else
                    VecAdd(out, ring, chunk);
                task.readPosition += chunk;
                if (task.readPosition >= task.outputRing.GetCount()) task.readPosition = 0;
            }
        } else {
            std::fill(out, out + chunk, 0.0f);
        }
        VecFirAccumulate(position, out, chunk, head_, headLength_);
        if (state.fillPosition == kHistoryLength) {
            if (tierCount_ > 0) HandleBlockBoundary(state);
            std::memmove(state.history, state.history + kBlock, sizeof(float) * kHeadMax);
            state.fillPosition = kHeadMax;
        }
        in += chunk;
        out += chunk;
        count -= chunk;
    }
}

void YConvolution::HandleBlockBoundary(State& state) {
    TierTask& first = *state.tiers[0];
    Copy(first.inputSpectra[first.newestIndex].Data(), state.history + kHeadMax, kBlock);
    int32_t lastDue = 0;
    for (int32_t t = 0; t + 1 < tierCount_; ++t) {
        TierTask& below = *state.tiers[t];
        TierTask& above = *state.tiers[t + 1];
        const int32_t nBelow = PartitionSize(t);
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
        if (above.accumulatorFill < PartitionSize(t + 1)) break;
        // A worker may still be running the previous block of this tier.
        above.Wait();
        std::swap(above.inputAccumulator, above.inputSpectra[above.newestIndex]);
        above.accumulatorFill = 0;
        lastDue = t + 1;
    }
    RunDueTiers(state, lastDue);
}

void YConvolution::RunDueTiers(State& state, int32_t lastDue) {
    // Worker tiers are queued first, so that they start while this thread
    // computes the others. They are handed over without the pool's lock,
    // which any other thread queuing or taking work may hold; each has
    // ended since its last run (HandleBlockBoundary waited for it).
    const int32_t firstQueued = Threaded ? kFirstWorkerTier : kMaxTiers;
    for (int32_t t = firstQueued; t <= lastDue; ++t)
        GetSharedThreadPool().AddFromAudio(state.tiers[t], kWorkerPriority);
    for (int32_t t = 0; t <= std::min(lastDue, firstQueued - 1); ++t) ProcessTier(*state.tiers[t], t);
}

void YConvolution::ProcessTier(TierTask& task, int32_t tier) {
    const int32_t n = PartitionSize(tier);
    const int32_t k = partitions_[tier].GetCount();
    float* entry = task.inputSpectra[task.newestIndex].Data();
    std::fill(entry + n, entry + 2 * n, 0.0f);
    task.fft.Forward(entry);
    const int32_t kept = task.inputSpectra.GetCount();
    for (int32_t i = 0; i < k; ++i) task.inputOrder[i] = task.inputSpectra[(task.newestIndex + i) % kept].Data();
    float* sum = task.spectrumSum.Data();
    SpectrumProductSum(sum, task.inputOrder.Data(), partitionData_[tier].Data(), k, 2 * n);
    task.fft.Inverse(sum);
    // Overlap-add into the two thirds of the ring that the reader is not in.
    float* ring = task.outputRing.Data();
    int32_t& w = task.writePosition;
    if (w <= n) {
        VecAdd(ring + w, sum, n);
        Copy(ring + w + n, sum + n, n);
        w += n;
    } else {
        Copy(ring, sum + n, n);
        VecAdd(ring + 2 * n, sum, n);
        w = 0;
    }
    task.newestIndex = (task.newestIndex - 1 + kept) % kept;
}

bool YConvolution::SameLayout(const YConvolution& other) const {
    if (tierCount_ != other.tierCount_) return false;
    for (int32_t t = 0; t < tierCount_; ++t)
        if (PartitionCount(t) != other.PartitionCount(t) || delayBlocks_[t] != other.delayBlocks_[t]) return false;
    return true;
}

bool YConvolution::CopyState(State& to, const YConvolution& fromPlan, const State& from) const {
    if (!SameLayout(fromPlan) || to.tiers.GetCount() != tierCount_ || from.tiers.GetCount() != tierCount_) return false;
    std::copy(std::begin(from.history), std::end(from.history), to.history);
    to.fillPosition = from.fillPosition;
    const auto copyBuffer = [](YAlignedFloatBuffer& y, const YAlignedFloatBuffer& x) {
        Copy(y.Data(), x.Data(), std::min(y.GetCount(), x.GetCount()));
    };
    int32_t lastQueued = -1;
    for (int32_t t = 0; t < tierCount_; ++t) {
        const TierTask& source = *from.tiers[t];
        TierTask& target = *to.tiers[t];
        // A run on a worker writes its newest spectrum and its output, and
        // a carry before this one may still be making the target's.
        source.Wait();
        target.Wait();
        copyBuffer(target.inputAccumulator, source.inputAccumulator);
        target.accumulatorFill = source.accumulatorFill;
        for (int32_t i = 0; i < std::min(target.inputSpectra.GetCount(), source.inputSpectra.GetCount()); ++i)
            copyBuffer(target.inputSpectra[i], source.inputSpectra[i]);
        target.newestIndex = source.newestIndex;
        for (int32_t i = 0; i < std::min(target.delayRing.GetCount(), source.delayRing.GetCount()); ++i)
            copyBuffer(target.delayRing[i], source.delayRing[i]);
        target.delayPosition = source.delayPosition;
        target.readPosition = source.readPosition;
        target.writePosition = source.writePosition;
        // All but the output is the input's, whatever the response; the
        // output still due is made again from the last runs.
        const int32_t n = PartitionSize(t);
        target.remakeFrom = DueOffset(target, t);
        // The last run's output lies where a worker's ordinary run writes,
        // read only after the tier's next block has waited for it; a
        // worker tier makes it there, so this thread takes only the runs
        // whose output is being read now.
        const bool onWorker = Threaded && t >= kFirstWorkerTier && target.remakeFrom <= n;
        for (int32_t m = kCarriedRuns; m >= (onWorker ? 1 : 0); --m) RemakeRun(target, t, m);
        if (onWorker) {
            target.remakePending = true;
            lastQueued = t;
        }
    }
    for (int32_t t = kFirstWorkerTier; t <= lastQueued; ++t)
        GetSharedThreadPool().AddFromAudio(to.tiers[t], kWorkerPriority);
    return true;
}

int32_t YConvolution::DueOffset(const TierTask& task, int32_t tier) {
    const int32_t ringLength = 3 * PartitionSize(tier);
    const int32_t origin = task.writePosition - 2 * PartitionSize(tier);
    return (((task.readPosition - origin) % ringLength) + ringLength) % ringLength;
}

void YConvolution::RemakeRun(TierTask& task, int32_t tier, int32_t m) const {
    const int32_t n = PartitionSize(tier);
    const int32_t k = PartitionCount(tier);
    const int32_t kept = task.inputSpectra.GetCount();
    const int32_t ringLength = 3 * n;
    float* ring = task.outputRing.Data();
    // After a run the ring holds, from w - 2n on, the run before last's
    // second half with the last but one's first, the last but one's second
    // with the last's first, and the last's second: run m back wrote its
    // halves from (1 - m) n on within that span, a first half added to the
    // second half before it, a second half alone. The reader is in the span
    // and everything from its place on is still due.
    const int32_t origin = task.writePosition - 2 * n + ringLength;
    const int32_t read = task.remakeFrom;
    // The ring of spectra holds the last run's input newest at
    // newestIndex + 1, and kCarriedRuns older ones past its oldest.
    for (int32_t i = 0; i < k; ++i)
        task.inputOrder[i] = task.inputSpectra[(task.newestIndex + 1 + m + i) % kept].Data();
    float* sum = task.spectrumSum.Data();
    SpectrumProductSum(sum, task.inputOrder.Data(), partitionData_[tier].Data(), k, 2 * n);
    task.fft.Inverse(sum);
    const int32_t start = (1 - m) * n;
    for (int32_t at = std::max(start, read); at < std::min(start + 2 * n, ringLength); ++at) {
        float& y = ring[(origin + at) % ringLength];
        y = at < start + n ? y + sum[at - start] : sum[at - start];
    }
}
