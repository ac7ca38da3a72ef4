/*
 * Sets up, links and takes down a plug-in and the plug-ins attached to it, with their oversampling
 * and bypass items, modulators and MIDI links. The constructor defines the items and connects
 * handlers; Initialize then runs CreateParameters before CreateModulation, because the second
 * reads option bits and counts that the first may change. AttachChild gives a child its parent's
 * state before initialising it, so those same steps can take the parent into account. During
 * processing, generated MIDI goes on to the host, and modulators of one group agree on a rate and
 * phase through the shared state.
 */
#include "plugin/core/YAudioPlugin.h"

#include <cmath>

#include "core/errors/YException.h"
#include "io/module/YModule.h"
#include "plugin/state/YPluginConfiguration.h"

// The first eight entries are the index plus one (index 2 is 3x); from index 8 the factor doubles
// with each step, up to 1024x at index 14. Both oversampling items use this table, so an index
// means the same factor in either.
const char* const YAudioPlugin::kFactorTexts[kFactorCount] = {"1x",  "2x",  "3x",  "4x",   "5x",   "6x",   "7x",   "8x",
                                                              "16x", "32x", "64x", "128x", "256x", "512x", "1024x"};

namespace {

// Flags byte 0 of the built-in items: host automation, and the bit the
// generic host path reads; the built-in items reach the host only through
// the modulation parameter groups.
constexpr uint8_t kHostBits = YParameterItem::kHostAutomation | 0x80;

// A process-wide option of the configuration file; on by default.
constexpr bool kProcessWideOption12Bit5 = true;
constexpr int32_t kAmbisonicsMaxChannels = 64;

// Deletes every element of an owned pointer array, last first, and frees it.
template <class T>
void DeleteAll(YArray<T*>& array) {
    for (int32_t i = array.GetCount() - 1; i >= 0; --i) {
        delete array[i];
    }
    array.Free();
}

// Creates count objects of an owned array, numbered 0 .. count - 1; an
// object whose append fails is freed before the exception leaves.
template <class T, class Make>
void AppendCreated(YArray<T*>& array, int32_t count, Make make) {
    // If object i cannot be made or appended, those before it stay in the array, which goes on
    // owning them. The numbers given to make start at 0 on each call, so a caller extending a
    // filled array adds the old count itself.
    for (int32_t i = 0; i < count; ++i) {
        T* object = make(i);
        try {
            array.Append(object);
        } catch (...) {
            delete object;
            throw;
        }
    }
}

}  // namespace

YAudioPlugin::YAudioPlugin(const YPluginCreateInfo& info)
    : YAudioPluginBase(info),
      oversamplingNormal_(kFactorCount, kFactorTexts),
      oversamplingOffline_(kFactorCount, kFactorTexts) {
    // A new plug-in counts as asleep until sound reaches it.
    asleep_ = 1;
    options_.Set(12, 5, kProcessWideOption12Bit5);
    DefineBuiltInItems();
    Event(kEventLatency).Connect(this, &YAudioPlugin::OnLatencyChanged);
    Event(kEventMaxBlockSize).Connect(this, &YAudioPlugin::OnMaxBlockSizeChanged);
    // The MIDI handlers hold their own lock: resets from other threads
    // (switching the arpeggiator, a state load) then never meet a handler
    // half-way, and the audio thread waits only as long as a reset runs.
    SetLock(&midiLock_);
    // The plug-in is its own MIDI output: SendMIDIEvent corrects the position and passes the event
    // to the host.
    SetMIDIOutput(this);
}

