/*
 * Keeps locked parameter values across a preset load, and handles a modulator's triggers, notes,
 * phase advance and stored link section. For the lock list, SaveLockedValues reads each target
 * into its link, the load may replace the links through StoreLinks, and RestoreLockedValues writes
 * the saved values back. Saves and restores must pair up, because a nesting counter lets only the
 * outermost pair touch the values.
 */
#include "dsp/modulation/YModulation.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "io/xml/YXmlNode.h"
#include "plugin/parameters/ValueMath.h"
#include "plugin/parameters/YParameterRegistry.h"
#include "plugin/parameters/YStoreContext.h"

using lh::parameters::Clamp01;

void YParameterLockList::SaveLockedValues() {
    active_ = enabled_;
    if (!active_) {
        return;
    }
    if (nesting_ == 0) {
        YScopedLock hold(ListLock());
        for (int32_t i = 0; i < GetLinkCount(); ++i) {
            Link& link = GetLockLink(i);
            // Positions are [0, 1]; the clamp keeps a stray value out.
            const double v = Clamp01(link.ReadTarget());
            link.changed = true;
            if (link.saved != v) {
                link.saved = v;
            }
        }
    }
    ++nesting_;
}

void YParameterLockList::RestoreLockedValues() {
    // Tests the flag the save left, not enabled_, which Store may change in between; otherwise the
    // counter could be left unbalanced.
    if (!active_) {
        return;
    }
    // With two nested saves the counter is 2: the inner restore only lowers it to 1, and the outer
    // one writes.
    if (nesting_ == 1) {
        YScopedLock hold(ListLock());
        for (int32_t i = 0; i < GetLinkCount(); ++i) {
            Link& link = GetLockLink(i);
            if (link.IsEnabled()) {
                WriteLinkTarget(link, link.saved);
            }
        }
    }
    // A restore without its save leaves the counter at 0, so the next pair
    // still acts.
    if (nesting_ > 0) {
        --nesting_;
    }
}

YParameterLockList::Link& YParameterLockList::AddTarget(const YString& parameterId) {
    // The cast holds because this class's NewLink creates a Link; the name has to be set before
    // the target is resolved.
    auto* link = static_cast<Link*>(NewLink());
    link->SetParameterName(parameterId);
    link->ResolveTarget();
    AddLink(link);
    return *link;
}

void YParameterLockList::ClearLinks() {
    YParameterLinkList::ClearLinks();
    enabled_ = false;
}

// ---------------------------------------------------------------------------
// The parameter lock in the state

void YParameterLockList::Store(YStoreContext& context) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        if (enabled_) {
            YVariant on;
            on.SetInt8(1);
            node.SetAttribute("Enabled"_yh, on);
        }
        StoreLinks(context);
        return;
    }
    const bool enabled = node.HasAttribute("Enabled"_yh) && node.GetAttribute().ToBool();
    StoreLinks(context);
    // Assigned last, so a link read that throws leaves the old switch along with the old links.
    enabled_ = enabled;
}

void YParameterLockList::StoreLinks(YStoreContext& context) {
    if (context.IsStoring()) {
        YParameterLinkList::StoreLinks(context);
        return;
    }
    YArray<YLinkTarget*> loaded;
    try {
        ReadLinks(context, loaded);
        // Must run before the swap, while the list still holds the old links whose saved values
        // are copied.
        CarryOverSavedValues(loaded);
    } catch (...) {
        DeleteLinkArray(loaded);
        throw;
    }
    SwapLinks(loaded);
}

void YParameterLockList::CarryOverSavedValues(YArray<YLinkTarget*>& loaded) const {
    for (YLinkTarget* target : loaded) {
        auto& link = static_cast<Link&>(*target);
        // The fallback for a newly locked parameter. If the preset has just set 0.8, a new link
        // saves 0.8, while one already locked at 0.3 takes 0.3 from its old link below.
        link.saved = link.ReadTarget();
        for (int32_t i = 0; i < GetLinkCount(); ++i) {
            const Link& old = GetLockLink(i);
            if (old.GetParameterName() == link.GetParameterName()) {
                link.saved = old.saved;
                link.changed = old.changed;
                break;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Modulators

void YLFO::Trigger() {
    if (modulatorEnabled_ && !triggerBlocked_) {
        phase_ = midi_.phase;
    }
}

void YLFO::OnNote(const YMIDINoteEvent& event) {
    if (!modulatorEnabled_) {
        return;
    }
    // "Change on MIDI note" takes a new value with every note-on.
    if (mode_ == kLFORandom && event.kind == YMIDINoteEvent::kNoteOn) {
        DrawNoteRandomValue();
    } else if (mode_ == kLFOMIDIEnvelope && envelope_.triggerSource == kTriggerMIDI) {
        envelope_.ProcessNote(event);
    }
}

void YLFO::AdvancePhase(double delta) {
    const double next = phase_ + delta;
    // A single shot stops at its end: 0.9 + 0.2 with an end of 1 stays at 1. Otherwise floor wraps
    // 1.1 to 0.1 and, for a negative step, -0.25 to 0.75.
    if (midi_.triggerEnabled && midi_.singleShot) {
        const double end = midi_.GetSingleShotEnd();
        phase_ = next < end ? next : end;
        return;
    }
    phase_ = next - std::floor(next);
}

void YLFO::StoreParameterListPreset(YStoreContext& context) {
    // Reading can create the element too, so the removal at the end serves both directions; an
    // element without Enabled reads as off.
    YXmlNode* element = context.node->GetOrAddSubItem("ParameterListPreset"_ys);
    YStoreContext section = context.ForChild(element);
    if (context.IsStoring()) {
        if (modulatorEnabled_) {
            YVariant on;
            on.SetInt8(1);
            element->SetAttribute("Enabled"_yh, on);
        }
    } else {
        modulatorEnabled_ = element->HasAttribute("Enabled"_yh) && element->GetAttribute().ToBool() ? 1 : 0;
    }
    StoreTargets(section);
    if (element->GetAttributeCount() == 0 && element->GetChildCount() == 0) {
        element->Remove();
    }
}
