/*
 * Moves settings between a preset tree, one target object and the clipboard, and records which
 * preset is current. StepPreset and LoadRandomPreset get a flat list of the tree from
 * CollectForStepping, choose an index and pass it to LoadChosen, which applies the preset through
 * ApplyPreset and then updates Current. Randomize goes its own way: it chooses a source folder,
 * mixes expanded presets into a local node and loads that. The stepping list holds bare pointers
 * into the tree, so whatever clears or rereads the tree has to invalidate the list too.
 */
#include "presets/manager/YPresetManager.h"

#include <algorithm>
#include <cmath>

#include "core/errors/YException.h"
#include "core/strings/YStringArray.h"
#include "core/text/NumberText.h"
#include "core/text/Utf8.h"
#include "core/variant/YRandom.h"
#include "io/streams/YMemoryStream.h"
#include "presets/manager/YPresetTree.h"

namespace {

const YHashedString kCurrentPresetID("CurrentPresetID"_ys);
const YHashedString kCurrentPresetName("CurrentPresetName"_ys);
const YString kIDSeparator("~"_ys);
const YHashedString kAllowPostProcessing("AllowPostProcessing"_ys);
const YHashedString kMerge("Merge"_ys);
const YHashedString kIterations("Iterations"_ys);
const YHashedString kEdit("Edit"_ys);
// Draws of a random pick that may land on the current preset again.
constexpr int32_t kRandomPresetDraws = 10;
constexpr int32_t kMaxMultiIterations = 8;
constexpr int32_t kMaxSingleIterations = 7;
// Stands in for an absent weight attribute, so a weight of 50 is picked half as often as an
// unweighted neighbour.
constexpr int32_t kDefaultWeight = 100;

int32_t IndexOf(const YPresetList& list, const YXmlNode* node) {
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        if (list[i] == node) return i;
    }
    return -1;
}

// "~12" (an optional '-', digits up to the first other character).
int64_t ReadIndexForm(const YString& id) {
    // Starts past the "~", which the caller has checked. "~12" gives 1, then 1 * 10 + 2 = 12; a
    // bare "~" gives 0.
    int32_t i = 1;
    const bool negative = i < id.Length() && id.CharAt(i) == '-';
    if (negative) ++i;
    int64_t value = 0;
    for (; i < id.Length() && id.CharAt(i) >= '0' && id.CharAt(i) <= '9'; ++i) {
        // Capping each step at 2^40 keeps a long run of digits from overflowing, and the capped
        // value still lies beyond any int32_t list count, so it is rejected as out of range.
        value = std::min<int64_t>(value * 10 + (id.CharAt(i) - '0'), int64_t(1) << 40);
    }
    return negative ? -value : value;
}

YXmlNode* FindTopFolder(YXmlNode& tree, const YString& name) {
    for (YXmlNode* child = tree.GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        if (IsPresetFolder(*child) && SameTextNoCase(FolderName(*child), name)) return child;
    }
    return nullptr;
}

int32_t ReadInt(const YXmlNode& node, const YHashedString& key, int32_t fallback) {
    const YXmlAttribute* found = node.GetAttributes().Find(key);
    return found != nullptr ? found->value.ToInt() : fallback;
}

// The randomizer's pick among weighted candidates: r = draw mod the sum of
// weights (0 when the sum is not positive), then the first candidate whose
// weight exceeds the rest of r, so that each is picked in proportion to its
// weight and a weight of 0 is never picked; the first one when no weight
// is positive, -1 when none is picked.
template <typename Weight>
int32_t PickWeighted(int32_t count, Weight&& weight) {
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i) sum += weight(i);
    if (sum <= 0) return count > 0 ? 0 : -1;
    // Weights 100, 50 and 0 sum to 150; r = 120 passes the first (r becomes 20) and stops at the
    // second, as 20 < 50. The weights are read again in this pass, so the callback must return the
    // same values both times.
    int64_t r = int64_t(DrawRandom() % uint64_t(sum));
    for (int32_t i = 0; i < count; ++i) {
        if (r < weight(i)) return i;
        r -= weight(i);
    }
    return -1;
}

}  // namespace

