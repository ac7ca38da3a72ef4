// The parameter context menu as data, its two commands, and the log of
// parameters that stored settings named but the plug-in no longer has.
#include "core/errors/YException.h"
#include "plugin/core/YAudioPlugin.h"

// Offers a parameter's context menu, carries out the chosen command and reports replaced
// parameters. ShowParameterMenu has BuildParameterMenu fill the entries and passes the command
// that RunParameterMenu returns to ExecuteParameterMenuCommand. A reset also reaches the items
// linked to the parameter, and help puts this tag set in front of the parameter's text. Apart from
// the menu, ShowParameterReplacementLog collects notes in the outermost plug-in and shows them in
// a dialog when the editor is open.
const char* const kHelpTagSetPrefix =
    "<tagset name=\"name\"><l1><cred></tagset><tagset name=\"shortcut\"><p><cgreen></tagset>"
    "<tagset name=\"shortcutnop\"><cgreen></tagset><tagset name=\"control\"><cgreen></tagset>"
    "<tagset name=\"value\"><cgreen></tagset><tagset name=\"reference\"><cred><i></tagset>"
    "<tagset name=\"symbol\"><cgreen></tagset><tagset name=\"example\"><i></tagset>"
    "<tagset name=\"range\"><cgreen></tagset><tagset name=\"module\"><b><cred></tagset>";

std::atomic<bool> YAudioPlugin::presetsShowReplacementLog_{false};

void YAudioPlugin::BuildParameterMenu(int32_t index, YArray<YParameterMenuEntry>& entries) {
    entries.Append(YParameterMenuEntry{YString::Literal("Default value"),
                                       YString::Literal("Resets the parameter to its default value."),
                                       YParameterMenuEntry::kResetIcon, YParameterMenuEntry::kResetToDefault});
    // Outside the records there is no help to show, so none is offered.
    if (index < 0 || index >= GetParameterCount() || GetParameter(index).item->GetInfo().IsEmpty()) {
        return;
    }
    entries.Append(YParameterMenuEntry{YString::Literal("Help"),
                                       YString::Literal("Displays information about the parameter."),
                                       YParameterMenuEntry::kHelpIcon, YParameterMenuEntry::kHelp});
}

bool YAudioPlugin::ShowParameterMenu(int32_t index, void* argument) {
    YArray<YParameterMenuEntry> entries;
    BuildParameterMenu(index, entries);
    ExecuteParameterMenuCommand(index, RunParameterMenu(entries, argument));
    return true;
}

// SetNormalized follows only if the quiet set returned true, the same pattern ApplyControllerLink
// uses for a direct value.
void YAudioPlugin::ResetItemToDefault(YParameterItem& item) {
    const double d = item.GetDefaultNormalized();
    if (item.SetNormalizedQuiet(d)) {
        item.SetNormalized(d);
    }
}

void YAudioPlugin::ExecuteParameterMenuCommand(int32_t index, int32_t command) {
    if (index < 0 || index >= GetParameterCount()) {
        return;
    }
    if (command == YParameterMenuEntry::kHelp) {
        const YString markup = GetParameterHelpMarkup(index);
        if (!markup.IsEmpty()) {
            ShowParameterHelp(markup);
        }
        return;
    }
    // Other command values end here with nothing changed.
    if (command != YParameterMenuEntry::kResetToDefault) {
        return;
    }
    YParameterItem* first = GetParameter(index).item;
    ResetItemToDefault(*first);
    // The first item is reset and announced apart from the loop, because the walk stops on
    // reaching it again. In a ring A, B, C started at A, the loop handles B and C.
    first->AnnounceValue(true, false, true);
    // A ring that does not come back to its start (a broken link) still
    // ends: no ring is longer than the items the plug-in lists.
    int32_t steps = GetParameterCount();
    for (YParameterItem* item = first->GetLinkedNext(); item != nullptr && item != first && steps-- > 0;
         item = item->GetLinkedNext()) {
        // An item this plug-in does not list keeps its value here, but it is still announced.
        if (FindParameterOfItem(item) >= 0) {
            ResetItemToDefault(*item);
        }
        item->AnnounceValue(true, false, true);
    }
}

YString YAudioPlugin::GetParameterHelpMarkup(int32_t index) const {
    if (index < 0 || index >= GetParameterCount()) {
        return YString();
    }
    const YString text = GetParameter(index).item->GetInfo();
    if (text.IsEmpty()) {
        return YString();
    }
    YString markup = YString::FromCString(kHelpTagSetPrefix);
    markup += text;
    return markup;
}

void YAudioPlugin::ShowParameterReplacementLog(bool show, const YString* text) {
    // Climbs to the outermost plug-in, so notes from nested modules land in one log and one dialog
    // shows them together.
    YAudioPlugin* top = this;
    while (top->parent_ != nullptr) {
        top = top->parent_;
    }
    YString& log = top->ReplacementLog();
    if (text != nullptr) {
        // New notes go in front.
        YString joined = *text;
        joined += log;
        log = joined;
    }
    if (log.IsEmpty()) {
        return;
    }
    // Either the caller's request or the global switch is enough to ask for the dialog, but the
    // outermost plug-in must also have its editor open.
    if ((show || presetsShowReplacementLog_.load()) && top->editorRoot_ != nullptr &&
        top->GUISharedState().IsEditorOpen() && top->options_.Has(14, 1)) {
        GuardedCall("YAudioPlugin::ShowParameterReplacementLog", [&] { top->ShowReplacementLogDialog(log); });
    }
    // Emptied whether or not the dialog appeared, so old notes do not pile up and come back with a
    // later call.
    log = YString();
}
