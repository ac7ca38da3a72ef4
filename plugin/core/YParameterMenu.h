#pragma once
// The context menu every parameter offers (in the editor and in hosts that
// show their own): reset to the default and help. The plug-in builds the
// entries as data; whoever shows them (the editor's popup, a host adapter)
// reports the chosen command back.
#include <cstdint>

#include "core/strings/YString.h"

struct YParameterMenuEntry {
    static constexpr int32_t kResetToDefault = 1;
    static constexpr int32_t kHelp = 4;
    // Returned by a menu closed without a choice.
    static constexpr int32_t kNoCommand = 0;
    static constexpr int32_t kResetIcon = 116;
    static constexpr int32_t kHelpIcon = 30;

    YString caption;
    YString help;  // the status line's text
    int32_t icon = 0;
    int32_t command = kNoCommand;  // negative: a separator line

    bool IsSeparator() const { return command < 0; }
};

// The style definitions put before a parameter's help text, so that its
// tags (name, shortcut, control, value, reference, ...) get their looks;
// the control help window uses the same.
extern const char* const kHelpTagSetPrefix;