void YCurrentPreset::Store(YStoreContext& context) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        // The name is not stored; loading derives it from the ID unless the node carries one.
        if (!ID.IsEmpty()) node.SetAttribute(kCurrentPresetID, YVariant::FromString(ID));
        return;
    }
    ID = node.GetAttributeText(kCurrentPresetID, YString());
    if (node.HasAttribute(kCurrentPresetName)) {
        node.GetAttribute().GetString(Name);
        return;
    }
    // "Bass~Deep~Sub" has its last "~" at 9 and a length of 13, so Mid(10, 3) yields "Sub"; an ID
    // without "~" is the name itself.
    const int32_t last = ID.FindLastNoCase(kIDSeparator, ID.Length());
    Name = last >= 0 ? ID.Mid(last + 1, ID.Length() - last - 1) : ID;
}

YPresetManager::YPresetManager() : WindowTitle("Presets"_ys), cachedTime_(YDateTime::FileTimeStart()) {}

YPresetManager::~YPresetManager() = default;

void YPresetManager::SetTarget(YStorable* target, const YString& typeName, void* userData, const YString* presetFile) {
    target_ = target;
    userData_ = userData;
    const YString file = presetFile != nullptr ? *presetFile : YString();
    // Target and user data are already replaced here, so switching between objects of the same
    // type and file keeps the tree and the stepping list.
    if (SameTextNoCase(typeName, typeName_) && SameTextNoCase(file, presetFile_)) return;
    typeName_ = typeName;
    presetFile_ = file;
    tree_.Clear();
    steppingListValid_ = false;
    // The error belonged to the previous file; kept, it would make saves to the new one refuse.
    readError_ = YString();
}

void YPresetManager::SetFolders(const YString& userFolder, const YString& globalFolder) {
    userFolder_ = userFolder;
    globalFolder_ = globalFolder;
    tree_.Clear();
    steppingListValid_ = false;
}

void YPresetManager::CollectPresets(YXmlNode& element, YPresetList& list, bool topLevel) {
    YPresetList folders;
    for (YXmlNode* child = element.GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        if (IsPresetElement(*child)) {
            list.Append(child);
        } else if (IsPresetFolder(*child) && !(topLevel && IsRandomizerFolder(*child))) {
            // Folders wait until this level's presets are listed. A root holding folder "b",
            // preset P and folder "A" yields P, then the presets of "A", then those of "b".
            folders.Append(child);
        }
    }
    // Only the local pointers are sorted, not the tree; folders with equal names keep their file
    // order.
    std::stable_sort(folders.begin(), folders.end(), [](const YXmlNode* a, const YXmlNode* b) {
        return CompareNoCase(FolderName(*a), FolderName(*b)) < 0;
    });
    for (YXmlNode* folder : folders) CollectPresets(*folder, list, false);
}

int32_t YPresetManager::FindPresetIndex(YXmlNode& tree, const YPresetList& list, const YString& id) {
    if (id.IsEmpty()) return -1;
    if (id.CharAt(0) == '~') {
        const int64_t index = ReadIndexForm(id);
        return index >= 0 && index < list.GetCount() ? int32_t(index) : -1;
    }
    YStringArray parts;
    id.Split('~', parts);
    if (parts.IsEmpty()) return -1;
    YXmlNode* folder = &tree;
    for (int32_t i = 0; i + 1 < parts.GetCount(); ++i) {
        folder = folder->FindSubItemWithAttribute(kFolderElement, "Name"_ys, YVariant::FromString(parts[i]));
        if (folder == nullptr) return -1;
    }
    YXmlNode* preset =
        folder->FindSubItemWithAttribute(kPresetElement, "name"_ys, YVariant::FromString(parts[parts.GetCount() - 1]));
    // A preset can exist in the tree and still be absent from the list, for instance inside a
    // randomizer folder, which gives -1 as well.
    return preset != nullptr ? IndexOf(list, preset) : -1;
}

YString YPresetManager::GetPresetID(YXmlNode& preset, const YPresetList& list) {
    const YXmlAttribute* name = preset.GetAttributes().Find(kPresetNameKey);
    if (name == nullptr) {
        YString id(kIDSeparator);
        // The position holds only for a list collected in the same order. A preset outside the
        // list gets "~-1", which ReadIndexForm reads back as -1 and FindPresetIndex rejects.
        id += IntToText(IndexOf(list, &preset), 10, 0, u' ');
        return id;
    }
    YString id = name->value.AsString();
    // Prepends folder names from the inside out, "Sub", "Deep~Sub", "Bass~Deep~Sub", and stops
    // before the root, the node without a parent.
    for (const YXmlNode* folder = preset.GetParent(); folder != nullptr && folder->GetParent() != nullptr;
         folder = folder->GetParent()) {
        YString path = FolderName(*folder);
        path += kIDSeparator;
        path += id;
        id = path;
    }
    return id;
}

