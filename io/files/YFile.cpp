#include "io/files/YFile.h"

#include <array>

#include "core/errors/YException.h"
#include "io/streams/YFileStream.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/SystemFolders.h"

namespace {

constexpr char16_t kSeparator = u'/';
constexpr int64_t kCopyPiece = 65536;

int32_t LastIndexOf(const YString& text, char16_t c, int32_t from) {
    for (int32_t i = from; i >= 0; --i)
        if (text.CharAt(i) == c) return i;
    return -1;
}

int32_t LastIndexOf(const YString& text, char16_t c) { return LastIndexOf(text, c, text.Length() - 1); }

bool EndsWith(const YString& text, char16_t c) { return text.Length() > 0 && text.CharAt(text.Length() - 1) == c; }

bool IsDotDot(const YString& name) {
    return name.Length() >= 2 && name.CharAt(0) == u'.' && name.CharAt(1) == u'.' &&
           (name.Length() == 2 || name.CharAt(2) == kSeparator);
}

// Whether folder (ending with '/') ends with a ".." segment.
bool EndsWithDotDotSegment(const YString& folder) {
    const int32_t n = folder.Length();
    if (n < 3 || folder.CharAt(n - 2) != u'.' || folder.CharAt(n - 3) != u'.') return false;
    return n == 3 || folder.CharAt(n - 4) == kSeparator;
}

YString Concat(const YString& a, const YString& b) {
    YString result = a;
    result += b;
    return result;
}

// The operation's message with the path(s), then a blank and the system's
// text for the failure.
[[noreturn]] void ThrowFileError(const char* before, const YString& path, const char* after,
                                 const YString* second = nullptr, const char* last = nullptr) {
    YString message = Concat(YString::Literal(before), path);
    message += YString::Literal(after);
    if (second) {
        message += *second;
        message += YString::Literal(last);
    }
    const std::string error = lh::platform::GetLastErrorText();
    if (!error.empty()) {
        message += YString::Literal(" ");
        message += FromSystemText(error);
    }
    throw YException(YString(), message, 0);
}

}  // namespace

// ---- Path texts ----

bool YFile::IsAbsolute(const YString& path) { return path.Length() > 0 && path.CharAt(0) == kSeparator; }

YString YFile::GetFullPath(const YString& path) {
    if (path.IsEmpty()) return path;
    YString full = path;
    if (!IsAbsolute(path)) {
        full = FromSystemText(lh::platform::CurrentFolder());
        if (!EndsWith(full, kSeparator)) full += kSeparator;
        full += path;
    }
    int32_t length = full.Length();
    while (length > 1 && full.CharAt(length - 1) == kSeparator) --length;
    return length == full.Length() ? full : full.Mid(0, length);
}

YString YFile::JoinPath(const YString& folder, const YString& name) {
    const bool nameIsSeparator = name.Length() == 1 && name.CharAt(0) == kSeparator;
    if (folder.IsEmpty()) return name;
    if (name.IsEmpty() || nameIsSeparator) return folder;
    YString head = folder;
    if (!EndsWith(head, kSeparator)) head += kSeparator;
    YString tail = name.CharAt(0) == kSeparator ? name.Mid(1, name.Length()) : name;
    while (IsDotDot(tail)) {
        if (head.Length() == 1) {
            // The root's parent is the root.
            tail = tail.Mid(3, tail.Length());
            continue;
        }
        if (head.Length() < 2 || EndsWithDotDotSegment(head)) break;
        tail = tail.Mid(3, tail.Length());
        const int32_t cut = LastIndexOf(head, kSeparator, head.Length() - 2);
        head = cut < 0 ? YString() : head.Mid(0, cut + 1);
    }
    return Concat(head, tail);
}

YString YFile::GetDirectory(const YString& path) {
    const int32_t at = LastIndexOf(path, kSeparator);
    if (at < 0 || path.Length() == 1) return YString();
    return at == 0 ? YString::Literal("/") : path.Mid(0, at);
}

YString YFile::GetFileName(const YString& path) {
    const int32_t at = LastIndexOf(path, kSeparator);
    return at < 0 ? path : path.Mid(at + 1, path.Length());
}

YString YFile::GetFileNameWithoutExtension(const YString& path) {
    const YString name = GetFileName(path);
    const int32_t dot = LastIndexOf(name, u'.');
    return dot < 0 ? name : name.Mid(0, dot);
}

YString YFile::GetExtension(const YString& path) {
    const YString name = GetFileName(path);
    const int32_t dot = LastIndexOf(name, u'.');
    return dot < 0 ? YString() : name.Mid(dot + 1, name.Length());
}

YString YFile::ChangeExtension(const YString& path, const YString& extension) {
    const int32_t separator = LastIndexOf(path, kSeparator);
    const int32_t dot = LastIndexOf(path, u'.');
    YString result;
    if (dot >= 0 && dot >= separator) {
        result = path.Mid(0, dot + 1);
    } else {
        result = path;
        result += u'.';
    }
    result += extension;
    return result;
}

