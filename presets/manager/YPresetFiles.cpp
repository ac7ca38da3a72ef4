// The preset file of a manager: where it lies, reading it with the size and
// time cache, the compressed form of stored presets and the save step.
#include "core/errors/YException.h"
#include "core/text/NumberText.h"
#include "core/text/YFormatter.h"
#include "io/files/YFile.h"
#include "io/module/YModule.h"
#include "io/streams/YFileStream.h"
#include "io/streams/YMemoryStream.h"
#include "presets/manager/YPresetManager.h"
#include "presets/manager/YPresetTree.h"

namespace {

const YString kOnlineExchange("ONLINE EXCHANGE"_ys);

bool SameTime(const YDateTime& a, const YDateTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second;
}

// Dissolves the sub-folders of "ONLINE EXCHANGE" into it; true when one was.
bool FlattenOnlineExchange(YXmlNode& tree) {
    YXmlNode* exchange = nullptr;
    for (YXmlNode* child = tree.GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        if (IsPresetFolder(*child) && FolderName(*child) == kOnlineExchange) {
            exchange = child;
            break;
        }
    }
    if (exchange == nullptr) return false;
    bool dissolved = false;
    for (;;) {
        YXmlNode* folder = nullptr;
        for (YXmlNode* child = exchange->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
            if (IsPresetFolder(*child)) {
                folder = child;
                break;
            }
        }
        if (folder == nullptr) return dissolved;
        while (YXmlNode* moved = folder->GetFirstChild()) {
            folder->UnlinkChild(moved, true);
            AppendNode(*exchange, moved);
        }
        exchange->UnlinkChild(folder, false);
        dissolved = true;
    }
}

// The plain preset into its compressed form: the header attributes and the
// whole element as uncompressed YBX (or text) in a zlib buffer value.
void CompressPreset(YXmlNode& preset) {
    const YString name = preset.GetAttributeText(kPresetNameKey, YString());
    const YString info = preset.GetAttributeText(kPresetInfoKey, YString());
    const bool favourite = preset.HasAttribute(kFavouriteKey);
    const bool exchange = preset.HasAttribute(kExchangeIndexKey);
    YMemoryStream data;
    preset.WriteYBX(data, false);
    preset.Clear();
    preset.SetName(kPresetElement);
    preset.SetAttribute(kPresetNameKey, YVariant::FromString(name));
    if (!info.IsEmpty()) preset.SetAttribute(kPresetInfoKey, YVariant::FromString(info));
    preset.SetAttribute(kCompressedKey, YVariant()).SetInt8(1);
    if (favourite) preset.SetAttribute(kFavouriteKey, YVariant()).SetInt8(1);
    if (exchange) preset.SetAttribute(kExchangeIndexKey, YVariant::FromInt(0));
    preset.SetBinaryValue(data.GetData(), data.GetSize(), true);
}

}  // namespace

YString YPresetManager::UserFolder() const {
    return userFolder_.IsEmpty() ? YModule::GetDataPath_User(YString(), false) : userFolder_;
}

YString YPresetManager::GlobalFolder() const {
    return globalFolder_.IsEmpty() ? YModule::GetDataPath_Global(YString()) : globalFolder_;
}

YString YPresetManager::GetPresetFileName() const {
    YString name = typeName_;
    name += ".presets"_ys;
    return name;
}

YString YPresetManager::GetLegacyFileName() const {
    YString name = typeName_;
    name += "presets.xml"_ys;
    return name;
}

YString YPresetManager::GetLegacyFilePath() const {
    if (!presetFile_.IsEmpty()) return YString();
    return YFile::JoinPath(UserFolder(), GetLegacyFileName());
}

YString YPresetManager::GetPresetFilePath(bool global) const {
    if (!presetFile_.IsEmpty()) return presetFile_;
    return YFile::JoinPath(global ? GlobalFolder() : UserFolder(), GetPresetFileName());
}

void YPresetManager::ReadFile(const YString& path) {
    steppingListValid_ = false;
    ReadPresetTreeFile(path, RootName(typeName_), tree_);
}

void YPresetManager::ReadAndCompress(const YString& path) {
    ReadFile(path);
    readError_ = YString();
    if (CompressPresets(tree_) == 0) return;
    try {
        tree_.SaveToFile(path, false);
    } catch (const YException&) {
        // A file that reads but cannot be written (read-only, shared) keeps
        // its plain presets; the tree read stands.
    }
}

void YPresetManager::LoadPresets() {
    if (!HasPresetFile()) return;
    filePath_ = GetPresetFilePath(false);
    if (tree_.GetAttributeCount() != 0 || tree_.GetChildCount() != 0) {
        try {
            // One status call: Previous and Next on a large file cost
            // little more than this test.
            YDateTime time;
            int64_t size = -1;
            YFile::GetFileSizeAndTime(filePath_, &size, &time);
            if (size == cachedSize_ && SameTime(time, cachedTime_)) return;
        } catch (const YException&) {
            // An unreadable file is read (and fails) below.
        } catch (...) {
            ReportSystemException("LoadXML test cache");
        }
    }
    ReadUserFile(true);
}

