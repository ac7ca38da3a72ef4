/*
 * Resets a level detector's settings and carries them to or from a state tree. Store runs the same
 * sequence of calls in both directions, each naming a key, a field and its default, with limits
 * for the numbers and a name list for the modes. SampleRate and FloorLevel take no part in it, so
 * a load leaves them as they were.
 */
#include "dsp/dynamics/YDetectorSettings.h"

#include "core/containers/YNameList.h"
#include "dsp/dynamics/YDetectorLaws.h"
#include "plugin/state/YStateKeys.h"

// The order must follow YReleaseTimeMode, since the position is the mode number. The text
// identifies the mode in the tree, so a renamed entry is no longer found in trees that hold the
// old name.
const char* const ReleaseTimeModeNames[kReleaseTimeModeCount] = {"Manual",   "Automatic", "Automatic fast",
                                                                 "Linear 1", "Linear 2",  "Opto"};

namespace {

const YHashedString kAttack("Attack"_ys);
const YHashedString kRelease("Release"_ys);
const YHashedString kReleaseMin("ReleaseMin"_ys);
const YHashedString kAutoReleaseSpeed("AutoReleaseSpeed"_ys);
const YHashedString kThreshold("Threshold"_ys);
const YHashedString kRMSLength("RMSLength"_ys);
const YHashedString kPeakHold("PeakHold"_ys);
const YHashedString kTrueRMS("TrueRMS"_ys);
const YHashedString kTrueHold("TrueHold"_ys);
const YHashedString kLimitLevel("LimitLevel"_ys);
const YHashedString kReleaseTimeMode("ReleaseTimeMode"_ys);
const YHashedString kAttackMode("AttackMode"_ys);
const YHashedString kReleaseMode("ReleaseMode"_ys);

// Passes a bool through the uint8_t that StoreBoolKey works on and copies the result back, which
// changes nothing when storing.
void StoreBool(YStoreContext& context, const YHashedString& key, bool& value, bool defaultValue) {
    uint8_t flag = value ? 1 : 0;
    StoreBoolKey(context, key, flag, defaultValue);
    value = flag != 0;
}

}  // namespace

void YDetectorSettings::Reset() {
    // The assignment below overwrites every field, so the rate has to be saved first. FloorLevel
    // does go back to 0.
    const double rate = SampleRate;
    *this = YDetectorSettings();
    SampleRate = rate;
}

void YDetectorSettings::Store(YStoreContext& context) {
    // Static lists are built once, on the first call, and let the lambdas below use them without a
    // capture.
    static const YNameList<kReleaseTimeModeCount> releaseTimeNames(ReleaseTimeModeNames);
    static const YNameList<kDetectorModeCount> modeNames(DetectorModeNames);
    // The defaults repeat the initialisers in the struct by hand, so a change to one needs the
    // same change in the other, except for TrueHold. A stored Attack of 75 loads as 60.
    StoreDoubleKeyInRange(context, kAttack, Attack, 0.001, 0, kMaxTimeSeconds);
    StoreDoubleKeyInRange(context, kRelease, Release, 0.01, 0, kMaxTimeSeconds);
    StoreDoubleKeyInRange(context, kReleaseMin, ReleaseMin, 0, 0, kMaxTimeSeconds);
    StoreDoubleKeyInRange(context, kAutoReleaseSpeed, AutoReleaseSpeed, 0.1, 0, kMaxReleaseSpeed);
    StoreDoubleKeyInRange(context, kThreshold, Threshold, 0.3, 0, kMaxThreshold);
    StoreDoubleKeyInRange(context, kRMSLength, RMSLength, 0, 0, kMaxWindowSeconds);
    StoreDoubleKeyInRange(context, kPeakHold, PeakHold, 0, 0, kMaxWindowSeconds);
    StoreBool(context, kTrueRMS, TrueRMS, true);
    // An absent key loads false although Reset gives true: trees written
    // before the exact hold existed keep the decaying hold.
    StoreBool(context, kTrueHold, TrueHold, false);
    StoreBool(context, kLimitLevel, LimitLevel, false);
    StoreNamedKey(context, kReleaseTimeMode, ReleaseTimeMode, kReleaseManual, kReleaseManual, ReleaseTimeModeNames,
                  kReleaseTimeModeCount, [](const YString& text) { return releaseTimeNames.Find(text); });
    StoreNamedKey(context, kAttackMode, AttackMode, kDetectorModeFast, kDetectorModeFast, DetectorModeNames,
                  kDetectorModeCount, [](const YString& text) { return modeNames.Find(text); });
    // Attack and release share one list of names, though the same name selects different laws for
    // the two.
    StoreNamedKey(context, kReleaseMode, ReleaseMode, kDetectorModeFast, kDetectorModeFast, DetectorModeNames,
                  kDetectorModeCount, [](const YString& text) { return modeNames.Find(text); });
}
