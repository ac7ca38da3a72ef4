// The modulator's parameter items: their definitions over the modulator's
// settings, their help texts and their entry into a plug-in's list.
#include "dsp/modulation/YLFOParameters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <string>

#include "core/text/NumberText.h"
#include "core/text/ValueText.h"
#include "dsp/generators/YShapeTables.h"
#include "dsp/modulation/YModulation.h"
#include "io/module/YLibraryRegistry.h"
#include "plugin/parameters/YLinkItems.h"
#include "plugin/parameters/YParameterRegistry.h"

namespace {

// The help texts carry inline markup: name, control, value and reference tags wrap the terms a
// reader should recognise, and a p tag opens a new paragraph. The tags are part of the string
// handed to the item, so each opened tag needs its closing partner when a text is edited.
constexpr const char* kFrequencyHelp = "<name>Frequency</name> defines the modulation speed.";
constexpr const char* kSideChainHelp =
    "<name>Side-chain input</name> makes the modulator analyze the side-chain input instead of the "
    "regular input.";
constexpr const char* kPhaseHelp =
    "<name>Phase</name> defines the offset from zero of the signal curve. By default it is 75%, because "
    "when you look at common oscillator shapes, such as a sine or triangle, at position 75% its value is "
    "minimal. Then when you look at the right side, the value is growing up to the 25%, where it becomes "
    "the maximum.";
// Phase and interval work as a pair. With the defaults the texts give, the window starts at 75% of
// the shape and is 50% long, so it runs to 125%, which wraps to 25%. On a sine that is exactly the
// rise from minimum to maximum.
constexpr const char* kIntervalHelp =
    "<name>Interval</name> defines the size of the interval from the oscillator shape in addition to "
    "<control>Phase</control>. As a result, phase defines where you start on the shape and interval "
    "specifies size of the window on the shape. Default value is 50% as for example sine grows from "
    "minimum to maximum in 50% of the period.";
// Four texts describe an LFO modulation amount: this one for the follower and three more for the
// envelope, the randomizer and the pitch detector. They differ mainly in the source they name, so
// a change of wording here has to be carried to the others by hand.
constexpr const char* kFollowerLFOHelp =
    "<name>LFO modulation</name> defines the amount of LFO modulation to be applied in addition to the "
    "follower. With 0% the modulator uses only the follower; with 100% the modulator does the same job as "
    "if the modulator were in <value>Normal</value> mode. To set the LFO parameters switch to normal mode "
    "temporarily.";
constexpr const char* kLevelMinHelp =
    "<name>Level min</name> defines the minimum input level that is transformed into a modulator value of "
    "0%. For example if you set the minimum / maximum levels to -50dB ... -20dB, then an input level of "
    "-50dB or lower results in a value of 0% and an input level at -20dB or above results in 100%.";
constexpr const char* kLevelMaxHelp =
    "<name>Level max</name> defines the maximum input level that is transformed into a modulator value of "
    "100%. For example if you set the minimum / maximum levels to -50dB ... -20dB, then an input level of "
    "-50dB or lower results in a value of 0% and an input level at -20dB or above results in 100%.";
constexpr const char* kDelayHelp =
    "<name>Delay</name> defines how much the follower output should be delayed. It is a powerful way to "
    "keep attacks intact for example.";
constexpr const char* kMaximizeHelp =
    "<name>Maximize</name> enables threshold-based maximization. Normally the input signal is used to "
    "drive the level follower. In this mode however each input sample is treated as 0 or 1, depending on "
    "whether it is below or above the threshold. As a result you can get very fast and sharp transitions.";
constexpr const char* kBandMinHelp =
    "<name>Minimum</name> defines the high-pass filter cut-off frequency. The band-pass is disabled if "
    "both the minimum and maximum frequencies are set to their limits, thus from 20Hz to 20kHz.";
constexpr const char* kBandMaxHelp =
    "<name>Maximum</name> defines the low-pass filter cut-off frequency. The band-pass is disabled if "
    "both the minimum and maximum frequencies are set to their limits, thus from 20Hz to 20kHz.";
// Shared by the follower's band and the envelope gate's band, since YLFOBandItems::Define uses it
// for both. The minimum and maximum texts come in a separate pair for each band instead and are
// passed in by the caller.
constexpr const char* kQHelp = "<name>Q</name> defines the bandwidth for the high-pass and low-pass filters.";
constexpr const char* kPitchModulationHelp =
    "<name>Pitch modulation</name> lets you employ the pitch detector (configurable from the "
    "<reference>Pitch tab</reference>) in the detector. This may sound odd at first, but thinking of the "
    "input signal, you may measure its level, but you can also measure other properties, such as its "
    "pitch, and use them in exactly the same way. While an input level is usually understood as a value "
    "in decibels, pitch is a frequency in Hz, so the plugin smartly transforms the frequency to mimic the "
    "level axis. When you look at the detector graph afterwards, you can hardly tell the exact pitch in "
    "Hz, but that's not really relevant or necessary.<p>What is this for? Let's show it with an example. "
    "Let's say you have an instrument, say a bass, which is playing legato, and you want some kind of "
    "effect at the beginning of the note (in case of <reference>Follower</reference> mode) or you just "
    "want to restart some kind of filter at the beginning of each note (in case of "
    "<reference>Envelope</reference> mode). But since the performance is legato, meaning there are no "
    "gaps in between the notes, the level graph is just a steady horizontal line, which is pretty much "
    "useless for us. The pitch modulation lets you replace this horizontal line with something much more "
    "useful - the pitch. While the level isn't changing much at all, the pitch is changing. The plugin "
    "then takes the actual pitch as the input signal, so you can let the plugin follow it in some way, "
    "start envelopes when a certain pitch is exceeded, or using <reference>Transformation</reference> you "
    "can even let the plugin restart an envelope every time the pitch changes. By setting the pitch "
    "modulation half-way you can let the plugin react to both properties, the level and the pitch.";
constexpr const char* kTransientModulationHelp =
    "<name>Transient modulation</name> lets you detect transients and blend that detection with the "
    "control signal. This way you may let the modulator be controlled not by level (alone or in "
    "combination with pitch for example), but also by transients detected in either of these properties - "
    "level or pitch.";
constexpr const char* kEnvelopeLFOHelp =
    "<name>LFO modulation</name> defines the amount of LFO modulation applied in addition to the "
    "envelope. With 0% the modulator uses only the envelope; with 100% the modulator does the same job as "
    "if the modulator were in <value>Normal</value> mode. To set the LFO parameters switch to normal mode "
    "temporarily.";
constexpr const char* kTriggerHelp =
    "<name>Trigger</name> button servers for manual triggering. It can be associated to other modulators "
    "as well for example, so it enables you to trigger the envelope pretty much any way.";
// The two thresholds describe a hysteresis. With on at -20 dB and off at -30 dB, a level that
// rises to -18 dB starts the envelope, a drop to -25 dB keeps it in sustain, and going below -30
// dB starts the release.
constexpr const char* kThresholdOnHelp =
    "<name>Threshold On</name> defines the note-on level. When the input level rises above it the "
    "envelope is started. Then it stays into the sustain stage until the level falls below "
    "<reference>Threshold Off</reference> and the release stage is initiated.";
constexpr const char* kThresholdOffHelp =
    "<name>Threshold Off</name> defines the note off level. When the input level rises above "
    "<reference>Threshold On</reference>, the envelope is started. Then it stays into the sustain stage "
    "until the level falls below this threshold off and the release stage is initiated.";
constexpr const char* kGateRMSHelp =
    "<name>RMS length</name> defines the window length used for smoothing the input. In most cases the "
    "input waveform contains lots of separate peaks and short transients. All of them would generate "
    "note-on events and the spaces between them would similarly cause note-offs. RMS is used to smooth "
    "the input. The longer the window, the longer interval it takes and the longer delay it exhibits. If "
    "it is too short, unpredictable behaviour can be expected.";
constexpr const char* kGateBandMinHelp =
    "<name>Minimum</name> defines the high-pass filter cut-off frequency. The bandpass is disabled if "
    "both frequencies are set to their limits, thus from 20Hz to 20kHz.";
constexpr const char* kGateBandMaxHelp =
    "<name>Maximum</name> defines the low-pass filter cut-off frequency.The bandpass is disabled if both "
    "frequencies are set to their limits, thus from 20Hz to 20kHz.";
constexpr const char* kRandomLFOHelp =
    "<name>LFO modulation</name> defines the amount of LFO modulation applied in addition to the random "
    "generator. With 0% the modulator uses only the randomizer; with 100% the modulator does the same job "
    "as if the modulator were in <value>Normal</value> mode. To set the LFO parameters switch to normal "
    "mode temporarily.";
constexpr const char* kRandomSpeedHelp =
    "<name>Speed</name> defines the speed of the random changes proportional to the current tempo. 0% "
    "means that the speed is the same as your song's tempo.";
constexpr const char* kRandomSmoothnessHelp =
    "<name>Smoothness</name> defines the amount of smoothing of the randomizer curve in order to minimize "
    "abrupt edges.";
constexpr const char* kPitchLFOHelp =
    "<name>LFO modulation</name> defines the amount of LFO modulation applied in addition to the pitch "
    "detector. With 0% the modulator uses only the pitch detector; with 100% the modulator does the same "
    "job as if the modulator were in <value>Normal</value> mode. To set the LFO parameters switch to "
    "normal mode temporarily.";
constexpr const char* kOctavesHelp =
    "<name>Octaves</name> shifts the detected pitch by the specified number of octaves.";
constexpr const char* kSemitonesHelp =
    "<name>Semitones</name> shifts the detected pitch by the specified number of semitones.";
// Octaves, semitones and cents add up. One octave up, two semitones down and 50 cents up give 12 -
// 2 + 0.5 = 10.5 semitones. Octaves and semitones are whole-number items, and the fraction comes
// from cents, which is a real one.
constexpr const char* kCentsHelp =
    "<name>Cents</name> shifts the detected pitch by the specified number of cents of a semitone. The "
    "actual pitch change is the sum of these 3 control values.";
constexpr const char* kMinFrequencyHelp =
    "<name>Min frequency</name> defines the frequency, which will cause the modulated parameters to have "
    "their minimum values. This basically manipulates the range of the parameters, but it is based on the "
    "frequency rather than on parameter values.";
constexpr const char* kMaxFrequencyHelp =
    "<name>Max frequency</name> defines the frequency, which will cause the modulated parameters to have "
    "their maximum values. This basically manipulates the range of the parameters, but it is based on the "
    "frequency rather than on parameter values.";
// These two limits bound what the detector accepts as a pitch. The earlier pair of frequency texts
// is about mapping an accepted pitch to modulation values, so the two pairs must not be swapped
// although both texts open with the same names.
constexpr const char* kMinRecognizedHelp =
    "<name>Min frequency</name> defines the minimum recognizable frequency. Any frequency below this "
    "value will be considered an error and ignored. For example the fundamental frequency of female "
    "vocals rarely goes below 100 Hz, so it may be useful to set this value to this limit to ensure that "
    "the detector won't pick up hum or vocal tract noises.";
constexpr const char* kMaxRecognizedHelp =
    "<name>Max frequency</name> defines the maximum recognizable frequency. Any frequency above this "
    "value will be considered an error and ignored. For example the fundamental frequency of any vocal "
    "rarely goes above 1000 Hz, so it may be useful to set this value to this limit to ensure the "
    "detector won't pick harmonics as fundamental. <p>The pitch detector uses a smart search for "
    "fundamentals and avoids harmonics. However if you set this value higher than 2200Hz, it's "
    "technically impossible to avoid picking harmonics, so this smart search is disabled. This may be "
    "useful for scientific audio analysis, but is not desired for common audio processing.";
constexpr const char* kDetectionModeHelp =
    "<name>Pitch detection mode</name> controls the way the pitch is detected. By default the "
    "<value>Robust</value> algorithm is used, which takes into account both spectrum and time properties "
    "of the audio signal. In most signals the fundamental frequency is related to the loudest harmonics "
    "as well, so normally the engine analyses these relations to find the most probable fundamental. "
    "However in some instruments such as bells, there may be lots of inharmonic content available and not "
    "so many harmonics, which may confuse the engine. In that case try some of the other modes to see "
    "which works the best.";
constexpr const char* kStabilizationHelp =
    "<name>Stabilization</name> specifies how quickly can the pitch make bigger changes. This can be "
    "useful for more complicated material, such as voice, which often contains short pieces of inharmonic "
    "material, which would normally make the detector jump too quickly.";
constexpr const char* kPitchSpeedHelp =
    "<name>Speed</name> specifies how quickly the pitch can change. By lowering this value the pitch "
    "won't be able to change so quickly, which can improve audio quality when modulating parameters, "
    "which are not handling abrupt changes well. It can also be used creatively.";
constexpr const char* kPitchThresholdHelp =
    "<name>Threshold</name> controls the minimum input level for the pitch to change. This is provided to "
    "minimize artifacts caused by the beginning and ending sections of vocals for example, where the "
    "pitch usually fluctuates a lot. It also makes the detector ignore noise in-between actual "
    "performances.";
constexpr const char* kAccuracyHelp =
    "<name>Accuracy</name> defines how quickly and accurately the detector will work at the expense of "
    "higher CPU usage.";
constexpr const char* kFFTSizeHelp =
    "<name>FFT size</name> defines the resolution of the pitch detector (for 44/48kHz sampling rates, "
    "automatically converted when needed). The higher it is, the more accurate the pitch will be, but its "
    "response will also be slower.";
constexpr const char* kAutoTuneSpeedHelp =
    "<name>Speed</name> defines how quickly the plugin adjusts, when a note has been changed. Higher "
    "speed makes the results immediately in tune, but can cause less natural results.";
constexpr const char* kAutoTuneDepthHelp =
    "<name>Depth</name> defines how accurate the output should be. With 100% depth the output of the "
    "detector shall be exactly in tune. With a lower depth the plugin tolerates more deviation.";

// A phase and interval centre: negative zero, so that the centre mark sits
// at the start without reading as an unset 0.
constexpr double kNegativeZero = -0.0;

// Hosts never see the item through the automatable bit of its first flag
// byte.
constexpr uint8_t kListedFlag = 0x80;

YString Text(const char* text) { return YString::Literal(text); }

// The registry's text, or the given one when the registry has none.
YString RegistryHelp(const char* key, const char* fallback) {
    // The key selects a text in the library registry, and an empty result counts as no text. The
    // fallback is therefore also what a key with an empty entry shows.
    YString text = YLibraryRegistry::Get().GetExpandedText(Text(key));
    return text.IsEmpty() ? Text(fallback) : text;
}

// The four fallbacks stand behind the registry keys for attack, release, hold and RMS length. The
// first three serve both the follower's detector and the envelope gate's detector, so their
// wording must suit either one.
constexpr const char* kAttackFallback = "<name>Attack</name> defines how fast the detector follows a rising level.";
constexpr const char* kReleaseFallback = "<name>Release</name> defines how fast the detector follows a falling level.";
constexpr const char* kHoldFallback = "<name>Hold</name> keeps the detected peak for this time before it falls.";
constexpr const char* kRMSFallback = "<name>RMS length</name> defines the window over which the level is averaged.";

// A real item over a setting: range, steps, default, the setting at the
// default, then the definition with no owner and no key of its own.
template <class Item>
void DefineReal(Item& item, double& setting, const char* name, const YString& help, double centre = 0.0,
                bool withCentre = false) {
    // Value and target are bound to the same variable here, so an item defined this way has a
    // single copy of its setting. The shape items further down split the two between a staged and
    // an active copy and have their own routines for it.
    YValue& value = item.Value();
    // Read before the binding and the range calls, and written back after them, so the default
    // chosen when the item was constructed is the one that ends up in force whatever those calls
    // do to it.
    const double defaultValue = value.GetDefault();
    value.BindNumber(&setting);
    item.BindTarget(&setting);
    // The bounds passed are the value's own, so the limits stay as constructed.
    value.SetRange(value.GetMin(), value.GetMax());
    value.SetDefault(defaultValue);
    // A separate flag is needed because 0.0 is both the default argument and a legitimate centre.
    // Without the flag, items that want no centre could not be told from items centred at zero.
    if (withCentre) {
        value.SetCentre(centre);
    }
    // Comes last, when binding, range and default are settled, because the definition puts the
    // setting at the default. Whatever the setting held before is lost, so stored settings have to
    // be loaded after the items are defined.
    item.DefineParameter(nullptr, Text(name), YString(), help);
}

void DefineSwitch(YSwitchParameterItem& item, uint8_t& setting, const char* name, const char* help,
                  bool option = false) {
    // A switch has no numeric value to bind, so the byte is attached as the target alone. The
    // definition passes false as the state to start from, and option is handed through for the
    // callers that ask for it.
    item.BindTarget(&setting);
    item.Define(nullptr, Text(name), YString(), Text(help), false, 0, option);
}

void DefineInt(YIntParameterItem& item, int32_t& setting, const char* name, const char* help) {
    // As with the real items, the default is fetched before the value is bound. Here it travels as
    // an argument of the definition instead of through a separate call that sets it.
    const int32_t defaultValue = item.Value().GetDefault();
    item.Value().BindNumber(&setting);
    item.Define(nullptr, Text(name), YString(), Text(help), defaultValue);
}

constexpr const char* kSyncHelp =
    "<name>Synchronization panel</name> contains parameters for the to-host synchronization.";
constexpr const char* kSyncLengthHelp = "<name>Length</name> defines the note length to be used.";
constexpr const char* kSyncPhaseHelp = "<name>Phase</name> defines the phase offset of the to-host synchronization.";
constexpr const char* kSyncCountHelp =
    "<name>Count</name> defines the number of the units, hence multiplies of the sync length.";
// The tag a sync count keeps of its own.
constexpr int32_t kSyncCountTag = 110300;

// A second, shorter caption the item gives where a short name is asked for;
// the plug-in's list names the parameter by it.
void SetShortName(YParameterItem& item, const char* name) {
    // The name has to be in place and the flag in byte 2 has to be raised for the short caption to
    // count. The second argument of ChangeFlags holds the bits to set and the third the bits to
    // clear.
    item.SetAlternativeName(Text(name));
    item.ChangeFlags(2, YParameterItem::kUsesAlternativeName, 0);
}

// One entry of the list: tag max(floor, tag) unless exact, automatable
// setting as given (-1 leaves it).
void Add(YParameterRegistry& registry, YParameterItem& item, const YString& group, int32_t tag, int32_t floor,
         int32_t automation = -1, bool exact = false) {
    // With a floor of 60, a tag of 5 becomes 60 while 110000 stays 110000. Small tags therefore
    // collapse onto the floor, and large ones keep their own place above it. An exact entry skips
    // this and must bring its final tag.
    const int32_t t = exact ? tag : (tag > floor ? tag : floor);
    // The registry receives the address of the item, not an owner, so the item must outlive its
    // entry and stay where it is. The last argument tells the registry whether the tag was subject
    // to the floor.
    registry.AddParameterWithOptions(&item, group, t, automation, !exact);
}

}  // namespace

