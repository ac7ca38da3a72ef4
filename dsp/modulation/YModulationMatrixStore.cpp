// The per-parameter modulator in the settings: the content of the
// parameter's "MOD" element. A load reads everything aside first, so a tree
// that fails (a curve with too many points, a coordinate that is no number)
// leaves the modulator as it was.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "dsp/modulation/YModulationMatrix.h"
#include "core/text/YKeywordTable.h"
#include "io/xml/YXmlNode.h"

namespace {

// Numbers closer than this to their default count as unchanged and are left out of the settings.
constexpr double kChangeTolerance = 1e-10;
// The position in this list is the domain constant itself: 0 is kDomainOff, 1 is
// kDomainLinearFrequency. The texts are what the settings hold, so a renamed one no longer matches
// stored trees and loads as entry 0.
const char* const kDomainNames[] = {"Off", "Linear frequency"};
// Same order as YModulationEntry::Combine, since StoreChain indexes it with entry.combine and a
// load takes the found index back as the operator: "Sub" at 2 is kSub.
const char* const kCombineNames[YModulationEntry::kCombineCount] = {"Mul", "Add", "Sub", "Max", "Min"};
// The source a stored entry names when its name is missing.
const char* const kDefaultSourceName = "Env 1";

YString Numbered(const char* prefix, int32_t n) {
    char text[32];
    // Numbers count from 0, so chain 2 gives "R2". snprintf cuts text beyond 31 characters, which
    // the short prefixes here never reach.
    std::snprintf(text, sizeof text, "%s%d", prefix, n);
    return YString::FromCString(text);
}

YHashedString Key(const char* name) { return YHashedString(YString::Literal(name)); }
YHashedString Key(const YString& name) { return YHashedString(name); }

const YKeywordTable& DomainNames() {
    // Built on the first call and kept from then on; later calls only return the reference.
    static const YKeywordTable table(kDomainNames);
    return table;
}
const YKeywordTable& CombineNames() {
    static const YKeywordTable table(kCombineNames);
    return table;
}

// The index of text in a list; 0 for anything else, absent included.
int32_t FindName(const YString& text, const YKeywordTable& names) {
    const int32_t found = names.Find(text);
    return found >= 0 ? found : 0;
}

void WriteFlag(YXmlNode& node, const YHashedString& key, bool on) {
    YVariant v;
    v.SetInt8(on ? 1 : 0);
    node.SetAttribute(key, v);
}

bool ReadFlag(YXmlNode& node, const YHashedString& key, bool absent) {
    // GetAttribute takes no key: it reads the attribute that HasAttribute has just found, so the
    // test must come directly before it. The other readers rely on the same pairing.
    return node.HasAttribute(key) ? node.GetAttribute().ToBool() : absent;
}

int32_t ReadCount(YXmlNode& node, int32_t limit) {
    if (!node.HasAttribute(Key("Count"))) {
        return 0;
    }
    // The count bounds loops over fixed arrays, so it is forced into range here: with a limit of
    // 4, a stored 9 becomes 4 and -2 becomes 0.
    return std::clamp(node.GetAttribute().ToInt(), 0, limit);
}

// A stored number read into [min, max]; absent or not a number gives fallback.
double ReadNumber(YXmlNode& node, const YHashedString& key, double fallback, double min, double max) {
    if (!node.HasAttribute(key)) {
        return fallback;
    }
    const double x = node.GetAttribute().ToDouble();
    // Infinities take the fallback too instead of being clamped to a limit. A finite 1.5 read into
    // -1 .. 1 becomes 1.
    return std::isfinite(x) ? std::clamp(x, min, max) : fallback;
}

void WriteNumber(YXmlNode& node, const YHashedString& key, double value, double defaultValue) {
    // A value that is no number fails this comparison and is not written, so the next load uses
    // the default.
    if (std::fabs(value - defaultValue) >= kChangeTolerance) {
        node.SetAttribute(key, YVariant::FromDouble(value));
    }
}

// One entry as read, before it is applied.
struct LoadedEntry {
    int32_t source = -1;
    bool invert = false;
    int32_t combine = 0;
    double amount = 1.0;
    bool curveOn = false;
    // Owned here until the apply step copies it into the entry's own curve.
    std::unique_ptr<YEnvelope> curve;  // null: the entry has none
};

// The initial values describe an empty chain, which is what a counted chain without a row of its
// own loads as.
struct LoadedChain {
    int32_t count = 0;
    bool bipolar = false;
    LoadedEntry entries[YModulationMatrix::kEntries];
};

// A curve read from the child element into a fresh envelope.
std::unique_ptr<YEnvelope> ReadCurve(YStoreContext& context, YXmlNode& child) {
    auto curve = std::make_unique<YEnvelope>();
    curve->MinY = -1.0;
    curve->MaxY = 1.0;
    YStoreContext section{0, &child};
    curve->Store(section);
    // A child without points still yields a usable curve, the straight line, so callers never
    // receive an empty envelope.
    if (curve->GetPointCount() == 0) {
        curve->SetLine(0.0, 1.0);
    }
    return curve;
}

}  // namespace

