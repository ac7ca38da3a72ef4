#include "platform/FileSystem.h"

#include "platform/Clock.h"
#include "platform/Errors.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool IsHiddenName(const std::string& name) { return !name.empty() && name.front() == '.'; }

// Fills the kinds of an entry found in an open folder: the entry itself is
// looked at without following a link, the folder flag follows it.
void ClassifyEntry(int folderFd, const dirent& found, DirectoryEntry& entry) {
    entry.isLink = found.d_type == DT_LNK;
    entry.isFolder = found.d_type == DT_DIR;
    if (found.d_type != DT_UNKNOWN && found.d_type != DT_LNK) return;
    struct stat status {};
    if (found.d_type == DT_UNKNOWN && fstatat(folderFd, found.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.isLink = S_ISLNK(status.st_mode);
        entry.isFolder = S_ISDIR(status.st_mode);
    }
    if (entry.isLink) entry.isFolder = fstatat(folderFd, found.d_name, &status, 0) == 0 && S_ISDIR(status.st_mode);
}

std::string JoinName(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

FileTime ToFileTime(int64_t seconds) {
    const time_t value = static_cast<time_t>(seconds);
    tm parts{};
    gmtime_r(&value, &parts);
    return FileTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

void Store(FileTime* target, int64_t seconds) {
    if (target != nullptr) *target = ToFileTime(seconds);
}

std::string FolderOfPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOfPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process that writes a temporary file is named in the file's name by
// its id and its start time (clock ticks since boot): the pair stays unique
// when the id is reused by a later process. A save killed before it
// committed leaves its file behind; the next save of the same target removes
// every such file whose owner no longer runs.
struct ProcessStamp {
    unsigned long long id = 0;
    unsigned long long start = 0;
};

// The start time of a running process; false when there is no such process
// or it has ended and waits to be reaped (it writes nothing any more).
bool ReadProcessStart(unsigned long long id, unsigned long long& start) {
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%llu/stat", id);
    std::FILE* file = std::fopen(path, "re");
    if (file == nullptr) return false;
    char line[1024];
    const size_t length = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[length] = '\0';
    // The command name in parentheses may hold spaces and ')': the fields
    // resume after the last ')', with the state first and the start time as
    // the twentieth.
    const char* fields = std::strrchr(line, ')');
    char state = 0;
    if (fields == nullptr ||
        std::sscanf(fields + 1, " %c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu",
                    &state, &start) != 2)
        return false;
    return state != 'Z' && state != 'X';
}

// Read each time: a forked child is another process than its parent.
ProcessStamp OwnStamp() {
    ProcessStamp own{static_cast<unsigned long long>(getpid()), 0};
    ReadProcessStart(own.id, own.start);
    return own;
}

bool IsRunning(const ProcessStamp& owner) {
    unsigned long long start = 0;
    return ReadProcessStart(owner.id, start) && start == owner.start;
}

// "." + the target's name + ".<id>-<start>-<unique>.tmp", all in hex.
std::string TemporaryPrefix(const std::string& target) { return "." + NameOfPath(target) + "."; }

// The owner of a temporary file of the target with this prefix; false for
// any other name.
bool ParseTemporaryName(const char* name, const std::string& prefix, ProcessStamp& owner) {
    const size_t length = std::strlen(name);
    constexpr size_t kSuffix = 4;  // ".tmp"
    if (length <= prefix.size() + kSuffix || std::strncmp(name, prefix.c_str(), prefix.size()) != 0 ||
        std::strcmp(name + length - kSuffix, ".tmp") != 0)
        return false;
    const std::string stamp(name + prefix.size(), length - prefix.size() - kSuffix);
    unsigned long long unique = 0;
    int consumed = 0;
    return std::sscanf(stamp.c_str(), "%llx-%llx-%llx%n", &owner.id, &owner.start, &unique, &consumed) == 3 &&
           static_cast<size_t>(consumed) == stamp.size() &&
           stamp.find_first_not_of("0123456789abcdef-") == std::string::npos;
}

void RemoveStaleTemporaryFiles(const std::string& target) {
    // Without a readable process table (no /proc) every writer would look
    // gone, live saves of this process included: then nothing is removed.
    unsigned long long ownStart = 0;
    if (!ReadProcessStart(static_cast<unsigned long long>(getpid()), ownStart)) return;
    const int savedErrno = errno;
    DIR* folder = opendir(FolderOfPath(target).c_str());
    if (folder != nullptr) {
        const std::string prefix = TemporaryPrefix(target);
        while (const dirent* entry = readdir(folder)) {
            ProcessStamp owner;
            if (ParseTemporaryName(entry->d_name, prefix, owner) && !IsRunning(owner))
                unlinkat(dirfd(folder), entry->d_name, 0);
        }
        closedir(folder);
    }
    errno = savedErrno;
}

// A name that no other writer picks: this process's stamp, a counter and the
// clock.
std::string TemporaryName(const std::string& target, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    const unsigned long long unique = (counter.fetch_add(1) * 7919ull) ^ Microseconds() ^ attempt;
    const ProcessStamp own = OwnStamp();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%llx-%llx-%llx.tmp", own.id, own.start, unique);
    return JoinName(FolderOfPath(target), TemporaryPrefix(target) + stamp);
}

bool WriteAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written == 0) errno = EIO;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool SyncFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

// Without RENAME_NOREPLACE (older kernels, some file systems) a hard link
// gives the same guarantee for files; folders fall back to a check first.
bool RenameWithoutReplaceFallback(const std::string& oldPath, const std::string& newPath) {
    if (link(oldPath.c_str(), newPath.c_str()) == 0) return unlink(oldPath.c_str()) == 0 || SetLastErrorFromErrno();
    if (errno == EEXIST) return SetLastErrorFromErrno();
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

bool DirectoryReader::Open(const std::string& folder) {
    Close();
    state_->directory = opendir(folder.c_str());
    return state_->directory != nullptr || SetLastErrorFromErrno();
}

bool DirectoryReader::Next(DirectoryEntry& entry) {
    if (state_->directory == nullptr) return false;
    while (const dirent* found = readdir(state_->directory)) {
        if (IsDotOrDotDot(found->d_name)) continue;
        entry.name = found->d_name;
        entry.isHidden = IsHiddenName(entry.name);
        ClassifyEntry(dirfd(state_->directory), *found, entry);
        return true;
    }
    return false;
}

void DirectoryReader::Close() {
    if (state_->directory != nullptr) closedir(state_->directory);
    state_->directory = nullptr;
}

bool ListDirectory(const std::string& folder, bool recurse, std::vector<DirectoryEntry>& entries) {
    // Folders still to read, relative to folder; a list rather than recursion
    // so that a deep tree cannot exhaust the stack.
    std::vector<std::string> pending{std::string()};
    bool first = true;
    while (!pending.empty()) {
        const std::string relative = std::move(pending.back());
        pending.pop_back();
        DirectoryReader reader;
        if (!reader.Open(JoinName(folder, relative))) {
            if (first) return false;
            continue;  // an unreadable sub-folder lists as empty
        }
        first = false;
        DirectoryEntry entry;
        while (reader.Next(entry)) {
            entry.name = JoinName(relative, entry.name);
            if (recurse && entry.isFolder && !entry.isLink) pending.push_back(entry.name);
            entries.push_back(entry);
        }
    }
    return true;
}

bool GetFileAttributes(const std::string& path, FileAttributes& attributes) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return SetLastErrorFromErrno();
    attributes.isLink = S_ISLNK(status.st_mode);
    if (attributes.isLink && stat(path.c_str(), &status) != 0)
        lstat(path.c_str(), &status);  // a dangling link: describe the link
    attributes.isFolder = S_ISDIR(status.st_mode);
    attributes.isHidden = IsHiddenName(NameOfPath(path));
    attributes.isReadOnly = access(path.c_str(), W_OK) != 0;
    attributes.size = static_cast<int64_t>(status.st_size);
    return true;
}

bool FileExists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 || SetLastErrorFromErrno();
}

bool FolderExists(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return SetLastErrorFromErrno();
    if (S_ISDIR(status.st_mode)) return true;
    SetLastError(ENOTDIR);
    return false;
}

bool GetFileTimes(const std::string& path, FileTime* creation, FileTime* modification, FileTime* access) {
    struct statx status {};
    const unsigned mask = STATX_BTIME | STATX_MTIME | STATX_ATIME | STATX_CTIME;
    if (statx(AT_FDCWD, path.c_str(), 0, mask, &status) != 0) return SetLastErrorFromErrno();
    const bool hasBirth = (status.stx_mask & STATX_BTIME) != 0;
    Store(creation, hasBirth ? status.stx_btime.tv_sec : status.stx_ctime.tv_sec);
    Store(modification, status.stx_mtime.tv_sec);
    Store(access, status.stx_atime.tv_sec);
    return true;
}

bool GetFileSizeAndTime(const std::string& path, int64_t* size, FileTime* modification) {
    struct statx status {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_SIZE | STATX_MTIME, &status) != 0) return SetLastErrorFromErrno();
    if (size != nullptr) *size = int64_t(status.stx_size);
    Store(modification, status.stx_mtime.tv_sec);
    return true;
}