template <class V>
YString YLFOItem<V>::FormatNormalized(double position) const {
    // The position is turned into the item's real value first, because the shared formatters take
    // Hz, dB, milliseconds or a phase rather than a place on the control.
    const double x = this->TypedValue().NormalizedToValue(position);
    switch (shown_) {
        case YLFOShown::kFrequency: return FormatFrequency(x);
        case YLFOShown::kPhase: return FormatPhase(x);
        case YLFOShown::kGainDb: return FormatGainDb(x);
        case YLFOShown::kMilliseconds: return FormatTimeMs(x);
        case YLFOShown::kOwn: break;
    }
    // Reached for kOwn, where the value's own format applies. The base class is given the
    // untouched position, not x, since it does its own conversion and would otherwise convert
    // twice.
    return YRangedItem<V>::FormatNormalized(position);
}

// The member template is defined in this source file, so the two value types in use are
// instantiated explicitly here. Using YLFOItem with a further value type needs another line, or
// the program will not link.
template class YLFOItem<YValue>;
template class YLFOItem<YQuarticCurveValue>;

// Text formats do not depend on a modulator, so they are set once at construction. Everything that
// needs the modulator's variables waits for Define.
YLFOParameters::YLFOParameters() {
    // Values a format gives its text.
    for (YValue* decibels : {&levelMin.Value(), &levelMax.Value(), &thresholdOn.Value(), &thresholdOff.Value()}) {
        // The four level items hold decibels, so they share one format with the unit in it. The
        // list takes pointers to the items' values, which is why the loop can change them in
        // place.
        decibels->SetFormat(Text("{+0.2} dB"));
    }
    shiftCents.Value().SetFormat(Text("{+0.1}"));
}