// Runs only when storing. Values equal to what the reader assumes for an absent attribute are left
// out, so the defaults here and in StoreSettings must stay in step.
void YModulationMatrix::StoreChain(YStoreContext& context, int32_t chain) {
    YXmlNode& row = *context.node->GetOrAddSubItem(Numbered("R", chain));
    if (entryCounts_[chain] != 0) {
        row.SetAttribute(Key("Count"), YVariant::FromInt(entryCounts_[chain]));
    }
    if (bipolar_[chain] != 0) {
        WriteFlag(row, Key("UpAndDown"), true);
    }
    // Only entries in use are written; whatever the entries past the count hold does not survive a
    // store and load.
    for (int32_t j = 0; j < entryCounts_[chain]; ++j) {
        YModulationEntry& entry = Entry(chain, j);
        const YModulationSource* source = SourceOf(entry);
        row.SetAttribute(Key(Numbered("src", j)),
                         YVariant::FromString(source != nullptr ? source->GetName() : YString()));
        // A curve is written even while it is switched off, because the presence of the child
        // element is what makes a load create the curve again.
        if (entry.HasCurve()) {
            YXmlNode* child = row.GetOrAddSubItem(Numbered("Transformation", j));
            if (entry.curveOn.load(std::memory_order_relaxed)) {
                WriteFlag(row, Key("Enabled"), true);
            }
            YStoreContext section = context.ForChild(child);
            entry.curve->Envelope().Store(section);
        }
        WriteNumber(row, Key(Numbered("x", j)), entry.amount.Value().Get(), 1.0);
        if (entry.combine != YModulationEntry::kMul) {
            row.SetAttribute(Key(Numbered("op", j)),
                             YVariant::FromString(YString::Literal(kCombineNames[entry.combine])));
        }
        if (entry.invert != 0) {
            WriteFlag(row, Key(Numbered("invert", j)), true);
        }
    }
}

