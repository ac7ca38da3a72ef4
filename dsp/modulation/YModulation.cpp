#include "dsp/modulation/YModulation.h"

#include <algorithm>

#include "plugin/parameters/YParameterRegistry.h"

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

bool YMultiParameter::IsInUse() const {
    return styleIndex_ == kStyleSpacer || mode_ == kMeter || !name_.IsEmpty() || controllerCount_ > 0 ||
           HasEnabledTarget();
}