bool YPresetManager::ApplyPreset(YXmlNode& preset) {
    if (target_ == nullptr) return false;
    YXmlNode expanded;
    YXmlNode* used = &preset;
    if (preset.GetAttributes().Find(kCompressedKey) != nullptr) {
        try {
            ExpandPreset(preset, expanded);
        } catch (const YException&) {
            return false;
        }
        // The expanded copy has no parent, so shared attributes held by the folder have to be
        // fetched through the original element.
        CopySharedAttributes(preset, expanded);
        used = &expanded;
    }
    YXmlNode* root = used;
    while (root->GetParent() != nullptr) root = root->GetParent();
    // For a plain preset this is the root of the preset tree itself, so the mark is only lent for
    // the load and the previous bits are kept to be put back.
    const uint8_t marks = root->GetModeBits();
    root->SetModeBits(uint8_t(marks | YStoreContext::kPresetMark));
    bool loaded = false;
    try {
        loaded = target_->LoadPreset(*used);
    } catch (const YException&) {
        loaded = false;
    }
    // Runs after success and refusal alike, and before the event, so listeners find the root's
    // bits as they were.
    root->SetModeBits(marks);
    if (loaded) FirePresetApplied(kPresetLoaded);
    return loaded;
}

void YPresetManager::MakeCurrentPreset(YXmlNode& preset) {
    YPresetList list;
    CollectPresets(tree_, list, true);
    Current.ID = GetPresetID(preset, list);
    Current.Name = preset.GetAttributeText(kPresetNameKey, YString());
    UpdatePresetButtonCaption();
}

bool YPresetManager::LoadChosen(int32_t index, const YPresetList& list) {
    // The record is taken first: loading may reach code that rereads the
    // tree.
    YXmlNode& preset = *list[index];
    YCurrentPreset chosen;
    chosen.ID = GetPresetID(preset, list);
    chosen.Name = preset.GetAttributeText(kPresetNameKey, YString());
    // Noted before loading, so that a list collected anew during the load gets a different
    // generation and makes this index count as stale.
    chosenGeneration_ = steppingGeneration_;
    chosenIndex_ = index;
    chosenID_ = chosen.ID;
    // The result is not used: a refused preset still becomes current, so the next step moves on
    // from it instead of trying it again. While this call runs, Current is not yet updated.
    ApplyPreset(preset);
    Current = chosen;
    UpdatePresetButtonCaption();
    return true;
}

const YPresetList* YPresetManager::CollectForStepping() {
    if (!HasPresetFile()) return nullptr;
    // Must come before the validity test, because reading a changed file drops the list.
    LoadPresets();
    if (!steppingListValid_) {
        steppingList_.Clear(false);
        CollectPresets(tree_, steppingList_, true);
        steppingListValid_ = true;
        // The first collection makes this 1 while chosenGeneration_ starts at 0, so the initial
        // chosenIndex_ of -1 is not mistaken for a known position.
        ++steppingGeneration_;
    }
    return steppingList_.IsEmpty() ? nullptr : &steppingList_;
}

bool YPresetManager::StepPreset(int32_t step) {
    const YPresetList* collected = CollectForStepping();
    if (collected == nullptr) return false;
    const YPresetList& list = *collected;
    const int32_t count = list.GetCount();
    // Comparing the IDs catches a Current that was changed by other means, such as
    // MakeCurrentPreset or Randomize.
    const bool known = chosenGeneration_ == steppingGeneration_ && chosenIndex_ < count && Current.ID == chosenID_;
    int64_t position = int64_t(step) + (known ? chosenIndex_ : FindPresetIndex(tree_, list, Current.ID));
    if (position < 0) {
        // With 5 presets, stepping back from 0 gives -1, then 499, and 499 % 5 = 4, the last one.
        // A step back by more than 100 rounds ends at 0.
        position += int64_t(100) * count;
        if (position < 1) position = 0;
    }
    return LoadChosen(int32_t(position % count), list);
}

