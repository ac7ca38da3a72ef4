// The envelope's parameter items: their binding to the ADSR's settings and
// their entry into a plug-in's list.
#include "dsp/modulation/YADSRParameterSet.h"

#include "core/text/NumberText.h"
#include "dsp/modulation/YModulationMatrix.h"
#include "plugin/parameters/YParameterRegistry.h"

namespace {

YString Text(const char* text) { return YString::Literal(text); }

// One slot of a full set: its item, name and short name, its range (min =
// max keeps the item's own) and the settings it stands for.
struct SlotRow {
    const char* name;
    const char* shortName;  // null: the name
    double min;
    double max;
    // A member pointer rather than an address, so that one row can name the same field in both the
    // Staged and the Active settings.
    double YADSRSettings::*setting;  // null: a placeholder
    bool tremolo;                    // only in sets with the tremolo items
};

// clang-format off
constexpr SlotRow kSlots[YADSRParameterSet::kSlotCount] = {
    {"Delay", nullptr, 0.0, 10.0, &YADSRSettings::Delay, false},
    {"Attack", nullptr, 0.0, 10.0, &YADSRSettings::Attack, false},
    {"Hold", nullptr, 0.0, 10.0, &YADSRSettings::Hold, false},
    {"Decay", nullptr, 0.0, 10.0, &YADSRSettings::Decay, false},
    {"Release", nullptr, 0.0, 10.0, &YADSRSettings::Release, false},
    {"Tremolo fade-in", "TremoloFadeIn", 0.0, 10.0, &YADSRSettings::TremoloFadeIn, true},
    {"Reserved 6", nullptr, 0.0, 0.0, nullptr, true},
    {"Sustain", nullptr, 0.0, 0.0, &YADSRSettings::Sustain, false},
    {"Smoothing", nullptr, 0.0, 0.0, &YADSRSettings::Smoothing, false},
    {"Hold level", "HoldLevel", 0.0, 0.0, &YADSRSettings::HoldLevel, true},
    {"Tremolo", nullptr, 0.0, 0.0, &YADSRSettings::Tremolo, true},
    {"Reserved 11", nullptr, 0.0, 0.0, nullptr, true},
    {"Reserved 12", nullptr, 0.0, 0.0, nullptr, true},
    {"Attack shape", "AttackShape", -1.0, 1.0, &YADSRSettings::AttackShape, false},
    {"Decay shape", "DecayShape", -1.0, 1.0, &YADSRSettings::DecayShape, false},
    {"Release shape", "ReleaseShape", -1.0, 1.0, &YADSRSettings::ReleaseShape, false},
    {"Reserved 16", nullptr, 0.0, 0.0, nullptr, true},
    {"Reserved 17", nullptr, 0.0, 0.0, nullptr, true},
    {"Tremolo rate", "TremoloRate", -2.0, 2.0, &YADSRSettings::TremoloRate, true},
    {"Reserved 19", nullptr, 0.0, 0.0, nullptr, true},
    {"Reserved 20", nullptr, 0.0, 0.0, nullptr, true},
};
// clang-format on

// The placeholder slots in their order; a set without the tremolo items has
// one placeholder, "Reserved", in the first.
constexpr int32_t kPlaceholderSlots[7] = {6, 11, 12, 16, 17, 19, 20};

// An item's per-parameter modulator items after it: depth, drift and the
// amounts A1 .. A4, B1 .. D4.
void AddModulatorItems(YParameterRegistry& registry, YParameterItem& item, const YString& group, int32_t floor) {
    // The cast also gives null when the item has no modulator, so such items simply add nothing
    // more to the list.
    auto* matrix = dynamic_cast<YModulationMatrix*>(item.GetModulator());
    if (matrix == nullptr) {
        return;
    }
    registry.AddParameterWithOptions(&matrix->Depth(), group, floor, -1, true);
    registry.AddParameterWithOptions(&matrix->AnalogDrift(), group, floor, -1, true);
    for (int32_t c = 0; c < YModulationMatrix::kChains; ++c) {
        for (int32_t e = 0; e < YModulationMatrix::kEntries; ++e) {
            registry.AddParameterWithOptions(&matrix->Entry(c, e).amount, group, floor, -1, true);
        }
    }
}

}  // namespace

// Gives the item at a fixed slot, or null when the slot is out of range or its item was not
// created. The table below must keep the order of kSlots, and reserved[i] must sit at
// kPlaceholderSlots[i]: reserved[1] is at slot 11, for example.
YParameterItem* YADSRParameterSet::Slot(int32_t slot) {
    if (slot < 0 || slot >= kSlotCount || !created_[slot]) {
        return nullptr;
    }
    YParameterItem* const items[kSlotCount] = {
        &delay,      &attack,       &hold,        &decay,       &release,     &tremoloFadeIn, &reserved[0],
        &sustain,    &smoothing,    &holdLevel,   &tremolo,     &reserved[1], &reserved[2],   &attackShape,
        &decayShape, &releaseShape, &reserved[3], &reserved[4], &tremoloRate, &reserved[5],   &reserved[6]};
    return items[slot];
}

// Finds an item by its place among the created ones, so gaps do not count. In a set with neither
// tremolo items nor placeholders, Item(5) passes slots 0 to 4, skips 5 and 6, and returns slot 7,
// Sustain. A negative index or one past the end gives null.
YParameterItem* YADSRParameterSet::Item(int32_t index) {
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        // The index goes down only on created slots, because the left side of the test is
        // evaluated first.
        if (created_[slot] && index-- == 0) {
            return Slot(slot);
        }
    }
    return nullptr;
}