void YAudioPlugin::DefineBuiltInItems() {
    // "~" keeps the ids empty: the global options walk stores these items
    // under keys of its own. None is registered from the item list.
    const YString tilde = YString::Literal("~");
    oversamplingNormal_.Define(this, YString::Literal("Oversampling (normal)"), tilde, YString(), 0);
    oversamplingNormal_.ChangeEvent().Connect(this, &YAudioPlugin::OnOversamplingNormalChanged);
    oversamplingNormal_.ChangeFlags(0, 0, kHostBits | YParameterItem::kParameter);

    oversamplingOffline_.Define(this, YString::Literal("Oversampling (offline)"), tilde, YString(), 0);
    oversamplingOffline_.ChangeEvent().Connect(this, &YAudioPlugin::OnOversamplingOfflineChanged);
    oversamplingOffline_.ChangeFlags(0, 0, kHostBits | YParameterItem::kParameter);

    hq_.BindTarget(&hqOn_);
    hq_.Define(this, YString::Literal("HQ oversampling"), tilde, YString(), true, 0, false);
    // HQ shares the handler of the normal factor, so switching it while offline reinitialises
    // nothing.
    hq_.ChangeEvent().Connect(this, &YAudioPlugin::OnOversamplingNormalChanged);
    hq_.ChangeFlags(0, 0, YParameterItem::kHostAutomation | YParameterItem::kParameter);

    bypass_.BindTarget(&bypassOn_);
    bypass_.Define(this, YString::Literal("Bypass"), tilde, YString(), false, 0, false);
    bypass_.ChangeFlags(0, 0, YParameterItem::kMarksOwner | 0x80 | YParameterItem::kParameter);
}

YAudioPlugin::~YAudioPlugin() {
    // Records hold handlers on the items below; they go first.
    ClearParameters();
    DeleteModulation();
    FreeLatencyState();
}

void YAudioPlugin::DeleteModulation() {
    delete arp_;
    arp_ = nullptr;
    delete lockList_;
    lockList_ = nullptr;
    DeleteAll(noteLinks_);
    DeleteAll(controllerLinks_);
    // No source may point at a modulator once it is gone.
    modulationSources_.Build(nullptr, 0);
    DeleteAll(modulators_);
    DeleteAll(multiParameters_);
}

// ---------------------------------------------------------------------------
// Option item handlers

void YAudioPlugin::OnOversamplingNormalChanged(YEventPayload*) {
    // Only the factor of the current mode is worth a Reinitialize; a change to the other one has
    // no effect on the running processing.
    if (!IsOffline()) {
        Reinitialize();
    }
}

void YAudioPlugin::OnOversamplingOfflineChanged(YEventPayload*) {
    if (IsOffline()) {
        Reinitialize();
    }
}

bool YAudioPlugin::SetBypass(int8_t on) { return bypass_.SetNormalizedQuiet(double(on)); }

// ---------------------------------------------------------------------------
// Creation

void YAudioPlugin::CreateParameters() {
    if (IsAttached()) {
        options_.Set(2, 3, true);
        treeFlags_ |= kTreeChildParameters;
    } else if (createInfo_.module != nullptr) {
        createInfo_.module->SetDataFolderName(GetNameAt(1));
    }
    bypass_.ChangeFlags(0, 0, YParameterItem::kHostAutomation);
    // The channel limit has to be final here, as CreateModulation sizes the surround arrays by it.
    // With ambisonics on, a limit of 6 becomes 64, while mono and stereo plug-ins keep theirs.
    if (options_.maxChannels <= 2) {
        options_.Set(13, 1, false);
    } else if (YProcessGlobalOptions::Get().ambisonics != 0) {
        options_.maxChannels = kAmbisonicsMaxChannels;
    }
    if (!options_.Has(12, 3)) {
        options_.Set(11, 3, false);
        options_.Set(12, 0, false);
        options_.Set(10, 5, false);
    }
    if (!options_.Has(0, 0)) {
        options_.Set(5, 7, true);
        // An override of 0 or less means none. It replaces the count before CreateModulation reads
        // it.
        if (options_.multiParameterCountOverride > 0) {
            options_.multiParameterCount = options_.multiParameterCountOverride;
        }
    }
}

