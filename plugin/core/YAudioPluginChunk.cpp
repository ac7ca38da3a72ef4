// The state chunk hosts keep, the store lock that frames every whole-state
// store and load, the steps after a load, and the data the editor takes
// from a load (its stored size, the report of missing resources).
#include <algorithm>
#include <cmath>
#include <optional>

#include "core/errors/YException.h"
#include "io/streams/YMemoryStream.h"
#include "io/xml/YXmlNode.h"
#include "plugin/core/YAudioPlugin.h"
#include "plugin/state/YStateChunk.h"

namespace {

// The in-store mark and the top plug-in's load count, put back on every
// way out of the store lock (a refused lock included).
class StoreMarks {
public:
    StoreMarks(std::atomic<uint8_t>& inStore, int32_t* loadNesting)
        : inStore_(inStore), loadNesting_(loadNesting), wasInStore_(inStore.exchange(1)) {
        if (loadNesting_ != nullptr) {
            ++*loadNesting_;
        }
    }
    ~StoreMarks() {
        if (loadNesting_ != nullptr) {
            --*loadNesting_;
        }
        inStore_.store(wasInStore_);
    }
    StoreMarks(const StoreMarks&) = delete;
    StoreMarks& operator=(const StoreMarks&) = delete;

private:
    std::atomic<uint8_t>& inStore_;
    int32_t* loadNesting_;
    uint8_t wasInStore_;
};

void LogFailure(const char* what, const YString& name, const YString& message) {
    YString text = YString::Literal(what);
    text += name;
    text += ".\n\n"_ys;
    text += message;
    LogMessage(text);
}

// Runs step, turning any exception into false; others than YException are
// logged under label.
template <typename Step>
bool Guarded(const char* label, Step&& step) {
    try {
        step();
        return true;
    } catch (const YException&) {
        return false;
    } catch (...) {
        YString text = "SYSTEM EXCEPTION! "_ys;
        text += YString::Literal(label);
        LogMessage(text);
        return false;
    }
}

}  // namespace

YAudioPlugin* YAudioPlugin::GetTopPlugin() {
    YAudioPlugin* top = this;
    while (top->parent_ != nullptr) {
        top = top->parent_;
    }
    return top;
}

YString YAudioPlugin::GetStateRootName() const { return MakeStateRootName(GetNameAt(2)); }

// ---------------------------------------------------------------------------
// The store lock

bool YAudioPlugin::StoreLock(YStoreContext& context) {
    const bool loading = !context.IsStoring();
    YAudioPlugin* top = GetTopPlugin();
    ReplacementLog() = YString();
    if (loading) {
        if (!options_.Has(5, 1)) {
            OnEditorClosing();
        }
        if (top->loadNesting_ == 0) {
            top->missingResources_.Free();
        }
    }
    bool ok = true;
    {
        StoreMarks marks(inStore_, loading ? &top->loadNesting_ : nullptr);
        try {
            ok = StoreLocked(context, *top);
        } catch (...) {
            // Only a refused lock gets here; the walk's own failures are
            // caught inside.
            ok = false;
        }
    }
    FinishMissingResourceReport();
    return ok;
}

bool YAudioPlugin::StoreLocked(YStoreContext& context, YAudioPlugin& top) {
    const bool loading = !context.IsStoring();
    // A store takes no lock: it only reads, and blocks go on meanwhile.
    // A load takes the top plug-in's three locks when the tree shares
    // them, otherwise this plug-in's processing and parameter locks.
    const bool sharesTopLocks = (treeFlags_ & kTreeInherited) != 0;
    std::optional<YPluginSetupLock> locks;
    if (loading) {
        locks.emplace(sharesTopLocks ? static_cast<YAudioPluginBase&>(top) : *this, sharesTopLocks);
    }
    BeginNoEcho();
    const uint8_t wasSuspended = loading ? (updateFlags_.fetch_or(kUpdateStoring) & kUpdateStoring) : 0;
    YParameterLockList* lists[2] = {lockList_, &top != this ? top.lockList_ : nullptr};
    for (YParameterLockList* list : lists) {
        if (list != nullptr) {
            list->SaveLockedValues();
        }
    }
    storeFailures_ = 0;
    bool ok = Guarded("StoreLock", [&] {
        MarkParametersChanged();
        StorePartial(context);
        if (loading) {
            YMIDIProcessorBase::Reset();
            ClearUndoHistory();
            RunAfterLoadSteps(top);
        }
    });
    ok = ok && storeFailures_ == 0;
    for (YParameterLockList* list : lists) {
        if (list != nullptr) {
            ok = Guarded("StoreLock", [&] { list->RestoreLockedValues(); }) && ok;
        }
    }
    EndNoEcho();
    if (loading && wasSuspended == 0) {
        updateFlags_.fetch_and(uint8_t(~kUpdateStoring));
        ok = Guarded("StoreLock", [&] { UpdateParameterList(true); }) && ok;
    }
    return ok;
}

void YAudioPlugin::RunAfterLoadSteps(YAudioPlugin& top) {
    if (!top.options_.Has(1, 0)) {
        return;
    }
    // A child walked inside its parent's store lock leaves these to the
    // parent.
    for (YAudioPlugin* p = parent_; p != nullptr; p = p->parent_) {
        if (p->IsInStore()) {
            return;
        }
    }
    AfterStateLoad();
    ApplyPendingEditorSize();
}