YLFOBandItems::YLFOBandItems() {
    q.Value().SetFormat(Text("{0.4}"));
    // Each end of the band can show a word in place of a frequency. According to the help texts,
    // the band-pass as a whole is off when both ends stand at their limits, not when just one
    // does.
    min.TypedValue().SetOffText(Text("Off"));
    max.TypedValue().SetOffText(Text("Off"));
}

// Used for the follower's band and for the envelope gate's band. The caller passes the three
// settings and the two help texts that differ, and the names are the same in both, so the group a
// band is listed under is what tells them apart.
void YLFOBandItems::Define(double& low, double& high, double& width, const char* lowHelp, const char* highHelp) {
    DefineReal(min, low, "Bandpass min", Text(lowHelp));
    // The centre is a position along the range, not a frequency: 1.0 lies at the upper end. The
    // upper band limit rests there when open, and the other upper limits in Define use the same
    // centre.
    DefineReal(max, high, "Bandpass max", Text(highHelp), 1.0, true);
    DefineReal(q, width, "Bandpass Q", Text(kQHelp));
    // The items are of different classes, and a braced list needs a single element type, hence the
    // casts to the common base.
    for (YTypedParameterItem* item : {static_cast<YTypedParameterItem*>(&min), static_cast<YTypedParameterItem*>(&max),
                                      static_cast<YTypedParameterItem*>(&q)}) {
        // Must follow the three definitions, because a definition clears the option bits. Set
        // earlier, the bit would be gone again.
        item->SetOptionBits(1);
    }
}

