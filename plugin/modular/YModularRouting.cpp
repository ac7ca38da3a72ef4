// The routing build: the grid becomes the ordered steps the block road
// runs, with their pointer pre-fill and host-channel maps, the sends into
// the outputs, pass flags, latency aligners and the graph latency.
//
// Terms: W host input buses, O host output buses, B internal buses, n
// processed channels, S channel stride. A bus "carries its host input"
// until a slot writes it or an aligner copies the input into it.
#include <algorithm>

#include "core/errors/YException.h"
#include "plugin/modular/YAudioPluginModular.h"

namespace {

uint64_t Bit(int32_t n) { return uint64_t(1) << (uint32_t(n) & 63); }

// Whether entry i is bound to host channel i, for every entry of an array
// of entries (bindings as (entry, host channel) pairs).
bool BindsEveryEntryToItsChannel(const YArray<int32_t, 12>& bindings, int32_t entries) {
    if (bindings.GetCount() != 2 * entries) {
        return false;
    }
    for (int32_t i = 0; i < entries; ++i) {
        if (bindings[2 * i] != i || bindings[2 * i + 1] != i) {
            return false;
        }
    }
    return true;
}

// Releases the build guard on every path out of a build.
struct GuardRelease {
    std::atomic<int32_t>& guard;
    ~GuardRelease() { guard.store(0); }
};

}  // namespace

class YAudioPluginModular::Builder {
public:
    explicit Builder(YAudioPluginModular& host)
        : h(host),
          B(host.busCount_),
          R(host.rowCount_),
          W(host.GetInputBusCount()),
          O(std::max(host.GetOutputBusCount(), 1)),
          n(std::max(host.GetProcessedChannelCount(), 1)),
          S(std::max(host.GetBusStride(), 1)) {
        needed.AppendRepeated(R + 1, 0);
        stolen.AppendRepeated(R, 0);
        written.AppendRepeated(R, 0);
        buses.SetCount(B);
    }

    void Run(bool setup);

private:
    struct BusState {
        int32_t source = -1;  // s(b): the host input the bus starts on
        int32_t half = 0;
        int32_t latency = 0;
        int32_t writerStep = -1;
        int32_t writerGroup = 0;
        int32_t rowLatency = -1;  // latency of this row's writer, -1: none
        bool onInput = true;      // still its undelayed host input
        bool written = false;     // by a slot, in any row
        bool readSinceWrite = false;
    };

    Processor* Cell(int32_t column, int32_t row) const { return h.cells_[column * R + row]; }
    bool Runs(const Processor* slot) const { return slot != nullptr && slot->active != 0; }
    // Host input bus of source s.
    int32_t InputOf(int32_t s) const {
        if (W >= 3) {
            return s % W;
        }
        return W == 2 ? (s == 3 ? 1 : 0) : 0;
    }
    float* BusChannel(int32_t bus, int32_t channel, int32_t half) const {
        float* buffer = h.GetBusBuffer(bus, channel, half);
        return buffer;
    }
    void BackwardPass();
    void ForwardPass();
    void AssignSources();
    void BuildRow(int32_t row, bool setup);
    void AddInputs(ProcessStep& step, Processor& slot, int32_t column, bool hasInputs);
    void AddOutputs(ProcessStep& step, Processor& slot, int32_t column);
    void FinishRow(int32_t row);
    void RouteOutputs();
    void PlanSendsInPlace();
    void ListSoleBuffers();
    void Redirect(int32_t bus, int32_t outputBus);

    YAudioPluginModular& h;
    const int32_t B, R, W, O, n, S;
    YArray<uint64_t, 32> needed;
    YArray<uint64_t, 32> stolen;
    YArray<uint64_t, 32> written;
    YArray<BusState, 6> buses;
    int32_t latency = 0;
    int32_t rowMax = 0;
    int32_t firstStepOfRow = 0;
};

void YAudioPluginModular::Builder::BackwardPass() {
    uint64_t enabled = 0;
    for (int32_t b = 0; b < B; ++b) {
        enabled |= h.busEnabled_[b] != 0 ? Bit(b) : 0;
    }
    needed[R] = enabled;
    for (int32_t r = R - 1; r >= 0; --r) {
        needed[r] = stolen[r] = written[r] = 0;
        for (int32_t c = 0; c < B; ++c) {
            Processor* slot = Cell(c, r);
            if (Runs(slot)) {
                slot->UpdateRouting(c);
                if ((slot->maskOut & needed[r + 1]) != 0) {
                    needed[r] |= slot->maskIn;
                    stolen[r] |= slot->maskInSteal;
                    written[r] |= slot->maskOut;
                }
            } else {
                needed[r] |= needed[r + 1] & Bit(c);
            }
        }
    }
}