void YModulationMatrix::StoreSettings(YStoreContext& context) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        // Only the off state is written: the reader takes a missing "Enabled" as true, but a
        // missing "Circular" as false.
        if (enabled_ == 0) {
            WriteFlag(node, Key("Enabled"), false);
        }
        if (circular_ != 0) {
            WriteFlag(node, Key("Circular"), true);
        }
        if (domain_ != kDomainOff) {
            node.SetAttribute(Key("Domain"), YVariant::FromString(YString::Literal(kDomainNames[domain_])));
        }
        WriteNumber(node, Key("Depth"), depth_.Value().Get(), depth_.Value().GetDefault());
        WriteNumber(node, Key("Analog"), drift_.Value().Get(), drift_.Value().GetDefault());
        if (chainCount_ != 0) {
            node.SetAttribute(Key("Count"), YVariant::FromInt(chainCount_));
        }
        for (int32_t i = 0; i < chainCount_; ++i) {
            StoreChain(context, i);
        }
        if (IsOutputCurveOn()) {
            WriteFlag(node, Key("TransformationEnabled"), true);
            YStoreContext section = context.ForChild(node.GetOrAddSubItem("Transformation"_ys));
            outputCurve_.Envelope().Store(section);
        }
        return;
    }

    // Reading: everything into locals first.
    const bool enabled = ReadFlag(node, Key("Enabled"), true);
    const bool circular = ReadFlag(node, Key("Circular"), false);
    const int32_t domain = FindName(node.GetAttributeText(Key("Domain"), YString()), DomainNames());
    const double depth = ReadNumber(node, Key("Depth"), depth_.Value().GetDefault(), -1.0, 1.0);
    const double drift = ReadNumber(node, Key("Analog"), drift_.Value().GetDefault(), 0.0, 1.0);
    const int32_t chains = ReadCount(node, kChains);
    // Sized for all chains, not just the stored ones, because the apply loop below walks all of
    // them and clears those past the count.
    auto loaded = std::make_unique<LoadedChain[]>(kChains);
    for (int32_t i = 0; i < chains; ++i) {
        YXmlNode* row = node.HasSubItem(Numbered("R", i)) ? node.GetSubItem() : nullptr;
        if (row == nullptr) {
            continue;
        }
        LoadedChain& chain = loaded[i];
        chain.count = ReadCount(*row, kEntries);
        chain.bipolar = ReadFlag(*row, Key("UpAndDown"), false);
        const bool curvesOn = ReadFlag(*row, Key("Enabled"), false);
        for (int32_t j = 0; j < chain.count; ++j) {
            LoadedEntry& entry = chain.entries[j];
            const YString name = row->GetAttributeText(Key(Numbered("src", j)), YString::Literal(kDefaultSourceName));
            const int32_t found = host_ != nullptr ? host_->FindSource(name) : -1;
            // A name the host does not list, or a missing host, selects source 0, so a loaded
            // entry never keeps -1.
            entry.source = found >= 0 ? found : 0;
            if (row->HasSubItem(Numbered("Transformation", j))) {
                entry.curve = ReadCurve(context, *row->GetSubItem());
                entry.curveOn = curvesOn;
            }
            // Only a chain's first entry may have a negative amount: a stored -0.5 stays -0.5 at j
            // = 0 but becomes 0 at j = 1.
            const double lowest = j == 0 ? -1.0 : 0.0;
            entry.amount = ReadNumber(*row, Key(Numbered("x", j)), 1.0, lowest, 1.0);
            entry.combine = FindName(row->GetAttributeText(Key(Numbered("op", j)), YString()), CombineNames());
            entry.invert = ReadFlag(*row, Key(Numbered("invert", j)), false);
        }
    }
    const bool outputOn = ReadFlag(node, Key("TransformationEnabled"), false);
    std::unique_ptr<YEnvelope> output;
    if (outputOn && node.HasSubItem("Transformation"_ys)) {
        output = ReadCurve(context, *node.GetSubItem());
    }

    // Applying: the audio thread sees the switches change only around
    // complete curves.
    SetOutputCurveOn(false);
    if (output != nullptr) {
        outputCurve_.Envelope().CopyFrom(*output);
    } else {
        // Without a stored output curve the points of the previous settings must go, or they would
        // remain in the editor's envelope.
        outputCurve_.Envelope().FreePoints();
        outputCurve_.Envelope().AdvanceChangeCounter();
        outputCurve_.Envelope().SetLine(0.0, 1.0);
    }
    // Changing the envelope does not touch the form being evaluated; only Rebuild compiles it and
    // swaps it in.
    outputCurve_.Rebuild();
    // The count stays 0 while the entries are rewritten and is set again only after every chain,
    // the domain, the depth and the drift are in place.
    SetChainCount(0);
    for (int32_t i = 0; i < kChains; ++i) {
        LoadedChain& chain = loaded[i];
        entryCounts_[i] = 0;
        for (int32_t j = 0; j < kEntries; ++j) {
            YModulationEntry& entry = Entry(i, j);
            const LoadedEntry& from = chain.entries[j];
            // Every entry is reset, including unused ones, so no source, amount or curve of the
            // earlier settings lingers past the new count.
            entry.Reset();
            if (j >= chain.count) {
                continue;
            }
            entry.source = from.source;
            entry.invert = from.invert ? 1 : 0;
            entry.combine = from.combine;
            entry.amount.Value().SetValue(from.amount);
            if (from.curve != nullptr) {
                // CreateCurve keeps an existing curve object, so the points are copied into it
                // rather than the object being replaced under the audio thread.
                entry.CreateCurve();
                entry.curve->Envelope().CopyFrom(*from.curve);
                entry.curve->Rebuild();
                // Switched on last, with release order after Rebuild, so a reader that acquires
                // true also sees the compiled curve.
                entry.curveOn.store(from.curveOn, std::memory_order_release);
            }
        }
        bipolar_[i] = chain.bipolar ? 1 : 0;
        SetEntryCount(i, i < chains ? chain.count : 0);
    }
    enabled_ = enabled ? 1 : 0;
    circular_ = circular ? 1 : 0;
    SetDomain(domain);
    depth_.Value().SetValue(depth);
    drift_.Value().SetValue(drift);
    SetChainCount(chains);
    // When the flag was stored without a "Transformation" child, this switches on the straight
    // line set above.
    SetOutputCurveOn(outputOn);
}
