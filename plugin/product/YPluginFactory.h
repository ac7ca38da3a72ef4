#pragma once
// The creation road of a top plug-in: a constructor that fails with a
// YException is shown to the user once, as "Could not create plugin
// <name>.\n\nError: <message>", through the platform's replaceable warning
// hook (a scan thread's host installs one that shows no modal box), and the
// same exception reaches the host entry, which then reports no instance.
#include "core/errors/YException.h"
#include "core/strings/YString.h"
#include "plugin/core/YPluginOptions.h"

// The warning text for a plug-in that could not be made.
YString CreationFailureText(const YString& pluginName, const YString& message);

// Runs make(info) and returns what it made, owned by the caller. Other
// exceptions than YException pass unchanged and show nothing. set-up
// thread; allocates.
template <typename Make>
auto CreatePluginReportingFailure(const YPluginCreateInfo& info, Make&& make) -> decltype(make(info)) {
    try {
        return make(info);
    } catch (const YException& e) {
        ShowWarningMessage(CreationFailureText(info.typeName, e.Message()));
        throw;
    }
}