// Without host inputs, a slot whose inputs nothing above produces cannot
// run; it is left out of this build only.
void YAudioPluginModular::Builder::ForwardPass() {
    uint64_t produced = 0;
    for (int32_t r = 0; r < R; ++r) {
        const uint64_t before = produced;
        for (int32_t c = 0; c < B; ++c) {
            Processor* slot = Cell(c, r);
            if (!Runs(slot)) {
                continue;
            }
            if ((slot->maskIn & ~before) != 0 || (slot->maskIn == 0 && slot->entry->inputCount != 0)) {
                slot->active = 0;
                produced &= ~slot->maskOut;
            } else {
                produced |= slot->maskOut;
            }
        }
        needed[r + 1] &= produced;
    }
    BackwardPass();
}

void YAudioPluginModular::Builder::AssignSources() {
    buses[0].source = 0;
    for (int32_t l = 1; l < h.graphInputs_; ++l) {
        const int32_t bus = W >= 3 ? (l < W ? l : 0) : (W == 2 ? 3 : 0);
        if (bus < B) {
            buses[bus].source = bus;
        }
    }
    for (int32_t b = 1; b < B; ++b) {
        if (buses[b].source < 0) {
            buses[b].source = buses[b - 1].source;
        }
    }
    for (BusState& bus : buses) {
        bus.onInput = W > 0;
    }
}

void YAudioPluginModular::Builder::AddInputs(ProcessStep& step, Processor& slot, int32_t column, bool hasInputs) {
    const int32_t groups = hasInputs ? std::clamp(slot.inputCount, 0, B) : 0;
    // The module reads as many buses as it has; groups the graph does not
    // feed read silence.
    const int32_t pointerGroups = std::max(groups, slot.module->GetInputBusCount());
    step.inputGroups = groups;
    step.inputs.AppendRepeated(pointerGroups * S, h.silence_.Data());
    step.inputMap.AppendRepeated(pointerGroups * S, -1);
    int32_t previous = column;
    for (int32_t g = 0; g < groups; ++g) {
        int32_t bus = slot.inputIndex[g];
        if (bus < 0 || bus >= B) {
            bus = g > 0 && slot.entry->inputCount == 2 ? previous : column;
        }
        previous = bus;
        BusState& state = buses[bus];
        if (state.onInput) {
            const int32_t input = InputOf(state.source);
            for (int32_t k = 0; k < n; ++k) {
                step.inputMap[g * S + k] = input * S + k;
            }
        } else {
            for (int32_t k = 0; k < S; ++k) {
                if (float* buffer = BusChannel(bus, k, state.half)) {
                    step.inputs[g * S + k] = buffer;
                }
            }
            state.readSinceWrite = true;
        }
        step.inputBus.Append(bus * S);
        step.inputHalf.Append(state.half);
    }
    step.inputPointerCount = pointerGroups * S;
    if (groups == 0 && slot.entry->inputCount == 0) {
        step.inputPointerCount = 0;
    }
}

void YAudioPluginModular::Builder::AddOutputs(ProcessStep& step, Processor& slot, int32_t column) {
    const int32_t groups = std::clamp(slot.outputCount, 0, B);
    const int32_t pointerGroups = std::max(groups, slot.module->GetOutputBusCount());
    step.outputGroups = groups;
    step.writtenGroups = std::min(groups, slot.module->GetClampedBusCount());
    step.outputs.AppendRepeated(pointerGroups * S, h.discard_.Data());
    step.outputMap.AppendRepeated(pointerGroups * S, -1);
    for (int32_t l = 0; l < groups; ++l) {
        int32_t bus = slot.outputIndex[l];
        if (bus < 0 || bus >= B) {
            bus = column;
        }
        BusState& state = buses[bus];
        const int32_t half = 1 - state.half;
        for (int32_t k = 0; k < S; ++k) {
            if (float* buffer = BusChannel(bus, k, half)) {
                step.outputs[l * S + k] = buffer;
            }
        }
        state.latency = slot.latency;
        state.rowLatency = std::max(state.rowLatency, slot.latency);
        state.writerStep = h.steps_.GetCount() - 1;
        state.writerGroup = l;
        state.readSinceWrite = false;
        step.outputBus.Append(bus * S);
        step.outputHalf.Append(half);
    }
}

