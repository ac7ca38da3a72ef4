// A modular slot: construction around its module, the routing computation
// of one slot, and banks of stored module states.
#include "plugin/modular/YModularSlot.h"

#include <algorithm>

#include "core/errors/YException.h"
#include "core/text/NumberText.h"
#include "core/text/YFormatter.h"
#include "dsp/modulation/YModulation.h"
#include "plugin/modular/YAudioPluginModular.h"
#include "plugin/parameters/ValueMath.h"

const char* const YModularSlot::kVelocitySourceNames[kVelocitySources] = {"Note-on velocity", "Constant", "Length"};

namespace {

const char* const kMeterNames[YModularSlot::kMeterCount] = {
    "Meters - In",     "Meters - In dB",          "Meters - Out",
    "Meters - Out dB", "Meters - Gain reduction", "Meters - Level detector"};

// A module nested this deep or deeper does not take part in processing.
// Depth counts the plug-ins above a module: the product's engines sit in a
// nested host inside the product (depth 2) and must play, so only modules
// of hosts nested inside those are left out.
constexpr int32_t kNestedTooDeep = 3;

int32_t DepthOf(const YAudioPlugin* plugin) {
    int32_t depth = 0;
    for (const YAudioPlugin* p = plugin->GetParent(); p != nullptr; p = p->GetParent()) {
        ++depth;
    }
    return depth;
}

}  // namespace

YModularSlot::YModularSlot(YAudioPluginModular* owner, const YModularCatalogueEntry& catalogueEntry,
                           const YString& instanceName)
    : host(owner),
      entry(&catalogueEntry),
      typeLabel(catalogueEntry.shortName),
      fullName(instanceName),
      name(catalogueEntry.name) {
    if (catalogueEntry.creator == nullptr) {
        YString message = "Module not found: "_ys;
        message += catalogueEntry.name;
        throw YException(message);
    }
    module = catalogueEntry.creator(owner->GetCreateInfo());
    if (module == nullptr) {
        YString message = "Module not found: "_ys;
        message += catalogueEntry.name;
        throw YException(message);
    }
    try {
        owner->AttachChild(module, true);
    } catch (...) {
        module->Shutdown();
        delete module;
        module = nullptr;
        throw;
    }
    const int32_t lanes = owner->GetBusCount();
    inputIndex.AppendRepeated(lanes, -1);
    inputSteal.AppendRepeated(lanes, 0);
    outputIndex.AppendRepeated(lanes, -1);
    inputCount = catalogueEntry.inputCount;
    resolvedInputs = std::max(inputCount, 0);
    outputCount = catalogueEntry.outputCount < 0 ? -catalogueEntry.outputCount : catalogueEntry.outputCount;
    outputCount = std::clamp(outputCount, 0, lanes);
    resolvedOutputs = outputCount;
    enableMIDIInput = (catalogueEntry.flags & YModularCatalogueEntry::kMIDIInput) != 0 ? 1 : 0;
    module->SetFilter(&trigger_);
    DefineItems();
    // The first bank update clamps the creation's bank 1 into the one bank.
    UpdateBanks(false);
    module->ChangedEvent().Connect(this, &YModularSlot::MarkChanged);
}

YModularSlot::~YModularSlot() {
    for (YXmlNode* tree : banks) {
        delete tree;
    }
    banks.Free();
    if (module != nullptr) {
        module->Shutdown();
        delete module;
        module = nullptr;
    }
    ReleaseChildItems();
}

void YModularSlot::DefineItems() {
    const YString hidden = "~"_ys;
    // A host whose modules are inactive (the top bit of the first option
    // byte) shows no meters.
    if (!host->Options().Has(0, 7)) {
        for (int32_t m = 0; m < kMeterCount; ++m) {
            meters_[m]->Define(this, YString::Literal(kMeterNames[m]), hidden, YString());
        }
    }
    enabled_.Define(this, "Enabled"_ys, hidden, YString(), true, 0, false);
    enabled_.ChangeEvent().Connect(host, &YAudioPluginModular::OnSlotChanged);
    bank_.Define(this, "Bank"_ys, hidden, YString());
    bank_.ChangeEvent().Connect(this, &YModularSlot::OnBankChanged);
}

void YModularSlot::Configure() {
    // Blocks of the module are never longer than the host's sub-blocks.
    module->SetHostMaxBlockSize(host->GetInternalMaxBlockSize());
    host->CopyConfigurationTo(module, true);
}

void YModularSlot::AddParameters(YAudioPluginModular& plugin, const YString& prefix) {
    if (!plugin.Options().Has(0, 7)) {
        for (YMeterParameterItem* meter : meters_) {
            plugin.AddParameter(meter, prefix);
        }
    }
    plugin.AddParameter(&enabled_, prefix);
    plugin.AddParameter(&bank_, prefix);
}

bool YModularSlot::TakesPart() const { return enabled_.IsOn() && DepthOf(module) < kNestedTooDeep; }

void YModularSlot::MarkChanged(YValueEventPayload*) {
    changed = 1;
    host->InvalidateEditor();
}

// ---------------------------------------------------------------------------
// Routing of one slot

