#include "dsp/convolution/YConvolution.h"

#include "core/concurrency/YSpinWait.h"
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

// Serials of tier spectra, unique for the process, so that a lead made
// from a state that went never fits another at the same address.
uint64_t NextSerial() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

void Copy(float* y, const float* x, int32_t n) { std::memcpy(y, x, sizeof(float) * static_cast<size_t>(n)); }

void CopyBuffer(YAlignedFloatBuffer& y, const YAlignedFloatBuffer& x) {
    Copy(y.Data(), x.Data(), std::min(y.GetCount(), x.GetCount()));
}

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
    settledWrite = writePosition;
    settledNewest = newestIndex;
    fft.SetSize(2 * n);
    // Allocated here rather than on the first run, so no run allocates.
    fft.EnsureWorkBuffer();
    // A tier the calling (audio) thread runs gets its work buffer written
    // here too: made on a worker, from memory that came untouched from the
    // system, its first runs would take the page faults.
    if ((!owner->Threaded || tier < kFirstWorkerTier) && fft.WorkBuffer != nullptr)
        std::memset(fft.WorkBuffer, 0, static_cast<size_t>(fft.WorkBufferSize));
    serial = NextSerial();
    if (tier >= kFirstWorkerTier) {
        lead.plan = owner;
        lead.tier = tier;
        ResizeZeroed(lead.made, 2 * n);
        ResizeZeroed(lead.sum, 2 * n);
        ResizeZeroed(lead.oldest, 2 * n);
        lead.order.SetCount(k);
        lead.fft.SetSize(2 * n);
        lead.fft.EnsureWorkBuffer();
    }
}

void YConvolution::CarryLead::Run(YTaskQueue*, YWorkerThread*) {
    plan->MakeLead(*this);
    // The last touch of the tier read: it may go from here on.
    if (reading.exchange(false, std::memory_order_acq_rel))
        source->leadReaders[parity].fetch_sub(1, std::memory_order_release);
}

YConvolution::TierTask::~TierTask() { StopThread(); }

void YConvolution::TierTask::Run(YTaskQueue*, YWorkerThread*) {
    // A carry's job runs in place of an ordinary run.
    if (carry == kCarryQueued)
        plan->CarryOver(*this);
    else
        plan->ProcessTier(*this, tier);
}

void YConvolution::TierTask::StopThread() noexcept {
    GuardedCall("YConvolution::TierTask::StopThread", [&] {
        YThreadPool& pool = GetSharedThreadPool();
        // A run still queued transforms, in place, the input spectrum that
        // a carry reading this tier copies: withdrawn, it is made here, so
        // that the carry gets a spectrum rather than the raw input. (While
        // the carry's own job is queued the task runs that instead.)
        if (pool.Cancel(this, 0) && carry != kCarryQueued && carryTarget != nullptr) plan->ProcessTier(*this, tier);
        pool.Cancel(this, kStopWaitMilliseconds);
        Wait();
        // A carry that still reads this tier is finished before it goes,
        // here when its job is still queued rather than behind whatever
        // else the workers have; a carry into this tier, withdrawn above,
        // is dropped with it.
        if (carryTarget != nullptr) {
            if (carryTarget->carry == kCarryQueued && pool.Cancel(carryTarget, 0)) carryTarget->carry = kCarryToQueue;
            carryTarget->FinishCarry();
        }
        EndCarry();
        // A lead into this tier is only foresight: withdrawn, or waited
        // for. Leads reading this tier belong to states that may stay:
        // their jobs, queued, run soon.
        pool.Cancel(&lead, kStopWaitMilliseconds);
        lead.Wait();
        if (lead.reading.exchange(false, std::memory_order_acq_rel))
            lead.source->leadReaders[lead.parity].fetch_sub(1, std::memory_order_release);
        WaitForLeads();
    });
}

void YConvolution::TierTask::WaitForLeads(int32_t parity) const {
    WaitUntil([this, parity] { return leadReaders[parity].load(std::memory_order_acquire) == 0; });
}

