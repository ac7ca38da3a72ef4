#include "reverb/YEarlySlot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/text/YFormatter.h"
#include "io/xml/YXmlNode.h"
#include "reverb/YReverbLateHelp.h"

const char* const YEarlySlot::kModeNames[kModeCount] = {"Direct",   "Diffuser", "Room",  "Reverb 1",
                                                        "Reverb 2", "Canyon",   "Ringer"};

namespace {

constexpr uint64_t kMask48 = (uint64_t(1) << 48) - 1;

char* PutWord(char* out, const char* word, bool spaced) {
    while (*word != 0) *out++ = *word++;
    if (spaced) *out++ = ' ';
    return out;
}

char* PutNumber(char* out, int32_t value, bool spaced) {
    char digits[12];
    int32_t n = 0;
    uint32_t v = static_cast<uint32_t>(value < 0 ? -value : value);
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (value < 0) *out++ = '-';
    while (n > 0) *out++ = digits[--n];
    if (spaced) *out++ = ' ';
    return out;
}

// The tap's name up to its item's suffix: "Early 0 Channel 1 Tap 5 " as a
// label, "Early0Channel1Tap5" as a key; returns where the suffix goes.
char* PutTapName(char* out, int32_t slot, int32_t set, int32_t tap, bool spaced) {
    out = PutNumber(PutWord(out, "Early", spaced), slot, spaced);
    out = PutNumber(PutWord(out, "Channel", spaced), set, spaced);
    return PutNumber(PutWord(out, "Tap", spaced), tap, spaced);
}

YString Numbered(const char* stem, const YString& n) {
    YString key = YString::FromCString(stem);
    key.Append(n);
    return key;
}

// The early items are read by the block itself: none runs the update pass.
void KeepFromOwner(YParameterItem& item) { item.ChangeFlags(0, 0, YParameterItem::kMarksOwner); }

// The help text of the item whose key is base plus the slot number.
YString Help(const char* base) { return ExpandSlotHelp(FindEarlyHelp(base)); }

// A ranged value item: range, default and current value, then defined with
// the key base plus the slot number n.
template <class Item>
void DefineValue(Item& item, YStorable* owner, const YString& label, const char* base, const YString& n, double min,
                 double max, double defaultValue, bool immediate) {
    item.Value().SetRange(min, max);
    item.Value().SetDefault(defaultValue);
    item.Value().MarkChanged();
    item.DefineParameter(owner, label, Numbered(base, n), Help(base));
    if (immediate) item.ChangeFlags(0, YParameterItem::kImmediate, 0);
    KeepFromOwner(item);
}

}  // namespace

YEarlySlot::YEarlySlot() = default;

double YEarlySlot::DrawUniform(uint64_t& state) {
    state = (state * 25214903917ull + 11) & kMask48;
    const uint32_t top = static_cast<uint32_t>(state >> 16);
    return top == 0xFFFFFFFFu ? 0.0 : top * (1.0 / 4294967296.0);
}