void YPresetManager::ReloadPresets() {
    if (!HasPresetFile()) return;
    filePath_ = GetPresetFilePath(false);
    ReadUserFile(false);
}

void YPresetManager::ReadUserFile(bool fallBack) {
    try {
        ReadAndCompress(filePath_);
    } catch (const YException& e) {
        if (YFile::Exists(filePath_)) {
            // Keep the file: an empty tree now, and no save over it until
            // the file reads again.
            readError_ = e.Message();
            steppingListValid_ = false;
            tree_.Clear();
            tree_.SetName(RootName(typeName_));
        } else if (fallBack) {
            readError_ = YString();
            ReadFallbackFile();
        }
    }
    tree_.SetModeBits(uint8_t(tree_.GetModeBits() | YStoreContext::kPresetMark));
    UpdateFileCache();
}

// The legacy file, else the global one; without either an empty tree.
void YPresetManager::ReadFallbackFile() {
    try {
        ReadFile(GetLegacyFilePath());
        return;
    } catch (const YException&) {
    }
    try {
        const YString global = GetPresetFilePath(true);
        if (presetFile_.IsEmpty() && YFile::Exists(global)) ReadFile(global);
    } catch (const YException&) {
        // No preset file anywhere yet.
    }
}

void YPresetManager::SavePresets() {
    if (!HasPresetFile()) return;
    if (!readError_.IsEmpty() && YFile::Exists(filePath_)) {
        throw YException(YFormatter("The preset file \"{0}\" could not be read, so it is kept as it is and "
                                    "nothing was saved.\nError: \"{1}\"."_ys)
                             .AddString(filePath_)
                             .AddString(readError_)
                             .Result());
    }
    tree_.SetModeBits(uint8_t(tree_.GetModeBits() | YStoreContext::kPresetMark));
    steppingListValid_ = false;
    CompressPresets(tree_);
    tree_.SaveToFile(filePath_, false);
    readError_ = YString();
    UpdateFileCache();
}

bool YPresetManager::UpdateFileCache() {
    if (!HasPresetFile()) return false;
    try {
        cachedSize_ = YFile::GetFileSize(filePath_);
        YFile::GetFileTimes(filePath_, nullptr, &cachedTime_, nullptr);
        return true;
    } catch (const YException&) {
        return false;
    } catch (...) {
        ReportSystemException("LoadXML test cache");
        return false;
    }
}

int32_t YPresetManager::CompressPresets(YXmlNode& tree) {
    int32_t count = FlattenOnlineExchange(tree) ? 1 : 0;
    // A preset inside a preset is part of the outer one's content: it goes
    // into the outer one's compressed form, which frees it, so it is never
    // visited on its own.
    YPresetList presets;
    int32_t openPresets = 0;
    WalkXmlTree(
        tree,
        [&](YXmlNode& node, int32_t) {
            if (&node == &tree || !IsPresetElement(node)) return;
            if (openPresets++ == 0) presets.Append(&node);
        },
        [&](YXmlNode& node, int32_t) {
            if (&node != &tree && IsPresetElement(node)) --openPresets;
        });
    for (YXmlNode* preset : presets) {
        if (!preset->HasAttribute(kPresetNameKey)) {
            if (preset->GetAttributeCount() != 0 || preset->GetChildCount() != 0) return 0;
            preset->Remove();
            continue;
        }
        if (preset->HasAttribute(kCompressedKey)) continue;
        CompressPreset(*preset);
        ++count;
    }
    return count;
}

void YPresetManager::ExpandPreset(const YXmlNode& preset, YXmlNode& target) {
    if (!preset.GetAttributes().Find(kCompressedKey)) {
        target.Assign(preset);
        return;
    }
    YMemoryStream data;
    if (!preset.GetValue().IsEmpty()) preset.GetValue().WriteBufferToStream(data, true, true, kMaxXmlInputSize);
    data.Seek(0, kSeekStart);
    YXmlNode expanded;
    expanded.LoadFromStream(data);
    target.SwapContent(expanded);
}

void YPresetManager::CopySharedAttributes(const YXmlNode& preset, YXmlNode& target) {
    const YXmlNode* folder = preset.GetParent();
    for (int32_t n = 0; n < kMaxSharedAttributes; ++n) {
        YString name("SharedAttribute"_ys);
        name += IntToText(n, 10, 0, u' ');
        const YHashedString key(name);
        const YXmlAttribute* found = preset.GetAttributes().Find(key);
        if (found == nullptr && folder != nullptr) found = folder->GetAttributes().Find(key);
        if (found == nullptr) return;
        target.SetAttribute(key, found->value);
    }
}