bool CreateFolder(const std::string& path) { return mkdir(path.c_str(), 0777) == 0 || SetLastErrorFromErrno(); }

bool DeleteFile(const std::string& path) { return unlink(path.c_str()) == 0 || SetLastErrorFromErrno(); }

bool DeleteEmptyFolder(const std::string& path) { return rmdir(path.c_str()) == 0 || SetLastErrorFromErrno(); }

bool RenameNoReplace(const std::string& oldPath, const std::string& newPath) {
    if (renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return SetLastErrorFromErrno();
    return RenameWithoutReplaceFallback(oldPath, newPath);
}

std::string CreateTemporaryFileBeside(const std::string& target) {
    constexpr unsigned kAttempts = 64;
    RemoveStaleTemporaryFiles(target);
    for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
        std::string path = TemporaryName(target, attempt);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            return path;
        }
        if (errno != EEXIST) break;
    }
    SetLastErrorFromErrno();
    return std::string();
}

bool CommitTemporaryFile(const std::string& temporary, const std::string& target) {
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

void DiscardTemporaryFile(const std::string& temporary) {
    if (!temporary.empty()) unlink(temporary.c_str());
}

bool ReplaceFileContents(const std::string& target, const void* data, size_t size) {
    const std::string temporary = CreateTemporaryFileBeside(target);
    if (temporary.empty()) return false;
    const int fd = open(temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool written = fd >= 0 && WriteAll(fd, data, size);
    // close can report a failed delayed write: the file is incomplete then.
    if (fd >= 0 && close(fd) != 0) written = false;
    if (!written) {
        SetLastErrorFromErrno();
        DiscardTemporaryFile(temporary);
        return false;
    }
    return CommitTemporaryFile(temporary, target);
}

}  // namespace lh::platform
