// The modular host's life: construction with the graph defaults, the grid,
// set-up with bus buffers and feedback channels, slot creation and look-up,
// tear-down.
#include "plugin/modular/YAudioPluginModular.h"

#include <algorithm>

#include "core/errors/YException.h"
#include "plugin/state/YStateKeys.h"

namespace {

// Structural changes in progress anywhere in the process: a slot created
// while another change or a store runs records no undo step of its own.
std::atomic<int32_t> structuralChanges{0};

struct StructuralChange {
    StructuralChange() { structuralChanges.fetch_add(1); }
    ~StructuralChange() { structuralChanges.fetch_sub(1); }
    StructuralChange(const StructuralChange&) = delete;
    StructuralChange& operator=(const StructuralChange&) = delete;
};

}  // namespace

YAudioPluginModular::YAudioPluginModular(const YPluginCreateInfo& info, int32_t busCount)
    : YAudioPlugin(info), busCount_(std::clamp(busCount, 1, kMaxBusCount)) {
    // Side-chain modules keep their second input bus when attached.
    options_.Set(6, 4, true);
    // Modules hear the host's MIDI, each behind its slot's trigger filter.
    options_.Set(6, 3, true);
    busEnabled_.AppendRepeated(busCount_, 1);
    cells_.AppendRepeated(busCount_ * rowCount_, nullptr);
    SetModulatorFeedback(kFeedbackChannelCount, &YAudioPluginModular::TakeModulatorFeedback);
    // The block road reads the host's pointer arrays and writes only the
    // steps' own.
    SetRoadArraysRead(true);
}

int32_t YAudioPluginModular::TakeModulatorFeedback(void* owner, int32_t index, const float** channels,
                                                   int32_t maxChannels, int32_t& count) {
    auto* self = static_cast<YAudioPluginModular*>(static_cast<YAudioPlugin*>(owner));
    count = 0;
    if (self->feedback_ == nullptr || index < 0 || index >= kFeedbackChannelCount) {
        return 0;
    }
    FeedbackChannel& channel = self->feedback_[index];
    const int32_t samples = channel.sampleCount;
    count = std::clamp(channel.channelCount, 0, std::max(maxChannels, 0));
    for (int32_t c = 0; c < count; ++c) {
        channels[c] = channel.Channel(c);
    }
    channel.sampleCount = 0;
    channel.stamp = 0;
    return samples;
}

YAudioPluginModular::~YAudioPluginModular() {
    DestroyGraph();
    if (feedbackOwner_ == nullptr || feedbackOwner_ == this) {
        delete[] feedback_;
    }
    feedback_ = nullptr;
}

void YAudioPluginModular::CreateParameters() {
    YAudioPlugin::CreateParameters();
    while (busEnabled_.GetCount() < busCount_) {
        busEnabled_.Append(1);
    }
    busEnabled_.SetCount(busCount_);
    if (cells_.GetCount() != busCount_ * rowCount_) {
        cells_.SetCount(busCount_ * rowCount_);
    }
}

void YAudioPluginModular::BuildParameterList() {
    YAudioPlugin::BuildParameterList();
    for (Processor* slot : slots_) {
        YString prefix = slot->fullName;
        prefix += " - "_ys;
        slot->AddParameters(*this, prefix);
        // The modules' own parameters, under the slot's name, so links of
        // this host's MultiParameters reach them; hosts never see them.
        AddModulationParameters(slot->module, prefix, kModuleParametersPrivate);
    }
}

// ---------------------------------------------------------------------------
// Set-up

void YAudioPluginModular::Setup_Locked() {
    YAudioPlugin::Setup_Locked();
    for (Processor* slot : slots_) {
        GuardedCall("YAudioPluginModular::Setup_Locked", [&] { slot->Configure(); });
    }
    SetupModulesDone();
    const int32_t n = GetProcessedChannelCount();
    const int32_t frames = std::max(GetInternalMaxBlockSize(), 1);
    SizeFeedbackChannels(std::max(2, n), frames);
    SetBusBuffers(busCount_, std::max(2, n), std::max(GetBusStride(), 1), std::max(kMinBusBufferLength, frames));
    SizeScratch(std::max(kMinBusBufferLength, frames));
    RebuildRouting(false);
}