bool YPresetManager::LoadRandomPreset() {
    const YPresetList* collected = CollectForStepping();
    if (collected == nullptr) return false;
    const YPresetList& list = *collected;
    const int32_t count = list.GetCount();
    int32_t index = 0;
    for (int32_t draw = 0; draw < kRandomPresetDraws; ++draw) {
        index = int32_t(DrawRandom() % uint32_t(count));
        if (!SameTextNoCase(GetPresetID(*list[index], list), Current.ID)) break;
    }
    LoadChosen(index, list);
    // Comes on top of the kPresetLoaded that ApplyPreset fires when the target accepts, and is
    // sent even if it refuses.
    FirePresetApplied(kRandomPresetLoaded);
    return true;
}

void YPresetManager::GetRootPresetContent(int32_t index, YXmlNode& out) {
    LoadPresets();
    int32_t seen = 0;
    for (YXmlNode* child = tree_.GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        // The counter advances only for preset elements, as the first test short-circuits for
        // others: with preset, folder, preset below the root, index 1 is the second preset.
        if (!IsPresetElement(*child) || seen++ != index) continue;
        if (child->GetAttributes().Find(kCompressedKey) != nullptr) {
            ExpandPreset(*child, out);
            CopySharedAttributes(*child, out);
        } else {
            out.Assign(*child);
        }
        return;
    }
    throw YException(YString(), "Preset hasn't been found."_ys, 0);
}

void YPresetManager::Randomize() {
    if (!HasPresetFile()) return;
    LoadPresets();
    YXmlNode* randomizer = FindTopFolder(tree_, kRandomizerFolder);
    YXmlNode* source = nullptr;
    bool multi = false;
    // With both folders present a coin toss decides between them. If only one exists it is used
    // whatever the toss says, and with neither the whole tree is the source.
    if (randomizer == nullptr || (DrawRandom() & 1) != 0) {
        source = FindTopFolder(tree_, kRandomizerMultiFolder);
        multi = source != nullptr;
    }
    if (source == nullptr) source = randomizer != nullptr ? randomizer : &tree_;

    YString weightName("Probability"_ys);
    weightName += probabilitySuffix_;
    const YHashedString weightKey(weightName);
    const auto weightOf = [&](const YXmlNode& node) { return int64_t(ReadInt(node, weightKey, kDefaultWeight)); };

    bool allowPostProcessing = true;
    if (source != &tree_) {
        YPresetList folders;
        for (YXmlNode* child = source->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
            if (IsPresetFolder(*child)) folders.Append(child);
        }
        if (!folders.IsEmpty()) {
            // Narrows the source to one direct sub-folder; Merge and Iterations are then read from
            // it, not from its parent.
            const int32_t pick = PickWeighted(folders.GetCount(), [&](int32_t i) { return weightOf(*folders[i]); });
            if (pick >= 0) {
                source = folders[pick];
                allowPostProcessing = ReadInt(*source, kAllowPostProcessing, 1) != 0;
            }
        }
    }

    YPresetList list;
    CollectPresets(*source, list, false);
    // Mixing needs at least two presets. With fewer, nothing is loaded, but the current preset is
    // still cleared and the events fire.
    if (list.GetCount() >= 2 && target_ != nullptr) {
        int32_t first = 0;
        // The first preset alone decides whether weights are used; once they are, presets lacking
        // the attribute count with the default weight.
        if (list[0]->GetAttributes().Find(weightKey) != nullptr) {
            first = PickWeighted(list.GetCount(), [&](int32_t i) { return weightOf(*list[i]); });
            if (first < 0) first = 0;
        } else {
            first = int32_t(DrawRandom() % uint32_t(list.GetCount()));
        }
        YXmlNode result;
        try {
            ExpandPreset(*list[first], result);
            list.RemoveAt(first);
            int32_t iterations = 0;
            if (ReadInt(*source, kMerge, 1) != 0) {
                const int32_t left = list.GetCount();
                if (source->GetAttributes().Find(kIterations) != nullptr) {
                    iterations = std::max(0, ReadInt(*source, kIterations, 0));
                } else if (multi) {
                    // 20 left give max(min(10, 8), 3) = 8, 4 left give max(2, 3) = 3, and 1 left
                    // gives 1.
                    iterations = std::max(std::min(left / 2, kMaxMultiIterations), std::min(left, 3));
                } else {
                    // 10 left give 10^0.4 = 2.5, cut to 2; 100 give 6; 200 would give 8 and are
                    // held to 7.
                    iterations = std::max(1, std::min(int32_t(std::pow(double(left), 0.4)), kMaxSingleIterations));
                }
            }
            // Each round uses up one preset, so an Iterations of 50 with 3 left mixes just 3.
            for (int32_t k = 0; k < iterations && !list.IsEmpty(); ++k) {
                const int32_t index = int32_t(DrawRandom() % uint32_t(list.GetCount()));
                YXmlNode mixed;
                ExpandPreset(*list[index], mixed);
                list.RemoveAt(index);
                result.RandomMix(mixed);
                CopySharedAttributes(mixed, result);
            }
            // Copied after the mixing, so the source folder's shared attributes are laid over
            // those of the mixed presets.
            CopySharedAttributes(*source, result);
            result.GetOrAddSubItem("ActivePreset"_ys)->SetAttribute(kEdit, YVariant::FromInt(1));
            // The node is a local root of its own, so the bits need no restoring as they do in
            // ApplyPreset.
            result.SetModeBits(uint8_t(YStoreContext::kPresetMark | kRandomPresetMark));
            target_->LoadPreset(result);
        } catch (const YException&) {
            // A preset that does not unpack, or a target that refuses the
            // mix, still ends the operation with its notifications.
        }
    }
    // The mix corresponds to no preset in the tree; with the ID empty, a step forward starts again
    // at the first one.
    Current = YCurrentPreset();
    UpdatePresetButtonCaption();
    if (allowPostProcessing && target_ != nullptr) target_->OnPresetRandomized();
    FirePresetApplied(kRandomized);
    FirePresetApplied(kPresetLoaded);
}

