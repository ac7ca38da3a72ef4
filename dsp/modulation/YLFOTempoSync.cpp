/*
 * Turns a note length, type and count into a rate in cycles per whole note, then into a block's
 * phase increment and phase. The setters only clamp and store; UpdateSyncLength folds length, type
 * and count into rate_, which ApplySync uses as it stands. A changed length, type or count
 * therefore takes effect only after UpdateSyncLength, while the phase offset and the switch act at
 * once.
 */
#include "dsp/modulation/YLFOTempoSync.h"

#include <algorithm>
#include <cmath>

#include "io/xml/YXmlNode.h"
#include "plugin/parameters/YStoreContext.h"

namespace {

// Triplets fit three notes in the time of two, dotted notes last one and a
// half (so the rate is 2/3 ... 4/3), tuplets five in the time of four.
constexpr double kTypeFactors[YLFOTempoSync::kTypeCount] = {1.0, 1.5, 4.0 / 3.0, 1.25};
// A whole note is four beats: cycles per sample = R x tempo / (rate x 240).
constexpr double kSecondsPerMinuteTimesBeats = 240.0;
constexpr double kWholeNotesPerQuarter = 0.25;
constexpr double kChangeTolerance = 1e-10;

YHashedString Key(const char* name) { return YHashedString(YString::Literal(name)); }

}  // namespace

// '1/4 Triplets' at 160 bpm: 240 / (6 x 160) s = 250 ms.
const char* const YLFOTempoSync::kTypeInfo =
    "<name>Type</name> defines the note type, such as straight notes or triplets, to be used. Together the "
    "<reference>Length</reference> and <reference>Type</reference> determine the actual time/delay. "
    "<p><example>Example: '1/4 Straight' at 120 bpm = a delay of 500 ms, '1/4 Triplet' at 160 bpm = a delay of "
    "250 ms.</example>";

const char* const YLFOTempoSync::kLengthNames[kLengthCount] = {
    "128", "64", "32", "16", "8", "4", "2", "1", "1 / 2", "1 / 4", "1 / 8", "1 / 16", "1 / 32", "1 / 64", "1 / 128"};
const char* const YLFOTempoSync::kTypeNames[kTypeCount] = {"Straight", "Triplets", "Dotted", "Tuplets"};

double YLFOTempoSync::TypeFactor(int32_t type) { return type >= 1 && type < kTypeCount ? kTypeFactors[type] : 1.0; }

double YLFOTempoSync::LengthFactor(int32_t length) { return std::ldexp(1.0, length - kWholeNoteLength); }

// A higher count slows the rate: a straight quarter (index 9, 2^2 = 4) with count 2 gives 4 x 1 /
// 2 = 2. SetCount keeps the divisor at 1 or more.
void YLFOTempoSync::UpdateSyncLength() { rate_ = LengthFactor(length_) * TypeFactor(type_) / count_; }

void YLFOTempoSync::ApplySync(const YSyncTransport& transport, double sampleRate, double& phase,
                              double& increment) const {
    // The negated comparisons also turn away NaN; phase and increment then keep the caller's
    // values.
    if (!enabled_ || !(transport.tempo >= 0.0) || !(sampleRate >= 1.0)) {
        return;
    }
    // A straight quarter at 120 bpm and 48 kHz: 4 x 120 / (48000 x 240) = 1/24000, one cycle in
    // half a second.
    increment = rate_ * transport.tempo / (sampleRate * kSecondsPerMinuteTimesBeats);
    if (transport.positionValid && transport.position >= 0.0) {
        // Not wrapped here: position 2 at rate 4 gives 2 x 0.25 x 4 + 0.25 = 2.25 cycles.
        phase = transport.position * kWholeNotesPerQuarter * rate_ + GetSyncPhase();
    }
}

void YLFOTempoSync::SetLength(int32_t index) { length_ = std::clamp(index, 0, kLengthCount - 1); }
void YLFOTempoSync::SetType(int32_t index) { type_ = std::clamp(index, 0, kTypeCount - 1); }
void YLFOTempoSync::SetCount(int32_t count) { count_ = std::clamp(count, kMinCount, kMaxCount); }
void YLFOTempoSync::SetPhase(double phase) { phase_ = std::isfinite(phase) ? std::clamp(phase, 0.0, 1.0) : 0.0; }

void YLFOTempoSync::StoreSettings(YStoreContext& context) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        if (enabled_) {
            YVariant on;
            on.SetInt8(1);
            node.SetAttribute(Key("Enabled"), on);
        }
        // A missing Length means the whole note, not the quarter a new object starts with, so a
        // quarter is written as 9 - 7 = 2.
        if (length_ != kWholeNoteLength) {
            node.SetAttribute(Key("Length"), YVariant::FromInt(length_ - kWholeNoteLength));
        }
        if (type_ != 0) {
            node.SetAttribute(Key("Type"), YVariant::FromInt(type_));
        }
        if (std::fabs(phase_ - kDefaultPhase) >= kChangeTolerance) {
            node.SetAttribute(Key("Phase"), YVariant::FromDouble(phase_));
        }
        if (count_ != kMinCount) {
            node.SetAttribute(Key("Count"), YVariant::FromInt(count_));
        }
        return;
    }
    // GetAttribute takes no name: it relies on the HasAttribute call just before it, so the two
    // must stay together.
    const auto read = [&node](const char* key, int32_t absent) {
        return node.HasAttribute(Key(key)) ? node.GetAttribute().ToInt() : absent;
    };
    SetEnabled(node.HasAttribute(Key("Enabled")) && node.GetAttribute().ToDouble() != 0.0);
    // Length is stored relative to the whole note; out-of-range values of
    // older or foreign trees are brought into the lists.
    const int32_t length = read("Length", 0);
    // Testing before adding keeps a huge stored value from overflowing int32_t; SetLength then
    // clamps to index 14.
    SetLength(length > kLengthCount ? kLengthCount : length + kWholeNoteLength);
    SetType(read("Type", 0));
    SetPhase(node.HasAttribute(Key("Phase")) ? node.GetAttribute().ToDouble() : kDefaultPhase);
    SetCount(read("Count", kMinCount));
    UpdateSyncLength();
}
