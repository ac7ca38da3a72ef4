// The settings walk of a MultiParameter: one function per group of keys,
// each serving both directions. A key is written only away from its
// default; an absent key loads the default.
#include <algorithm>

#include "core/errors/YException.h"
#include "dsp/modulation/YMultiParameter.h"
#include "plugin/state/YStateKeys.h"

// Loads and stores the settings of a MultiParameter with a single walk, in which the context's
// direction decides whether a member goes to the node or comes from it. The helpers handle one key
// each, and the member functions call them group by group. Order matters: the mode is settled
// first, because the bank group depends on it, and the group text comes before the selected tab
// that depends on it. Values that other threads may read meanwhile pass through a local copy and
// are then written whole or handed to a setter. On a load the template lengths are checked before
// any member changes, so a refused template leaves the object as it was.
const char* const YMultiParameter::kModeNames[kModeCount] = {"Normal", "Switch", "Trigger", "Banks", "Meter"};
// The index is the value mode and the text is what the settings hold. Reordering entries changes
// what each number means to the code that switches on it, and renaming one makes stored settings
// with the old text read as index 0.
const char* const YMultiParameter::kValueModeNames[kValueModeCount] = {"Percents",
                                                                       "Percents (-100% to 100%)",
                                                                       "By first parameter",
                                                                       "By bank name",
                                                                       "By bank names with percents",
                                                                       "By bank name interpolated",
                                                                       "By bank name interpolated log",
                                                                       "By bank number",
                                                                       "By bank number and name",
                                                                       "Expression"};
// Stored by name as well. Index 0, "Panel 1", is the default and is therefore left out of the
// node.
const char* const YMultiParameter::kPanelTypeNames[kPanelTypeCount] = {
    "Panel 1",   "Panel 2",          "Panel 3",   "Panel no title", "Control 1", "Control 2",
    "Control 3", "Control no title", "Display 1", "Display 2",      "Display 3", "Display no title",
    "Edit 1",    "Edit 2",           "Edit 3",    "Edit no title",  "Color",     "Rectangle",
    "None"};

namespace {

// Must stay the index of "Expression" in kValueModeNames, since it decides whether the templates
// are stored or emptied.
constexpr int32_t kValueModeExpression = 9;
// The editor modes that StoreEditorMode picks itself when the node has no "GUIEditorMode2". They
// index the style table, so they have to move with its entries.
constexpr int32_t kEditorCheckBoxes = 9;
constexpr int32_t kEditorBig = 1;
constexpr int32_t kEditorPadOne = 18;
constexpr int32_t kEditorPadThree = 20;

YHashedString Key(const char* name) { return YHashedString(YString::Literal(name)); }

// A text key; Name, Group and Info are trimmed after the key is handled
// (the write sends the text as it was).
void StoreText(YStoreContext& context, const char* key, YString& text, bool trim) {
    const YHashedString hashed = Key(key);
    if (context.IsStoring()) {
        if (!text.IsEmpty()) {
            context.node->SetAttribute(hashed, YVariant::FromString(text));
        }
    } else {
        text = context.node->GetAttributeText(hashed, YString());
    }
    // Runs in both directions, so a store also trims the member, although the node has already
    // received the untrimmed text.
    if (trim) {
        text.TrimLeft();
        text.TrimRight();
    }
}

// An enumeration written always (or when away from its default): the name
// at the index; a text that matches no name reads as 0.
void StoreEnum(YStoreContext& context, const char* key, int32_t& index, const char* const* names, int32_t count,
               bool always) {
    const YHashedString hashed = Key(key);
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        // An index outside the names writes nothing even when always is set, and the absent key
        // then reads back as 0.
        if ((always || index != 0) && index >= 0 && index < count) {
            node.SetAttribute(hashed, YVariant::FromString(YString::Literal(names[index])));
        }
        return;
    }
    // GetAttribute takes no key: it returns the attribute that HasAttribute has just found, so the
    // two calls have to stay together and in this order.
    const int32_t found = node.HasAttribute(hashed) ? FindNameNoCase(node.GetAttribute().AsString(), names, count) : 0;
    index = std::max(found, 0);
}

void StoreBool(YStoreContext& context, const char* key, uint8_t& value, bool defaultValue) {
    StoreBoolKey(context, Key(key), value, defaultValue);
}

