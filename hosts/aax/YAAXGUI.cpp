/*
 * Joins the host's view container to the plug-in's editor through the instance's adapter.
 * SetEffectParameters must come before the container is set, since CreateViewContents takes the
 * adapter from effect_ and does nothing without it. Closing a container only marks the editor
 * closed; the editor window is destroyed with this object.
 */
#include "hosts/aax/YAAXGUI.h"

#include "core/errors/YException.h"
#include "gui/controls/YControl.h"
#include "hosts/aax/YAudioPluginAAXAdapter.h"
#include "hosts/common/YHostText.h"
#include "hosts/common/YPluginCreation.h"
#include "plugin/core/YAudioPlugin.h"

namespace aax = lh::aax;

YAAXGUI* YAAXDispatchCreateGUI(const char* name) {
    try {
        lh::hosts::EnsureProductModule(lh::hosts::WidenHostText(name));
        return new YAAXGUI();
    } catch (const YException&) {
    } catch (...) {
        // A YException gives null without this report; any other exception is reported first.
        ReportSystemException("YAAXGUI::Create");
    }
    return nullptr;
}

YAAXGUI::~YAAXGUI() {
    if (adapter_ == nullptr) {
        return;
    }
    YAudioPluginAAXAdapter* adapter = adapter_;
    // Both links are cut before the window is destroyed, so a call arriving during the destruction
    // finds no GUI on the adapter and no adapter here.
    adapter_ = nullptr;
    adapter->SetGUI(nullptr);
    GuardedCall("YAAXGUI::~YAAXGUI", [&] { adapter->GetPlugin()->DestroyPluginWindow(); });
}

void YAAXGUI::SetViewContainer(aax::IViewContainer* container) {
    container_ = container;
    CreateViewContainer();
}

void YAAXGUI::ClearViewContainer() {
    DeleteViewContainer();
    container_ = nullptr;
}

void YAAXGUI::CreateViewContents() {
    // A set adapter_ means the contents exist, so a second container reuses the same editor.
    if (adapter_ != nullptr || effect_ == nullptr) {
        return;
    }
    adapter_ = effect_;
    adapter_->SetGUI(this);
    if (YEditorOperations* editor = adapter_->GetEditorOperations()) {
        editor->CreateEditor();
    }
}

void YAAXGUI::CreateViewContainer() {
    GuardedCall("YAAXGUI::CreateViewContainer", [&] {
        CreateViewContents();
        if (adapter_ == nullptr || container_ == nullptr) {
            return;
        }
        YEditorOperations* editor = adapter_->GetEditorOperations();
        YControl* control = adapter_->GetEditorControl();
        void* view = container_->GetPtr();
        // Only a native window can take the editor; other kinds stay empty.
        if (editor == nullptr || control == nullptr || view == nullptr ||
            container_->GetType() != aax::kViewTypeWindowHandle) {
            return;
        }
        // The window is created first, then given its host parent, and shown last.
        editor->CreateEditorWindow(0);
        control->SetHostParentWindow(view, 0);
        editor->SetEditorOpen(true);
        control->Show();
    });
}

void YAAXGUI::DeleteViewContainer() {
    GuardedCall("YAAXGUI::DeleteViewContainer", [&] {
        if (adapter_ == nullptr || adapter_->GetEditorControl() == nullptr) {
            return;
        }
        // The adapter and the editor stay, so a later SetViewContainer can open the editor again.
        adapter_->GetEditorOperations()->SetEditorOpen(false);
    });
}

aax::Result YAAXGUI::GetViewSize(aax::Point* size) const {
    if (adapter_ == nullptr || size == nullptr) {
        return aax::kErrorNullObject;
    }
    const YControl* control = adapter_->GetEditorControl();
    if (control == nullptr) {
        return aax::kErrorNullObject;
    }
    // The point's x is the width and y the height, while the host's record puts the vertical
    // extent first.
    const YPoint extent = HostEditorSize(*control);
    size->vert = float(extent.y);
    size->horz = float(extent.x);
    return aax::kSuccess;
}
