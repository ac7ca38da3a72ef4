/*
 * Works out folder paths from the environment, the user's user-dirs.dirs, the password database
 * and fixed defaults, and finds this module's file and the current folder. GetSpecialFolder checks
 * the index and FolderOf picks the rule for it; the per-user rules fall back on HomeFolder when
 * their own variable gives nothing. A failed lookup travels as an empty string, which JoinFolder
 * passes on rather than building a path from it.
 */
#include "platform/SystemFolders.h"

#include "platform/Errors.h"

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>
#include <vector>

namespace lh::platform {
namespace {

constexpr const char* kCommonShareFolder = "/usr/local/share";
// user-dirs.dirs is a handful of lines; anything longer is not read.
constexpr std::uintmax_t kMaxUserDirsFileSize = 64 * 1024;

// An unset variable and an empty one look the same to callers.
std::string Environment(const char* name) {
    const char* value = getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// Stopping at one character keeps the root: "/a//" becomes "/a", and "//" becomes "/".
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// XDG variables count only when they hold an absolute path.
std::string AbsoluteEnvironment(const char* name) {
    std::string value = Environment(name);
    return !value.empty() && value.front() == '/' ? WithoutTrailingSlash(value) : std::string();
}

// An unknown home must stay empty, or "Music" would turn into "/Music" at the root. The root is
// handled apart because it already ends in a slash and would give "//Music".
std::string JoinFolder(const std::string& folder, const std::string& name) {
    if (folder.empty()) return std::string();
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The fallback also applies when the variable holds a relative path, since AbsoluteEnvironment
// returns that as empty.
std::string XdgFolder(const char* variable, const char* fallbackBelowHome) {
    std::string value = AbsoluteEnvironment(variable);
    return !value.empty() ? value : JoinFolder(HomeFolder(), fallbackBelowHome);
}

std::string ConfigHome() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }

std::string DataHome() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

// One value of user-dirs.dirs: XDG_<key>_DIR="$HOME/Name" or "/absolute".
std::string ParseUserDirValue(const std::string& value, const std::string& home) {
    // The length check comes first because a lone quote is both the front and the back character,
    // and the substr below would then get a wrapped-around length.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string();
    std::string path = value.substr(1, value.size() - 2);
    // With home "/home/a", the value "$HOME/Music" loses its first five characters and becomes
    // "/home/a/Music"; "$HOME/" ends up as the home folder itself. With no home known the result
    // is empty.
    if (path.rfind("$HOME", 0) == 0)
        path = home.empty() ? std::string() : home + path.substr(5);
    else if (path.empty() || path.front() != '/')
        return std::string();
    return WithoutTrailingSlash(path);
}

std::string UserDirFromFile(const std::string& key) {
    const std::string configHome = ConfigHome();
    if (configHome.empty()) return std::string();
    const std::string path = configHome + "/user-dirs.dirs";
    std::error_code error;
    // The error_code overload reports a missing file as an error instead of throwing, so a user
    // without this file simply gets no entry.
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > kMaxUserDirsFileSize) return std::string();
    std::ifstream file(path);
    const std::string prefix = "XDG_" + key + "_DIR=";
    std::string line;
    while (std::getline(file, line)) {
        // The first line that begins with the prefix decides, even if its value cannot be parsed;
        // UserDir then uses the default name. A commented-out line starts with '#' and does not
        // match.
        if (line.rfind(prefix, 0) == 0) return ParseUserDirValue(line.substr(prefix.size()), HomeFolder());
    }
    return std::string();
}

// The user's documents, downloads ... folder: the environment first, then the
// user's user-dirs.dirs, then the customary name below home.
std::string UserDir(const std::string& key, const char* defaultName) {
    // The variable has the same name in the environment as in the file: key "MUSIC" gives
    // "XDG_MUSIC_DIR".
    const std::string variable = "XDG_" + key + "_DIR";
    std::string path = AbsoluteEnvironment(variable.c_str());
    if (path.empty()) path = UserDirFromFile(key);
    return !path.empty() ? path : JoinFolder(HomeFolder(), defaultName);
}

std::string TemporaryFolder() {
    std::string path = AbsoluteEnvironment("TMPDIR");
    return !path.empty() ? path : std::string("/tmp");
}

std::string CommonVendorFolder() { return JoinFolder(kCommonShareFolder, kVendorName); }

std::string FolderOf(SpecialFolder folder) {
    switch (folder) {
        case SpecialFolder::CommonVendorData: return CommonVendorFolder();
        case SpecialFolder::UserVendorData: return JoinFolder(ConfigHome(), kVendorName);
        case SpecialFolder::Profile: return HomeFolder();
        case SpecialFolder::CommonDocuments:
        case SpecialFolder::Documents: return UserDir("DOCUMENTS", "Documents");
        case SpecialFolder::ProgramFiles: return "/opt";
        case SpecialFolder::CommonStartMenu:
        case SpecialFolder::CommonPrograms: return "/usr/share/applications";
        case SpecialFolder::StartMenu:
        case SpecialFolder::Programs: return JoinFolder(DataHome(), "applications");
        case SpecialFolder::Desktop: return UserDir("DESKTOP", "Desktop");
        case SpecialFolder::CommonVendorLibrary: return JoinFolder(CommonVendorFolder(), "LIB");
        case SpecialFolder::Fonts: return "/usr/share/fonts";
        case SpecialFolder::Downloads: return UserDir("DOWNLOAD", "Downloads");
        case SpecialFolder::Music: return UserDir("MUSIC", "Music");
        case SpecialFolder::Videos: return UserDir("VIDEOS", "Videos");
        case SpecialFolder::Pictures: return UserDir("PICTURES", "Pictures");
        case SpecialFolder::Temporary: return TemporaryFolder();
        // These folders have no counterpart here and leave the switch for the empty return below.
        case SpecialFolder::CommonProgramFiles:
        case SpecialFolder::CommonDesktop:
        case SpecialFolder::System: break;
    }
    return std::string();
}

std::string RealPath(const char* path) {
    // realpath needs room for PATH_MAX bytes here. It follows symbolic links and fails when the
    // path does not exist.
    char resolved[PATH_MAX];
    if (realpath(path, resolved) == nullptr) {
        SetLastErrorFromErrno();
        return std::string();
    }
    return resolved;
}

// Marks this library; its address tells dladdr which file holds the code.
void OwnModuleMarker() {}

}  // namespace

std::string GetSpecialFolder(int index) {
    // The index is checked as a plain number before it is cast, so callers may pass unchecked
    // values. The enum overload below comes through here too.
    if (index < 0 || index >= kSpecialFolderCount) return std::string();
    return FolderOf(static_cast<SpecialFolder>(index));
}

std::string GetSpecialFolder(SpecialFolder folder) { return GetSpecialFolder(static_cast<int>(folder)); }

std::string HomeFolder() {
    std::string home = AbsoluteEnvironment("HOME");
    if (!home.empty()) return home;
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // A user without an entry is no error for getpwuid_r: it returns 0 and leaves found null,
    // hence both checks. The text behind pw_dir lives in buffer, so it has to be copied into a
    // string before this function returns.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::string();
    if (found->pw_dir == nullptr || found->pw_dir[0] != '/') return std::string();
    return WithoutTrailingSlash(found->pw_dir);
}

std::string OwnModulePath() {
    Dl_info info{};
    // A name that is not absolute would depend on the current folder, which may have changed since
    // the start, so it is not used.
    if (dladdr(reinterpret_cast<void*>(&OwnModuleMarker), &info) != 0 && info.dli_fname != nullptr &&
        info.dli_fname[0] == '/') {
        std::string path = RealPath(info.dli_fname);
        if (!path.empty()) return path;
    }
    // Linked into the executable itself: dladdr then names the program as it
    // was started, which need not be a usable path.
    return RealPath("/proc/self/exe");
}

std::string CurrentFolder() {
    std::vector<char> buffer(PATH_MAX);
    // getcwd fails when the path does not fit the buffer or when the current folder has been
    // removed.
    if (getcwd(buffer.data(), buffer.size()) == nullptr) {
        SetLastErrorFromErrno();
        return std::string();
    }
    return buffer.data();
}

}  // namespace lh::platform