// A byte other threads read meanwhile: loaded into it whole.
void StoreUntornBool(YStoreContext& context, const char* key, uint8_t& cell, bool defaultValue) {
    // The walk works on a copy, so a reader on another thread sees the old value or the loaded one
    // and nothing in between. A store leaves the cell untouched.
    uint8_t value = cell;
    StoreBool(context, key, value, defaultValue);
    if (!context.IsStoring()) {
        StoreUntorn(cell, value);
    }
}

// A switch item through its byte.
void StoreSwitch(YStoreContext& context, const char* key, YSwitchParameterItem& item, bool defaultValue) {
    // The item is set only on a load and through its quiet setter, so storing has no effect on it.
    uint8_t on = item.IsOn() ? 1 : 0;
    StoreBoolKey(context, Key(key), on, defaultValue);
    if (!context.IsStoring()) {
        item.SetNormalizedQuiet(on != 0 ? 1.0 : 0.0);
    }
}

// A template text from outside longer than the cap is refused before the
// walk changes anything.
void CheckTemplate(const YStoreContext& context, const char* key) {
    const YString text = context.node->GetAttributeText(Key(key), YString());
    // A text of exactly the cap passes; an absent key reads as an empty text and passes too.
    if (text.Length() > YMultiParameter::kMaxTemplateLength) {
        throw YException(YString::Literal("A value text template is longer than 4096 characters."));
    }
}

}  // namespace

// Both template checks come before the first change, because an exception thrown halfway through
// the walk would leave a mix of old and loaded settings.
void YMultiParameter::StoreSettings(YStoreContext& context) {
    if (!context.IsStoring()) {
        CheckTemplate(context, "VMExpression");
        CheckTemplate(context, "VMExpressionToValue");
    }
    StoreNamesAndMode(context);
    StoreValueSettings(context);
    StoreEditorSettings(context);
    StoreBankSettings(context);
    uint8_t ranges = AreRangesEnabled() ? 1 : 0;
    StoreBool(context, "ParameterRangesEnabled", ranges, true);
    // An absent key loads as enabled, but ranges need at least one "Parameter" sub-item. A node
    // with neither the key nor a sub-item therefore ends with ranges off.
    if (!context.IsStoring() && ranges != 0 && !context.node->FindSubItem(YString::Literal("Parameter"))) {
        ranges = 0;
    }
    SetRangesEnabled(ranges != 0);
}

// Runs first of the groups: the mode it sets decides which keys follow here and whether
// StoreBankSettings touches the banks at all.
void YMultiParameter::StoreNamesAndMode(YStoreContext& context) {
    StoreText(context, "Name", name_, true);
    StoreSwitch(context, "GUIEnabled", enabled_, true);
    StoreText(context, "Group", group_, true);
    StoreText(context, "Info", info_, true);
    // Blocks and other threads' applications read the mode meanwhile: it is
    // written whole.
    int32_t mode = GetMode();
    // Written even for "Normal", the entry at index 0, so a stored node names its mode explicitly.
    StoreEnum(context, "Mode", mode, kModeNames, kModeCount, true);
    if (!context.IsStoring()) {
        SetMode(mode);
    }
    // The editor's press and the pad's Y axis read these meanwhile too.
    if (mode == kTrigger) {
        StoreUntornBool(context, "Randomizer", randomizer_, false);
        StoreUntornBool(context, "ActLikeRandomizer", actLikeRandomizer_, false);
    } else {
        SetRandomizer(false);
        SetActLikeRandomizer(false);
    }
    // The same rule for the pad and the two powers: outside Banks mode they return to the values
    // an absent key would load, 1.0 and 3.0.
    if (mode == kBanks) {
        StoreUntornBool(context, "XYPad4Banks", xyPad_, false);
        StoreDoubleKey(context, Key("BankValuePower"), bankValuePower_, 1.0);
        StoreDoubleKey(context, Key("XYRatioPower"), xyRatioPower_, 3.0);
    } else {
        SetXYPad(false);
        xyRatioPower_ = 3.0;
        bankValuePower_ = 1.0;
    }
}