void YConvolution::TierTask::FinishCarry() {
    // Nothing written without a carry: a worker may be running this tier.
    if (carry == kCarryNone) return;
    if (carry == kCarryToQueue) {
        carrySource->Wait();
        plan->CarryOver(*this);
    } else if (carry == kCarryQueued) {
        Wait();
    }
    EndCarry();
}

bool YConvolution::TierTask::AdvanceCarry() {
    if (carry == kCarryToQueue && carrySource->GetState() == kIdle) {
        // Set before the hand-over: the worker reads it to take the job.
        carry = kCarryQueued;
        GetSharedThreadPool().AddFromAudio(this, kWorkerPriority);
    } else if (carry == kCarryQueued && GetState() == kIdle) {
        EndCarry();
    }
    return carry != kCarryNone;
}

void YConvolution::TierTask::EndCarry() {
    if (carrySource != nullptr && carrySource->carryTarget == this) carrySource->carryTarget = nullptr;
    carrySource = nullptr;
    carry = kCarryNone;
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
    // A carry's job is queued once the run of the state carried from ends.
    if (Threaded)
        for (int32_t t = kFirstWorkerTier; t < tierCount_; ++t) state.tiers[t]->AdvanceCarry();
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
        // A worker may still be running the previous block of this tier,
        // or a carry's job: the one into this tier, or one reading it,
        // whose spectrum about to be replaced it may not have copied yet.
        above.Wait();
        above.FinishCarry();
        if (above.carryTarget != nullptr) above.carryTarget->FinishCarry();
        // Leads of the partition before last may still read the spectrum
        // replaced here; the last one's hold a copy of it.
        ++above.boundaries;
        above.WaitForLeads(above.boundaries & 1);
        std::swap(above.inputAccumulator, above.inputSpectra[above.newestIndex]);
        above.serial = NextSerial();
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
    // Where each run due leaves the writer and the newest spectrum, known
    // here before a worker gets there: a carry reads it meanwhile.
    for (int32_t t = 0; t <= lastDue; ++t) {
        TierTask& task = *state.tiers[t];
        const int32_t kept = task.inputSpectra.GetCount();
        task.settledWrite = task.writePosition <= PartitionSize(t) ? task.writePosition + PartitionSize(t) : 0;
        task.settledNewest = (task.newestIndex - 1 + kept) % kept;
    }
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
    const int32_t w = task.writePosition;
    if (w <= n) {
        VecAdd(ring + w, sum, n);
        Copy(ring + w + n, sum + n, n);
    } else {
        Copy(ring, sum + n, n);
        VecAdd(ring + 2 * n, sum, n);
    }
    task.writePosition = task.settledWrite;
    task.newestIndex = task.settledNewest;
}

bool YConvolution::SameLayout(const YConvolution& other) const {
    if (tierCount_ != other.tierCount_) return false;
    for (int32_t t = 0; t < tierCount_; ++t)
        if (PartitionCount(t) != other.PartitionCount(t) || delayBlocks_[t] != other.delayBlocks_[t]) return false;
    return true;
}