void YPresetManager::FinishRandomize() {
    if (target_ != nullptr) target_->OnPresetRandomized();
    FirePresetApplied(kRandomized);
}

bool YPresetManager::ClipboardCopy() {
    if (!HasPresetFile() || ui_ == nullptr || target_ == nullptr) return false;
    try {
        // The type name can be empty here, since HasPresetFile is also true with an explicit file
        // alone.
        YXmlNode element(typeName_.IsEmpty() ? kPresetElement : typeName_);
        YStoreContext context{YStoreContext::kStoring, &element};
        target_->Store(context);
        YMemoryStream data;
        YString text;
        if ((ui_->GetModifierKeys() & YPresetUserInterface::kAlt) != 0) {
            element.WriteText(data, false, false);
            text = DecodeUtf8(data.TakeBuffer());
        } else {
            if (IsYBXDisabled()) {
                element.WriteText(data, true, true);
            } else {
                element.WriteYBX(data, true);
            }
            StreamToBase64Text(data, text, true, true);
        }
        return ui_->SetClipboardText(text);
    } catch (const YException&) {
        return false;
    } catch (...) {
        // Store runs the target's own code, so anything else it throws is reported here and does
        // not reach the caller.
        ReportSystemException("YPresetManager::ClipboardCopy");
        return false;
    }
}

bool YPresetManager::ClipboardPaste() {
    if (!HasPresetFile() || ui_ == nullptr || target_ == nullptr) return false;
    try {
        YString text;
        if (!ui_->GetClipboardText(text)) return false;
        text.TrimLeft();
        text.TrimRight();
        if (text.IsEmpty()) return false;
        const YByteBuffer bytes = EncodeUtf8(text, false);
        YMemoryStream input;
        input.Attach(bytes.data, bytes.size);
        YXmlNode element;
        element.LoadFromStream(input);
        // Text that parses but carries no settings would reset the target.
        if (element.GetAttributeCount() == 0 && element.GetChildCount() == 0) return false;
        // These settings belong to no preset in the tree: the element gets no preset mark and
        // Current is left alone.
        if (!target_->LoadPreset(element)) return false;
        FirePresetApplied(kPresetLoaded);
        return true;
    } catch (const YException&) {
        return false;
    } catch (...) {
        ReportSystemException("YPresetManager::ClipboardPaste");
        return false;
    }
}

YString YPresetManager::GetPresetButtonCaption() const { return Current.Name.IsEmpty() ? WindowTitle : Current.Name; }

void YPresetManager::UpdatePresetButtonCaption() {
    if (ui_ == nullptr || !ShowNameOnButton) return;
    ui_->SetPresetButtonCaption(GetPresetButtonCaption(), HasPresetFile());
}

void YPresetManager::FirePresetApplied(int64_t value) {
    // The payload lives on this stack frame, so a listener that needs its values later must copy
    // them.
    YValueEventPayload payload;
    payload.sender = this;
    payload.value = value;
    PresetApplied.ExecuteImmediately(&payload);
}