void YMultiParameter::StoreValueSettings(YStoreContext& context) {
    StoreEnum(context, "ValueMode", valueMode_, kValueModeNames, kValueModeCount, true);
    StoreBool(context, "MinIsOff", minIsOff_, false);
    StoreBool(context, "MaxIsOff", maxIsOff_, false);
    StoreBool(context, "OriginIsOff", originIsOff_, false);
    // The templates exist only in Expression mode. Any other mode empties them in both directions,
    // so switching away and then storing drops the texts.
    if (valueMode_ == kValueModeExpression) {
        StoreText(context, "VMExpression", vmExpression_, false);
        StoreText(context, "VMExpressionToValue", vmExpressionToValue_, false);
    } else {
        vmExpression_ = vmExpressionToValue_ = YString();
    }
    switchTime_.StoreValue(context, YString::Literal("SwitchTime"), 0.0);
    // The key is walked through a local number and then set on the item. The default of 1 means no
    // snapping, as FormatValueText snaps only from 2 steps up.
    int32_t steps = stepCount_.Value().Get();
    StoreIntKeyInRange(context, Key("StepCount"), steps, 1, 1, 1000);
    stepCount_.Value().SetValue(steps);
    speed_.StoreValue(context, YString::Literal("Speed"), 0.2);
    YValue& value = value_.Value();
    // The default comes before the value because the value's own key falls back to it: with
    // "DefaultValue" at 0.3 and no "Value", the value loads as 0.3. Storing the value first would
    // measure it against a stale default.
    double defaultValue = value.GetDefault();
    StoreDoubleKeyInRange(context, Key("DefaultValue"), defaultValue, 0.5, value.GetMin(), value.GetMax());
    value.SetDefault(defaultValue);
    double origin = value.GetCentre();
    StoreDoubleKeyInRange(context, Key("Origin"), origin, 0.0, value.GetMin(), value.GetMax());
    value.SetCentre(origin);
    value_.StoreValue(context, YString::Literal("Value"), defaultValue);
}

// Writes one key but reads three forms, from the most specific to the least: "GUIEditorMode2",
// then "GUIEditorMode", then the pair "GUISize" and "GUICheckBoxes". The first form present wins
// and the rest are ignored.
void YMultiParameter::StoreEditorMode(YStoreContext& context) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        node.SetAttribute(Key("GUIEditorMode2"),
                          YVariant::FromString(YString::Literal(YMultiParameterStyleTable::GetName(editorMode_))));
        return;
    }
    if (node.HasAttribute(Key("GUIEditorMode2"))) {
        // A name the style table does not know gives a negative index, which becomes mode 0.
        editorMode_ = std::max(YMultiParameterStyleTable::Find(node.GetAttribute().AsString()), 0);
    } else if (node.HasAttribute(Key("GUIEditorMode"))) {
        const YString text = node.GetAttribute().AsString();
        // The two leading letters must be upper case, while the comparison after them ignores case
        // and covers at most ten characters. "XY-pad big" gives mode 20; "XY-pad small" differs at
        // the eighth character and gives 18.
        if (text.Length() >= 2 && text.CharAt(0) == u'X' && text.CharAt(1) == u'Y') {
            const YString big = YString::Literal("XY-pad big");
            const int32_t n = std::min(text.Length(), 10);
            editorMode_ = text.CompareNoCase(0, big, 0, n) == 0 ? kEditorPadThree : kEditorPadOne;
        } else {
            editorMode_ = std::max(YMultiParameterStyleTable::Find(text), 0);
        }
    } else {
        uint8_t size = 0;
        uint8_t boxes = 0;
        // Reached only on a load. Without either key the layout decides: a compact one gives mode
        // 0, any other gives mode 1. Check boxes take precedence over the size.
        StoreBoolKey(context, Key("GUISize"), size, !IsCompactLayout());
        StoreBoolKey(context, Key("GUICheckBoxes"), boxes, false);
        editorMode_ = boxes != 0 ? kEditorCheckBoxes : size != 0 ? kEditorBig : 0;
    }
}