bool YConvolution::CopyState(State& to, const YConvolution& fromPlan, const State& from) const {
    if (!SameLayout(fromPlan) || to.tiers.GetCount() != tierCount_ || from.tiers.GetCount() != tierCount_) return false;
    // A carry still going on into `to` (carried again) or into or from
    // `from` (carried on) ends first: the spectra read below must be there.
    for (int32_t t = 0; t < tierCount_; ++t) {
        to.tiers[t]->FinishCarry();
        to.tiers[t]->WaitForLeads();
        from.tiers[t]->FinishCarry();
        if (from.tiers[t]->carryTarget != nullptr) from.tiers[t]->carryTarget->FinishCarry();
    }
    std::copy(std::begin(from.history), std::end(from.history), to.history);
    to.fillPosition = from.fillPosition;
    for (int32_t t = 0; t < tierCount_; ++t) {
        TierTask& source = *from.tiers[t];
        TierTask& target = *to.tiers[t];
        // An ordinary run of `to` (carried into before) writes its ring. A
        // run of `from` on a worker writes only its newest spectrum, its
        // ring and its positions, where they will stand is settled.
        target.Wait();
        CopyBuffer(target.inputAccumulator, source.inputAccumulator);
        target.accumulatorFill = source.accumulatorFill;
        for (int32_t i = 0; i < std::min(target.delayRing.GetCount(), source.delayRing.GetCount()); ++i)
            CopyBuffer(target.delayRing[i], source.delayRing[i]);
        target.delayPosition = source.delayPosition;
        target.readPosition = source.readPosition;
        target.writePosition = target.settledWrite = source.settledWrite;
        target.newestIndex = target.settledNewest = source.settledNewest;
        target.serial = NextSerial();
        // All but the output is the input's, whatever the response; the
        // output still due is made again from the last runs.
        const int32_t n = PartitionSize(t);
        target.remakeFrom = DueOffset(target, t);
        // The last run's output lies where a worker's ordinary run writes,
        // read only after the tier's next block has waited for it; a
        // worker tier makes it there, after copying the spectra, so this
        // thread makes only the runs whose output is being read now, from
        // `from`'s spectra: none of them is the one a run under way
        // transforms, and nothing writes them before the tier's next block.
        if (Threaded && t >= kFirstWorkerTier && target.remakeFrom <= n) {
            // Made ahead (LeadCarry) for where `from` stands now, and done:
            // copied in. Still at work: made here, the lead left to end.
            const CarryLead& lead = target.lead;
            if (lead.source == &source && lead.serial == source.serial && lead.GetState() == YTask::kIdle) {
                const int32_t ringLength = 3 * n;
                const int32_t at = (target.writePosition + n + target.remakeFrom) % ringLength;
                const int32_t first = std::min(2 * n - target.remakeFrom, ringLength - at);
                Copy(target.outputRing.Data() + at, lead.made.Data() + target.remakeFrom, first);
                Copy(target.outputRing.Data(), lead.made.Data() + target.remakeFrom + first,
                     2 * n - target.remakeFrom - first);
            } else {
                for (int32_t m = kCarriedRuns; m >= 1; --m) RemakeRun(target, t, m, source);
            }
            target.carrySource = &source;
            source.carryTarget = &target;
            target.carry = TierTask::kCarryToQueue;
            target.AdvanceCarry();
            continue;
        }
        // Here `from` runs this tier on a worker only when `to` does not.
        source.Wait();
        for (int32_t i = 0; i < std::min(target.inputSpectra.GetCount(), source.inputSpectra.GetCount()); ++i)
            CopyBuffer(target.inputSpectra[i], source.inputSpectra[i]);
        for (int32_t m = kCarriedRuns; m >= 0; --m) RemakeRun(target, t, m, target);
    }
    return true;
}

int64_t YConvolution::CarryPending(State& to, bool finish) const {
    int64_t pending = 0;
    for (TierTask* task : to.tiers) {
        if (task->lead.GetState() != YTask::kIdle) {
            if (finish)
                task->lead.Wait();
            else
                pending += int64_t{task->lead.made.GetCount()};
        }
        if (!task->AdvanceCarry()) continue;
        if (finish)
            task->FinishCarry();
        else
            pending += int64_t{task->inputSpectra.GetCount()} * 2 * PartitionSize(task->tier);
    }
    return pending;
}

void YConvolution::CarryOver(TierTask& task) const {
    const TierTask& source = *task.carrySource;
    for (int32_t i = 0; i < std::min(task.inputSpectra.GetCount(), source.inputSpectra.GetCount()); ++i)
        CopyBuffer(task.inputSpectra[i], source.inputSpectra[i]);
    RemakeRun(task, task.tier, 0, task);
}

int32_t YConvolution::DueOffset(const TierTask& task, int32_t tier) {
    const int32_t ringLength = 3 * PartitionSize(tier);
    const int32_t origin = task.writePosition - 2 * PartitionSize(tier);
    return (((task.readPosition - origin) % ringLength) + ringLength) % ringLength;
}