// The follower, the envelope and the randomizer each own one such pair, bound to their own phase
// and interval settings, so moving one window leaves the other two alone.
void YLFOProjectionItems::Define(double& phaseSetting, double& intervalSetting) {
    DefineReal(phase, phaseSetting, "Phase", Text(kPhaseHelp), kNegativeZero, true);
    DefineReal(interval, intervalSetting, "Interval size", Text(kIntervalHelp), kNegativeZero, true);
    // Set after both definitions for the same reason as in the band items: defining an item clears
    // these bits.
    phase.SetOptionBits(1);
    interval.SetOptionBits(1);
}

// Binds every item to a variable inside the modulator by address, so the modulator must stay at
// the same address for as long as the items are used. It also puts settings at their defaults, so
// it belongs before any stored state is loaded. The modulator's signal generator must already
// exist, because it is dereferenced further down.
void YLFOParameters::Define(YLFO& m) {
    DefineSwitch(enabled, m.modulatorEnabled_, "Enabled", "");
    DefineReal(frequency, m.frequency_, "Frequency", Text(kFrequencyHelp));
    DefineSwitch(sideChain, m.sideChain_, "Side-chain", kSideChainHelp, true);
    DefineSwitch(midiReset, m.midiResetParameter_, "MIDI reset parameter", "");
    // The third argument clears bits, so this takes host automation away from the item. It stands
    // after the definition so that the definition cannot bring the bit back.
    midiReset.ChangeFlags(0, 0, YParameterItem::kHostAutomation);

    YLFOFollowerSettings& f = m.follower_;
    DefineReal(followerLFOModulation, f.lfoModulation, "LFO modulation", Text(kFollowerLFOHelp));
    DefineReal(levelMin, f.levelMinDb, "Level min", Text(kLevelMinHelp));
    DefineReal(levelMax, f.levelMaxDb, "Level max", Text(kLevelMaxHelp), 1.0, true);
    // Attack, release, hold and RMS length take their help from the registry, and the local
    // fallback is used when a key yields nothing. The envelope gate's attack, release and hold
    // below use the same keys.
    DefineReal(attack, f.detector.attack, "Attack", RegistryHelp("D_Attack", kAttackFallback));
    DefineReal(release, f.detector.release, "Release", RegistryHelp("D_Release", kReleaseFallback));
    DefineReal(hold, f.detector.hold, "Hold", RegistryHelp("D_PeakHold", kHoldFallback));
    DefineReal(rmsLength, f.detector.rmsLength, "RMS length", RegistryHelp("D_RMSLength", kRMSFallback));
    DefineReal(delay, f.detector.delay, "Delay", Text(kDelayHelp));
    followerProjection.Define(f.phaseShift, f.intervalSize);
    DefineReal(threshold, f.threshold, "Threshold", Text(kMaximizeHelp));
    followerBand.Define(f.bandpassMin, f.bandpassMax, f.bandpassQ, kBandMinHelp, kBandMaxHelp);
    // These two amounts are stored on the modulator itself and not in the follower's settings,
    // although the plug-in's list shows them in the follower's group.
    DefineReal(pitchModulation, m.pitchModulation_, "Pitch modulation", Text(kPitchModulationHelp));
    DefineReal(transientModulation, m.transientModulation_, "Transient modulation", Text(kTransientModulationHelp));

    // The envelope has two layers. Its own settings hold the LFO amount, trigger and window, while
    // the nested gate settings hold the thresholds, the detector and the band that decide when it
    // starts and ends.
    YLFOEnvelope& e = m.envelope_;
    YLFOGateSettings& g = e.gate;
    DefineReal(envelopeLFOModulation, e.lfoModulation, "LFO modulation", Text(kEnvelopeLFOHelp));
    DefineSwitch(trigger, e.trigger, "Trigger", kTriggerHelp);
    DefineReal(thresholdOn, g.thresholdOnDb, "Threshold on", Text(kThresholdOnHelp));
    DefineReal(thresholdOff, g.thresholdOffDb, "Threshold off", Text(kThresholdOffHelp));
    // The prefix in the name keeps the gate's detector times apart from the attack and release of
    // the envelope curve, which envelopeItems adds to the same group.
    DefineReal(detectorAttack, g.detector.attack, "Detector Attack", RegistryHelp("D_Attack", kAttackFallback));
    DefineReal(detectorRelease, g.detector.release, "Detector Release", RegistryHelp("D_Release", kReleaseFallback));
    DefineReal(detectorHold, g.detector.hold, "Detector Hold", RegistryHelp("D_PeakHold", kHoldFallback));
    // Unlike the follower's RMS length, this one has a local text, because a window too short for
    // a gate has its own effect: separate peaks would each count as note-on and note-off.
    DefineReal(gateRMSLength, g.detector.rmsLength, "RMS length", Text(kGateRMSHelp));
    gateBand.Define(g.bandpassMin, g.bandpassMax, g.bandpassQ, kGateBandMinHelp, kGateBandMaxHelp);
    envelopeProjection.Define(e.phaseShift, e.intervalSize);

    YLFORandomSettings& r = m.random_;
    DefineReal(randomLFOModulation, r.lfoModulation, "LFO modulation", Text(kRandomLFOHelp));
    // The centre mark lies in the middle of the range here, where the window items put it at the
    // start and the upper limits at the end.
    DefineReal(randomSpeed, r.speed, "Speed", Text(kRandomSpeedHelp), 0.5, true);
    DefineReal(randomSmoothness, r.smoothness, "Smoothness", Text(kRandomSmoothnessHelp));
    randomProjection.Define(r.phaseShift, r.intervalSize);

    YLFOPitchSettings& p = m.pitch_;
    DefineReal(pitchLFOModulation, p.lfoModulation, "LFO modulation", Text(kPitchLFOHelp));
    DefineInt(shiftOctaves, p.shiftOctaves, "Shift octaves", kOctavesHelp);
    DefineInt(shiftSemitones, p.shiftSemitones, "Shift semitones", kSemitonesHelp);
    DefineReal(shiftCents, p.shiftCents, "Shift cents", Text(kCentsHelp));
    DefineReal(minFrequency, p.minFrequency, "Min frequency", Text(kMinFrequencyHelp));
    DefineReal(maxFrequency, p.maxFrequency, "Max frequency", Text(kMaxFrequencyHelp), 1.0, true);
    DefineReal(minRecognized, p.minRecognized, "Min recognized frequency", Text(kMinRecognizedHelp));
    DefineReal(maxRecognized, p.maxRecognized, "Max recognized frequency", Text(kMaxRecognizedHelp), 1.0, true);
    // The mode is a choice from a list, so an index is bound instead of a number. It is also
    // defined with a key of its own, which the DefineReal, DefineInt and DefineSwitch helpers
    // leave empty.
    detectionMode.Value().BindIndex(&p.detectionMode);
    detectionMode.Define(nullptr, Text("Pitch detection mode"), Text("PitchDetectionMode"), Text(kDetectionModeHelp),
                         0);
    DefineReal(stabilization, p.stabilization, "Stabilization", Text(kStabilizationHelp));
    DefineReal(pitchSpeed, p.speed, "Speed", Text(kPitchSpeedHelp));
    DefineReal(pitchThreshold, p.threshold, "Threshold", Text(kPitchThresholdHelp));
    DefineReal(accuracy, p.accuracy, "Detection accuracy", Text(kAccuracyHelp));
    DefineInt(fftSize, p.fftSize, "FFT size", kFFTSizeHelp);
    DefineReal(autoTuneSpeed, p.autoTuneSpeed, "Auto-tune speed", Text(kAutoTuneSpeedHelp));
    DefineReal(autoTuneDepth, p.autoTuneDepth, "Auto-tune depth", Text(kAutoTuneDepthHelp));

    // The option bits a definition clears. The short captions of these
    // items are left out: a caption names the parameter in the plug-in's
    // list, and links and sessions stored with their present names would
    // lose them (the detector's "Attack" and "Release" would also meet the
    // envelope's own).
    for (YTypedParameterItem* item :
         {static_cast<YTypedParameterItem*>(&rmsLength), static_cast<YTypedParameterItem*>(&delay),
          static_cast<YTypedParameterItem*>(&pitchModulation), static_cast<YTypedParameterItem*>(&transientModulation),
          static_cast<YTypedParameterItem*>(&envelopeLFOModulation), static_cast<YTypedParameterItem*>(&minRecognized),
          static_cast<YTypedParameterItem*>(&maxRecognized), static_cast<YTypedParameterItem*>(&stabilization),
          static_cast<YTypedParameterItem*>(&pitchSpeed), static_cast<YTypedParameterItem*>(&pitchThreshold),
          static_cast<YTypedParameterItem*>(&accuracy)}) {
        // This loop has to stay behind all the definitions above. An item defined again later
        // would lose the bit and would have to pass through here once more.
        item->SetOptionBits(1);
    }
    delay.ChangeFlags(0, YParameterItem::kImmediate, 0);

    YLFOTempoSync& t = m.sync_;
    DefineSwitch(sync, t.enabled_, "Synchronization", kSyncHelp);
    // From here on the plug-in's list calls this parameter by the short name, while the item's
    // full name stays Synchronization.
    SetShortName(sync, "Sync");
    syncLength.Value().BindIndex(&t.length_);
    // The last argument is the index the length starts from, a quarter note. The type below starts
    // from index 0.
    syncLength.Define(nullptr, Text("Length"), YString(), Text(kSyncLengthHelp), YLFOTempoSync::kQuarterNoteLength);
    syncType.Value().BindIndex(&t.type_);
    syncType.Define(nullptr, Text("Type"), YString(), Text(YLFOTempoSync::kTypeInfo), 0);
    DefineReal(syncPhase, t.phase_, "Phase", Text(kSyncPhaseHelp), kNegativeZero, true);
    syncPhase.SetOptionBits(1);
    DefineInt(syncCount, t.count_, "Count", kSyncCountHelp);
    // Replaces the low four bits of the flags with 1 and keeps the high four. For example 0xA7
    // becomes 0xA1.
    syncCount.SetIntFlags(uint8_t((syncCount.GetIntFlags() & 0xF0) | 0x01));
    syncCount.SetOptionValue(kSyncCountTag);
    // Called once length, type, phase and count have been defined, since each of those definitions
    // writes its default into the sync object. Called earlier, it would work from settings that
    // are about to change.
    t.UpdateSyncLength();

    // The shape items write to the signal generator and mark their changes with the kPendingShape
    // bit in the modulator's pending flags. Other bits of the same atomic byte are free for other
    // kinds of change.
    shapeItems.DefineParameters(*m.signal_, m.pending_, YLFO::kPendingShape);

    // The envelope's generator: tremolo items, no placeholders, automatable.
    envelopeItems.SetOptions(YADSRParameterSet::kWithTremolo);
    // Options and automation are chosen before CreateParameters runs, so that the items it creates
    // are made with them. The last argument of that call is the flag through which the envelope
    // learns that its settings changed.
    envelopeItems.SetAutomatable(true);
    envelopeItems.CreateParameters(m.envelope_.adsr, m.envelope_.settingsChanged);
}

