#pragma once
// The AAX editor object: it finds its instance's adapter, embeds the
// plug-in's editor into the host's view container, answers the view size,
// and is the adapter's road to the container for gestures and resizes.
// All operations run on the host's GUI thread.
#include <cstdint>

#include "hosts/aax/abi/AaxAbi.h"

class YAudioPluginAAXAdapter;

class YAAXGUI {
public:
    YAAXGUI() = default;
    YAAXGUI(const YAAXGUI&) = delete;
    YAAXGUI& operator=(const YAAXGUI&) = delete;
    // Detaches from the adapter (so later gestures reach no container) and
    // destroys the plug-in's editor window.
    ~YAAXGUI();

    // The effect-parameters base's part: the instance's adapter, as the
    // host knows it, and the container the host opens the view in.
    void SetEffectParameters(YAudioPluginAAXAdapter* effect) { effect_ = effect; }
    void SetViewContainer(lh::aax::IViewContainer* container);
    void ClearViewContainer();
    lh::aax::IViewContainer* GetViewContainer() const { return container_; }

    // The editor's size; kErrorNullObject before the view contents exist.
    lh::aax::Result GetViewSize(lh::aax::Point* size) const;
    // Takes the adapter and creates the editor, once.
    void CreateViewContents();
    void CreateViewContainer();
    void DeleteViewContainer();

    YAudioPluginAAXAdapter* GetAdapter() const { return adapter_; }
    // Called by the adapter as it goes.
    void DetachAdapter() {
        adapter_ = nullptr;
        effect_ = nullptr;
    }

private:
    YAudioPluginAAXAdapter* effect_ = nullptr;
    YAudioPluginAAXAdapter* adapter_ = nullptr;
    lh::aax::IViewContainer* container_ = nullptr;
};

// The exported create-GUI procedure; null after a failure.
YAAXGUI* YAAXDispatchCreateGUI(const char* name);