void YAudioPluginModular::Builder::BuildRow(int32_t r, bool setup) {
    written[r] = 0;
    rowMax = 0;
    firstStepOfRow = h.steps_.GetCount();
    for (BusState& bus : buses) {
        bus.rowLatency = -1;
    }
    for (int32_t c = 0; c < B; ++c) {
        Processor* slot = Cell(c, r);
        if (!Runs(slot) || (slot->maskOut & needed[r + 1]) == 0) {
            continue;
        }
        const bool hasInputs = (needed[r] & slot->maskIn) != 0;
        if (!hasInputs && slot->entry->inputCount != 0) {
            continue;
        }
        written[r] |= slot->maskOut;
        auto* step = new ProcessStep(&h, slot);
        h.steps_.Append(step);
        if (setup) {
            slot->Configure();
        }
        slot->latency = h.latencyCompensation_ != 0 ? std::max(slot->module->GetReportedLatency(), 0) : 0;
        rowMax = std::max(rowMax, slot->latency);
        AddInputs(*step, *slot, c, hasInputs);
        AddOutputs(*step, *slot, c);
        slot->resolvedInputs = step->inputGroups;
        slot->resolvedOutputs = step->outputGroups;
        h.FollowMIDISettings(*slot);
        for (int32_t b = 0; b < B; ++b) {
            if ((slot->maskOut & Bit(b)) != 0) {
                buses[b].written = true;
            }
        }
    }
}

void YAudioPluginModular::FollowMIDISettings(const Processor& slot) {
    // The module's MIDI input follows the slot's settings; the host's MIDI
    // processing skips a closed one.
    YAudioPlugin& module = *slot.module;
    const bool enabled = slot.enableMIDIInput != 0;
    const uint16_t mask = slot.midiChannel == 0 ? 0xFFFF : uint16_t(1u << ((slot.midiChannel - 1) & 15));
    const bool same = module.IsMIDIEnabled() == enabled &&
                      (!enabled || (module.GetChannelMask() == mask && module.GetLowestNote() == int8_t(slot.noteMin) &&
                                    module.GetHighestNote() == int8_t(slot.noteMax)));
    if (same) {
        return;
    }
    // This host's forwarding reads them under its MIDI lock, and a host
    // above may pass MIDI through it during this build (a nested host
    // rebuilds under its own locks): changed under the same lock, which
    // holds the forwarding up only for these stores.
    Locked([&] {
        module.SetMIDIEnabled(enabled);
        if (enabled) {
            module.SetChannelMask(mask);
            module.SetNoteRange(slot.noteMin, slot.noteMax);
        }
    });
}

void YAudioPluginModular::Builder::FinishRow(int32_t r) {
    for (int32_t b = 0; b < B; ++b) {
        if ((written[r] & Bit(b)) != 0) {
            buses[b].half ^= 1;
            buses[b].onInput = false;
        }
    }
    if (rowMax >= 1 && h.steps_.GetCount() > firstStepOfRow) {
        // Only the buses that are delayed are listed: a block walks the
        // list, and a row whose buses all come out aligned gets none.
        YArray<LatencyAligner::Bus, 6> delayed;
        for (int32_t b = 0; b < B; ++b) {
            BusState& state = buses[b];
            // Buses that nothing below reads and no output takes need no
            // delay.
            const bool live = (needed[r + 1] & Bit(b)) != 0;
            const int32_t delay = live ? rowMax - std::max(state.rowLatency, 0) : 0;
            if (delay <= 0) {
                continue;
            }
            LatencyAligner::Bus entry;
            entry.bus = b;
            entry.half = state.half;
            entry.delay = delay;
            if (state.onInput) {
                // The bus's own source, as every other read of it: with a
                // side-chain, buses 3 and up carry the side-chain.
                entry.source = InputOf(state.source);
                state.onInput = false;
            }
            delayed.Append(entry);
        }
        if (!delayed.IsEmpty()) {
            auto* aligner = new LatencyAligner();
            h.steps_[h.steps_.GetCount() - 1]->aligner = aligner;
            aligner->buses = delayed;
            aligner->Prepare(h, n);
        }
        latency += rowMax;
    }
    needed[r + 1] = ((needed[r] & ~stolen[r]) | written[r]) & needed[r + 1];
}

void YAudioPluginModular::Builder::Redirect(int32_t bus, int32_t outputBus) {
    const BusState& state = buses[bus];
    if (state.writerStep < 0) {
        return;
    }
    ProcessStep& step = *h.steps_[state.writerStep];
    for (int32_t k = 0; k < n; ++k) {
        step.outputMap[state.writerGroup * S + k] = outputBus * S + k;
    }
    h.outputCovered_[outputBus] = 1;
}

