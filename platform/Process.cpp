/*
 * Starts programs directly through posix_spawnp and hands web and mail addresses to the desktop by
 * the same route. SpawnProcess reaps children left over from earlier calls, prepares arguments and
 * spawn attributes, and then either waits for the child or puts its pid on a mutex-guarded list
 * for a later call to reap. OpenAddress checks the address before it spawns; MakeMailAddress
 * builds text and starts nothing.
 */
#include "platform/Process.h"

#include "platform/Errors.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace lh::platform {
namespace {

// Children that were not waited for; reaped on later calls so that they do
// not stay behind as zombies for the life of the host.
struct Unwaited {
    std::mutex mutex;
    std::vector<pid_t> children;
};

Unwaited& UnwaitedChildren() {
    static Unwaited unwaited;
    return unwaited;
}

void ReapFinishedChildren() {
    Unwaited& unwaited = UnwaitedChildren();
    std::lock_guard lock(unwaited.mutex);
    std::erase_if(unwaited.children, [](pid_t child) {
        int status = 0;
        const pid_t result = waitpid(child, &status, WNOHANG);
        // With WNOHANG a result of 0 means the child still runs, so it stays listed. ECHILD means
        // it was already collected elsewhere; the pid must go too, or it would stay listed and
        // might later match an unrelated child.
        return result == child || (result < 0 && errno == ECHILD);
    });
}

void RememberChild(pid_t child) {
    Unwaited& unwaited = UnwaitedChildren();
    std::lock_guard lock(unwaited.mutex);
    unwaited.children.push_back(child);
}

// An exit with status 3 gives 3, and a death by SIGKILL (9) gives 137. A program that itself exits
// with 137 looks the same to the caller.
int32_t ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

int32_t WaitForChild(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        // A signal handler in the host can interrupt the wait while the child still runs, so EINTR
        // waits again; other errors give -1.
        if (errno != EINTR) return -1;
    }
    return ExitCodeOf(status);
}

// The child starts with default signal handling and an empty signal mask,
// whatever the host process has set up for itself.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};

    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        // The mask and the default set take effect only through these two flags; without them the
        // child would inherit the host's mask and ignored signals.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

bool HasSchemeIgnoringCase(std::string_view address, std::string_view scheme) {
    if (address.size() <= scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
        const char c = address[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != scheme[i]) return false;
    }
    return true;
}

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Percent-encodes every byte that is neither unreserved nor in keep.
std::string PercentEncode(std::string_view text, std::string_view keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        // As a signed char, a byte above 0x7F would be negative and index outside kHex. Unsigned,
        // 0xE9 splits into 14 and 9 and becomes "%E9".
        const auto byte = static_cast<unsigned char>(c);
        if (IsUnreserved(byte) || keep.find(c) != std::string_view::npos) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        }
    }
    return encoded;
}

}  // namespace

SpawnResult SpawnProcess(const std::vector<std::string>& arguments, const std::string& folder, bool wait) {
    ReapFinishedChildren();
    SpawnResult result;
    if (arguments.empty() || arguments.front().empty()) {
        SetLastError(EINVAL);
        return result;
    }
    std::vector<char*> argv;
    // The pointers refer into the caller's strings, which outlive the spawn call; the null pointer
    // added below ends the array.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    SpawnSetup setup;
    // The folder change is an action carried out in the child, which is why the host's own current
    // folder stays as it is.
    int error = folder.empty() ? 0 : posix_spawn_file_actions_addchdir_np(&setup.actions, folder.c_str());
    pid_t child = 0;
    if (error == 0) error = posix_spawnp(&child, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
    // The posix_spawn calls return the error number instead of setting errno, so it is passed on
    // directly.
    if (error != 0) {
        SetLastError(error);
        return result;
    }
    result.started = true;
    result.processId = static_cast<int32_t>(child);
    if (wait)
        result.exitCode = WaitForChild(child);
    else
        RememberChild(child);
    // Without wait, exitCode is still its initial 0 and tells nothing about how the program fared.
    return result;
}

bool IsOpenableAddress(std::string_view address) {
    const bool knownScheme = HasSchemeIgnoringCase(address, "http://") || HasSchemeIgnoringCase(address, "https://") ||
                             HasSchemeIgnoringCase(address, "mailto:");
    return knownScheme && std::none_of(address.begin(), address.end(), [](char c) {
               const auto byte = static_cast<unsigned char>(c);
               return byte < 0x20 || byte == 0x7F;
           });
}

bool OpenAddress(std::string_view address) {
    if (!IsOpenableAddress(address)) {
        SetLastError(EINVAL);
        return false;
    }
    return SpawnProcess({"xdg-open", std::string(address)}, std::string(), false).started;
}

std::string MakeMailAddress(std::string_view address, std::string_view subject) {
    std::string text = "mailto:" + PercentEncode(address, "@+");
    // A subject "a&b" becomes "a%26b", so the '&' cannot begin another field.
    if (!subject.empty()) text += "?subject=" + PercentEncode(subject, "");
    return text;
}

}  // namespace lh::platform