void YAudioPluginModular::SetBusBuffers(int32_t busCount, int32_t channels, int32_t stride, int32_t length) {
    busBuffers_.SetCount(busCount * stride * 2);
    for (int32_t b = 0; b < busCount; ++b) {
        for (int32_t c = 0; c < stride; ++c) {
            for (int32_t h = 0; h < 2; ++h) {
                YArray<float, 0, YArrayAligned>& buffer = busBuffers_[(b * stride + c) * 2 + h];
                if (c >= channels) {
                    buffer.Free();
                } else if (buffer.GetCount() < length) {
                    buffer.AppendRepeated(length - buffer.GetCount(), 0.0f);
                }
            }
        }
    }
    busBufferStride_ = stride;
    busBufferLength_ = length;
}

void YAudioPluginModular::SizeScratch(int32_t frames) {
    if (silence_.GetCount() < frames) {
        silence_.AppendRepeated(frames - silence_.GetCount(), 0.0f);
    }
    if (discard_.GetCount() < frames) {
        discard_.AppendRepeated(frames - discard_.GetCount(), 0.0f);
    }
}

void YAudioPluginModular::SizeFeedbackChannels(int32_t channels, int32_t frames) {
    YAudioPluginModular* top = this;
    for (YAudioPlugin* p = GetParent(); p != nullptr; p = p->GetParent()) {
        if (auto* modular = dynamic_cast<YAudioPluginModular*>(p)) {
            top = modular;
        }
    }
    feedbackOwner_ = top;
    if (top != this) {
        // The top host owns and sizes them; a nested host set up before it
        // gets them made here, for the top to keep.
        if (top->feedback_ == nullptr) {
            top->feedback_ = new FeedbackChannel[kFeedbackChannelCount];
        }
        feedback_ = top->feedback_;
        if (top->busBufferLength_ > 0) {
            return;
        }
    } else if (feedback_ == nullptr) {
        feedback_ = new FeedbackChannel[kFeedbackChannelCount];
    }
    for (int32_t i = 0; i < kFeedbackChannelCount; ++i) {
        FeedbackChannel& channel = feedback_[i];
        const int64_t needed = int64_t(channels) * frames;
        if (channel.samples.GetCount() < needed || channel.capacity < frames) {
            channel.samples.Clear();
            channel.samples.AppendRepeated(int32_t(needed), 0.0f);
            channel.capacity = frames;
        }
        channel.sampleCount = 0;
        channel.channelCount = 0;
        channel.stamp = 0;
    }
}

YAudioPluginModular::FeedbackChannel* YAudioPluginModular::GetFeedbackChannels() { return feedback_; }

float* YAudioPluginModular::GetBusBuffer(int32_t bus, int32_t channel, int32_t half) const {
    if (bus < 0 || bus >= busCount_ || channel < 0 || channel >= busBufferStride_ || half < 0 || half > 1) {
        return nullptr;
    }
    const int32_t index = (bus * busBufferStride_ + channel) * 2 + half;
    if (index >= busBuffers_.GetCount()) {
        return nullptr;
    }
    auto& buffer = const_cast<YArray<float, 0, YArrayAligned>&>(busBuffers_[index]);
    return buffer.GetCount() > 0 ? buffer.Data() : nullptr;
}

void YAudioPluginModular::ProcessUpdate() {
    try {
        YAudioPlugin::ProcessUpdate();
        // The editor's tick reaches only the top host: each module's own
        // tick work (notifications its blocks left, engines they retired)
        // is run from here. The slots change only under the top's set-up
        // locks; a tick that finds a set-up running leaves it to the next.
        if (TopPlugin() != this) {
            UpdateModules();
        } else if (YLockable& lock = ProcessingLock(); lock.Lock(false, false, false)) {
            try {
                UpdateModules();
            } catch (...) {
                lock.Unlock(false);
                throw;
            }
            lock.Unlock(false);
        }
    } catch (const YException&) {
    } catch (...) {
        LogMessage("SYSTEM EXCEPTION! YAudioPluginModular::ProcessUpdate"_ys);
    }
}

void YAudioPluginModular::UpdateModules() {
    for (Processor* slot : slots_) {
        if (slot->module != nullptr) {
            slot->module->ProcessUpdate();
        }
    }
}