void YAudioPluginModular::Builder::RouteOutputs() {
    const bool mix = h.inputMixMode_ != 0;
    bool directUsed = false;
    for (int32_t j = 0; j < B; ++j) {
        if ((needed[R] & Bit(j)) == 0) {
            continue;
        }
        const BusState& state = buses[j];
        if (mix && state.onInput) {
            h.passFlags_[j] = 1;
            continue;
        }
        if (O == 1) {
            if (!mix && j != 0 && !state.written) {
                continue;
            }
            if (latency >= 1 || directUsed || state.readSinceWrite) {
                h.sends_.Append(Send{j, state.half, 0});
                continue;
            }
            directUsed = true;
            if (j == 0 && !state.written) {
                if (W >= 1) {
                    h.passFlags_[0] = 1;
                    h.outputCovered_[0] = 1;
                }
            } else {
                Redirect(j, 0);
            }
        } else {
            if (!mix && !state.written) {
                continue;
            }
            // A bus without an output bus of its own leaves as a send; a
            // redirect there would write past the host's arrays.
            if (latency >= 1 || state.readSinceWrite || j >= O) {
                h.sends_.Append(Send{j, state.half, j % O});
            } else {
                Redirect(j, j);
            }
        }
    }
}

std::atomic<bool>& YAudioPluginModular::SendsInPlaceOn() {
    static std::atomic<bool> on{true};
    return on;
}

void YAudioPluginModular::Builder::PlanSendsInPlace() {
    // The first send into an output that nothing else writes before it,
    // from a bus whose last writer's result nothing reads or delays
    // afterwards: that writer can put it into the output itself, which
    // saves the copy and leaves the same bits (the later sends add to it
    // as they would to the copy).
    if (n != S || !SendsInPlaceOn().load(std::memory_order_relaxed)) {
        return;
    }
    YArray<uint8_t, 8> seen;
    seen.AppendRepeated(O, 0);
    for (Send& send : h.sends_) {
        const int32_t o = send.output;
        if (o < 0 || o >= O || seen[o] != 0) {
            continue;
        }
        seen[o] = 1;
        if (h.outputCovered_[o] != 0 || (h.inputMixMode_ == 0 && o == 0 && h.passFlags_[0] != 0)) {
            continue;
        }
        const BusState& state = buses[send.bus];
        if (state.writerStep < 0 || state.readSinceWrite) {
            continue;
        }
        ProcessStep& step = *h.steps_[state.writerStep];
        const int32_t first = state.writerGroup * S;
        bool same = first + n <= step.outputs.GetCount();
        for (int32_t k = 0; k < n && same; ++k) {
            same = step.outputMap[first + k] < 0 && step.outputs[first + k] != nullptr &&
                   step.outputs[first + k] == h.GetBusBuffer(send.bus, k, send.half);
        }
        for (int32_t s = state.writerStep; s < h.steps_.GetCount() && same; ++s) {
            if (const LatencyAligner* aligner = h.steps_[s]->aligner) {
                for (const LatencyAligner::Bus& delayed : aligner->buses) {
                    same = same && delayed.bus != send.bus;
                }
            }
        }
        if (!same) {
            continue;
        }
        for (int32_t k = 0; k < n; ++k) {
            step.sendBindings.Append(first + k);
            step.sendBindings.Append(o * S + k);
            step.sendBuffers.Append(step.outputs[first + k]);
        }
        step.sendOutputsEnd = std::max(step.sendOutputsEnd, o + 1);
        send.writtenBy = state.writerStep;
    }
}

void YAudioPluginModular::Builder::ListSoleBuffers() {
    // A bus buffer that an earlier step or another step's aligner writes as
    // well holds their audio of the block when its last writer is skipped;
    // one that only its writer (and the aligner that runs after it) writes
    // holds that writer's last block, and beyond that block's length (or
    // all of it, when the block went straight into the output) an older
    // one, which the skip silences.
    const auto writtenElsewhere = [this](const float* buffer, const ProcessStep* sender) {
        for (const ProcessStep* other : h.steps_) {
            if (other == sender) {
                continue;
            }
            for (const float* written : other->outputs) {
                if (written == buffer) {
                    return true;
                }
            }
            if (const LatencyAligner* aligner = other->aligner) {
                for (const float* written : aligner->pointers) {
                    if (written == buffer) {
                        return true;
                    }
                }
            }
        }
        return false;
    };
    const auto has = [](const YArray<float*, 6>& list, const float* buffer) {
        return std::find(list.begin(), list.end(), buffer) != list.end();
    };
    for (ProcessStep* step : h.steps_) {
        for (int32_t i = 0; i < step->outputGroups * S; ++i) {
            float* buffer = step->outputs[i];
            if (step->outputMap[i] >= 0 || buffer == nullptr || buffer == h.discard_.Data() ||
                has(step->soleBuffers, buffer) || writtenElsewhere(buffer, step)) {
                continue;
            }
            step->soleBuffers.Append(buffer);
            if (has(step->sendBuffers, buffer)) {
                step->soleSendBuffers.Append(buffer);
            }
        }
    }
}

