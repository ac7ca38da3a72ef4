/*
 * Keeps the process-wide font state: the FreeType library, the list of open faces and the sorted
 * list of installed font files. StartFontSystem and StopFontSystem count their callers and open or
 * close the library at the two ends of that count. The first font lookup triggers a scan, which
 * lists the font files, takes known ones from an XML cache, opens the remaining ones with FreeType
 * and sorts the result, so that FindSystemFont can search it by halving. Code that changes the
 * state must hold FontLibraryGuard, which has to nest because EnsureSystemFontsScanned enters the
 * scan with the lock already held.
 */
#include "graphics/text/YFontSystem.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>

#include "core/containers/YMergeSort.h"
#include "core/strings/YHashedString.h"
#include "core/strings/YStringArray.h"
#include "core/strings/YStringCompare.h"
#include "core/text/Utf8.h"
#include "core/text/YFormatter.h"
#include "graphics/text/YFont.h"
#include "io/files/YFile.h"
#include "io/files/YFileFilterList.h"
#include "io/module/YModule.h"
#include "io/xml/YXmlNode.h"
#include "platform/SystemFolders.h"

namespace {

constexpr const char* kCacheFileName = "SystemFonts11all.cache";
constexpr const char* kCacheRootName = "YSystemFontCacheAll";
constexpr const char* kFontExtensions = "ttf;otf";

int DefaultLibraryStart(void** library) { return FT_Init_FreeType(reinterpret_cast<FT_Library*>(library)); }

// Everything here changes under the one font lock. The list and the
// locations are reached through functions so that they exist before any
// static initialiser of another file might ask for them.
struct FontSystemState {
    YCriticalSection lock;
    FT_Library library = nullptr;
    int32_t useCount = 0;
    FT_Error startError = 0;
    lh::detail::FontLibraryStart start = &DefaultLibraryStart;
    // Points to the faces without owning them; nothing here deletes a face, the fonts' references
    // decide how long it lives.
    YArray<YFontFace*> faces;
    YArray<YFontFileInfo*> systemFonts;
    bool scanned = false;
    bool customLocations = false;
    YSystemFontLocations locations;

