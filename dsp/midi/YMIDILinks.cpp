/*
 * Turns controller values and played notes into a normalised value for the one parameter each link
 * is bound to. Both kinds of link share the target, its resolved index and the start of the store
 * walk through the base class. A controller value goes through Map, which deals with toggle and
 * trigger first and otherwise leaves the arithmetic to MapRange; a note goes through MapNote. The
 * results go back to the caller, and no target is set here.
 */
#include "dsp/midi/YMIDILinks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/text/NumberText.h"
#include "dsp/midi/YMIDISettings.h"
#include "io/xml/YXmlNode.h"
#include "plugin/parameters/YParameterRegistry.h"

using namespace midi_settings;

namespace {

constexpr double Clamp01(double x) { return x < 0.0 ? 0.0 : x > 1.0 ? 1.0 : x; }

// The group words and names of the 151 sources, built once.
struct SourceNameTable {
    static constexpr int32_t kLength = 40;
    char text[YMIDIControllerLink::kSourceCount][kLength];
    // These point into text of the same object, so a copied table would point into the original.
    const char* names[YMIDIControllerLink::kSourceCount];

    // The first range whose upper bound exceeds i wins, so the tests must stay in rising order.
    // Source 18 becomes "User 018 Knob 3", source 140 "Main 6".
    SourceNameTable() {
        // A null entry keeps its place, so the later names stay on their controller numbers; Write
        // then prints group and number alone, as in "Global 003".
        static const char* const kNamed[] = {
            "Bank select", "Modulation wheel", "Breath controller", nullptr, "Foot controller", "Glide time",
            "Data entry",  "Volume",           "Balance",           nullptr, "Panorama",        "Expression",
            "Effect 1",    "Effect 2"};
        static const char* const kSynth[] = {"Sound variation", "Resonance", "Release time", "Attack time", "Cut-off"};
        static const char* const kEffects[] = {"Reverb", "Tremolo", "Chorus", "Detune", "Phaser"};
        static const char* const kActions[] = {
            "All sound off", "All controllers off", "Local control", "All notes off", "off", "on", "Mono on",
            "Poly on"};
        static const char* const kSpecial[] = {"Aftertouch",  "Pitch-bend", "Velocity (on & off)", "Velocity (on)",
                                               "Note on/off", "Note index", "Note index (on)"};
        for (int32_t i = 0; i < YMIDIControllerLink::kSourceCount; ++i) {
            char* out = text[i];
            if (i < 14) {
                Write(out, "Global", i, kNamed[i]);
            } else if (i < 16) {
                Write(out, "User", i, nullptr);
            } else if (i < 22) {
                Numbered(out, "User", i, "Knob", i - 15);
            } else if (i < 32) {
                Numbered(out, "User", i, "Ctrl", i - 21);
            } else if (i < 64) {
                Write(out, "X", i, nullptr);
            } else if (i < 70) {
                static const char* const kPedals[] = {"Sustain",    "Portamento", "Sostenuto",
                                                      "Soft pedal", "Legato",     "Hold 2"};
                Write(out, "Pedals", i, kPedals[i - 64]);
            } else if (i < 75) {
                Write(out, "Synth", i, kSynth[i - 70]);
            } else if (i < 80) {
                Numbered(out, "Synth", i, "Control", i - 74);
            } else if (i < 91) {
                Numbered(out, "Synth", i, "Tone", i - 79);
            } else if (i < 96) {
                Write(out, "Effects", i, kEffects[i - 91]);
            } else if (i < 120) {
                Write(out, "Utility", i, nullptr);
            } else if (i < 128) {
                Write(out, "Action", i, kActions[i - 120]);
            } else if (i < YMIDIControllerLink::kMainFirst) {
                std::snprintf(out, kLength, "Special %s", kSpecial[i - 128]);
            } else {
                std::snprintf(out, kLength, "Main %d", i - YMIDIControllerLink::kMainFirst + 1);
            }
            names[i] = out;
        }
    }
    static void Write(char* out, const char* group, int32_t number, const char* name) {
        if (name != nullptr) {
            std::snprintf(out, kLength, "%s %03d %s", group, number, name);
        } else {
            std::snprintf(out, kLength, "%s %03d", group, number);
        }
    }
    static void Numbered(char* out, const char* group, int32_t number, const char* word, int32_t k) {
        std::snprintf(out, kLength, "%s %03d %s %d", group, number, word, k);
    }
};

const char* const kModeNames[YMIDINoteLink::kModeCount] = {
    "Key",    "Key (in octave)",      "Linear",   "Logarithmic",   "On/Off",        "On/Off (all octaves)",
    "Switch", "Switch (all octaves)", "Velocity", "Velocity (on)", "Velocity (off)"};

// Frequency of a note (with shift and bend in semitones).
double NoteFrequency(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// (x - lo) / (hi - lo), or a step at lo when the range is empty: a key
// range of one note must not divide by zero.
double RangePosition(double x, double lo, double hi) { return hi > lo ? (x - lo) / (hi - lo) : x > lo ? 1.0 : 0.0; }

}  // namespace

// ---------------------------------------------------------------------------
// Both kinds

YMIDILink::YMIDILink(YParameterRegistry* plugin, int32_t index) : plugin_(plugin), number_(index + 1) {
    enabled_.Define(nullptr, ItemName("Enabled"), YString(), YString(), false, 0, false);
    value_.Define(nullptr, ItemName("Value"), YString(), YString());
    maxValue_.Define(nullptr, ItemName("MaxValue"), YString(), YString());
    // Both items get the address of targetIndex_, not its current value, so a later SetTarget
    // needs no new linking. The address stays good because links cannot be copied.
    value_.SetLinkedParameter(plugin, &targetIndex_);
    maxValue_.SetLinkedParameter(plugin, &targetIndex_);
}

// number_ counts from 1, so the link made with index 0 names its items "1 Enabled", "1 Value" and
// so on.
YString YMIDILink::ItemName(const char* word) const {
    YString name = IntToText(number_, 10, 0, u' ');
    name += " "_ys;
    name += YString::Literal(word);
    return name;
}

void YMIDILink::Reset() {
    targetIndex_ = -1;
    parameterName_ = YString();
    enabled_.SetNormalizedQuiet(0.0);
    value_.SetNormalizedQuiet(0.0);
    maxValue_.SetNormalizedQuiet(1.0);
    channel_ = 0;
}

bool YMIDILink::HasValidTarget() const {
    return plugin_ != nullptr && targetIndex_ >= 0 && targetIndex_ < plugin_->GetParameterCount();
}

void YMIDILink::SetTarget(const YString& parameterName) {
    parameterName_ = parameterName;
    ResolveTarget();
}

// The name is kept when the look-up finds nothing, so a later call can still bind the link once
// the parameter exists. An empty name is not looked up.
void YMIDILink::ResolveTarget() {
    targetIndex_ =
        plugin_ != nullptr && !parameterName_.IsEmpty() ? plugin_->ResolveParameterId(parameterName_, nullptr) : -1;
}

double YMIDILink::GetTargetValue(double fallback) const {
    return HasValidTarget() ? plugin_->GetParameter(targetIndex_).item->GetNormalized() : fallback;
}

// Serves storing and loading alike. A false return makes the derived Store stop: either there is
// no target to write settings for, or Reset has already put the link at its defaults.
bool YMIDILink::StoreHead(YStoreContext& context) {
    bool enabled = IsEnabled();
    StoreBool(context, "Enabled"_yh, enabled, false);
    if (context.IsStoring()) {
        if (parameterName_.IsEmpty()) {
            return false;
        }
    } else {
        YString name;
        StoreText(context, "ParameterName"_yh, name);
        if (name.IsEmpty()) {
            // Reset is virtual, so this also restores the derived link's own settings, and it
            // discards the "Enabled" just read.
            Reset();
            return false;
        }
        enabled_.SetNormalizedQuiet(enabled ? 1.0 : 0.0);
        SetTarget(name);
    }
    if (context.IsStoring()) {
        StoreText(context, "ParameterName"_yh, parameterName_);
    }
    double value = GetValue();
    double maxValue = GetMaxValue();
    StoreDouble(context, "Value"_yh, value, 0.0, 0.0, 1.0);
    StoreDouble(context, "MaxValue"_yh, maxValue, 1.0, 0.0, 1.0);
    if (!context.IsStoring()) {
        value_.SetNormalizedQuiet(value);
        maxValue_.SetNormalizedQuiet(maxValue);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Controller links

const char* const* YMIDIControllerLink::SourceNames() {
    static const SourceNameTable table;
    return table.names;
}

YMIDIControllerLink::YMIDIControllerLink(YParameterRegistry* plugin, int32_t index)
    : YMIDILink(plugin, index), controller_(kSourceCount, SourceNames()) {
    invert_.Define(nullptr, ItemName("Invert"), YString(), YString(), false, 0, false);
    range_.Define(nullptr, ItemName("Range"), YString(), YString());
    controller_.Define(nullptr, ItemName("Controller"), YString(), YString(), kDefaultSource);
}

void YMIDIControllerLink::Reset() {
    YMIDILink::Reset();
    invert_.SetNormalizedQuiet(0.0);
    range_.SetNormalizedQuiet(1.0);
    SetSource(kDefaultSource);
    fullRange = kDefaultRangeMode;
    interpolated = true;
    trigger = false;
    toggle = false;
    toggleState = false;
    releaseCountdown = -1;
}

void YMIDIControllerLink::AddParameters(YParameterRegistry& registry) {
    static constexpr int32_t kOption = 73;
    static constexpr int32_t kControllerOption = 121100;
    const YString group = "MIDI controllers"_ys;
    YParameterItem* items[] = {&enabled_, &value_, &maxValue_, &range_, &invert_};
    for (YParameterItem* item : items) {
        registry.AddParameterWithOptions(item, group, kOption, -1, true);
    }
    registry.AddParameterWithOptions(&controller_, group, kControllerOption, -1, true);
}

// Here t runs from 0 to 1 as e runs from -1 to 1. The examples below use f = 0.8, g = 0.6 and m =
// 0.2.
double YMIDIControllerLink::MapRange(double e) const {
    const double f = GetValue();
    const double m = GetMaxValue();
    const double g = GetRange();
    const double t = e / 2.0 + 0.5;
    double r;
    switch (fullRange) {
        // Centred on f, with the half width cut to the nearer edge: min(0.8, 0.2, 0.3) = 0.2 gives
        // 0.6 to 1.
        case 0: r = f + e * std::min({f, 1.0 - f, g / 2.0}); break;
        // Keeps the full width and moves the centre instead: 0.8 becomes 0.7, giving 0.4 to 1.
        case 1: r = std::max(std::min(1.0 - g / 2.0, f), g / 2.0) + e * g / 2.0; break;
        // Upwards from f, cut at 1: 0.8 to 1.
        case 2: r = f + t * std::min(g, 1.0 - f); break;
        // Downwards from f, cut at 0: e = 1 gives 0.2.
        case 3: r = f - t * std::min(g, f); break;
        // From f to m, which may lie below f and so reverse the direction: e = 0 gives 0.5.
        case 4: r = f + t * (m - f); break;
        // Any other mode ignores e and stays at f.
        default: r = f; break;
    }
    return Clamp01(r);
}

// Toggle takes precedence over trigger, and trigger over the continuous mapping. On false, result
// is left unwritten.
bool YMIDIControllerLink::Map(double x, double& result, bool& interpolate, bool& release) {
    interpolate = false;
    release = false;
    const bool pressed = x >= 0.5;
    if (toggle) {
        if (!trigger) {
            // One press flips the target once: the values 0.2, 0.9, 0.95, 0.1 act at 0.9 alone.
            // With trigger set too, this test is skipped and each value received flips it.
            const bool previous = toggleState;
            toggleState = pressed;
            if (previous || !pressed) {
                return false;
            }
        }
        // The new state comes from the target itself, so one moved by other means still flips to
        // its other side.
        result = GetTargetValue(0.0) < 0.5 ? 1.0 : 0.0;
        return true;
    }
    if (trigger) {
        const double e = pressed != IsInverted() ? 1.0 : -1.0;
        result = MapRange(e);
        release = pressed;
        return true;
    }
    // Maps 0..1 onto -1..1, where inverting is a change of sign. With f = 0.2, m = 0.8 and mode 4,
    // x = 0.25 gives e = -0.5 and 0.35, or 0.65 when inverted.
    const double e = 2.0 * x - 1.0;
    result = MapRange(IsInverted() ? -e : e);
    interpolate = interpolated;
    return true;
}

void YMIDIControllerLink::Store(YStoreContext& context) {
    if (!StoreHead(context)) {
        return;
    }
    // Settings held in items go through locals and are written back below after loading; the plain
    // fields are passed directly.
    double range = GetRange();
    bool invert = IsInverted();
    int32_t source = GetSource();
    StoreDouble(context, "Range"_yh, range, 1.0, 0.0, 1.0);
    StoreBool(context, "Invert"_yh, invert, false);
    StoreInt(context, "Channel"_yh, channel_, 0, 0, 16);
    StoreInt(context, "Controller"_yh, source, kDefaultSource, 0, kSourceCount - 1);
    StoreInt(context, "FullRange"_yh, fullRange, kDefaultRangeMode, -1, kRangeModes);
    StoreBool(context, "Interpolated"_yh, interpolated, true);
    StoreBool(context, "Trigger"_yh, trigger, false);
    StoreBool(context, "Toggle"_yh, toggle, false);
    if (!context.IsStoring()) {
        range_.SetNormalizedQuiet(range);
        invert_.SetNormalizedQuiet(invert ? 1.0 : 0.0);
        SetSource(source);
    }
}

// ---------------------------------------------------------------------------
// Note links

const YNameList<YMIDINoteLink::kModeCount>& YMIDINoteLink::ModeNames() {
    static const YNameList<kModeCount> names(kModeNames);
    return names;
}

YMIDINoteLink::YMIDINoteLink(YParameterRegistry* plugin, int32_t index) : YMIDILink(plugin, index) {
    shift_.Define(nullptr, ItemName("Shift"), YString(), YString());
}

int32_t YMIDINoteLink::GetShift() const { return const_cast<YIntParameterItem&>(shift_).Value().Get(); }

void YMIDINoteLink::SetShift(int32_t semitones) {
    // Maps -48..48 semitones onto 0..1: a shift of 12 is held as 60 / 96 = 0.625, no shift as 0.5.
    shift_.SetNormalizedQuiet(double(std::clamp(semitones, -kMaxShift, kMaxShift) + kMaxShift) / (2.0 * kMaxShift));
}

void YMIDINoteLink::Reset() {
    YMIDILink::Reset();
    SetShift(0);
    mode = kDefaultMode;
    note = kDefaultNote;
    noteMin = 0;
    noteMax = 127;
    fonr = false;
}

void YMIDINoteLink::AddParameters(YParameterRegistry& registry) {
    static constexpr int32_t kOption = 73;
    static constexpr int32_t kShiftOption = 110000;
    const YString group = "MIDI note controllers"_ys;
    YParameterItem* items[] = {&enabled_, &value_, &maxValue_};
    for (YParameterItem* item : items) {
        registry.AddParameterWithOptions(item, group, kOption, -1, true);
    }
    registry.AddParameterWithOptions(&shift_, group, kShiftOption, -1, true);
}

// Finds a position d between value and maximum, then blends the two. Shift and bend enter the
// frequency modes only; the range test uses the note as played.
bool YMIDINoteLink::MapNote(int32_t n, double bend, double& result) const {
    const int32_t lo = noteMin;
    const int32_t hi = noteMax;
    // With fonr set, a note outside goes on, and in the modes that use the range the clamp pins it
    // to the nearer end.
    if (!fonr && (n < lo || n > hi)) {
        return false;
    }
    double d;
    if (mode == kKeyInOctave) {
        // C gives 0 and B gives 1 in any octave: note 64 is 4 / 11, about 0.364.
        d = Clamp01((n % 12) / 11.0);
    } else if (mode == kKey) {
        d = Clamp01(RangePosition(n, lo, hi));
    } else {
        const double h = NoteFrequency(n + GetShift() + bend);
        // The ends are taken without shift and bend, so a shift moves the note within the range
        // and not the range itself.
        if (lo != 0 || hi != 127) {
            const double fLo = NoteFrequency(lo);
            const double fHi = NoteFrequency(hi);
            d = mode == kLogarithmic ? RangePosition(std::log10(h), std::log10(fLo), std::log10(fHi))
                                     : RangePosition(h, fLo, fHi);
            d = Clamp01(d);
        } else if (mode == kLogarithmic) {
            // The full note range spans 20 Hz to 20 kHz, three decades: 440 Hz gives log10(22) /
            // 3, about 0.447. Lower notes give a negative d, and the final clamp bounds the
            // result.
            d = std::log10(h / 20.0) / 3.0;
        } else {
            d = (h - 20.0) / 19980.0;
        }
    }
    const double v = GetValue();
    result = Clamp01(v + (GetMaxValue() - v) * d);
    return true;
}

void YMIDINoteLink::Store(YStoreContext& context) {
    if (!StoreHead(context)) {
        return;
    }
    int32_t shift = GetShift();
    StoreInt(context, "Shift"_yh, shift, 0, -kMaxShift, kMaxShift);
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        node.SetAttribute("Mode"_yh, YVariant::FromString(YString::Literal(kModeNames[std::clamp(mode, 0, 10)])));
    } else {
        SetShift(shift);
        mode = kDefaultMode;
        if (node.HasAttribute("Mode"_yh)) {
            YString text;
            // GetAttribute takes no name: it reads the attribute HasAttribute has just found, so
            // the two calls must stay together.
            node.GetAttribute().ToString(text);
            // A negative answer from Find becomes 0, the kKey mode.
            mode = std::max(ModeNames().Find(text), 0);
        }
        // Read after "Mode", so it wins when both are present.
        if (node.HasAttribute("Logarithmic"_yh)) {
            mode = node.GetAttribute().ToBool() ? kLogarithmic : kLinear;
        }
    }
    StoreInt(context, "Channel"_yh, channel_, 0, 0, 16);
    StoreInt(context, "Note"_yh, note, kDefaultNote, 0, 127);
    StoreInt(context, "NoteMin"_yh, noteMin, 0, 0, 127);
    StoreInt(context, "NoteMax"_yh, noteMax, 127, 0, 127);
    StoreBool(context, "FONR"_yh, fonr, false);
}