void YAudioPluginModular::Builder::Run(bool setup) {
    for (Processor* slot : h.slots_) {
        slot->active = slot->TakesPart() ? 1 : 0;
    }
    BackwardPass();
    if (W == 0) {
        ForwardPass();
    }
    AssignSources();
    for (int32_t r = 0; r < R; ++r) {
        BuildRow(r, setup);
        FinishRow(r);
    }
    RouteOutputs();
    PlanSendsInPlace();
    ListSoleBuffers();
    h.graphLatency_ = latency;
    h.clearOutputs_ = latency >= 1 ? 1 : 0;
}

// ---------------------------------------------------------------------------

void YAudioPluginModular::RebuildRouting(bool setup) {
    if (busBuffers_.IsEmpty()) {
        return;
    }
    int32_t expected = 0;
    if (!buildGuard_.compare_exchange_strong(expected, 1)) {
        return;
    }
    GuardRelease release{buildGuard_};
    YPluginSetupLock lock(LockTarget(), false);
    RebuildRoutingLocked(setup);
    if (setup) {
        // The host's own layout did not change, so its channel set-up is
        // not run again (blocks that find it busy read that layout); only
        // what follows the graph latency is.
        UpdateLatencyCompensation();
    }
}

void YAudioPluginModular::RebuildRoutingLocked(bool setup) {
    DeleteSteps();
    passFlags_.Clear(false);
    passFlags_.AppendRepeated(busCount_, 0);
    outputCovered_.Clear(false);
    outputCovered_.AppendRepeated(std::max(GetOutputBusCount(), 1), 0);
    bool anyActive = false;
    for (Processor* slot : slots_) {
        anyActive = anyActive || slot->TakesPart();
    }
    if (!anyActive) {
        for (uint8_t& flag : passFlags_) {
            flag = 1;
        }
        graphLatency_ = 0;
        clearOutputs_ = 0;
    } else {
        Builder builder(*this);
        builder.Run(setup);
    }
    ResolveSendSources();
    PlanAlignedSends();
    FindLastWrites();
    plannedChannels_ = std::max(GetProcessedChannelCount(), 1);
    plannedInputBuses_ = std::max(GetInputBusCount(), 0);
    const int32_t stride = std::max(GetBusStride(), 1);
    for (ProcessStep* step : steps_) {
        step->Plan(plannedChannels_, stride, discard_.Data());
        const bool plain = directSteps_ != 0 && (step->aligner == nullptr || !step->aligner->HasWork()) &&
                           step->writtenGroups == step->outputGroups;
        step->plain = !plain ? 0 : step->sendBindings.IsEmpty() ? ProcessStep::kPlain : ProcessStep::kPlainSending;
    }
    outputsFromModules_ = OutputsAreModuleOutputs() ? 1 : 0;
    directStep_ = directSteps_ != 0 && HasDirectStep() ? 1 : 0;
    stepsWriteOutputs_ = directSteps_ == 0              ? 0
                         : StepsAloneWriteOutputs()     ? kStepsAlone
                         : StepsThenSendsWriteOutputs() ? kStepsThenSends
                                                        : 0;
    stepsEntry_ = stepsWriteOutputs_ == kStepsThenSends ? kStepsThenSendsEntry
                  : stepsWriteOutputs_ == 0             ? 0
                  : directStep_ != 0                    ? kDirectStepEntry
                                                        : kStepsAloneEntry;
    directSendingStep_ = directSteps_ != 0 && HasDirectSendingStep() ? 1 : 0;
    const bool onHostArrays = directStep_ != 0 || directSendingStep_ != 0;
    directInputEntries_ = onHostArrays ? steps_[0]->inputs.GetCount() : 0;
    directOutputEntries_ = onHostArrays ? steps_[0]->outputs.GetCount() : 0;
    directOutputBuses_ = GetOutputBusCount();
    PlanSendWrites();
    snapshotVersion_.fetch_add(1);
}

YAudioPluginModular::AlignedEntry YAudioPluginModular::AlignedEntryOf(const Send& send) {
    const LatencyAligner* aligner = send.aligner;
    if (aligner == nullptr) {
        return AlignedEntry{nullptr, nullptr, -1, -1};
    }
    return AlignedEntry{aligner, aligner->lines.Data() + send.alignedEntry * aligner->channels, send.alignedEntry,
                        aligner->buses[send.alignedEntry].source};
}