// After CreateParameters the count is 10 for a plain set, 11 with its single placeholder, 14 with
// the tremolo items and 21 with both options.
int32_t YADSRParameterSet::GetItemCount() const {
    int32_t n = 0;
    for (bool made : created_) {
        n += made ? 1 : 0;
    }
    return n;
}

// Binds the items to the envelope's settings and marks the slots that exist. The values in
// adsr.Staged at this moment become the items' defaults, so they must be set before the call.
// Pointers to adsr and changed are kept for CommitSettings, so both must stay alive as long as it
// can be called.
void YADSRParameterSet::CreateParameters(YADSR& adsr, std::atomic<uint8_t>& changed) {
    adsr_ = &adsr;
    if (!automatable_) {
        // A set that is not automatable has no placeholders, whatever options it was given.
        options_ = uint8_t(options_ & ~kWithPlaceholders);
    }
    const bool withTremolo = (options_ & kWithTremolo) != 0;
    const bool withPlaceholders = (options_ & kWithPlaceholders) != 0;
    // The bound items by slot, in the order of kSlots.
    YTypedParameterItem* const bound[kSlotCount] = {
        &delay,      &attack,       &hold,      &decay,   &release,     &tremoloFadeIn, nullptr,
        &sustain,    &smoothing,    &holdLevel, &tremolo, nullptr,      nullptr,        &attackShape,
        &decayShape, &releaseShape, nullptr,    nullptr,  &tremoloRate, nullptr,        nullptr};
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        const SlotRow& row = kSlots[slot];
        YTypedParameterItem* item = bound[slot];
        // Placeholder slots are null here and must be, since their rows have no setting for the
        // code below to follow.
        if (item == nullptr || (row.tremolo && !withTremolo)) {
            continue;
        }
        YValue& value = item->Value();
        // Read before the value is bound and given its range, then set again afterwards, so
        // neither step can change the starting value.
        const double x = adsr.Staged.*row.setting;
        // The item's value works on the Staged field, while its target is the same field in
        // Active.
        value.BindNumber(&(adsr.Staged.*row.setting));
        item->BindTarget(&(adsr.Active.*row.setting));
        if (row.min < row.max) {
            value.SetRange(row.min, row.max);
        }
        value.SetDefault(x);
        value.SetValue(x);
        item->SetOwner(nullptr);
        item->Define(nullptr, Text(row.name), YString(), YString());
        if (row.shortName != nullptr) {
            item->SetAlternativeName(Text(row.shortName));
            item->ChangeFlags(2, YParameterItem::kUsesAlternativeName, 0);
        }
        // The second argument holds the flags to set and the third those to clear, so the
        // automation flag is written explicitly in both cases.
        item->ChangeFlags(0, automatable_ ? YParameterItem::kHostAutomation : 0,
                          automatable_ ? 0 : YParameterItem::kHostAutomation);
        created_[slot] = true;
    }
    changed_ = &changed;
    // Runs for the tremolo items as well, even when the loop above skipped them. The placeholders
    // are left out, as they stand for no setting.
    const auto bind = [&](auto& item) {
        item.MarkOnChange(&changed, 1);
        item.SetSet(this);
    };
    bind(delay);
    bind(attack);
    bind(hold);
    bind(decay);
    bind(release);
    bind(tremoloFadeIn);
    bind(sustain);
    bind(smoothing);
    bind(holdLevel);
    bind(tremolo);
    bind(attackShape);
    bind(decayShape);
    bind(releaseShape);
    bind(tremoloRate);
    // Without the tremolo items the set has no listed item for the tremolo rate, so it listens to
    // the envelope's own event for it.
    if (!withTremolo) {
        adsr.Events[kTremoloRateEvent].ConnectUnique(this, &YADSRParameterSet::OnTremoloSettingChanged);
    }
    if (!withPlaceholders) {
        return;
    }
    // A set without the tremolo items takes only i = 0, which is slot 6 and reserved[0]. That slot
    // is then marked as created although its row is flagged as tremolo.
    const int32_t count = withTremolo ? 7 : 1;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t slot = kPlaceholderSlots[i];
        YRangedItem<YPercentValue>& item = reserved[i];
        item.Define(nullptr, withTremolo ? Text(kSlots[slot].name) : Text("Reserved"), Text("~"), YString());
        item.ChangeFlags(0, automatable_ ? YParameterItem::kHostAutomation : 0,
                         automatable_ ? 0 : YParameterItem::kHostAutomation);
        created_[slot] = true;
    }
}

// Copies all staged settings to the active ones at once, including those that have no item in this
// set. Before CreateParameters there is no envelope and the call does nothing.
void YADSRParameterSet::CommitSettings() {
    if (adsr_ == nullptr) {
        return;
    }
    adsr_->Active = adsr_->Staged;
    if (changed_ != nullptr) {
        // Comes after the copy, with release order, so a thread that sees the bit through an
        // acquire read also sees the new settings. The OR leaves the other bits of the flag byte
        // as they are.
        changed_->fetch_or(1, std::memory_order_release);
    }
}

// Lists the created items in slot order, each followed directly by its modulator items.
// CreateParameters must come first, because only the slots it marks are found here.
void YADSRParameterSet::AddParameters(YParameterRegistry& registry, const YString& group, int32_t tagFloor) {
    listed_ = true;
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        YParameterItem* item = Slot(slot);
        if (item == nullptr) {
            continue;
        }
        registry.AddParameterWithOptions(item, group, tagFloor, -1, true);
        // Placeholders are listed without modulator items.
        if (kSlots[slot].setting != nullptr) {
            AddModulatorItems(registry, *item, group, tagFloor);
        }
    }
}