// A range lists default, minimum and maximum in that order. The item starts at the sine and runs
// from 0 to the last shape's index, and it is a real value, so positions between two whole numbers
// stand for a blend of neighbouring shapes.
YLFOShapeItem::YLFOShapeItem() : YMarkingItem(YRange{kShapeSine, 0.0, kShapeCount - 1.0}) {}

YString YLFOShapeItem::FormatNormalized(double position) const {
    // Keeps the index within the table of shape names even if the position handed in lies slightly
    // outside 0 to 1.
    const double x = std::clamp(Value().NormalizedToValue(position), 0.0, kShapeCount - 1.0);
    // The small addend absorbs rounding from the conversion: 2.9999999999 counts as shape 3 and
    // not as shape 2 with almost all of shape 3. The remainder f may then be a tiny negative
    // number, which the test below treats as a pure shape.
    const double whole = std::floor(x + 1e-9);
    const auto first = int32_t(whole);
    const double f = x - whole;
    // A remainder under half a percent would round to a share of 0, so the plain name is shown.
    // The second condition covers the last shape, which has no neighbour, and keeps first + 1
    // inside the name table below.
    if (f < 0.005 || first >= kShapeCount - 1) {
        return Text(GetShapeName(first));
    }
    // "{0}% {1}, {2}% {3}": how much of each neighbour.
    const auto share = int32_t(std::lround(f * 100.0));
    // At 0.25, first is 0 and share is 25, so the text gives 75% of shape 0 and 25% of shape 1.
    // The first share is computed as the complement, so the two figures add up to 100.
    YString text = IntToText(100 - share, 10, 0, u' ');
    text += Text("% ");
    text += Text(GetShapeName(first));
    text += Text(", ");
    text += IntToText(share, 10, 0, u' ');
    text += Text("% ");
    text += Text(GetShapeName(first + 1));
    return text;
}

