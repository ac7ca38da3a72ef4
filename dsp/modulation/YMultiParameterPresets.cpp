// What presets and the editor's commands do with a MultiParameter's value:
// store and load it with a preset, randomize it, press its button; and its
// help and group texts.
#include <algorithm>
#include <cmath>

#include "core/text/NumberText.h"
#include "core/variant/YRandom.h"
#include "dsp/modulation/YMultiParameter.h"
#include "plugin/parameters/YParameterRegistry.h"
#include "plugin/state/YStateKeys.h"

double YMultiParameter::GetSteppedValue() const {
    const YValue& value = value_.Value();
    if (value.GetMax() == value.GetMin()) {
        return 0.0;
    }
    double v = value.ValueToNormalized(value.Get());
    const int32_t d = value_.GetStepCount();
    if (d >= 3) {
        v = std::nearbyint(v * (d - 1)) / (d - 1);
    }
    return v;
}

void YMultiParameter::SaveValueToPreset(YXmlNode& node, bool preset) const {
    if ((preset ? storableInPresets_ : storable_) == 0) {
        return;
    }
    node.SetAttribute(YHashedString(MakeIndexedName(YString(), number_ + 1)),
                      YVariant::FromString(DoubleToText(GetSteppedValue(), 10)));
}

void YMultiParameter::LoadValueFromPreset(YXmlNode& node, double* snapshot, bool preset) {
    const YHashedString key(MakeIndexedName(YString(), number_ + 1));
    {
        // The options and the value item's range, flags and steps are a
        // settings load's meanwhile: the load holds this lock throughout.
        YScopedLock parameters;
        parameters.AcquireOptional(OwnerParameterLock());
        if ((presetLock_ != nullptr && *presetLock_ != 0) || (preset ? storableInPresets_ : storable_) == 0) {
            return;
        }
        if (node.HasAttribute(key)) {
            // A stored number from outside: clamped, and a NaN refused.
            const double v = node.GetAttribute().ToDouble();
            if (!std::isnan(v)) {
                const double x = ClampValue(v);
                value_.SetNormalized(x);
                value_.SetNormalizedQuiet(x);
            }
        } else {
            SetValue(value_.Value().GetDefault());
        }
        if (snapshot != nullptr) {
            snapshot[number_] = GetSteppedValue();
        }
    }
    if (!(GetMode() == kTrigger && IsRandomizer())) {
        Apply(false, true);
    }
}

void YMultiParameter::Randomize(bool small) {
    {
        // As a preset's value load: never beside a settings load, the
        // processing's part of the announcement too. Given back before
        // the host and the editor hear of it.
        YScopedLock parameters;
        parameters.AcquireOptional(OwnerParameterLock());
        if (randomizable_ == 0) {
            return;
        }
        const double draw = YSharedRandom::NextUnit();
        const double v = small ? std::clamp(value_.GetTarget() + (draw * 0.2 - 0.1), 0.0, 1.0) : draw;
        SetValue(v);
        SyncValue();
        AnnounceHeld();
    }
    AnnounceInOrder();
    Apply(true, true);
}

void YMultiParameter::Press() {
    {
        // As a preset's value load: never beside a settings load. Given
        // back before the instant burst takes the processing lock, which
        // comes first in the lock order.
        YScopedLock parameters;
        parameters.AcquireOptional(OwnerParameterLock());
        const double v = GetMode() == kTrigger ? 1.0 : value_.Value().Get() < 0.5 ? 1.0 : 0.0;
        SetValue(v);
        const bool instant = ((GetMode() == kTrigger && IsRandomizer()) || LoadUntorn(actLikeRandomizer_) != 0) &&
                             switchTime_.Value().Get() < 1e-10;
        if (!instant) {
            value_.SetNormalized(value_.GetTarget());
            return;
        }
    }
    {
        YScopedLock processing;
        YScopedLock parameters;
        processing.AcquireOptional(set_ != nullptr ? set_->GetMultiParameterProcessingLock() : nullptr);
        parameters.AcquireOptional(OwnerParameterLock());
        SetValue(0.0);
        // One undo step for the whole burst; the suspension ends on every
        // way out, an exception included.
        struct UndoSuspension {
            YMultiParameterSet* set;
            explicit UndoSuspension(YMultiParameterSet* s) : set(s) {
                if (set != nullptr) {
                    set->StoreMultiParameterUndoStep();
                    set->SuspendMultiParameterUndo();
                }
            }
            ~UndoSuspension() {
                if (set != nullptr) {
                    set->ResumeMultiParameterUndo();
                }
            }
        } undo(set_);
        StoreUntorn(lastTrigger_, 0.0);
        drawOwed_ = 0;
        StoreUntorn(rampPosition_, 1.0);
        if (actLikeRandomizer_ != 0) {
            SetValue(1.0);
            Apply(false, false);
            StoreUntorn(lastTrigger_, 1.0);
            StoreUntorn(rampPosition_, 0.0);
            SetValue(0.0);
            Apply(false, false);
        } else {
            Apply(false, false);
            StoreUntorn(lastTrigger_, 0.0);
            StoreUntorn(rampPosition_, 0.0);
            SetValue(0.0);
        }
    }
    // The queued editor updates run with no lock of the plug-in held.
    GetGuiEventQueue().ExecuteAll();
}

YString YMultiParameter::GetHelpText() const {
    YString t = info_;
    if (editorMode_ == 31 || editorMode_ == 32) {
        const int32_t open = t.FindNoCase(YString::Literal("<"), 0);
        t = open >= 0 ? t.Mid(open, t.Length() - open) : YString();
    }
    if (t.CharAt(0) == u'#' && !t.IsEmpty()) {
        t = set_ != nullptr ? set_->GetLibraryText(t.Mid(1, t.Length() - 1)) : YString();
    }
    if (t.FindNoCase(YString::Literal("<"), 0) >= 0 && t.FindNoCase(YString::Literal(">"), 0) >= 0) {
        return t;
    }
    YString out;
    for (int32_t i = 0; i < t.Length(); ++i) {
        if (t.CharAt(i) == u'\n') {
            out += YString::Literal("<p>");
        } else {
            out += t.CharAt(i);
        }
    }
    return out;
}

YString YMultiParameter::GetGroupDisplayName() const {
    const int32_t hash = group_.FindNoCase(YString::Literal("#"), 0);
    return hash < 0 ? group_ : group_.Mid(hash + 1, group_.Length() - hash - 1);
}