void YConvolution::LeadCarry(State& to, const YConvolution& fromPlan, const State& from) const {
    if (!Threaded || !SameLayout(fromPlan) || to.tiers.GetCount() != tierCount_ || from.tiers.GetCount() != tierCount_)
        return;
    for (int32_t t = kFirstWorkerTier; t < tierCount_; ++t) {
        TierTask& source = *from.tiers[t];
        CarryLead& lead = to.tiers[t]->lead;
        // At work, or made for where `from` stands, or the spectra to read
        // are still coming in.
        if (lead.GetState() != YTask::kIdle || (lead.source == &source && lead.serial == source.serial) ||
            source.carry != TierTask::kCarryNone)
            continue;
        // Where a run of `from` on a worker leaves the ring is settled: its
        // spectra for the runs before it are in place. Its next boundary
        // replaces only the oldest of them, copied here, so that the job
        // has a whole partition, as a run has: the boundary after waits
        // for it.
        lead.source = &source;
        lead.serial = source.serial;
        lead.settledNewest = source.settledNewest;
        lead.parity = source.boundaries & 1;
        Copy(lead.oldest.Data(), source.inputSpectra[source.settledNewest].Data(), lead.oldest.GetCount());
        lead.reading.store(true, std::memory_order_relaxed);
        source.leadReaders[lead.parity].fetch_add(1, std::memory_order_relaxed);
        GetSharedThreadPool().AddFromAudio(&lead, kWorkerPriority);
    }
}

void YConvolution::MakeLead(CarryLead& lead) const {
    // The span from its start, as a ring whose origin is 0: a take-over
    // copies what is still due.
    const RemakeInto into{lead.made.Data(), 0,        0, lead.settledNewest, lead.oldest.Data(), lead.order.Data(),
                          lead.sum.Data(),  &lead.fft};
    for (int32_t m = kCarriedRuns; m >= 1; --m) Remake(into, lead.tier, m, *lead.source);
}

void YConvolution::RemakeRun(TierTask& task, int32_t tier, int32_t m, const TierTask& spectra) const {
    const int32_t n = PartitionSize(tier);
    Remake({task.outputRing.Data(), task.writePosition - 2 * n + 3 * n, task.remakeFrom, task.newestIndex, nullptr,
            task.inputOrder.Data(), task.spectrumSum.Data(), &task.fft},
           tier, m, spectra);
}

void YConvolution::Remake(const RemakeInto& into, int32_t tier, int32_t m, const TierTask& spectra) const {
    const int32_t n = PartitionSize(tier);
    const int32_t k = PartitionCount(tier);
    const int32_t kept = spectra.inputSpectra.GetCount();
    const int32_t ringLength = 3 * n;
    float* ring = into.ring;
    // After a run the ring holds, from w - 2n on, the run before last's
    // second half with the last but one's first, the last but one's second
    // with the last's first, and the last's second: run m back wrote its
    // halves from (1 - m) n on within that span, a first half added to the
    // second half before it, a second half alone. The reader is in the span
    // and everything from its place on is still due.
    const int32_t origin = into.origin;
    const int32_t read = into.read;
    // The ring of spectra holds the last run's input newest at
    // newestIndex + 1, and kCarriedRuns older ones past its oldest.
    for (int32_t i = 0; i < k; ++i) {
        const int32_t at = (into.newest + 1 + m + i) % kept;
        into.order[i] = at == into.newest && into.held != nullptr ? into.held : spectra.inputSpectra[at].Data();
    }
    float* sum = into.sum;
    SpectrumProductSum(sum, into.order, partitionData_[tier].Data(), k, 2 * n);
    into.fft->Inverse(sum);
    const int32_t start = (1 - m) * n;
    for (int32_t at = std::max(start, read); at < std::min(start + 2 * n, ringLength); ++at) {
        float& y = ring[(origin + at) % ringLength];
        y = at < start + n ? y + sum[at - start] : sum[at - start];
    }
}
