/*
 * Recognises the elements of a preset tree and reads such a tree from a file or stream under fixed
 * caps. ReadPresetTreeFile checks the size on disk and passes the opened file to
 * ReadPresetTreeStream, which parses into a tree of its own, has CheckPresetTreeCaps look it over
 * and only then swaps the result into the caller's tree. Element and folder names are compared
 * without regard to case or accents.
 */
#include "presets/manager/YPresetTree.h"

#include <vector>

#include "core/errors/YException.h"
#include "core/strings/YStringCompare.h"
#include "core/text/YFormatter.h"
#include "io/files/YFile.h"
#include "io/streams/YFileStream.h"
#include "presets/manager/YPresetManager.h"

bool SameTextNoCase(const YString& a, const YString& b) { return CompareNoCase(a, b) == 0; }

// The length first: most elements of a preset tree are one of the two.
bool IsPresetElement(const YXmlNode& node) {
    return node.GetName().Length() == kPresetElement.Length() && SameTextNoCase(node.GetName(), kPresetElement);
}

bool IsPresetFolder(const YXmlNode& node) {
    return node.GetName().Length() == kFolderElement.Length() && SameTextNoCase(node.GetName(), kFolderElement);
}

YString FolderName(const YXmlNode& folder) { return folder.GetAttributeText(kFolderNameKey, YString()); }

bool IsRandomizerFolder(const YXmlNode& node) {
    if (!IsPresetFolder(node)) return false;
    const YString name = FolderName(node);
    return SameTextNoCase(name, kRandomizerFolder) || SameTextNoCase(name, kRandomizerMultiFolder);
}

YString RootName(const YString& typeName) {
    YString name = typeName;
    name += "presets"_ys;
    return name;
}

// The pointer passed in is dead afterwards; callers go on with the returned one. node must come
// from new, since it is deleted here.
YXmlNode* AppendNode(YXmlNode& parent, YXmlNode* node) {
    YXmlNode* child = parent.AddSubItem(YString());
    child->SwapContent(*node);
    delete node;
    return child;
}

void CheckPresetTreeCaps(const YXmlNode& tree) {
    int64_t presets = 0;
    int32_t deepest = 0;
    // foldersAt[d]: the folders on the path down to the element at depth d;
    // the readers cap the depth at kMaxXmlDepth.
    std::vector<int32_t> foldersAt(size_t(kMaxXmlDepth) + 2, 0);
    WalkXmlTree(
        tree,
        [&](const YXmlNode& node, int32_t depth) {
            if (depth > kMaxXmlDepth) return;
            if (IsPresetElement(node)) ++presets;
            // A parent is visited before its children, so the entry one level up already holds
            // this branch's count: a folder in a folder gives 1, then 2, and a preset inside stays
            // at 2.
            const int32_t above = depth > 0 ? foldersAt[size_t(depth - 1)] : 0;
            foldersAt[size_t(depth)] = above + (IsPresetFolder(node) ? 1 : 0);
            if (foldersAt[size_t(depth)] > deepest) deepest = foldersAt[size_t(depth)];
        },
        [](const YXmlNode&, int32_t) {});
    if (presets > kMaxPresetsPerFile) {
        throw YException(
            YFormatter("The preset file holds more than {0} presets."_ys).AddInt(kMaxPresetsPerFile).Result());
    }
    if (deepest > kMaxPresetFolderDepth) {
        throw YException(YFormatter("The preset folders are nested deeper than {0} levels."_ys)
                             .AddInt(kMaxPresetFolderDepth)
                             .Result());
    }
}

void ReadPresetTreeStream(YStream& stream, const YString& rootName, YXmlNode& tree) {
    YXmlNode read(rootName);
    read.LoadFromStream(stream);
    CheckPresetTreeCaps(read);
    // Saved before the swap and set again after it, so tree keeps its own mode bits whatever the
    // swap brings in.
    const uint8_t marks = tree.GetModeBits();
    tree.SwapContent(read);
    tree.SetModeBits(marks);
}

void ReadPresetTreeFile(const YString& path, const YString& rootName, YXmlNode& tree) {
    // Checked before the file is opened, so an oversized one is not parsed at all.
    if (YFile::GetFileSize(path) > kMaxPresetFileBytes) {
        throw YException(YFormatter("The preset file \"{0}\" is larger than {1} MB."_ys)
                             .AddString(path)
                             .AddInt(kMaxPresetFileBytes >> 20)
                             .Result());
    }
    YFileStream file(path, kFileRead);
    ReadPresetTreeStream(file, rootName, tree);
}