// Each shape setting exists twice in the generator. The item's value is bound to the staged copy
// and its target to the active one, and changes are announced through the pending bit. The
// generator's present settings survive the definition, unlike those handled by DefineReal.
void YLFOShapeParameters::DefineParameters(YSignalGenerator& generator, std::atomic<uint8_t>& pending, uint8_t bit) {
    YGeneratorShape& staged = generator.StagedShape;
    YGeneratorShape& active = generator.ActiveShape;
    // The member pointers let a single row address the same field in both the staged and the
    // active shape, so the two bindings of an item cannot drift apart.
    const struct {
        YTypedParameterItem* item;
        const char* name;
        double YGeneratorShape::*setting;
    } rows[kItemCount] = {{&shape, "Shape", &YGeneratorShape::value},
                          {&customMorph, "Custom morph", &YGeneratorShape::EnvelopeDepth},
                          {&stepSequencer, "Step sequencer", &YGeneratorShape::StepDepth},
                          {&smoothness, "Smoothness", &YGeneratorShape::Smoothness}};
    for (const auto& row : rows) {
        YValue& value = row.item->Value();
        // The generator stores these settings itself: no key of their own.
        const double x = staged.*row.setting;
        value.BindNumber(&(staged.*row.setting));
        row.item->BindTarget(&(active.*row.setting));
        // The shape defaults to the sine and the three depths to 0. The default is set before the
        // value, so that the held setting written on the next line is the one that remains.
        value.SetDefault(row.item == &shape ? kShapeSine : 0.0);
        value.SetValue(x);
        row.item->Define(nullptr, Text(row.name), Text("~"), YString());
        // The definition puts the live copy at the default; it keeps what
        // the generator holds.
        active.*row.setting = staged.*row.setting;
    }
    shape.Value().SetIncrements(0.01, 0.1);
    // The marks are attached after the loop, when the starting values are settled. All four items
    // share one bit, so the receiver learns that some shape setting changed but not which one.
    shape.MarkOnChange(&pending, bit);
    customMorph.MarkOnChange(&pending, bit);
    stepSequencer.MarkOnChange(&pending, bit);
    smoothness.MarkOnChange(&pending, bit);
    // Generator, pending flags and bit have to be stored before UpdateExtension is called, because
    // it may build the block at once, and DefineBlock and BindSetting read all three.
    generator_ = &generator;
    pending_ = &pending;
    bit_ = bit;
    UpdateExtension(false);
}

void YLFOShapeParameters::ApplyHeldPoints() {
    // Without a block there are no curves, so there is nothing to hand on.
    if (block_ != nullptr) {
        block_->ForEachCurve([](YEnvelopeParameterSet& set) { set.ApplyHeld(); });
    }
}

YParameterItem* YLFOShapeParameters::Item(int32_t index) {
    // This order is also the order in which AddParameters lists the four items, since it walks
    // them by index. An index outside the table gives null.
    YParameterItem* const items[kItemCount] = {&shape, &customMorph, &stepSequencer, &smoothness};
    return index >= 0 && index < kItemCount ? items[index] : nullptr;
}

YParameterItem* YLFOShapeBlock::Item(int32_t index) {
    // Covers the block's fixed items. Step values, step shapes, harmonics and curves vary with the
    // enabled features and are kept in their own containers, so they cannot be reached by this
    // index.
    YParameterItem* const items[kItemCount] = {&phase,  &skew,         &fullSkew, &halve,
                                               &invert, &customSample, &scale,    &offset};
    return index >= 0 && index < kItemCount ? items[index] : nullptr;
}

// Builds or drops the block of extended items to match the generator. The result is true when a
// block exists afterwards or one was just removed, so with an assignable generator every call
// returns true, not just the first. False means there was no block and none is wanted.
bool YLFOShapeParameters::UpdateExtension(bool acm) {
    // Before DefineParameters has run there is no generator, and this counts as not assignable.
    // The acm argument can ask for the block even when the generator's own flag is off.
    const bool assignable = generator_ != nullptr && (generator_->Assignable || acm);
    if (assignable) {
        // An existing block is kept as it is, so its items keep their addresses and values.
        // Features changed after it was built take effect only in a new block.
        if (block_ == nullptr) {
            block_ = std::make_unique<YLFOShapeBlock>();
            DefineBlock();
        }
        return true;
    }
    if (block_ == nullptr) {
        return false;
    }
    // Destroys the extended items and their curves. A registry that was given them by
    // AddParameters holds their addresses, so its entries must be gone or rebuilt before it is
    // used again.
    block_.reset();
    return true;
}

namespace {

// The step shapes' names, in type order (type 0 is flat).
const char* const* StepShapeNames() {
    // Built on the first call and kept for the life of the program, so the returned pointer stays
    // valid for every step item that holds it. The language makes the initialisation of a local
    // static happen once even with several threads.
    static const auto names = [] {
        std::array<const char*, kStepShapeCount> table{};
        for (int32_t i = 0; i < kStepShapeCount; ++i) {
            // Step shape names follow directly after the oscillator shapes in the common name
            // table, so step type 0 is found at index kShapeCount and type 1 one place further.
            table[i] = GetShapeName(kShapeCount + i);
        }
        return table;
    }();
    return names.data();
}

YString Numbered(const char* name, int32_t n) {
    YString text = Text(name);
    // The digits live in a temporary string that ends with this statement, so they are appended
    // within it. Callers pass n + 1, so the first step reads "Value 1".
    text += YString::FromCString(std::to_string(n).c_str());
    return text;
}

}  // namespace

void YLFOShapeParameters::BindSetting(YLFOShapeBlock::PercentItem& item, double& staged, double& active, double def,
                                      const YString& name) {
    YValue& value = item.Value();
    // The item keeps what the generator holds; the definition would put
    // both copies at the default.
    const double x = staged;
    value.BindNumber(&staged);
    item.BindTarget(&active);
    value.SetRange(value.GetMin(), value.GetMax());
    // The default and the value are separate here. With a held 0.4 and a default of 0, the item
    // shows 0.4 and returns to 0 when it is reset.
    value.SetDefault(def);
    value.SetValue(x);
    item.Define(nullptr, name, Text("~"), YString());
    // Needed after the definition, which leaves both copies at the default. Without these two
    // assignments, building the block would alter the sound the generator already had.
    staged = x;
    active = x;
    // Attached last, after the restoring writes, so the mark is for changes made from then on.
    item.MarkOnChange(pending_, bit_);
}