void YEarlySlot::Define(YStorable* owner, int32_t slot, uint64_t& random, bool automateTaps) {
    const YString n = YFormatter("{0}"_ys).AddInt(slot + 1).Result();
    if (slot == 0) {
        section.DefineSection(owner, Numbered("ER ", n));
        section.SetId("Tab"_ys);
        section.ChangeFlags(1, YParameterItem::kStorable, 0);
    } else {
        section.DefineSection(owner, Numbered("ER ", n));
    }
    enable.Define(owner, Numbered("Early reflections ", n), Numbered("Early", n), Help("Early"), false, slot == 0);
    KeepFromOwner(enable);
    mode.Define(owner, "Mode"_ys, Numbered("ModeE", n), Help("ModeE"), 0);
    KeepFromOwner(mode);
    DefineValue(complexity, owner, "Complexity"_ys, "ComplexityE", n, 1, 64, 30, false);
    complexity.Value().SetFormat("{0.2}"_ys);
    DefineValue(length, owner, "Length"_ys, "LengthE", n, 0.001, 1, 0.1, true);
    DefineValue(decay, owner, "Decay"_ys, "DecayE", n, -60, 60, -10, false);
    DefineValue(deform, owner, "Deform"_ys, "DeformE", n, -1, 1, 0, false);
    DefineValue(predelay, owner, "Predelay"_ys, "PredelayE", n, 0, 1, 0, false);
    DefineValue(volume, owner, "Volume"_ys, "VolumeE", n, 0, 2, 1, false);
    DefineValue(panorama, owner, "Panorama"_ys, "PanoramaE", n, -1, 1, 0, false);
    DefineValue(widening, owner, "Widening"_ys, "WideningE", n, -1, 2, 0, false);
    DefineValue(cross, owner, "Cross"_ys, "CrossE", n, 0, 2, 0, false);
    // The first slot has no previous slot to chain with.
    if (slot > 0) {
        DefineValue(input, owner, "Input"_ys, "InputE", n, 0, 2, 0, false);
        DefineValue(output, owner, "Output"_ys, "OutputE", n, 0, 2, 1, false);
    }
    monophonic.Define(owner, "Monophonic"_ys, Numbered("MonophonicE", n), Help("MonophonicE"), false, 1, false);
    KeepFromOwner(monophonic);
    invert.Define(owner, "Invert"_ys, Numbered("InvertE", n), Help("InvertE"), false, 1, false);
    KeepFromOwner(invert);
    modulation.Define(owner, "Modulation"_ys, Numbered("ModulationE", n), Help("ModulationE"), false, false);
    KeepFromOwner(modulation);
    DefineValue(modulationDepth, owner, "Depth"_ys, "ModulationDepthE", n, 0, 1, 0.5, false);
    DefineValue(modulationRate, owner, "Rate"_ys, "ModulationRateE", n, 0.01, 10, 0.2, false);
    DefineFilter(owner, n, false);
    DefineFilter(owner, n, true);
    DefineTaps(owner, slot, random, automateTaps);
    // The panels and the Taps section after the slot's own panel belong to
    // its group: its group preset, and the names hosts and controls see
    // ("Early reflections 1 - Modulation - Depth"), run on to the next
    // slot's section.
    for (YParameterItem* item : std::initializer_list<YParameterItem*>{&modulation, &highPass, &lowPass, &taps})
        item->SetItemFlags(uint8_t(item->GetItemFlags() & ~YParameterItem::kSection));
}

void YEarlySlot::DefineFilter(YStorable* owner, const YString& n, bool low) {
    YGroupParameterItem& panel = low ? lowPass : highPass;
    panel.Define(owner, low ? "Low-pass"_ys : "High-pass"_ys, Numbered(low ? "LPE" : "HPE", n),
                 Help(low ? "LPE" : "HPE"), true, false);
    KeepFromOwner(panel);
    DefineValue(low ? lowPassFrequency : highPassFrequency, owner, "Frequency"_ys, low ? "LPEF" : "HPEF", n, kLog20,
                kLog20000, low ? kLog20000 : kLog20, false);
    YRangedItem<YQuarticCurveValue>& q = low ? lowPassQ : highPassQ;
    DefineValue(q, owner, "Q"_ys, low ? "LPEQ" : "HPEQ", n, 0.05, 100, 0.7071067811865476, false);
    q.Value().SetFormat("{0.2}"_ys);
    // A Q change redesigns the filter through the update pass.
    q.ChangeFlags(0, YParameterItem::kMarksOwner, 0);
}