void YAudioPlugin::SizeSurroundSettings() {
    // A negative limit counts as no channels. Each channel starts enabled at volume 1.0, and
    // calling this again resets them all to that.
    const int32_t n = options_.maxChannels < 0 ? 0 : options_.maxChannels;
    surround_.enabled.SetCount(n);
    surround_.enabledCopy.SetCount(n);
    surround_.volumes.SetCount(n);
    for (int32_t i = 0; i < n; ++i) {
        surround_.enabled[i] = 1;
        surround_.enabledCopy[i] = 1;
        surround_.volumes[i] = 1.0;
    }
}

void YAudioPlugin::CreateModulation() {
    SizeSurroundSettings();
    // With this bit set the plug-in gets the surround arrays but no multi parameters, modulators,
    // MIDI links or arpeggiator of its own.
    if (options_.Has(0, 0)) {
        if (parent_ != nullptr && IsAttached() && !parent_->options_.Has(6, 2)) {
            SetRelisting(false);
        }
        return;
    }
    CreateMultiParameters(options_.multiParameterCount);
    CreateModulators(options_.modulatorCount);
    // Gives an attached plug-in with modulators a second input bus as their sidechain. AttachChild
    // may just have cut its buses to one, so this has to come after that cut and before anything
    // relies on the layout.
    if (inputBusCount_ == 1 && options_.modulatorCount > 0 && options_.Has(13, 2) && parent_ != nullptr) {
        modulatorsUseSidechain_ = 1;
        inputBusCount_ = 2;
        LayoutChanged();
    }
    // An attached plug-in makes no MIDI links: a count of 0 leaves both arrays below as they are.
    if (IsAttached()) {
        options_.midiControllerCount = 0;
    }
    AppendCreated(controllerLinks_, options_.midiControllerCount,
                  [this](int32_t i) { return new YMIDIControllerLink(this, i); });
    AppendCreated(noteLinks_, options_.midiControllerCount, [this](int32_t i) { return new YMIDINoteLink(this, i); });
    options_.Set(0, 1, true);
    if (options_.Has(11, 5)) {
        // The new object is made before the old one is deleted, so a constructor that throws
        // leaves arp_ valid. The lock list below follows the same pattern.
        YArp* arp = new YArp(this);
        delete arp_;
        arp_ = arp;
        options_.Set(0, 2, true);
    }
    if (options_.Has(11, 7) && options_.Has(7, 5)) {
        YParameterLockList* list = new YParameterLockList(this);
        delete lockList_;
        lockList_ = list;
    }
}

void YAudioPlugin::CreateMultiParameters(int32_t count) {
    if (count <= 0) {
        return;
    }
    // The two thresholds add up: 15 sets neither bit, 20 sets the first, 32 sets both.
    if (count > 15) {
        options_.Set(2, 1, true);
    }
    if (count >= 32) {
        options_.Set(2, 0, true);
    }
    const int32_t first = multiParameters_.GetCount();
    AppendCreated(multiParameters_, count, [this, first](int32_t i) {
        YMultiParameter* multi = NewMultiParameter();
        multi->SetNumber(first + i);
        multi->SetMultiParameterSet(this);
        return multi;
    });
    options_.Set(8, 1, true);
}

void YAudioPlugin::CreateModulators(int32_t count) {
    const int32_t first = modulators_.GetCount();
    AppendCreated(modulators_, count, [this, first](int32_t i) {
        YLFO* modulator = NewModulator();
        const int32_t number = first + i;
        modulator->SetNumber(number);
        // Modulators past the limit are still made, but with the limited option: with a limit of 2
        // and a count of 4, numbers 0 and 1 get 0, and 2 and 3 get kLimitedModulatorOption.
        modulator->SetOptionValue(number >= options_.modulatorLimit ? kLimitedModulatorOption : 0);
        modulator->Prepare();
        return modulator;
    });
    // Registered once all are made: a failure leaves no dangling entry.
    for (int32_t i = first; i < modulators_.GetCount(); ++i) {
        AddSubProcessor(&modulators_[i]->MIDIPart());
    }
    options_.Set(0, 1, true);
    modulatorsExist_ = 1;
    // Built from the whole array, not just the new entries, and only after the last append, since
    // appending may move the storage that begin() points to.
    modulationSources_.Build(modulators_.begin(), modulators_.GetCount());
}