// Runs straight after UpdateExtension has created the block, and relies on both the block and the
// generator being present. The feature flags decide which groups are built, and groups left out
// stay as empty vectors or null pointers, which AddParameters allows for.
void YLFOShapeParameters::DefineBlock() {
    YLFOShapeBlock& b = *block_;
    YGeneratorShape& staged = generator_->StagedShape;
    YGeneratorShape& active = generator_->ActiveShape;
    if (features_.stepSequencer != 0) {
        // The steps' own default is 0 though the generator starts them at
        // 1, -1, 1 ...
        for (int32_t n = 0; n < kGeneratorSteps; ++n) {
            // Each item is held through its own pointer, so growing the vector moves the pointers
            // and not the items. The addresses bound or registered elsewhere therefore stay good.
            b.stepValues.push_back(std::make_unique<YLFOShapeBlock::PercentItem>(YRange{0.0, -1.0, 1.0}));
            BindSetting(*b.stepValues.back(), staged.Item[n], active.Item[n], 0.0, Numbered("Value ", n + 1));
        }
        for (int32_t n = 0; n < kGeneratorSteps; ++n) {
            b.stepShapes.push_back(std::make_unique<YLFOShapeBlock::StepShapeItem>(kStepShapeCount, StepShapeNames()));
            YLFOShapeBlock::StepShapeItem& item = *b.stepShapes.back();
            // The same save and restore as for the percent items: the definition sets index 0, so
            // the type the generator had is read first and set again afterwards. Step types have
            // one copy in the generator, not a staged and an active one.
            const int32_t type = generator_->Types[n];
            item.Value().BindIndex(&generator_->Types[n]);
            item.Define(nullptr, Numbered("Shape ", n + 1), Text("~"), YString(), 0);
            item.Value().SetIndex(type);
            item.MarkOnChange(pending_, bit_);
        }
    }
    const struct {
        YMarkingItem<YRangedItem<YPercentValue>>* item;
        const char* name;
        double YGeneratorShape::*setting;
    } rows[] = {{&b.phase, "Phase", &YGeneratorShape::Phase},
                {&b.skew, "Skew", &YGeneratorShape::Skew},
                {&b.fullSkew, "Full skew", &YGeneratorShape::FullSkew},
                {&b.halve, "Halve", &YGeneratorShape::Halve},
                {&b.customSample, "Custom sample", &YGeneratorShape::Depth},
                {&b.scale, "Scale", &YGeneratorShape::PostScale},
                {&b.offset, "Offset", &YGeneratorShape::PostAdd}};
    // The present setting doubles as the default in these rows. If Skew is 0.2 when the block is
    // built, resetting the item returns to 0.2, and a block built again later may take a different
    // default.
    for (const auto& row : rows) {
        // A new block starts from what the generator holds now.
        BindSetting(*row.item, staged.*row.setting, active.*row.setting, staged.*row.setting, Text(row.name));
    }
    // The switch is the generator's flag, a byte wide.
    static_assert(sizeof(bool) == sizeof(uint8_t), "the switch writes the flag as a byte");
    // The switch item works on a byte, while the generator keeps a bool. The size check above
    // makes the cast fit, and the byte must hold just 0 or 1 to remain a valid bool.
    b.invert.BindTarget(reinterpret_cast<uint8_t*>(&generator_->Invert));
    b.invert.Define(nullptr, Text("Invert"), Text("~"), YString(), false, 0, false);
    b.invert.MarkOnChange(pending_, bit_);
    // The curves' point sets: the render reads their points' copies.
    const auto curve = [&](std::unique_ptr<YEnvelopeParameterSet>& set, YEnvelope& envelope) {
        // The set replaces the null pointer in the block, and is told how to request a render
        // before it is attached to the envelope, so the request is in place when its points come
        // into being.
        set = std::make_unique<YEnvelopeParameterSet>();
        set->SetRenderRequest(pending_, bit_);
        // Listed for links, not for hosts.
        set->Attach(envelope, YLFOShapeBlock::kCurveTag, false, true);
    };
    // Each curve is built only for its feature. The transform feature brings two curves, one for
    // the shape and one for its amplitude, while the other curve belongs to the custom shape.
    if (features_.customShape != 0) {
        curve(b.customShape, generator_->Envelope);
    }
    if (features_.transform != 0) {
        curve(b.transformCurve, generator_->Transform);
        curve(b.amplitudeCurve, generator_->AmplitudeTransform);
    }
    if (features_.shapeHarmonics != 0) {
        // Levels run from -1 to 1, with the present level as the default, while the phases below
        // run from 0 to 1 with a default of 0. Both vectors end up with kGeneratorCopies entries,
        // which AddParameters relies on when it indexes them together.
        for (int32_t n = 0; n < kGeneratorCopies; ++n) {
            b.harmonicLevels.push_back(std::make_unique<YLFOShapeBlock::PercentItem>(YRange{0.0, -1.0, 1.0}));
            BindSetting(*b.harmonicLevels.back(), staged.Harmonic[n], active.Harmonic[n], staged.Harmonic[n],
                        Numbered("Level ", n + 1));
        }
        for (int32_t n = 0; n < kGeneratorCopies; ++n) {
            b.harmonicPhases.push_back(std::make_unique<YLFOShapeBlock::PercentItem>(YRange{0.0, 0.0, 1.0}));
            BindSetting(*b.harmonicPhases.back(), staged.HarmonicPhase[n], active.HarmonicPhase[n], 0.0,
                        Numbered("Phase ", n + 1));
        }
    }
}

// Enters the four basic items first and then, if there is a block, its items in subgroups.
// UpdateExtension must have settled the block beforehand, because items built later are not added
// by themselves.
void YLFOShapeParameters::AddParameters(YParameterRegistry& registry, const YString& group, int32_t floor) {
    // The shape items have a floor of their own, and the higher of the two applies. All tags in
    // this method are raised to at least this value.
    const int32_t least = floor > kTagFloor ? floor : kTagFloor;
    for (int32_t i = 0; i < kItemCount; ++i) {
        Add(registry, *Item(i), group, least, least);
    }
    if (block_ == nullptr) {
        return;
    }
    YLFOShapeBlock& b = *block_;
    // Listed directly in the shape's group, in contrast to the other block items, which go into
    // subgroups.
    Add(registry, b.customSample, group, 130300, least);
    const YString steps = JoinWithDash(group, Text("Step sequencer"));
    for (auto& item : b.stepValues) {
        Add(registry, *item, steps, 78, least);
    }
    for (auto& item : b.stepShapes) {
        Add(registry, *item, steps, 78, least);
    }
    const YString transformations = JoinWithDash(group, Text("Transformations"));
    for (YParameterItem* item : {static_cast<YParameterItem*>(&b.phase), static_cast<YParameterItem*>(&b.skew),
                                 static_cast<YParameterItem*>(&b.fullSkew), static_cast<YParameterItem*>(&b.halve)}) {
        Add(registry, *item, transformations, 78, least);
    }
    Add(registry, b.invert, transformations, 150000, least);
    // The curves are entered only with this feature, although DefineBlock creates them whether it
    // is on or not. Without it they can still be edited through the block but have no entries in
    // the list.
    if (features_.automateShape != 0) {
        const struct {
            YEnvelopeParameterSet* set;
            const char* title;
        } curves[] = {{b.customShape.get(), "Custom shape"},
                      {b.transformCurve.get(), "Shape transformation"},
                      {b.amplitudeCurve.get(), "Shape amplitude transformation"}};
        for (const auto& c : curves) {
            // A curve whose feature was off when the block was built is null and is passed over.
            if (c.set != nullptr) {
                c.set->AddParameters(registry, JoinWithDash(group, Text(c.title)), least);
            }
        }
    }
    const YString harmonics = JoinWithDash(group, Text("Shape harmonics"));
    for (size_t n = 0; n < b.harmonicLevels.size(); ++n) {
        // Level and phase alternate in the list, as Level 1, Phase 1, Level 2 and so on, although
        // they were built as two separate runs. With the harmonics feature off both vectors are
        // empty and the loop does nothing.
        Add(registry, *b.harmonicLevels[n], harmonics, 78, least);
        Add(registry, *b.harmonicPhases[n], harmonics, 78, least);
    }
    const YString post = JoinWithDash(group, Text("Shape post-processing"));
    Add(registry, b.scale, post, 110500, least);
    Add(registry, b.offset, post, 110500, least);
}

YParameterItem* YLFOParameters::SyncItem(int32_t index) {
    // The sync items are kept out of the general Item table and have this index of their own. An
    // index outside it gives null.
    YParameterItem* const items[kSyncItemCount] = {&sync, &syncLength, &syncType, &syncPhase, &syncCount};
    return index >= 0 && index < kSyncItemCount ? items[index] : nullptr;
}

