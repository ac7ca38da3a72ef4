/*
 * Swaps a static hook into the platform's log for the object's lifetime; the hook appends lines to
 * a static list under a mutex, and Take drains that list.
 */
#pragma once
// Collects the framework's log lines while it lives (one at a time).
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Errors.h"

class LogCapture {
public:
    LogCapture() { previous_ = lh::platform::SetLogHook(&LogCapture::Hook); }
    ~LogCapture() {
        lh::platform::SetLogHook(previous_);
        Lines().clear();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(Mutex());
        std::vector<std::string> lines;
        // The swap empties the shared list, so a second call returns just the lines logged since.
        lines.swap(Lines());
        return lines;
    }

private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    // Receives no object pointer, so the list and its mutex have to be static.
    static void Hook(std::string_view text) {
        std::lock_guard<std::mutex> lock(Mutex());
        Lines().emplace_back(text);
    }

    lh::platform::LogHook previous_;
};