void YAudioPluginModular::UpdateIfChanged() {
    YAudioPlugin::UpdateIfChanged();
    for (ProcessStep* step : steps_) {
        step->slot->module->UpdateIfChanged();
    }
}

void YAudioPluginModular::Shutdown() {
    YAudioPlugin::Shutdown();
    DestroyGraph();
}

void YAudioPluginModular::DeleteSteps() {
    for (ProcessStep* step : steps_) {
        delete step;
    }
    steps_.Free();
    sends_.Free();
    sendSources_.Free();
    // Until the routing is built again no step is there to run directly,
    // nor to write the outputs the block would leave to the steps.
    directStep_ = 0;
    directSendingStep_ = 0;
    stepsWriteOutputs_ = 0;
    stepsEntry_ = 0;
    plannedSendData_ = nullptr;
    plannedSendCount_ = 0;
    plannedSends_.Free();
}

void YAudioPluginModular::ReleaseSlotParameters() {
    // The list holds the slots' items: it goes before they do, and is made
    // again once the slots are in place.
    if (!slots_.IsEmpty() && GetParameterCount() > 0) {
        ClearParameters();
        SetRelisting(true);
    }
    for (YAudioPluginModular* host = ListingHostAbove(); host != nullptr; host = host->ListingHostAbove()) {
        if (host->GetParameterCount() > 0) {
            host->ClearParameters();
            host->SetRelisting(true);
        }
    }
}

YAudioPluginModular* YAudioPluginModular::ListingHostAbove() const {
    auto* above = dynamic_cast<YAudioPluginModular*>(GetParent());
    // A child showing only its MultiParameters and Bypass lends no slot item.
    return above != nullptr && above->options_.Has(6, 2) && !options_.Has(8, 5) ? above : nullptr;
}

void YAudioPluginModular::RelistHostsAbove() {
    YAudioPluginModular* highest = nullptr;
    for (YAudioPluginModular* host = ListingHostAbove(); host != nullptr; host = host->ListingHostAbove()) {
        highest = host;
    }
    // Its list takes each child's list made again on the way down.
    if (highest != nullptr && highest->GetParameterCount() == 0) {
        highest->RelistParameters();
    }
}

void YAudioPluginModular::RelistParameters() {
    if (!AreListUpdatesSuspended()) {
        ClearParameters();
        SetRelisting(true);
        UpdateParameterList(true);
    }
}

void YAudioPluginModular::DestroyGraph() {
    ReleaseSlotParameters();
    DeleteSteps();
    for (Processor*& cell : cells_) {
        cell = nullptr;
    }
    // Deleted newest first, so no slot outlives one it was made after.
    while (slots_.GetCount() > 0) {
        Processor* slot = slots_[slots_.GetCount() - 1];
        slots_.RemoveAt(slots_.GetCount() - 1);
        delete slot;
    }
    slots_.Free();
}

// ---------------------------------------------------------------------------
// The tree and its locks

YAudioPlugin* YAudioPluginModular::TopPlugin() {
    YAudioPlugin* top = this;
    while (top->GetParent() != nullptr) {
        top = top->GetParent();
    }
    return top;
}

int32_t YAudioPluginModular::GetNestingDepth() const {
    int32_t depth = 0;
    for (const YAudioPlugin* p = GetParent(); p != nullptr; p = p->GetParent()) {
        if (dynamic_cast<const YAudioPluginModular*>(p) != nullptr) {
            ++depth;
        }
    }
    return depth;
}

YAudioPlugin& YAudioPluginModular::LockTarget() {
    int32_t depth = 0;
    for (const YAudioPlugin* p = GetParent(); p != nullptr; p = p->GetParent()) {
        ++depth;
    }
    return depth >= 2 ? *TopPlugin() : *this;
}

// ---------------------------------------------------------------------------
// Catalogue and slots