YParameterModulator* YAudioPlugin::CreateParameterModulator(YValueParameterItem& item) {
    // At most one matrix is made per item, on first demand. It refers to the modulationSources_
    // member itself, not to a list of the moment.
    if (item.GetModulator() == nullptr) {
        item.SetModulator(new YModulationMatrix(&modulationSources_, &item));
    }
    return item.GetModulator();
}

// ---------------------------------------------------------------------------
// Initialisation and shut-down

void YAudioPlugin::Initialize() {
    // The bit is set on the last line, so a repeated call returns at once and cannot create the
    // modulators and links twice.
    if (options_.Has(1, 0)) {
        return;
    }
    CreateParameters();
    CreateModulation();
    if (!options_.Has(0, 0)) {
        // fetch_or returns the flags as they were, which tells whether a caller further out had
        // already set the storing bit. Only the call that set it clears it, on success or
        // exception, and only that call then updates the parameter list; otherwise both are left
        // to the outer one.
        const uint8_t wasStoring = updateFlags_.fetch_or(kUpdateStoring) & kUpdateStoring;
        try {
            YAudioPluginBase::Initialize();
            AfterInitialize();
        } catch (...) {
            if (wasStoring == 0) {
                updateFlags_.fetch_and(uint8_t(~kUpdateStoring));
            }
            throw;
        }
        if (wasStoring == 0) {
            updateFlags_.fetch_and(uint8_t(~kUpdateStoring));
            UpdateParameterList(true);
        }
    }
    UpdateMaxBlockSize();
    // Only the root lifts its undo suspension; a child keeps the 1 that AttachChild stored before
    // calling this.
    if (parent_ == nullptr) {
        undoSuspend_.exchange(0);
    }
    options_.Set(1, 0, true);
}

void YAudioPlugin::Shutdown() {
    ResetMIDIState();
    ReleaseChildItems();
    ClearParameters();
    DestroyPluginWindow();
    if (parent_ != nullptr) {
        parent_->RemoveSubProcessor(this);
    }
}

void YAudioPlugin::DestroyPluginWindow() {
    try {
        // No exception may leave here, or Shutdown would not get to remove the plug-in from its
        // parent.
        YScopedLock hold(EditorLock());
        DestroyEditorContents();
        editorRoot_ = nullptr;
    } catch (const YException&) {
    } catch (...) {
        // "SYSTEM EXCEPTION! YAudioPlugin::DestroyPluginWindow" goes to the
        // framework's log, which writes nothing.
    }
}

void YAudioPlugin::AttachChild(YAudioPlugin* child, bool connectLatency) {
    if (UsesRWLocks()) {
        child->UseRWLocks();
    }
    // Everything from here to the channel mode comes before child->Initialize, which reads the
    // parent pointer, option bits and bus count while it creates the child's parts.
    child->parent_ = this;
    // The parent's state replaces the child's only if the child asks for it and its settings
    // record has no use of its own. The GUI state below is shared in every case.
    if ((child->sharingFlags_.load() & kShareParentState) != 0 && !child->settingsRecord_->HasOwnUse()) {
        child->sharedState_ = sharedState_;
        child->settingsRecord_ = settingsRecord_;
    }
    child->guiSharedState_ = guiSharedState_;
    child->treeFlags_ |= kTreeAttached;
    child->undoSuspend_.exchange(1);
    // Bits 7, 5 and 3 are copied from the parent, bit 4 stays only if both have it, and the rest
    // remain the child's. Parent 0x30 and child 0x8F give 0x07 | 0x20 = 0x27; a child of 0x98
    // gives 0x30.
    const uint8_t childHad4 = child->options_.bits[5] & 0x10;
    child->options_.bits[5] = uint8_t((child->options_.bits[5] & ~0xB8) | (options_.bits[5] & 0xA8) |
                                      (childHad4 != 0 ? options_.bits[5] & 0x10 : 0));
    if (options_.Has(0, 7)) {
        child->options_.Set(0, 7, true);
    }
    if (!options_.Has(6, 4) && child->inputBusCount_ >= 2) {
        child->inputBusCount_ = 1;
        child->inputBusesUsed_ = 1;
        child->LayoutChanged();
    }
    child->channelMode_ = kChildChannelMode;
    child->Initialize();
    child->AfterInitialize();
    if ((treeFlags_ & kTreeInherited) != 0) {
        child->treeFlags_ |= kTreeInherited;
    }
    // Connected after the child's initialisation, so events it fires while being set up do not
    // reach the parent through these handlers.
    child->Event(kEventBeforeRebuild).Connect(this, &YAudioPlugin::ForwardBeforeRebuild);
    child->Event(kEventAfterRebuild).Connect(this, &YAudioPluginBase::ForwardChildListUpdated);
    if (connectLatency) {
        child->Event(kEventLatency).Connect(this, &YAudioPlugin::ForwardLatency);
    }
    child->Event(kEventMaxBlockSize).Connect(this, &YAudioPlugin::ForwardMaxBlockSize);
    if (options_.Has(6, 3)) {
        AddSubProcessor(child);
    }
}