YParameterItem* YLFOParameters::Item(int32_t index) {
    // The table follows the sections of Define, leaving out the sync, shape and envelope generator
    // items, which have their own access. Keep its length equal to kItemCount: extra entries do
    // not compile, but too few leave null pointers at the end that look like valid indices.
    YParameterItem* const items[kItemCount] = {&enabled,
                                               &frequency,
                                               &sideChain,
                                               &midiReset,
                                               &followerLFOModulation,
                                               &levelMin,
                                               &levelMax,
                                               &attack,
                                               &release,
                                               &hold,
                                               &rmsLength,
                                               &delay,
                                               &followerProjection.phase,
                                               &followerProjection.interval,
                                               &threshold,
                                               &followerBand.min,
                                               &followerBand.max,
                                               &followerBand.q,
                                               &pitchModulation,
                                               &transientModulation,
                                               &envelopeLFOModulation,
                                               &trigger,
                                               &thresholdOn,
                                               &thresholdOff,
                                               &detectorAttack,
                                               &detectorRelease,
                                               &detectorHold,
                                               &gateRMSLength,
                                               &gateBand.min,
                                               &gateBand.max,
                                               &gateBand.q,
                                               &envelopeProjection.phase,
                                               &envelopeProjection.interval,
                                               &randomLFOModulation,
                                               &randomSpeed,
                                               &randomSmoothness,
                                               &randomProjection.phase,
                                               &randomProjection.interval,
                                               &pitchLFOModulation,
                                               &shiftOctaves,
                                               &shiftSemitones,
                                               &shiftCents,
                                               &minFrequency,
                                               &maxFrequency,
                                               &minRecognized,
                                               &maxRecognized,
                                               &detectionMode,
                                               &stabilization,
                                               &pitchSpeed,
                                               &pitchThreshold,
                                               &accuracy,
                                               &fftSize,
                                               &autoTuneSpeed,
                                               &autoTuneDepth};
    return index >= 0 && index < kItemCount ? items[index] : nullptr;
}

// Enters one modulator's items into the plug-in's list, with b as the lowest tag for most of them.
// Without an audio input, the items that analyse a signal are left out. The calls are made in the
// order the entries should have, so moving one changes its place in the list.
void YLFOParameters::AddParameters(YParameterRegistry& registry, int32_t number, int32_t b, bool hasAudioInput,
                                   YLinkProxyBlock* proxies) {
    // Modulator 1 becomes the group "Mod 1" below "Modulators", and each section adds a further
    // level to that path, which keeps equal names such as "LFO modulation" apart.
    YString mod = Text("Mod ");
    mod += IntToText(number, 10, 0, u' ');
    const YString group = JoinWithDash(Text("Modulators"), mod);
    // Items of one group and tag, in order.
    const auto add = [&](std::initializer_list<YParameterItem*> items, const YString& in, int32_t tag) {
        for (YParameterItem* item : items) {
            Add(registry, *item, in, tag, b);
        }
    };
    // The switch keeps its automatable bit; only the listed flag goes.
    enabled.ChangeFlags(0, 0, kListedFlag);
    // Exact, with b as its own tag, so the switch stands at the floor itself.
    Add(registry, enabled, group, b, b, -1, true);
    if (proxies != nullptr) {
        // The first link's value and range at the floor, its maximum from
        // 3, the other links' items from 71.
        for (int32_t link = 0; link < YLinkProxyParameter::kLinks; ++link) {
            // With b at 50, the first link's maximum (3) and its other kinds (0) all become 50,
            // while the other links' items stay at 71. With b above 71 all of them share b.
            for (int32_t kind = 0; kind < YLinkProxyParameter::kKinds; ++kind) {
                YLinkProxyParameter& item = proxies->Get(link, kind);
                item.ChangeFlags(0, 0, kListedFlag);
                const int32_t tag = link > 0 ? 71 : kind == YLinkProxyParameter::kMaxValue ? 3 : 0;
                add({&item}, group, tag);
            }
        }
    }
    add({&frequency}, group, b);
    add({&sync}, group, 110000);
    add({&syncLength, &syncType, &syncPhase}, group, 75);
    // An exact entry bypasses the floor in Add, so the maximum is taken here by hand: b at 500
    // gives 100200. The entry also states an automation setting of 1, where the others leave it as
    // it is.
    Add(registry, syncCount, group, b > 100200 ? b : 100200, 0, 1, true);
    // Passes a floor of 0, so the tag is 120000 even if b were higher.
    Add(registry, midiReset, group, 120000, 0);
    shapeItems.AddParameters(registry, JoinWithDash(group, Text("Shape")), b);
    if (hasAudioInput) {
        add({&sideChain}, group, 120000);
        const YString follower = JoinWithDash(group, Text("Follower"));
        // Within a section the tag decides more than the order of the calls. With b at 60, the
        // tags 10, 5, 9 and 6 all become 60, while hold and RMS length keep 62 and delay keeps
        // 100300.
        add({&followerLFOModulation}, follower, 10);
        add({&attack, &release}, follower, 5);
        add({&hold, &rmsLength}, follower, 62);
        add({&delay}, follower, 100300);
        add({&followerProjection.phase, &followerProjection.interval, &threshold}, follower, 5);
        add({&levelMin, &levelMax}, follower, 9);
        add({&followerBand.min, &followerBand.max, &followerBand.q}, follower, 6);
        add({&pitchModulation, &transientModulation}, follower, 90000);
    }
    const YString envelope = JoinWithDash(group, Text("Envelope"));
    // The envelope can be triggered without any signal, so its LFO amount, trigger, window and
    // generator are listed for every plug-in. Only the thresholds and the gate's detector depend
    // on an audio input.
    add({&envelopeLFOModulation}, envelope, 10);
    add({&trigger}, envelope, 140000);
    if (hasAudioInput) {
        add({&thresholdOn, &thresholdOff}, envelope, 5);
        add({&detectorAttack, &detectorRelease, &detectorHold}, envelope, 90000);
        add({&gateRMSLength}, envelope, 5);
        add({&gateBand.min, &gateBand.max, &gateBand.q}, envelope, 90000);
    }
    add({&envelopeProjection.phase, &envelopeProjection.interval}, envelope, 5);
    envelopeItems.AddParameters(registry, envelope, b);
    add({&randomLFOModulation, &randomSpeed, &randomSmoothness, &randomProjection.phase, &randomProjection.interval},
        JoinWithDash(group, Text("Randomizer")), 10);
    // The pitch section needs a signal to analyse, so the method ends here without an audio input.
    // An entry meant for every plug-in has to be placed above this return.
    if (!hasAudioInput) {
        return;
    }
    const YString pitch = JoinWithDash(group, Text("Pitch"));
    add({&pitchLFOModulation, &shiftOctaves, &shiftSemitones, &shiftCents, &minFrequency, &maxFrequency}, pitch, 50);
    add({&minRecognized, &maxRecognized}, pitch, 54);
    // Added directly with a floor of 0, as with the MIDI reset, so its tag does not move with b.
    // The pitch items around it go through the helper and do.
    Add(registry, detectionMode, pitch, 160500, 0);
    add({&stabilization}, pitch, 55);
    add({&pitchSpeed}, pitch, 74);
    add({&pitchThreshold, &accuracy}, pitch, 51);
    add({&fftSize}, pitch, 150000);
    add({&autoTuneSpeed, &autoTuneDepth}, pitch, 50);
}