void YAudioPluginModular::PlanSendWrites() {
    plannedSendData_ = nullptr;
    plannedSendCount_ = 0;
    plannedSends_.Clear(false);
    const int32_t outBuses = directOutputBuses_;
    if (stepsWriteOutputs_ != kStepsThenSends || outBuses < 1 || outBuses > 64 || plannedChannels_ > busBufferStride_) {
        return;
    }
    for (int32_t i = 0; i < sends_.GetCount(); ++i) {
        const Send& send = sends_[i];
        PlannedSend planned;
        planned.sources = sendSources_.Data() + i * busBufferStride_;
        planned.writer = send.writtenBy >= 0 ? steps_[send.writtenBy] : nullptr;
        planned.aligned = AlignedEntryOf(send);
        // A bus at or above the output count leaves as a send into the
        // outputs there are.
        planned.output = uint32_t(send.output) < uint32_t(outBuses) ? send.output : send.output % outBuses;
        planned.lastWrite = send.lastWrite;
        plannedSends_.Append(planned);
    }
    plannedSendData_ = plannedSends_.Data();
    plannedSendCount_ = plannedSends_.GetCount();
}

int32_t YAudioPluginModular::CountPlainSteps() const {
    int32_t count = 0;
    for (const ProcessStep* step : steps_) {
        count += step->plain != 0 ? 1 : 0;
    }
    return count;
}

int32_t YAudioPluginModular::CountSendsFromAligners() const {
    return int32_t(
        std::count_if(sends_.begin(), sends_.end(), [](const Send& send) { return send.aligner != nullptr; }));
}

bool YAudioPluginModular::AnyInputPassesThrough() const {
    return std::any_of(passFlags_.begin(), passFlags_.end(), [](uint8_t pass) { return pass != 0; });
}

bool YAudioPluginModular::StepsAloneWriteOutputs() const {
    if (steps_.IsEmpty() || inputMixMode_ != 0 || clearOutputs_ != 0 || !sends_.IsEmpty() || AnyInputPassesThrough()) {
        return false;
    }
    // Every output bus the host has is a step's, so none is zeroed.
    const int32_t outBuses = GetOutputBusCount();
    if (outBuses < 1 || outBuses > outputCovered_.GetCount() || outBuses > int32_t(kMaxBlockPointers)) {
        return false;
    }
    for (int32_t b = 0; b < outBuses; ++b) {
        if (outputCovered_[b] == 0) {
            return false;
        }
    }
    return true;
}

bool YAudioPluginModular::StepsThenSendsWriteOutputs() const {
    if (steps_.IsEmpty() || clearOutputs_ == 0 || sends_.IsEmpty() || AnyInputPassesThrough()) {
        return false;
    }
    const int32_t outBuses = GetOutputBusCount();
    return outBuses >= 1 && outBuses <= int32_t(kMaxBlockPointers);
}

bool YAudioPluginModular::HasDirectStep() const {
    if (steps_.GetCount() != 1 || !StepsAloneWriteOutputs()) {
        return false;
    }
    const ProcessStep& step = *steps_[0];
    if (step.aligner != nullptr || step.slot->feedbackChannel >= 0 || !step.sendBindings.IsEmpty() ||
        step.inputPointerCount != step.inputs.GetCount() || step.outputs.IsEmpty() ||
        step.writtenGroups != step.outputGroups) {
        return false;
    }
    return BindsEveryEntryToItsChannel(step.inputBindings, step.inputs.GetCount()) &&
           BindsEveryEntryToItsChannel(step.outputBindings, step.outputs.GetCount());
}

bool YAudioPluginModular::HasDirectSendingStep() const {
    if (steps_.GetCount() != 1 || stepsWriteOutputs_ != kStepsThenSends) {
        return false;
    }
    // Its only way into the outputs is its sends, entry for entry: a block
    // that sends them in place has the host's arrays for the step's.
    const ProcessStep& step = *steps_[0];
    return step.plain == ProcessStep::kPlainSending && step.slot->feedbackChannel < 0 &&
           step.inputPointerCount == step.inputs.GetCount() && !step.outputs.IsEmpty() &&
           step.outputBindings.IsEmpty() && BindsEveryEntryToItsChannel(step.inputBindings, step.inputs.GetCount()) &&
           BindsEveryEntryToItsChannel(step.sendBindings, step.outputs.GetCount());
}

