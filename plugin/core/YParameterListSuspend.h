#pragma once
// Holds a plug-in's parameter-list updates off for a scope: stores, loads
// and initialisation change many items, and the list is rebuilt once, when
// the outermost guard ends (on unwinding too).
#include "plugin/core/YAudioPluginBase.h"

class YParameterListSuspend {
public:
    // A null plug-in makes an inactive guard. set-up thread.
    explicit YParameterListSuspend(YAudioPluginBase* plugin)
        : plugin_(plugin), previous_(plugin != nullptr && plugin->SuspendListUpdates()) {}
    // Ends the suspension; a rebuild that fails here is logged, not thrown.
    ~YParameterListSuspend();
    YParameterListSuspend(const YParameterListSuspend&) = delete;
    YParameterListSuspend& operator=(const YParameterListSuspend&) = delete;

    // Gives the plug-in its earlier state back; the outermost guard then
    // rebuilds the list. A second call does nothing. set-up thread;
    // allocates.
    void End();

private:
    YAudioPluginBase* plugin_;
    bool previous_;
};
