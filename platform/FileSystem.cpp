#include "platform/FileSystem.h"

#include "platform/Clock.h"
#include "platform/Errors.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace lh::platform {

struct DirectoryReader::State {
    DIR* directory = nullptr;
};

namespace {

bool IsDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool IsHiddenName(const std::string& name) { return !name.empty() && name.front() == '.'; }

// Fills the kinds of an entry found in an open folder: the entry itself is
// looked at without following a link, the folder flag follows it.
void ClassifyEntry(int folderFd, const dirent& found, DirectoryEntry& entry)
{
    entry.isLink = found.d_type == DT_LNK;
    entry.isFolder = found.d_type == DT_DIR;
    if (found.d_type != DT_UNKNOWN && found.d_type != DT_LNK)
        return;
    struct stat status {};
    if (found.d_type == DT_UNKNOWN && fstatat(folderFd, found.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.isLink = S_ISLNK(status.st_mode);
        entry.isFolder = S_ISDIR(status.st_mode);
    }
    if (entry.isLink)
        entry.isFolder = fstatat(folderFd, found.d_name, &status, 0) == 0 && S_ISDIR(status.st_mode);
}

std::string JoinName(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

FileTime ToFileTime(int64_t seconds)
{
    const time_t value = static_cast<time_t>(seconds);
    tm parts{};
    gmtime_r(&value, &parts);
    return FileTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

void Store(FileTime* target, int64_t seconds)
{
    if (target != nullptr)
        *target = ToFileTime(seconds);
}

std::string FolderOfPath(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOfPath(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name that no other writer picks: process id, a counter and the clock.
std::string TemporaryName(const std::string& target, unsigned attempt)
{
    static std::atomic<unsigned> counter{0};
    const unsigned long long unique =
        (static_cast<unsigned long long>(getpid()) << 32) ^ (counter.fetch_add(1) * 7919ull) ^ Microseconds() ^ attempt;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%llx.tmp", unique);
    return JoinName(FolderOfPath(target), "." + NameOfPath(target) + suffix);
}

bool WriteAll(int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written == 0)
            errno = EIO;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool SyncFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

// Without RENAME_NOREPLACE (older kernels, some file systems) a hard link
// gives the same guarantee for files; folders fall back to a check first.
bool RenameWithoutReplaceFallback(const std::string& oldPath, const std::string& newPath)
{
    if (link(oldPath.c_str(), newPath.c_str()) == 0)
        return unlink(oldPath.c_str()) == 0 || SetLastErrorFromErrno();
    if (errno == EEXIST)
        return SetLastErrorFromErrno();
    struct stat status {};
    if (lstat(newPath.c_str(), &status) == 0) {
        SetLastError(EEXIST);
        return false;
    }
    return rename(oldPath.c_str(), newPath.c_str()) == 0 || SetLastErrorFromErrno();
}

}  // namespace

DirectoryReader::DirectoryReader() : state_(std::make_unique<State>()) {}

DirectoryReader::~DirectoryReader() { Close(); }

bool DirectoryReader::Open(const std::string& folder)
{
    Close();
    state_->directory = opendir(folder.c_str());
    return state_->directory != nullptr || SetLastErrorFromErrno();
}

bool DirectoryReader::Next(DirectoryEntry& entry)
{
    if (state_->directory == nullptr)
        return false;
    while (const dirent* found = readdir(state_->directory)) {
        if (IsDotOrDotDot(found->d_name))
            continue;
        entry.name = found->d_name;
        entry.isHidden = IsHiddenName(entry.name);
        ClassifyEntry(dirfd(state_->directory), *found, entry);
        return true;
    }
    return false;
}

void DirectoryReader::Close()
{
    if (state_->directory != nullptr)
        closedir(state_->directory);
    state_->directory = nullptr;
}

bool ListDirectory(const std::string& folder, bool recurse, std::vector<DirectoryEntry>& entries)
{
    // Folders still to read, relative to folder; a list rather than recursion
    // so that a deep tree cannot exhaust the stack.
    std::vector<std::string> pending{std::string()};
    bool first = true;
    while (!pending.empty()) {
        const std::string relative = std::move(pending.back());
        pending.pop_back();
        DirectoryReader reader;
        if (!reader.Open(JoinName(folder, relative))) {
            if (first)
                return false;
            continue;   // an unreadable sub-folder lists as empty
        }
        first = false;
        DirectoryEntry entry;
        while (reader.Next(entry)) {
            entry.name = JoinName(relative, entry.name);
            if (recurse && entry.isFolder && !entry.isLink)
                pending.push_back(entry.name);
            entries.push_back(entry);
        }
    }
    return true;
}

bool GetFileAttributes(const std::string& path, FileAttributes& attributes)
{
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0)
        return SetLastErrorFromErrno();
    attributes.isLink = S_ISLNK(status.st_mode);
    if (attributes.isLink && stat(path.c_str(), &status) != 0)
        lstat(path.c_str(), &status);   // a dangling link: describe the link
    attributes.isFolder = S_ISDIR(status.st_mode);
    attributes.isHidden = IsHiddenName(NameOfPath(path));
    attributes.isReadOnly = access(path.c_str(), W_OK) != 0;
    attributes.size = static_cast<int64_t>(status.st_size);
    return true;
}

bool FileExists(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 || SetLastErrorFromErrno();
}

bool FolderExists(const std::string& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return SetLastErrorFromErrno();
    if (S_ISDIR(status.st_mode))
        return true;
    SetLastError(ENOTDIR);
    return false;
}

bool GetFileTimes(const std::string& path, FileTime* creation, FileTime* modification, FileTime* access)
{
    struct statx status {};
    const unsigned mask = STATX_BTIME | STATX_MTIME | STATX_ATIME | STATX_CTIME;
    if (statx(AT_FDCWD, path.c_str(), 0, mask, &status) != 0)
        return SetLastErrorFromErrno();
    const bool hasBirth = (status.stx_mask & STATX_BTIME) != 0;
    Store(creation, hasBirth ? status.stx_btime.tv_sec : status.stx_ctime.tv_sec);
    Store(modification, status.stx_mtime.tv_sec);
    Store(access, status.stx_atime.tv_sec);
    return true;
}

bool CreateFolder(const std::string& path) { return mkdir(path.c_str(), 0777) == 0 || SetLastErrorFromErrno(); }

bool DeleteFile(const std::string& path) { return unlink(path.c_str()) == 0 || SetLastErrorFromErrno(); }

bool DeleteEmptyFolder(const std::string& path) { return rmdir(path.c_str()) == 0 || SetLastErrorFromErrno(); }

bool RenameNoReplace(const std::string& oldPath, const std::string& newPath)
{
    if (renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return SetLastErrorFromErrno();
    return RenameWithoutReplaceFallback(oldPath, newPath);
}

std::string CreateTemporaryFileBeside(const std::string& target)
{
    constexpr unsigned kAttempts = 64;
    for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
        std::string path = TemporaryName(target, attempt);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            return path;
        }
        if (errno != EEXIST)
            break;
    }
    SetLastErrorFromErrno();
    return std::string();
}

bool CommitTemporaryFile(const std::string& temporary, const std::string& target)
{
    struct stat old {};
    const bool targetExists = stat(target.c_str(), &old) == 0;
    const bool done = SyncFile(temporary) && (!targetExists || chmod(temporary.c_str(), old.st_mode & 07777) == 0) &&
                      rename(temporary.c_str(), target.c_str()) == 0;
    if (!done) {
        SetLastErrorFromErrno();
        unlink(temporary.c_str());
        return false;
    }
    // The rename itself lasts only once the folder is on disk; a failure here
    // leaves a complete file, so it is not reported.
    SyncFile(FolderOfPath(target));
    return true;
}

void DiscardTemporaryFile(const std::string& temporary)
{
    if (!temporary.empty())
        unlink(temporary.c_str());
}

bool ReplaceFileContents(const std::string& target, const void* data, size_t size)
{
    const std::string temporary = CreateTemporaryFileBeside(target);
    if (temporary.empty())
        return false;
    const int fd = open(temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool written = fd >= 0 && WriteAll(fd, data, size);
    // close can report a failed delayed write: the file is incomplete then.
    if (fd >= 0 && close(fd) != 0)
        written = false;
    if (!written) {
        SetLastErrorFromErrno();
        DiscardTemporaryFile(temporary);
        return false;
    }
    return CommitTemporaryFile(temporary, target);
}

}  // namespace lh::platform
