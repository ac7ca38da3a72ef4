#pragma once
// The last system error of the calling thread, its text, and the two
// process-wide reporting hooks (warning box and log).
//
// Every function of this layer that fails sets the thread's last error (an
// errno value), so that callers can build their messages afterwards the way
// the framework does: operation text, a blank, the system's error text.
#include <string>
#include <string_view>

namespace lh::platform {

// Text used when the system has no description for an error code.
inline constexpr std::string_view kNoErrorDescription = "No error description available.";

int GetLastError();
void SetLastError(int code);
// Copies errno into the thread's last error; returns false so that wrappers
// can write `return SetLastErrorFromErrno();` on a failure path.
bool SetLastErrorFromErrno();

// The system's description of a code, or kNoErrorDescription.
std::string ErrorText(int code);
// ErrorText(GetLastError()).
std::string GetLastErrorText();

// The warning box: modal, without owner. The default hook writes the text to
// stderr; the GUI installs a real dialog. WarningBoxOpen() is true exactly
// while some thread is inside ShowWarningMessage (readable without a lock).
using WarningHook = void (*)(std::string_view text);
// Installs hook (nullptr restores the default) and returns the previous one.
WarningHook SetWarningHook(WarningHook hook);
void ShowWarningMessage(std::string_view text);
bool WarningBoxOpen();

// The framework's log. The default discards every line; tests and tools
// install a hook to see them.
using LogHook = void (*)(std::string_view text);
LogHook SetLogHook(LogHook hook);
void LogMessage(std::string_view text);

}  // namespace lh::platform