void YEarlySlot::DefineTaps(YStorable* owner, int32_t slot, uint64_t& random, bool automateTaps) {
    taps.DefineSection(owner, "Taps"_ys);
    taps.SetId("Taps"_ys);
    for (int32_t c = 0; c < kSetCount; ++c) {
        for (int32_t t = 0; t < kTapCount; ++t) {
            YTapPoint& point = points[c * kTapCount + t];
            point.time = &tapTime[c][t];
            point.level = &tapLevel[c][t];
            point.colour = kSetColours[c];
            // "Early 0 Channel 1 Tap 5 " and its key "Early0Channel1Tap5",
            // written once per tap for its two items.
            char label[48], key[48];
            char* const labelEnd = PutTapName(label, slot, c, t, true);
            char* const keyEnd = PutTapName(key, slot, c, t, false);
            const double time = DrawUniform(random);
            const double x = 2.0 * DrawUniform(random) - 1.0;
            const double level = x > 0 ? std::pow(x, 0.4) : -std::pow(-x, 0.4);
            const struct {
                YTypedParameterItem& item;
                const char* suffix;
                double min, value;
            } items[] = {{tapTime[c][t], "Time", 0.0, time}, {tapLevel[c][t], "Level", -1.0, level}};
            for (const auto& i : items) {
                i.item.Value().SetRange(i.min, 1.0);
                i.item.Value().SetDefault(i.value);
                i.item.Value().SetValue(i.value);
                std::strcpy(labelEnd, i.suffix);
                std::strcpy(keyEnd, i.suffix);
                i.item.Define(owner, YString::FromCString(label), YString::FromCString(key), YString());
                // Kept by the slot's own tap store, not the generic walk.
                i.item.ChangeFlags(0, automateTaps ? YParameterItem::kParameter : 0,
                                   YParameterItem::kHostAutomation | (automateTaps ? 0 : YParameterItem::kParameter));
                i.item.ChangeFlags(1, 0, YParameterItem::kStorable);
            }
        }
    }
    UpdateTapPoints();
}

void YEarlySlot::UpdateTapPoints() {
    const double k = std::ceil(complexity.Value().Get());
    const int32_t count = k >= 0 ? static_cast<int32_t>(std::min(k, double(kTapCount))) : 0;
    const bool mono = monophonic.IsOn();
    for (int32_t c = 0; c < kSetCount; ++c)
        for (int32_t t = 0; t < kTapCount; ++t) points[c * kTapCount + t].active = t < count && (c == 0 || !mono);
}

YEarlySettings YEarlySlot::ReadSettings() {
    YEarlySettings s;
    s.mode = mode.Value().Get();
    s.complexity = complexity.GetTarget();
    s.length = length.GetTarget();
    s.decay = decay.GetTarget();
    s.deform = deform.GetTarget();
    s.monophonic = monophonic.IsOn();
    return s;
}

void YEarlySlot::ReadTaps(YEarlyTaps& out, int32_t count) const {
    for (int32_t c = 0; c < kSetCount; ++c) {
        for (int32_t t = 0; t < std::min(count, kTapCount); ++t) {
            out.time[c][t] = tapTime[c][t].GetTarget();
            out.level[c][t] = tapLevel[c][t].GetTarget();
        }
    }
}

void YEarlySlot::StoreTaps(YXmlNode& node, bool storing) {
    for (int32_t c = 0; c < kSetCount; ++c) {
        for (int32_t column = 0; column < 2; ++column) {
            YTypedParameterItem* items[kTapCount];
            for (int32_t t = 0; t < kTapCount; ++t)
                items[t] = column == 0 ? static_cast<YTypedParameterItem*>(&tapTime[c][t]) : &tapLevel[c][t];
            const YString name = YFormatter(column == 0 ? "c{0}Time"_ys : "c{0}Level"_ys).AddInt(c).Result();
            double values[kTapCount];
            if (storing) {
                for (int32_t t = 0; t < kTapCount; ++t) values[t] = items[t]->Value().Get();
                node.GetOrAddSubItem(name)->SetBinaryValue(values, kTapColumnBytes, false);
                continue;
            }
            const YXmlNode* child = node.FindSubItem(name);
            if (child == nullptr ||
                child->GetBinaryValue(values, kTapColumnBytes, true, YXmlNode::kBinaryLenient) < kTapColumnBytes)
                continue;
            for (int32_t t = 0; t < kTapCount; ++t) {
                YValue& value = items[t]->Value();
                const double x = std::isnan(values[t]) ? value.GetDefault() : values[t];
                value.SetValue(x);  // clamps into the range
                items[t]->SyncTarget();
            }
        }
    }
}