void YModularSlot::UpdateRouting(int32_t lane) {
    const int32_t lanes = std::min(host->GetBusCount(), int32_t(inputIndex.GetCount()));
    const auto bit = [](int32_t n) { return uint64_t(1) << (uint32_t(n) & 63); };
    maskOut = 0;
    lastSustain.store(0, std::memory_order_relaxed);
    lastController.store(0, std::memory_order_relaxed);
    if (entry->inputCount < 0) {
        // Any number of inputs: the masks are authoritative.
        inputCount = 0;
        for (int32_t n = 0; n < lanes; ++n) {
            if ((maskIn & bit(n)) != 0) {
                inputIndex[inputCount] = n;
                inputSteal[inputCount] = (maskInSteal & bit(n)) != 0 ? 1 : 0;
                ++inputCount;
            }
        }
        // The module mixes as many buses as its mask names.
        module->SetInputCount(inputCount);
    } else {
        maskIn = 0;
        maskInSteal = 0;
        inputCount = std::min(entry->inputCount, lanes);
        for (int32_t k = 0; k < inputCount; ++k) {
            int32_t read = inputIndex[k] < 0 ? lane : inputIndex[k];
            // A side-chain left unset reads the main input's lane.
            if (entry->inputCount == 2 && k == 1 && inputIndex[1] == -1) {
                read = inputIndex[0] < 0 ? lane : inputIndex[0];
            }
            maskIn |= bit(read);
            if (inputSteal[k] != 0) {
                maskInSteal |= bit(read);
            }
        }
    }
    // Lanes beyond the host's are cut: a loaded mask may name any of 64.
    const uint64_t laneMask = lanes >= 64 ? ~uint64_t(0) : bit(lanes) - 1;
    maskIn &= laneMask;
    maskInSteal &= maskIn;
    outputCount = std::clamp(outputCount, 0, lanes);
    int32_t write = lane;
    for (int32_t k = 0; k < outputCount; ++k) {
        outputIndex[k] = write;
        maskOut |= bit(write);
        write = write + 1 >= lanes ? 0 : write + 1;
    }
}

// ---------------------------------------------------------------------------
// Banks

YBankParameterItem::YBankParameterItem() : YIntParameterItem(0, 0, 1) { Value().SetFormat(YString()); }

YString YBankParameterItem::BankText(int32_t bank) const {
    const int64_t shown = int64_t(bank) + 1;
    YString format;
    format.AssignTiny(bankValue_.GetFormat());
    if (!format.IsEmpty()) {
        try {
            return YFormatter(format).AddInt(shown).Result();
        } catch (const YException&) {
        }
    }
    return IntToText(shown, 10, 0, u' ');
}

int32_t YBankParameterItem::ParseBank(const YString& text) {
    int32_t at = 0;
    const bool negative = text.Length() > 0 && text.CharAt(0) == u'-';
    at += negative ? 1 : 0;
    int64_t number = 0;
    for (; at < text.Length() && text.CharAt(at) >= u'0' && text.CharAt(at) <= u'9'; ++at) {
        // Saturates well inside int32 after the sign and the step down.
        number = std::min<int64_t>(number * 10 + (text.CharAt(at) - u'0'), int64_t(1) << 31);
    }
    return int32_t(std::clamp<int64_t>((negative ? -number : number) - 1, INT32_MIN, INT32_MAX));
}

double YBankParameterItem::ParseToNormalized(const YString& text) const {
    return bankValue_.ValueToNormalized(std::clamp(ParseBank(text), bankValue_.GetMin(), bankValue_.GetMax()));
}

bool YBankParameterItem::SetBankText(const YString& text) {
    const int32_t bank = ParseBank(text);
    const bool changed = bank != bankValue_.Get();
    *bankValue_.GetTarget() = bank;
    bankValue_.MarkChanged();
    AnnounceValue(true, false, false);
    return changed;
}

void YModularSlot::UpdateBanks(bool trim) {
    bankCount = std::clamp(bankCount, 1, kMaxBanks);
    bank_.Value().SetRange(0, (bankCount >= 3 ? bankCount : 2) - 1);
    bank_.Value().RangeChanged();
    currentBank = std::clamp(currentBank, 0, bankCount - 1);
    while (banks.GetCount() < bankCount) {
        banks.Append(new YXmlNode("Bank"_ys));
    }
    if (trim) {
        while (banks.GetCount() > bankCount) {
            delete banks[banks.GetCount() - 1];
            banks.RemoveAt(banks.GetCount() - 1);
        }
    }
}

void YModularSlot::OnBankChanged(YEventPayload*) {
    UpdateBanks(false);
    const int32_t selected = bank_.Value().Get();
    if (bankCount >= 2 && selected != currentBank) {
        currentBank = selected;
        ApplyBank();
    }
}

void YModularSlot::ApplyBank() {
    UpdateBanks(false);
    if (currentBank < 0 || currentBank >= banks.GetCount()) {
        return;
    }
    // Switching only loads a tree into the module; the module's current
    // state is never written back into a bank.
    YStoreContext load{0, banks[currentBank]};
    module->StoreChildState(load);
    ReapplyMultiParameters();
}

void YModularSlot::ReapplyMultiParameters() {
    if (bankUpdateMP.IsEmpty()) {
        return;
    }
    YAudioPlugin* target = host;
    for (int32_t level = 0; level < bankUpdateLevel && target->GetParent() != nullptr; ++level) {
        target = target->GetParent();
    }
    // Comma-separated MultiParameter numbers from 1; an empty piece reads
    // as 0, and numbers outside the target's MultiParameters are skipped.
    const int32_t count = target->GetMultiParameterCount();
    for (int32_t start = 0; start <= bankUpdateMP.Length();) {
        int32_t end = start;
        while (end < bankUpdateMP.Length() && bankUpdateMP.CharAt(end) != u',') ++end;
        const int64_t number = lh::parameters::ParseLeadingInteger(bankUpdateMP.Mid(start, end - start));
        if (number >= 1 && number <= count) {
            YMultiParameter* multi = target->GetMultiParameter(int32_t(number - 1));
            if (!multi->ControlsMultiParameters()) multi->Apply(true, true);
        }
        start = end + 1;
    }
    // The target refreshes what depends on its parameters at the next block.
    target->MarkParametersChanged();
}
