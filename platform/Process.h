#pragma once
// Starting programs without a shell, and opening web and mail addresses with
// the desktop's opener.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lh::platform {

struct SpawnResult {
    bool started = false;
    int32_t processId = 0;
    // With wait: the program's exit status, or 128 + the signal that ended it.
    int32_t exitCode = 0;
};

// Starts arguments[0] (looked up in PATH when it holds no '/') with the
// arguments passed unchanged, in folder when it is not empty (the caller's
// current folder never changes). With wait, returns after the program ended.
// started is false (last error set) when nothing could be started.
SpawnResult SpawnProcess(const std::vector<std::string>& arguments, const std::string& folder, bool wait);

// True for the address schemes we hand to the desktop: http, https, mailto
// (case-insensitive), with no control characters in the address.
bool IsOpenableAddress(std::string_view address);
// Opens the address with xdg-open (the address as one argument, no shell,
// not waited for). Refused (false, EINVAL) when IsOpenableAddress is false.
bool OpenAddress(std::string_view address);
// "mailto:" + address, then "?subject=" + subject when it is not empty, with
// both percent-encoded so that neither can add fields of its own.
std::string MakeMailAddress(std::string_view address, std::string_view subject);

}  // namespace lh::platform