void YAudioPlugin::Refire(int32_t id, const YValueEventPayload& payload) {
    // The copy leaves the sender's payload with its queue. It lives on the stack, so the event has
    // to run before this returns.
    YValueEventPayload copy = payload;
    copy.queue = nullptr;
    Event(id).ExecuteImmediately(&copy);
}

// ---------------------------------------------------------------------------
// MIDI and modulators

void YAudioPlugin::SendMIDIEvent(int32_t position, const uint8_t bytes[4]) {
    if (host_ != nullptr) {
        // The position counts from the start of the sub-block, the host's from the start of the
        // block: 10 in a sub-block at 64 becomes 74. Without a host the event is dropped.
        host_->GenerateMIDIEvent(position + subBlockOffset_, bytes);
    }
}

// Keeps the callers of one group at a common rate and phase. The first to bring a new rate claims
// the entry and later ones take over its values. True means that the caller's differing rate was
// replaced. With 0.01 stored, a caller with 0.02 claims and gets false; the next, with 0.03, gets
// 0.02 and the claimer's phase, and true.
bool YAudioPlugin::SyncModulatorPhase(YPluginSharedState& state, int32_t group, double& phase, double& rate,
                                      int32_t samples) {
    YPluginSharedState::PhaseSyncEntry& e = state.phaseSync[group];
    state.phaseSyncTouched = 1;
    bool free;
    // claimMark is the call number at which the claim was made. When the count has started over
    // and reaches it again, the claim ends, so with an unchanged call order the former claimer is
    // the first who can set another rate.
    if (e.calls == e.claimMark) {
        e.claimMark = 0;
        e.claimed = 0;
        free = true;
    } else {
        free = e.claimed == 0;
    }
    const bool changed = std::fabs(e.rate - rate) >= 1e-10;
    bool result;
    if (changed && free) {
        e.claimed = 1;
        e.claimMark = e.calls;
        e.rate = rate;
        e.phase = phase;
        const double end = samples * rate + phase;
        e.endPhase = end - std::floor(end);
        result = false;
    } else {
        // Assigned even when the difference is below the tolerance, so tiny deviations cannot
        // build up between callers. The first call of a round supplies the phase, and the others
        // receive it.
        rate = e.rate;
        if (e.calls != 0) {
            phase = e.phase;
        } else {
            e.phase = phase;
            // The phase after these samples, wrapped to 0 up to 1: phase 0.9 at rate 0.001 over
            // 256 samples gives 1.156, kept as 0.156. Subtracting the floor also wraps negative
            // values, -0.25 to 0.75.
            const double end = samples * rate + phase;
            e.endPhase = end - std::floor(end);
        }
        result = changed;
    }
    ++e.calls;
    return result;
}
