#include "platform/Errors.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string.h>

namespace lh::platform {
namespace {

thread_local int lastError = 0;

void WriteWarningToStderr(std::string_view text) {
    std::fprintf(stderr, "Warning: %.*s\n", static_cast<int>(text.size()), text.data());
}

void DiscardLogLine(std::string_view) {}

std::atomic<WarningHook> warningHook{&WriteWarningToStderr};
std::atomic<LogHook> logHook{&DiscardLogLine};
// A count rather than a flag: two threads may show a box at the same time.
std::atomic<int> openWarningBoxes{0};

// strerror_r has two forms; glibc picks the GNU one in C++. Both are handled
// so that the code does not depend on which one the headers declare.
[[maybe_unused]] const char* PickErrorText(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* PickErrorText(const char* result, const char*) { return result; }

}  // namespace

int GetLastError() { return lastError; }

void SetLastError(int code) { lastError = code; }

bool SetLastErrorFromErrno() {
    lastError = errno;
    return false;
}

std::string ErrorText(int code) {
    char buffer[256] = {};
    const char* text = PickErrorText(strerror_r(code, buffer, sizeof buffer), buffer);
    if (text == nullptr || *text == '\0' || code == 0) return std::string(kNoErrorDescription);
    return text;
}

std::string GetLastErrorText() { return ErrorText(lastError); }

WarningHook SetWarningHook(WarningHook hook) {
    return warningHook.exchange(hook != nullptr ? hook : &WriteWarningToStderr);
}

void ShowWarningMessage(std::string_view text) {
    struct OpenMark {
        OpenMark() { openWarningBoxes.fetch_add(1); }
        ~OpenMark() { openWarningBoxes.fetch_sub(1); }
    } mark;
    warningHook.load()(text);
}

bool WarningBoxOpen() { return openWarningBoxes.load(std::memory_order_relaxed) > 0; }

LogHook SetLogHook(LogHook hook) { return logHook.exchange(hook != nullptr ? hook : &DiscardLogLine); }

void LogMessage(std::string_view text) { logHook.load()(text); }

}  // namespace lh::platform
