#include "dsp/modulation/YModulation.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "io/xml/YXmlNode.h"
#include "plugin/parameters/YParameterRegistry.h"
#include "plugin/parameters/YStoreContext.h"

bool YParameterLockList::IsValidTarget(int32_t index) const {
    return owner_ != nullptr && index >= 0 && index < owner_->GetParameterCount();
}

void YParameterLockList::SaveLockedValues() {
    active_ = enabled_;
    if (!active_) {
        return;
    }
    if (nesting_ == 0) {
        YScopedLock hold(lock_);
        for (Link& link : links_) {
            double v = IsValidTarget(link.target) ? owner_->GetParameter(link.target).item->GetNormalized() : 0.0;
            v = std::max(std::min(v, link.maximum), link.minimum);
            link.changed = true;
            if (link.saved != v) {
                link.saved = v;
            }
        }
    }
    ++nesting_;
}

void YParameterLockList::RestoreLockedValues() {
    if (!active_) {
        return;
    }
    if (nesting_ == 1) {
        YScopedLock hold(lock_);
        for (const Link& link : links_) {
            if (!link.enabled || !IsValidTarget(link.target)) {
                continue;
            }
            YParameterItem* item = owner_->GetParameter(link.target).item;
            if (item->SetNormalizedQuiet(link.saved)) {
                item->SetNormalized(link.saved);
            }
        }
    }
    // A restore without its save leaves the counter at 0, so the next pair
    // still acts.
    if (nesting_ > 0) {
        --nesting_;
    }
}

// ---------------------------------------------------------------------------
// The parameter lock in the state

namespace {

// A link's keys: its target's id, its range when narrowed, and "Enabled"
// only when off.
void StoreLockLink(YStoreContext& context, YParameterLockList::Link& link) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        node.SetAttribute("ID"_yh, YVariant::FromString(link.id));
        if (link.minimum != 0.0) {
            node.SetAttribute("Min"_yh, YVariant::FromDouble(link.minimum));
        }
        if (link.maximum != 1.0) {
            node.SetAttribute("Max"_yh, YVariant::FromDouble(link.maximum));
        }
        if (!link.enabled) {
            YVariant off;
            off.SetInt8(0);
            node.SetAttribute("Enabled"_yh, off);
        }
        return;
    }
    link.id = node.GetAttributeText("ID"_yh, YString());
    // Positions are [0, 1]; anything else (NaN included) takes the full range.
    const double minimum = node.HasAttribute("Min"_yh) ? node.GetAttribute().ToDouble() : 0.0;
    const double maximum = node.HasAttribute("Max"_yh) ? node.GetAttribute().ToDouble() : 1.0;
    const bool valid = minimum >= 0.0 && maximum <= 1.0 && minimum <= maximum;
    link.minimum = valid ? minimum : 0.0;
    link.maximum = valid ? maximum : 1.0;
    link.enabled = !node.HasAttribute("Enabled"_yh) || node.GetAttribute().ToBool();
}

}  // namespace

void YParameterLockList::Store(YStoreContext& context) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        if (enabled_) {
            YVariant on;
            on.SetInt8(1);
            node.SetAttribute("Enabled"_yh, on);
        }
        for (Link& link : links_) {
            YStoreContext child = context.ForChild(node.AddSubItem("Parameter"_ys));
            StoreLockLink(child, link);
        }
        return;
    }
    // Read everything first, so a failure leaves the list as it was.
    YArray<Link> loaded;
    for (YXmlNode* child = node.GetFirstChild(); child != nullptr && loaded.GetCount() < kMaxStoredLinks;
         child = child->GetNextSibling()) {
        const YString& name = child->GetName();
        if (name.Length() != 9 || name.CompareNoCase(0, "Parameter"_ys, 0, 9) != 0) {
            continue;
        }
        Link link;
        YStoreContext section = context.ForChild(child);
        StoreLockLink(section, link);
        loaded.Append(link);
    }
    const bool enabled = node.HasAttribute("Enabled"_yh) && node.GetAttribute().ToBool();
    {
        YScopedLock hold(lock_);
        // A load in progress puts the values saved before it back: a link
        // that was there keeps its saved value, a new one saves the value
        // just loaded, so the restore leaves its parameter as loaded.
        for (Link& link : loaded) {
            link.target = FindTarget(link.id);
            link.saved = IsValidTarget(link.target) ? owner_->GetParameter(link.target).item->GetNormalized() : 0.0;
            for (const Link& old : links_) {
                if (old.id == link.id) {
                    link.saved = old.saved;
                    link.changed = old.changed;
                    break;
                }
            }
        }
        links_ = std::move(loaded);
    }
    enabled_ = enabled;
}

int32_t YParameterLockList::FindTarget(const YString& id) {
    return owner_ != nullptr && id.Length() > 0 ? owner_->ResolveParameterId(id, nullptr) : -1;
}

void YParameterLockList::ResolveTargets() {
    YScopedLock hold(lock_);
    for (Link& link : links_) {
        link.target = FindTarget(link.id);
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
    // "Change on MIDI note" takes a new value with every note-on.
    if (modulatorEnabled_ && mode_ == kLFORandom && event.kind == YMIDINoteEvent::kNoteOn) {
        DrawNoteRandomValue();
    }
}

void YLFO::AdvancePhase(double delta) {
    const double next = phase_ + delta;
    if (midi_.triggerEnabled && midi_.singleShot) {
        const double end = midi_.GetSingleShotEnd();
        phase_ = next < end ? next : end;
        return;
    }
    phase_ = next - std::floor(next);
}

void YLFO::StoreParameterListPreset(YStoreContext& context) {
    YXmlNode* element = context.node->GetOrAddSubItem("ParameterListPreset"_ys);
    YStoreContext section = context.ForChild(element);
    if (context.IsStoring()) {
        if (modulatorEnabled_) {
            YVariant on;
            on.SetInt8(1);
            element->SetAttribute("Enabled"_yh, on);
        }
    } else {
        modulatorEnabled_ = element->HasAttribute("Enabled"_yh) && element->GetAttribute().ToBool();
    }
    StoreTargets(section);
    if (element->GetAttributeCount() == 0 && element->GetChildCount() == 0) {
        element->Remove();
    }
}