const YAudioPluginModular::CatalogueEntry* YAudioPluginModular::FindCatalogueEntry(const YString& name) const {
    for (const CatalogueEntry& entry : catalogue_) {
        if (entry.name.Length() == name.Length() && entry.name.CompareNoCase(0, name, 0, name.Length()) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

YAudioPluginModular::Processor* YAudioPluginModular::GetSlotAt(int32_t column, int32_t row) const {
    if (column < 0 || column >= busCount_ || row < 0 || row >= rowCount_) {
        return nullptr;
    }
    const int32_t index = column * rowCount_ + row;
    return index < cells_.GetCount() ? cells_[index] : nullptr;
}

bool YAudioPluginModular::FindSlotPosition(const Processor* slot, Position& position) const {
    for (int32_t i = 0; i < cells_.GetCount(); ++i) {
        if (cells_[i] == slot) {
            position = Position{i / rowCount_, i % rowCount_};
            return true;
        }
    }
    return false;
}

YAudioPluginModular::Processor* YAudioPluginModular::GetStepSlot(int32_t index) const {
    return index >= 0 && index < steps_.GetCount() ? steps_[index]->slot : nullptr;
}

YString YAudioPluginModular::MakeUniqueName(const YString& base) const {
    for (int32_t n = 1;; ++n) {
        YString prefix = base;
        prefix += ' ';
        const YString candidate = MakeIndexedName(prefix, n);
        bool used = false;
        // Names that differ only in case or accents would confuse the
        // user and the targets that name slots: they count as taken.
        for (const Processor* slot : slots_) {
            const YString& name = slot->fullName;
            used = used || (name.Length() == candidate.Length() &&
                            name.CompareNoCase(0, candidate, 0, candidate.Length()) == 0);
        }
        if (!used) {
            return candidate;
        }
    }
}

YAudioPluginModular::Processor* YAudioPluginModular::FindSlotByName(const YString& id) const {
    for (Processor* slot : slots_) {
        if (slot->fullName == id) {
            return slot;
        }
    }
    YString message = "Module with id "_ys;
    message += id;
    message += " has not been found."_ys;
    throw YException(message);
}

YAudioPluginModular::Processor* YAudioPluginModular::CreateSlot(Position position, const CatalogueEntry& entry,
                                                                bool undoable) {
    if (position.column < 0 || position.column >= busCount_ || position.row < 0 || position.row >= rowCount_) {
        throw YException("Modular with incorrect settings."_ys);
    }
    if (GetNestingDepth() >= kMaxNesting) {
        throw YException("Modular hosts are nested too deep."_ys);
    }
    YAudioPlugin* top = TopPlugin();
    if (undoable && structuralChanges.load() == 0 && !top->IsInStore()) {
        top->UndoStoreSettings(false);
    }
    StructuralChange change;
    Processor* slot = nullptr;
    {
        YPluginSetupLock lock(*top);
        if (undoable) {
            FireSlotEvent(beforeLoadEvent_);
        }
        const int32_t cell = position.column * rowCount_ + position.row;
        if (Processor* old = cells_[cell]) {
            // The steps and the parameter list point at the old slot; they
            // go with it.
            ReleaseSlotParameters();
            DeleteSteps();
            for (int32_t i = 0; i < slots_.GetCount(); ++i) {
                if (slots_[i] == old) {
                    slots_.RemoveAt(i);
                    break;
                }
            }
            cells_[cell] = nullptr;
            delete old;
        }
        slot = new Processor(this, entry, MakeUniqueName(entry.shortName.IsEmpty() ? entry.name : entry.shortName));
        slots_.Append(slot);
        cells_[cell] = slot;
        if (GetParameterCount() > 0 || !IsAttached()) {
            RelistParameters();
        }
        RelistHostsAbove();
        if (undoable) {
            FireSlotEvent(modulesChangedEvent_);
            OnSlotsChanged();
            top->ResetBlockState();
            if (top != this) {
                top->Setup();
            }
        }
    }
    return slot;
}

void YAudioPluginModular::FireSlotEvent(YThreadEvent& event) {
    YEventPayload payload;
    payload.sender = this;
    event.ExecuteImmediately(&payload);
}

void YAudioPluginModular::AddLoadMessage(const YString& text) {
    if (!loadReport_.IsEmpty()) {
        loadReport_ += "\n\n"_ys;
    }
    loadReport_ += text;
}

YString YAudioPluginModular::TakeLoadReport() {
    YString report = loadReport_;
    loadReport_ = YString();
    return report;
}

// ---------------------------------------------------------------------------
// Steps and aligners

YAudioPluginModular::ProcessStep::~ProcessStep() { delete aligner; }

YAudioPluginModular::LatencyAligner::~LatencyAligner() {
    for (YDelayBuffer* line : lines) {
        delete line;
    }
}