namespace {

std::vector<YString> SplitPath(const YString& path) {
    std::vector<YString> parts;
    int32_t start = 0;
    for (int32_t i = 0; i <= path.Length(); ++i) {
        if (i == path.Length() || path.CharAt(i) == kSeparator) {
            parts.push_back(path.Mid(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

}  // namespace

YString YFile::GetRelativePath(const YString& path, const YString& base) {
    if (path == base) return YString();
    if (base.IsEmpty()) return path;
    const std::vector<YString> p = SplitPath(path);
    const std::vector<YString> b = SplitPath(base);
    size_t common = 0;
    while (common < p.size() && common < b.size() && p[common] == b[common]) ++common;
    if (common == 0) return path;
    YString result;
    for (size_t i = common; i < b.size(); ++i) result = JoinPath(result, YString::Literal(".."));
    for (size_t i = common; i < p.size(); ++i) result = JoinPath(result, p[i]);
    return result;
}

YString YFile::ReplaceFileName(const YString& path, const YString& name) { return JoinPath(GetDirectory(path), name); }

// ---- Existence ----

bool YFile::Exists(const YString& path) { return path.IsEmpty() || lh::platform::FileExists(ToSystemPath(path)); }

bool YFile::DirectoryExists(const YString& path) {
    return path.IsEmpty() || lh::platform::FolderExists(ToSystemPath(path));
}

bool YFile::DirectoryExistsOnVolume(const YString& path) { return DirectoryExists(path); }

bool YFile::IsHiddenEntry(const YString& folder, const YString& name) {
    if (folder.IsEmpty()) return false;
    return name.IsEmpty() || name.CharAt(0) == u'.';
}

namespace {

void StoreTime(const lh::platform::FileTime& time, YDateTime* out) {
    if (!out) return;
    out->year = static_cast<int16_t>(time.year);
    out->month = static_cast<int8_t>(time.month);
    out->day = static_cast<int8_t>(time.day);
    out->hour = static_cast<int8_t>(time.hour);
    out->minute = static_cast<int8_t>(time.minute);
    out->second = static_cast<int8_t>(time.second);
    out->microsecond = 0;
}

}  // namespace

void YFile::GetFileTimes(const YString& path, YDateTime* creation, YDateTime* lastWrite, YDateTime* lastAccess) {
    lh::platform::FileTime times[3];
    if (!lh::platform::GetFileTimes(ToSystemPath(path), &times[0], &times[1], &times[2]))
        ThrowFileError("Cannot retrieve file time of  \"", path, "\".");
    StoreTime(times[0], creation);
    StoreTime(times[1], lastWrite);
    StoreTime(times[2], lastAccess);
}

void YFile::GetFileSizeAndTime(const YString& path, int64_t* size, YDateTime* lastWrite) {
    lh::platform::FileTime time;
    if (!lh::platform::GetFileSizeAndTime(ToSystemPath(path), size, &time))
        ThrowFileError("Cannot retrieve file time of  \"", path, "\".");
    StoreTime(time, lastWrite);
}

// ---- File operations ----

int64_t YFile::GetFileSize(const YString& path) {
    try {
        YFileStream stream(path, kFileRead);
        return stream.GetSize();
    } catch (const YException&) {
        return -1;
    }
}

void YFile::Delete(const YString& path) {
    if (!lh::platform::DeleteFile(ToSystemPath(path))) ThrowFileError("Could not delete file \"", path, "\".");
}

void YFile::CreateFolder(const YString& path) {
    if (DirectoryExists(path)) return;
    if (!lh::platform::CreateFolder(ToSystemPath(path))) ThrowFileError("Could not create path \"", path, "\".");
}

void YFile::CreatePath(const YString& path) {
    if (DirectoryExists(path)) return;
    // Every level from the top; the root itself (index 0) always exists.
    for (int32_t i = 1; i < path.Length(); ++i)
        if (path.CharAt(i) == kSeparator) CreateFolder(path.Mid(0, i));
    CreateFolder(path);
    if (!DirectoryExists(path)) ThrowFileError("Could not create path \"", path, "\".");
}

void YFile::Rename(const YString& oldName, const YString& newName) {
    // Names that differ in case or accents are different files here.
    if (oldName == newName) return;
    if (!lh::platform::RenameNoReplace(ToSystemPath(oldName), ToSystemPath(newName)))
        ThrowFileError("Could not rename file \"", oldName, "\" to \"", &newName, "\".");
}

void YFile::DeleteFolder(const YString& path) {
    if (!lh::platform::DeleteEmptyFolder(ToSystemPath(path)))
        ThrowFileError("Could not remove directory \"", path, "\".");
}

void YFile::CopyFile(const YString& source, const YString& target) {
    YFileStream input(source, kFileRead);
    YFileStream output(target, kFileReplace);
    std::vector<uint8_t> buffer(kCopyPiece);
    for (;;) {
        const int64_t got = input.Read(buffer.data(), kCopyPiece);
        if (got > 0) output.Write(buffer.data(), got);
        if (got < kCopyPiece) break;
    }
    output.Close();
}

void YFile::CopyFileOrFolder(const YString& source, const YString& target) {
    if (!DirectoryExists(source)) {
        CopyFile(source, target);
        return;
    }
    CreatePath(target);
    std::vector<lh::platform::DirectoryEntry> entries;
    if (!lh::platform::ListDirectory(ToSystemPath(source), false, entries))
        ThrowFileError("Could not access path \"", source, "\" to get file list.");
    for (const auto& entry : entries) {
        const YString name = FromSystemText(entry.name);
        // A linked folder is not copied as if it were part of the tree.
        if (entry.isLink && entry.isFolder) continue;
        CopyFileOrFolder(JoinPath(source, name), JoinPath(target, name));
    }
}

void YFile::ForEachFile(const YString& path, Visitor visit, void* context, bool skipRoot) {
    lh::platform::FileAttributes attributes;
    const std::string systemPath = ToSystemPath(path);
    const bool isFolder =
        lh::platform::GetFileAttributes(systemPath, attributes) && attributes.isFolder && !attributes.isLink;
    if (!isFolder) {
        visit(path, context, false);
        return;
    }
    std::vector<lh::platform::DirectoryEntry> entries;
    if (!lh::platform::ListDirectory(systemPath, false, entries))
        ThrowFileError("Could not access path \"", path, "\" to get file list.");
    for (const auto& entry : entries) {
        const YString child = JoinPath(path, FromSystemText(entry.name));
        if (entry.isFolder && !entry.isLink)
            ForEachFile(child, visit, context, false);
        else
            visit(child, context, false);
    }
    if (!skipRoot) visit(path, context, true);
}

void YFile::DeleteRecursive(const YString& path) {
    ForEachFile(
        path,
        [](const YString& entry, void*, bool isFolder) {
            if (isFolder)
                DeleteFolder(entry);
            else
                Delete(entry);
        },
        nullptr, false);
}

// ---- Programs and addresses ----

namespace {

// Documents and folders go to the desktop's opener as one argument, and
// addresses only when their scheme is one we open; never through a shell.
bool OpenWithDesktop(const YString& path, const std::string& folder, bool wait, int32_t& exitCode) {
    const std::string target = ToSystemPath(path);
    if (YFile::Exists(path) && !path.IsEmpty()) {
        const auto result = lh::platform::SpawnProcess({"xdg-open", target}, folder, wait);
        exitCode = wait ? result.exitCode : 0;
        return result.started;
    }
    exitCode = 0;
    return lh::platform::OpenAddress(target);
}

}  // namespace

int32_t YFile::Execute(const YString& path, const std::vector<YString>& arguments, const YString& folder, bool wait,
                       bool useShell) {
    const std::string workingFolder = ToSystemPath(folder);
    if (!useShell) {
        std::vector<std::string> argv;
        argv.reserve(arguments.size() + 1);
        argv.push_back(ToSystemPath(path));
        for (const YString& argument : arguments) argv.push_back(ToSystemPath(argument));
        const lh::platform::SpawnResult result = lh::platform::SpawnProcess(argv, workingFolder, wait);
        if (result.started) return wait ? result.exitCode : 0;
    }
    int32_t exitCode = 0;
    if (!OpenWithDesktop(path, workingFolder, wait, exitCode)) ThrowFileError("Could not execute file \"", path, "\".");
    return exitCode;
}

void YFile::ExecuteWWW(const YString& address) {
    if (address.IsEmpty()) return;
    GuardedCall("YFile::ExecuteWWW", [&] { lh::platform::OpenAddress(ToSystemPath(address)); });
}

void YFile::ExecuteMail(const YString& address, const YString& subject) {
    GuardedCall("YFile::ExecuteMail", [&] {
        lh::platform::OpenAddress(lh::platform::MakeMailAddress(ToSystemPath(address), ToSystemPath(subject)));
    });
}

// ---- Special folders ----

YString YFile::GetSpecialFolder(int32_t index) {
    if (index < 0 || index >= kSpecialFolderCount) return YString();
    // Filled once, on first use, for the life of the process.
    static const std::array<YString, kSpecialFolderCount> table = [] {
        std::array<YString, kSpecialFolderCount> folders;
        for (int32_t i = 0; i < lh::platform::kSpecialFolderCount; ++i)
            folders[i] = GetFullPath(FromSystemText(lh::platform::GetSpecialFolder(i)));
        if (!folders[1].IsEmpty()) folders[kVendorTemporaryFolder] = JoinPath(folders[1], YString::Literal("!temp"));
        return folders;
    }();
    if (index == kVendorTemporaryFolder && !table[index].IsEmpty()) CreatePath(table[index]);
    return table[index];
}