bool YAudioPluginModular::OutputsAreModuleOutputs() const {
    if (steps_.IsEmpty() || inputMixMode_ != 0 || clearOutputs_ != 0 || !sends_.IsEmpty() || AnyInputPassesThrough()) {
        return false;
    }
    const int32_t buses = GetClampedBusCount();
    if (buses > outputCovered_.GetCount() || plannedChannels_ < GetClampedChannelCount()) {
        return false;
    }
    for (int32_t b = 0; b < buses; ++b) {
        if (outputCovered_[b] == 0) {
            return false;
        }
    }
    for (const ProcessStep* step : steps_) {
        if (step->aligner != nullptr || step->slot->feedbackChannel >= 0) {
            return false;
        }
        // The module reads its pointer array at its own bus stride.
        const YAudioPlugin& module = *step->slot->module;
        const int32_t stride = std::max(module.GetBusStride(), 1);
        const YArray<int32_t, 12>& bindings = step->outputBindings;
        for (int32_t i = 0; i < bindings.GetCount(); i += 2) {
            if (bindings[i] / stride >= module.GetClampedBusCount() ||
                bindings[i] % stride >= module.GetClampedChannelCount()) {
                return false;
            }
        }
    }
    return true;
}

void YAudioPluginModular::ProcessStep::Plan(int32_t n, int32_t stride, float* discard) {
    inputBindings.Clear(false);
    outputBindings.Clear(false);
    const auto bind = [](YArray<int32_t, 12>& list, int32_t entry, int32_t channel) {
        list.Append(entry);
        list.Append(channel);
    };
    for (int32_t g = 0; g < inputGroups; ++g) {
        const int32_t k = g * stride;
        const int32_t m = inputMap[k];
        if (m < 0) {
            if (n == 1) {
                // A mono bus feeds both channels of a stereo module.
                inputs[k + 1] = inputs[k];
            }
        } else if (n == 1) {
            bind(inputBindings, k, m);
            bind(inputBindings, k + 1, m);
        } else {
            for (int32_t c = 0; c < n; ++c) {
                bind(inputBindings, k + c, inputMap[k + c]);
            }
        }
    }
    for (int32_t g = 0; g < outputGroups; ++g) {
        const int32_t k = g * stride;
        const int32_t m = outputMap[k];
        if (m < 0) {
            continue;
        }
        if (n == 1) {
            bind(outputBindings, k, m);
            // A stereo module on a mono output: its second channel goes
            // nowhere.
            if (slot->module->Options().minChannels > 1) {
                outputs[k + 1] = discard;
            } else {
                bind(outputBindings, k + 1, m);
            }
        } else {
            for (int32_t c = 0; c < n; ++c) {
                bind(outputBindings, k + c, outputMap[k + c]);
            }
        }
    }
    // Every kept buffer is an allocation of its own, so entries are apart
    // exactly when no pointer stands on both sides; host entries are
    // replaced every block and are left out here.
    const auto bound = [](const YArray<int32_t, 12>& list, int32_t entry) {
        for (int32_t i = 0; i < list.GetCount(); i += 2) {
            if (list[i] == entry) {
                return true;
            }
        }
        return false;
    };
    fixedEntriesApart = true;
    for (int32_t i = 0; i < inputPointerCount && i < inputs.GetCount() && fixedEntriesApart; ++i) {
        if (bound(inputBindings, i)) {
            continue;
        }
        for (int32_t o = 0; o < outputs.GetCount(); ++o) {
            if (!bound(outputBindings, o) && outputs[o] == inputs[i]) {
                fixedEntriesApart = false;
                break;
            }
        }
    }
    layout = slot->module->GetRoadLayout();
    inputEntries = inputs.Data();
    outputEntries = outputs.Data();
    inputBindingPairs = inputBindings.Data();
    outputBindingPairs = outputBindings.Data();
    sendBindingPairs = sendBindings.Data();
    inputBindingCount = inputBindings.GetCount();
    outputBindingCount = outputBindings.GetCount();
    sendBindingCount = sendBindings.GetCount();
}

void YAudioPluginModular::FindLastWrites() {
    // The order a block writes them in: the sends, then the input buses
    // mixed straight in, as many as the host's buses allow; a block with
    // fewer host inputs only leaves out writes.
    const int32_t outBuses = std::max(GetOutputBusCount(), 1);
    lastWritesOutputs_ = GetOutputBusCount();
    lastWritesInputs_ = GetInputBusCount();
    const int32_t passLimit = std::min({busCount_, lastWritesInputs_, passFlags_.GetCount()});
    const auto passTarget = [&](int32_t i) { return outBuses == 1 ? 0 : i < outBuses ? i : -1; };
    passLastWrite_.Clear(false);
    passLastWrite_.AppendRepeated(passFlags_.GetCount(), 0);
    const auto writtenLater = [&](int32_t output, int32_t sendsAfter, int32_t passesAfter) {
        for (int32_t j = sendsAfter; j < sends_.GetCount(); ++j) {
            if (sends_[j].output % outBuses == output) {
                return true;
            }
        }
        for (int32_t j = passesAfter; j < passLimit; ++j) {
            if (passFlags_[j] != 0 && passTarget(j) == output) {
                return true;
            }
        }
        return false;
    };
    for (int32_t i = 0; i < sends_.GetCount(); ++i) {
        sends_[i].lastWrite = writtenLater(sends_[i].output % outBuses, i + 1, 0) ? 0 : 1;
    }
    for (int32_t i = 0; i < passFlags_.GetCount(); ++i) {
        passLastWrite_[i] =
            passFlags_[i] != 0 && passTarget(i) >= 0 && !writtenLater(passTarget(i), sends_.GetCount(), i + 1) ? 1 : 0;
    }
}

