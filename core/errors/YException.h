#pragma once
// The framework's one failure report: YException is thrown by value and
// caught by reference. Functions called from outside the framework (host
// entries, thread entries, event handlers, timers) catch everything: a
// YException ends them quietly, anything else becomes one log line
// "SYSTEM EXCEPTION! Class::Method" (GuardedCall below).
#include "core/strings/YString.h"

#include <cstdint>
#include <utility>

// The area sits in the high byte, the kind of failure in the low byte.
enum class YExceptionCode : int32_t {
    General = 0x000,
    NotImplemented = 0x001,
    InvalidArgument = 0x002,
    InvalidData = 0x100,
    CannotOpen = 0x101,
    NotInitialized = 0x102,
    Network = 0x200,
    HTTP = 0x201,
    GDI = 0x300,
};

class YException {
public:
    // context is kept for copies only; every thrower passes an empty text.
    YException(const YString& context, const YString& message, int32_t code = 0);
    YException(const YString& context, const YString& message, YExceptionCode code);
    explicit YException(const YString& message, YExceptionCode code = YExceptionCode::General);
    YException(const YException&) = default;
    YException(YException&&) noexcept = default;
    YException& operator=(const YException&) = default;
    YException& operator=(YException&&) noexcept = default;
    virtual ~YException();

    const YString& Context() const { return context_; }
    const YString& Message() const { return message_; }
    int32_t Code() const { return code_; }

private:
    YString context_;
    YString message_;
    int32_t code_;
};

// The framework's log: this build discards the text (the platform layer's
// log hook lets tests and tools see it). Never throws.
void LogMessage(const YString& text) noexcept;

// The system's description of the calling thread's last error, or
// "No error description available.". Call it before anything else can
// change that error.
YString GetLastErrorText();

// The modal warning box for the few failures the user must see.
// IsWarningBoxOpen() is true exactly while a box is showing; the GUI timer
// reads it without a lock and skips its tick.
void ShowWarningMessage(const YString& text) noexcept;
bool IsWarningBoxOpen();

// Logs "SYSTEM EXCEPTION! <where>" for a failure that was not a YException.
void ReportSystemException(const char* where) noexcept;

// The catch-all shape: runs body; a YException ends it quietly, anything
// else is reported with where ("Class::Method"). True when body finished.
// GuardedCallInLine is the same, always in line in its caller: for a
// caller that is itself in line in several places (one guarded body each,
// where an out-of-line call would cost more than the body).
template <typename Body>
[[gnu::always_inline]] inline bool GuardedCallInLine(const char* where, Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
        return true;
    } catch (const YException&) {
        return false;
    } catch (...) {
        ReportSystemException(where);
        return false;
    }
}
template <typename Body>
bool GuardedCall(const char* where, Body&& body) noexcept {
    return GuardedCallInLine(where, std::forward<Body>(body));
}

// The same for a body that returns a value; neutral when it failed.
template <typename T, typename Body>
T GuardedCall(const char* where, T neutral, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const YException&) {
        return neutral;
    } catch (...) {
        ReportSystemException(where);
        return neutral;
    }
}