void YMultiParameter::StoreEditorSettings(YStoreContext& context) {
    StoreEditorMode(context);
    const bool compact = IsCompactLayout();
    if (context.IsStoring()) {
        // Written even at its default, because that default follows the owner's compact layout
        // option. Left out, the setting would load differently under an owner whose option
        // differs.
        context.node->SetAttribute(Key("GUISameRow"), YVariant::FromInt(sameRow_ != 0 ? 1 : 0));
    } else {
        StoreBool(context, "GUISameRow", sameRow_, compact);
    }
    StoreBool(context, "GUISeparateCollapse", separateCollapse_, false);
    StoreSwitch(context, "GUIVisible", visible_, true);
    StoreBool(context, "GUICollapsed", collapsed_, false);
    StoreBool(context, "GUIResizable", resizable_, true);
    StoreBool(context, "GUIResizableY", resizableY_, false);
    StoreBool(context, "GUIShowName", showName_, true);
    StoreBool(context, "GUIAllowSteppedContinous", allowSteppedContinuous_, false);
    StoreBool(context, "GUIFineControl", fineControl_, false);
    StoreBool(context, "GUIAdvanced", advanced_, false);
    ResetSteps();
    StoreBool(context, "GUIRandomizable", randomizable_, true);
    // The flag is reached through its accessors, so it is walked as a local byte and set back only
    // on a load.
    uint8_t funcDisabled = IsFuncDisabled() ? 1 : 0;
    StoreBool(context, "GUIFuncDisabled", funcDisabled, false);
    if (!context.IsStoring()) {
        SetFuncDisabled(funcDisabled != 0);
    }
    StoreBool(context, "MachineLearningEnable", machineLearning_, true);
    StoreBool(context, "Storable", storable_, true);
    StoreBool(context, "StorableInPresets", storableInPresets_, true);
    StoreBool(context, "ControlsMPs", controlsMPs_, false);
    StoreBool(context, "GenerateDoc", generateDoc_, true);
    if (context.IsStoring()) {
        for (uint32_t* color : {&color_, &groupColor_}) {
            // A colour whose top byte is zero counts as no colour. It becomes kNoColor before the
            // keys are handled, and since that is their default, nothing is written for it.
            if ((*color >> 24) == 0) {
                *color = kNoColor;
            }
        }
    }
    StoreColorKey(context, Key("GUIColor"), color_, kNoColor, false);
    StoreColorKey(context, Key("GUIGroupColor"), groupColor_, kNoColor, false);
    const int32_t hash = group_.FindNoCase(YString::Literal("#"), 0);
    // The tab is kept only when the group text has a '#' after its first character: "Osc#1" finds
    // it at 3 and handles the key, "#1" finds it at 0 and does not. The group must already be
    // loaded here.
    if (hash > 0) {
        StoreIntKey(context, Key("GUISelectedTab"), selectedTab_, 0);
    }
    StoreEnum(context, "GUIPanelType", panelType_, kPanelTypeNames, kPanelTypeCount, false);
}

void YMultiParameter::StoreBankSettings(YStoreContext& context) {
    // Only Banks and Meter mode keep banks. In the other modes a load resets them, while a store
    // writes none and leaves those in memory alone.
    if (const int32_t mode = GetMode(); mode != kBanks && mode != kMeter) {
        if (!context.IsStoring()) {
            ResetBanks();
        }
        return;
    }
    // The count goes through a local copy so that SetBankCount is the one place that checks it and
    // sizes the arrays. The name loop below indexes those arrays up to bankCount_ and so has to
    // follow it.
    int32_t count = bankCount_;
    StoreIntKey(context, Key("BankCount"), count, kDefaultBankCount);
    // A stored count outside 1..128 (a text reads as 0) takes the default
    // before any bank array is sized from it.
    SetBankCount(count);
    StoreBool(context, "CyclicMode", cyclic_, false);
    for (int32_t i = 0; i < bankCount_; ++i) {
        const YString name = MakeIndexedName(YString::Literal("BankName"), i);
        const YString check = MakeIndexedName(YString::Literal("BankNameCheck"), i);
        YXmlNode& node = *context.node;
        // Each bank has two texts under two indexed keys. An empty text is left out and loads as
        // empty again, so an unnamed bank costs nothing in the node.
        for (auto [key, text] : {std::pair{&name, &bankNames_[i]}, std::pair{&check, &bankCheckNames_[i]}}) {
            const YHashedString hashed(*key);
            if (context.IsStoring()) {
                if (!text->IsEmpty()) {
                    node.SetAttribute(hashed, YVariant::FromString(*text));
                }
            } else {
                *text = node.GetAttributeText(hashed, YString());
            }
        }
    }
}