    ~FontSystemState() { ClearSystemFonts(); }
    void ClearSystemFonts() noexcept {
        for (YFontFileInfo* info : systemFonts) delete info;
        systemFonts.Clear();
    }
};

FontSystemState& State() {
    static FontSystemState state;
    return state;
}

YString FromNarrow(const std::string& text) {
    YByteBuffer bytes;
    bytes.Borrow(text.data(), static_cast<int64_t>(text.size()));
    return DecodeUtf8(bytes);
}

// One order for sorting, searching and testing names for equality. The binary searches below rely
// on it agreeing with the order their lists were sorted in, or they would miss entries that are
// present.
int32_t CompareNames(const YString& a, const YString& b) { return a.CompareNoCase(0, b, 0, kCompareAll); }

// Index of path in the sorted list, or -1.
int32_t FindSorted(const YStringArray& list, const YString& path) {
    int32_t lo = 0, hi = list.GetCount() - 1;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) >> 1;
        const int32_t order = CompareNames(list[mid], path);
        if (order == 0) return mid;
        if (order < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

void ListFontFiles(const YString& folder, YStringArray& files) {
    if (folder.IsEmpty() || !YFile::DirectoryExists(folder)) return;
    YFileFilterList filters;
    filters.Add(YString(), YString::Literal(kFontExtensions));
    YFile::GetFileList(false, true, YString(), folder, true, files, &filters);
}

YStringArray CollectFontFiles(const YSystemFontLocations& where) {
    YStringArray files;
    ListFontFiles(where.vendorFolder, files);
    // The fallback folders count only when the vendor folder gave no font at all; a single file
    // there keeps the system fonts out of the list.
    if (files.IsEmpty()) {
        for (const YString& folder : where.fallbackFolders) ListFontFiles(folder, files);
    }
    // The sort serves FindSorted, and it also settles which files the limit below drops: the last
    // ones in this order, for example 3 of 20003.
    files.SortNoCase();
    // A folder of tens of thousands of fonts is not a font folder to open
    // file by file at start-up.
    while (files.GetCount() > lh::detail::kMaxSystemFontFiles) files.RemoveAt(files.GetCount() - 1);
    return files;
}

// Takes the cached records whose files still exist out of files; drops the
// elements of the others from the tree.
void TakeCachedFonts(YXmlNode& root, YStringArray& files, YArray<YFontFileInfo*>& list) {
    YXmlNode* element = root.GetFirstChild();
    while (element != nullptr) {
        YXmlNode* next = element->GetNextSibling();
        if (element->GetName().CompareNoCase(0, "Font"_ys, 0, kCompareAll) == 0) {
            const int32_t at = FindSorted(files, element->GetAttributeText("Path"_yh, YString()));
            if (at >= 0) {
                auto* info = new YFontFileInfo();
                info->Store(*element, false);
                list.Append(info);
                // What stays in files is what AddNewFonts must open. Once a path is gone, a second
                // record for it is dropped as well.
                files.RemoveAt(at);
            } else {
                root.UnlinkChild(element, false);
            }
        }
        element = next;
    }
}

// Opens each file not in the cache; true when one was added to the tree.
bool AddNewFonts(FT_Library library, YXmlNode& root, const YStringArray& files, YArray<YFontFileInfo*>& list) {
    bool changed = false;
    for (const YString& path : files) {
        const YByteBuffer narrow = EncodeUtf8(path, true);
        FT_Face face = nullptr;
        // Reads face 0 of the file and no other. A file FreeType refuses is skipped without a
        // cache record, so later scans try it again.
        if (FT_New_Face(library, reinterpret_cast<const char*>(narrow.data), 0, &face) != 0) continue;
        auto* info = new YFontFileInfo();
        info->path = path;
        try {
            info->SetFromFace(face);
        } catch (const YException&) {
            delete info;
            FT_Done_Face(face);
            continue;
        }
        FT_Done_Face(face);
        list.Append(info);
        info->Store(*root.AddSubItem("Font"_ys), true);
        changed = true;
    }
    return changed;
}

void SortSystemFonts(YArray<YFontFileInfo*>& list) {
    // The test answers whether a belongs after b. Within one name that gives regular, bold,
    // italic, bold italic, and FindSystemFont falls back to whichever of these comes first.
    MergeSort(list.Data(), list.GetCount(), [](const YFontFileInfo* a, const YFontFileInfo* b) {
        const int32_t order = CompareNames(a->faceName, b->faceName);
        if (order != 0) return order > 0;
        if (a->italic != b->italic) return a->italic;
        return a->bold && !b->bold;
    });
}

}  // namespace

namespace lh::detail {

FontLibraryGuard::FontLibraryGuard() { State().lock.Lock(); }

FontLibraryGuard::~FontLibraryGuard() { State().lock.Unlock(); }

YArray<YFontFace*>& FontLibraryGuard::Faces() { return State().faces; }

void* RequireFontLibrary() {
    FontSystemState& s = State();
    // A start that failed still counts as a use, so a null library with a count above 0 means
    // failure and startError holds its code; a count of 0 means nobody started it.
    if (s.library != nullptr) return s.library;
    if (s.useCount == 0) throw YException(YString(), "The font system is not started."_ys);
    YFormatter message("The font system could not be started (FreeType error {0})."_ys);
    message.AddInt(s.startError);
    throw YExceptionFormatted(YString(), message, 0);
}

void RememberFace(YFontFace* face) { State().faces.Append(face); }

void ForgetFace(YFontFace* face) noexcept {
    YArray<YFontFace*>& faces = State().faces;
    for (int32_t i = 0; i < faces.GetCount(); ++i) {
        if (faces[i] == face) {
            faces.RemoveAt(i);
            return;
        }
    }
}

void SetFontLibraryStartForTest(FontLibraryStart start) {
    FontLibraryGuard guard;
    State().start = start != nullptr ? start : &DefaultLibraryStart;
}

}  // namespace lh::detail

void StartFontSystem() {
    lh::detail::FontLibraryGuard guard;
    FontSystemState& s = State();
    // Counted even when the start below fails, so each start needs its stop. After a failure
    // further starts do not try again until the count is back at 0.
    if (s.useCount++ != 0) return;
    void* library = nullptr;
    s.startError = s.start(&library);
    s.library = s.startError == 0 ? static_cast<FT_Library>(library) : nullptr;
    if (s.startError != 0) {
        YFormatter message("The font system could not be started (FreeType error {0})."_ys);
        message.AddInt(s.startError);
        LogMessage(message.Result());
    }
}

void StopFontSystem() {
    lh::detail::FontLibraryGuard guard;
    FontSystemState& s = State();
    if (s.useCount == 0 || --s.useCount != 0) return;
    s.ClearSystemFonts();
    s.scanned = false;
    // Fonts may still hold faces: those are closed and detached (their
    // cached glyphs stay), and the last font that lets go frees them.
    while (!s.faces.IsEmpty()) {
        // The loop removes nothing itself: it needs CloseFace to take the face off the list, or it
        // would not end.
        YFontFace* face = s.faces[s.faces.GetCount() - 1];
        face->shared_ = false;
        face->CloseFace();
    }
    s.faces.Free();
    // Comes after the faces, because FreeType destroys faces that are still open along with their
    // library, and closing one later would touch freed memory.
    if (s.library != nullptr) FT_Done_FreeType(s.library);
    s.library = nullptr;
}

bool IsFontSystemStarted() {
    lh::detail::FontLibraryGuard guard;
    return State().library != nullptr;
}

YSystemFontLocations GetDefaultSystemFontLocations() {
    YSystemFontLocations where;
    where.vendorFolder = YModule::GetDataPath_Global("Fonts"_ys);
    where.fallbackFolders.Append("/usr/share/fonts"_ys);
    where.fallbackFolders.Append("/usr/local/share/fonts"_ys);
    const std::string home = lh::platform::HomeFolder();
    const char* dataHome = getenv("XDG_DATA_HOME");
    // The XDG rules ask for an absolute path, so a relative value is ignored and .local/share
    // under the home folder is used; without a home folder neither that nor .fonts is added.
    if (dataHome != nullptr && dataHome[0] == '/') {
        where.fallbackFolders.Append(YFile::JoinPath(FromNarrow(dataHome), "fonts"_ys));
    } else if (!home.empty()) {
        where.fallbackFolders.Append(YFile::JoinPath(FromNarrow(home), ".local/share/fonts"_ys));
    }
    if (!home.empty()) where.fallbackFolders.Append(YFile::JoinPath(FromNarrow(home), ".fonts"_ys));
    where.cacheFile = YModule::GetVendorDataPath_File_User(YString::Literal(kCacheFileName), false);
    return where;
}

void SetSystemFontLocations(const YSystemFontLocations& locations) {
    lh::detail::FontLibraryGuard guard;
    FontSystemState& s = State();
    s.customLocations = !locations.vendorFolder.IsEmpty();
    s.locations = locations;
}

const YArray<YFontFileInfo*>& GetSystemFontList() { return State().systemFonts; }

void EnsureSystemFontsScanned() {
    lh::detail::FontLibraryGuard guard;
    FontSystemState& s = State();
    if (s.scanned) return;
    // Set ahead of the scan, so that a scan that failed or found nothing is not repeated at each
    // font lookup; StopFontSystem clears it.
    s.scanned = true;
    YFont::ReScanSystemFonts();
}

void YFont::ReScanSystemFonts() {
    lh::detail::FontLibraryGuard guard;
    FontSystemState& s = State();
    GuardedCall("YFont::ReScanSystemFonts", [&] {
        // Asked for first: without a library the throw ends the scan before the list or the cache
        // file is touched.
        const FT_Library library = static_cast<FT_Library>(lh::detail::RequireFontLibrary());
        const YSystemFontLocations where = s.customLocations ? s.locations : GetDefaultSystemFontLocations();
        YStringArray files = CollectFontFiles(where);
        YXmlNode root(YString::Literal(kCacheRootName));
        // Guarded on its own, since at the first run there is no cache file to load; the scan then
        // goes on and opens the fonts itself.
        GuardedCall("Load font cache", [&] { root.LoadFromFile(where.cacheFile); });
        TakeCachedFonts(root, files, s.systemFonts);
        // Saved only when a record was added; a failed save costs the next scan time but not this
        // one its result.
        if (AddNewFonts(library, root, files, s.systemFonts)) {
            GuardedCall("Save font cache", [&] { root.SaveToFile(where.cacheFile, false); });
        }
        SortSystemFonts(s.systemFonts);
    });
}

void YFont::FindSystemFont(const YString& family, bool bold, bool italic, bool allowStyleFallback, YFontFileInfo& out) {
    EnsureSystemFontsScanned();
    const YArray<YFontFileInfo*>& list = State().systemFonts;
    int32_t lo = 0, hi = list.GetCount() - 1, found = -1;
    while (lo <= hi && found < 0) {
        const int32_t mid = (lo + hi) >> 1;
        const int32_t order = CompareNames(list[mid]->faceName, family);
        if (order == 0)
            found = mid;
        else if (order < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    if (found < 0) {
        YFormatter message("Font {0} was not found in the system."_ys);
        message.AddString(family);
        throw YExceptionFormatted(YString(), message, 0);
    }
    while (found > 0 && CompareNames(list[found - 1]->faceName, family) == 0) --found;
    const YFontFileInfo* chosen = nullptr;
    for (int32_t i = found; i < list.GetCount() && CompareNames(list[i]->faceName, family) == 0; ++i) {
        if (list[i]->bold == bold && list[i]->italic == italic) {
            chosen = list[i];
            break;
        }
    }
    if (chosen == nullptr) {
        if (!allowStyleFallback) {
            YFormatter message("Font {0} was not found in the system with correct styles."_ys);
            message.AddString(family);
            throw YExceptionFormatted(YString(), message, 0);
        }
        // The first record in sort order: a family with only bold and italic files, asked for bold
        // italic, yields the bold one.
        chosen = list[found];
    }
    out.path = chosen->path;
    out.faceName = chosen->faceName;
    // The style of the file, not the one asked for, so the caller can tell which styles are still
    // to be synthesised.
    out.italic = chosen->italic;
    out.bold = chosen->bold;
}

void YFontFileInfo::Store(YXmlNode& node, bool writing) {
    if (writing) {
        node.SetAttribute("Path"_yh, YVariant::FromString(path));
        node.SetAttribute("Face"_yh, YVariant::FromString(faceName));
        YVariant one;
        one.SetInt8(1);
        if (italic) node.SetAttribute("I"_yh, one);
        if (bold) node.SetAttribute("B"_yh, one);
        return;
    }
    // HasAttribute must come right before GetAttribute, which takes no name and reads the
    // attribute just found. A missing path or face name leaves the field unchanged, while a
    // missing style attribute reads as false.
    if (node.HasAttribute("Path"_yh)) node.GetAttribute().ToString(path);
    if (node.HasAttribute("Face"_yh)) node.GetAttribute().ToString(faceName);
    italic = node.HasAttribute("I"_yh) && node.GetAttribute().ToBool();
    bold = node.HasAttribute("B"_yh) && node.GetAttribute().ToBool();
}