bool YAudioPlugin::StoreChildState(YStoreContext& context) {
    YXmlNode* root = context.node;
    while (root->GetParent() != nullptr) {
        root = root->GetParent();
    }
    constexpr uint8_t kChildrenPresetMark = 0x02;
    const uint8_t bits = root->GetModeBits();
    if ((bits & kChildrenPresetMark) != 0) {
        return StoreLock(context);
    }
    // A child inside a preset walk is walked as a full state.
    root->SetModeBits(uint8_t(bits & ~YStoreContext::kPresetMark));
    bool ok = false;
    try {
        ok = StoreLock(context);
    } catch (...) {
        root->SetModeBits(bits);
        throw;
    }
    root->SetModeBits(bits);
    return ok;
}

// ---------------------------------------------------------------------------
// After a load

void YAudioPlugin::AfterStateLoad() {
    if (!GetTopPlugin()->options_.Has(1, 0)) {
        return;
    }
    UpdateSetup();
    // The editor takes the new set-up now, not at the next timer tick.
    Event(kEventSetupGUI).ExecutePendingEvent();
    if (host_ != nullptr) {
        host_->RequestLatencyCheck(YAudioPluginInterface::kLatencyCheckForce);
    }
    SendChangedValuesToHost();
}

void YAudioPlugin::SendChangedValuesToHost() {
    if (host_ != nullptr) {
        YAudioPluginInterface::SendAllAutomation(*this);
    }
    for (int32_t i = 0; i < GetParameterCount(); ++i) {
        SetLastSentValue(i, GetParameter(i).item->GetNormalized());
    }
}

void YAudioPlugin::ApplyPendingEditorSize() {
    // Without an editor the size waits; opening one applies it.
    if (editorRoot_ != nullptr && SharedState().IsEditorOpen() && editorResizePending_ != 0) {
        editorResizePending_ = 0;
    }
}

void YAudioPlugin::SetStoredEditorSize(int32_t width, int32_t height) {
    storedEditorWidth_ = width;
    storedEditorHeight_ = height;
    editorResizePending_ = 1;
}

bool YAudioPlugin::ComputeEditorSize(double zoom, bool keepMinimum, int32_t minWidth, int32_t minHeight,
                                     int32_t areaWidth, int32_t areaHeight, int32_t& width, int32_t& height) const {
    if (storedEditorWidth_ <= 0 || storedEditorHeight_ <= 0) {
        return false;
    }
    width = int32_t(std::nearbyint(storedEditorWidth_ * zoom));
    height = int32_t(std::nearbyint(storedEditorHeight_ * zoom));
    if (keepMinimum) {
        width = std::max(width, minWidth);
        height = std::max(height, minHeight);
    }
    width = std::min(width, areaWidth);
    height = std::min(height, areaHeight);
    return true;
}

// ---------------------------------------------------------------------------
// Missing resources

void YAudioPlugin::AddMissingResource(const YString& name) { GetTopPlugin()->missingResources_.Append(name); }

void YAudioPlugin::FinishMissingResourceReport() {
    YAudioPlugin* top = GetTopPlugin();
    if (top->loadNesting_ > 0 || top->missingResources_.GetCount() == 0) {
        return;
    }
    // Nothing searches for the files, so the text promises no search.
    YString text =
        "Could not find following resources. Please make sure the plugin and resources are properly installed and "
        "paths to samples and other resources are set correctly.\n\n"_ys;
    text += JoinStrings(top->missingResources_, "\n"_ys);
    top->missingResources_.Free();
    UpdateColors();
    if (top->missingResourceReport_.Length() > 0) {
        top->missingResourceReport_ += "\n\n"_ys;
    }
    top->missingResourceReport_ += text;
}

YString YAudioPlugin::TakeMissingResourceReport() {
    YString report = GetTopPlugin()->missingResourceReport_;
    GetTopPlugin()->missingResourceReport_ = YString();
    return report;
}

// ---------------------------------------------------------------------------
// The chunk

bool YAudioPlugin::SaveChunk(YStream& stream) {
    try {
        YXmlNode root(GetStateRootName());
        YStoreContext context{YStoreContext::kStoring, &root};
        if (!StoreLock(context)) {
            throw YException("A part of the state could not be stored."_ys);
        }
        // Written whole first, so a failure never leaves half a chunk.
        YMemoryStream bytes;
        WriteStateChunk(root, bytes);
        stream.Write(bytes.GetData(), bytes.GetSize());
        return true;
    } catch (const YException& e) {
        LogFailure("Error saving plugin settings for ", GetName(), e.Message());
    } catch (const std::bad_alloc&) {
        LogFailure("Error saving plugin settings for ", GetName(), "Out of memory."_ys);
    }
    return false;
}

bool YAudioPlugin::LoadChunk(const void* data, int64_t size) {
    try {
        YXmlNode tree;
        ReadStateChunk(data, size, tree);
        // The state before the load, to go back to when the walk fails.
        YXmlNode snapshot(GetStateRootName());
        YStoreContext save{YStoreContext::kStoring, &snapshot};
        if (!StoreLock(save)) {
            throw YException("The current state could not be kept for the load."_ys);
        }
        YStoreContext load{0, &tree};
        if (StoreLock(load)) {
            return true;
        }
        YStoreContext restore{0, &snapshot};
        if (!StoreLock(restore)) {
            throw YException("The state could not be applied, nor the previous state restored."_ys,
                             YExceptionCode::InvalidData);
        }
        throw YException("The state could not be applied; the previous state was restored."_ys,
                         YExceptionCode::InvalidData);
    } catch (const YException& e) {
        LogFailure("Error loading plugin settings for ", GetName(), e.Message());
    } catch (const std::bad_alloc&) {
        LogFailure("Error loading plugin settings for ", GetName(), "Out of memory."_ys);
    }
    return false;
}