void YAudioPluginModular::ResolveSendSources() {
    sendSources_.Clear(false);
    const int32_t stride = std::max(busBufferStride_, 0);
    sendSources_.AppendRepeated(sends_.GetCount() * stride, nullptr);
    for (int32_t s = 0; s < sends_.GetCount(); ++s) {
        for (int32_t c = 0; c < stride; ++c) {
            sendSources_[s * stride + c] = GetBusBuffer(sends_[s].bus, c, sends_[s].half);
        }
    }
}

void YAudioPluginModular::PlanAlignedSends() {
    // A bus that a row's aligner fills from a host input and that nothing
    // but its send reads: the send can take the delayed input from the
    // line's ring and the input as they stand, which saves the bus buffer's
    // copy and the line's pass through it, with the same samples.
    const int32_t n = std::max(GetProcessedChannelCount(), 1);
    const int32_t stride = busBufferStride_;
    if (directSteps_ == 0 || n > stride) {
        return;
    }
    for (int32_t i = 0; i < sends_.GetCount(); ++i) {
        Send& send = sends_[i];
        if (send.writtenBy >= 0) {
            continue;
        }
        const float* const* sources = sendSources_.Data() + i * stride;
        const auto isSource = [&](const float* p) {
            return p != nullptr && std::find(sources, sources + stride, p) != sources + stride;
        };
        LatencyAligner* found = nullptr;
        int32_t entry = -1;
        bool shared = false;  // another writer or reader, or an entry that does not fit
        for (const ProcessStep* step : steps_) {
            shared = shared || std::any_of(step->inputs.begin(), step->inputs.end(), isSource) ||
                     std::any_of(step->outputs.begin(), step->outputs.end(), isSource);
            LatencyAligner* aligner = step->aligner;
            for (int32_t e = 0; aligner != nullptr && e < aligner->buses.GetCount(); ++e) {
                float* const* pointers = aligner->pointers.Data() + e * aligner->channels;
                if (std::any_of(pointers, pointers + aligner->channels, isSource)) {
                    shared = shared || found != nullptr || aligner->buses[e].source < 0 || aligner->channels < n;
                    found = aligner;
                    entry = e;
                }
            }
        }
        for (int32_t j = 0; j < sends_.GetCount() && !shared; ++j) {
            const float* const* other = sendSources_.Data() + j * stride;
            shared = j != i && std::any_of(other, other + stride, isSource);
        }
        if (shared || found == nullptr) {
            continue;
        }
        // Channel for channel the entry's buffer and line.
        bool same = true;
        for (int32_t c = 0; c < n && same; ++c) {
            const int32_t k = entry * found->channels + c;
            same = found->pointers[k] == sources[c] && (sources[c] == nullptr || found->lines[k] != nullptr);
        }
        if (same) {
            send.aligner = found;
            send.alignedEntry = entry;
            found->buses[entry].atSend = 1;
        }
    }
}

bool YAudioPluginModular::UpdateRouting() {
    try {
        // A busy processing lock throws "Could not acquire lock.".
        YScopedLock processing(ProcessingLock(), false, true);
        YScopedLock parameters(ParameterLock());
        const int32_t before = graphLatency_;
        RebuildRouting(false);
        if (graphLatency_ != before) {
            AnnounceLatencyChange();
        }
        return true;
    } catch (const YException&) {
        return false;
    }
}

void YAudioPluginModular::OnSlotsChanged() {
    const int32_t before = graphLatency_;
    {
        YPluginSetupLock lock(*TopPlugin(), false);
        RebuildRouting(true);
    }
    if (graphLatency_ != before) {
        AnnounceLatencyChange();
    }
}

void YAudioPluginModular::AnnounceLatencyChange() {
    YValueEventPayload empty;
    empty.sender = this;
    Event(kEventLatency).ExecuteImmediately(&empty);
}
