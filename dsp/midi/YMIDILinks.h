#pragma once
// MIDI control of plug-in parameters. A controller link binds one source (a
// controller number, pressure, pitch bend, a property of incoming notes or
// one of the plug-in's main controllers) to one parameter and maps its
// value through a range mode, optionally inverted, or as a toggle or a
// momentary trigger. A note link sets a parameter from the notes played:
// by key, pitch class or frequency, by one key as a button or switch, or
// by velocity. The settings of both are parameter items, so hosts can
// automate them; the plug-in owns a fixed number of each.
//
// The links only compute; the plug-in's MIDI handlers decide when a link
// acts and apply the result to the target (YAudioPlugin).
#include <cstdint>

#include "core/containers/YNameList.h"
#include "core/strings/YString.h"
#include "plugin/parameters/YLinkItems.h"
#include "plugin/parameters/YParameterItem.h"

class YParameterRegistry;
class YStorable;
struct YStoreContext;

// What the controller and note links share: the plug-in, the target, and
// the items that name the range they map onto.
class YMIDILink {
public:
    YMIDILink(YParameterRegistry* plugin, int32_t index);
    virtual ~YMIDILink() = default;
    YMIDILink(const YMIDILink&) = delete;
    YMIDILink& operator=(const YMIDILink&) = delete;

    // Nothing mapped, every setting at its default. set-up thread.
    virtual void Reset();
    // The link's settings in the context's element; a link without target
    // writes "Enabled" only, and loading one without "ParameterName" resets
    // it. set-up thread; allocates.
    virtual void Store(YStoreContext& context) = 0;

    int32_t GetNumber() const { return number_; }
    int32_t GetTargetIndex() const { return targetIndex_; }
    // A valid target lies within the plug-in's parameters.
    bool HasValidTarget() const;
    // Binds the link to a parameter by its identifier; -1 when none has it.
    // set-up thread.
    void SetTarget(const YString& parameterName);
    // Looks the target up again from the stored name.
    void ResolveTarget();
    const YString& GetParameterName() const { return parameterName_; }
    YParameterRegistry* GetPlugin() const { return plugin_; }
    // The target's normalised value, or fallback without a valid target.
    double GetTargetValue(double fallback) const;

    bool IsEnabled() const { return enabled_.IsOn(); }
    double GetValue() const { return value_.GetNormalized(); }
    double GetMaxValue() const { return maxValue_.GetNormalized(); }
    int32_t GetChannel() const { return channel_; }
    void SetChannel(int32_t channel) { channel_ = channel; }
    YSwitchParameterItem& EnabledItem() { return enabled_; }
    YLinkTargetValueItem& ValueItem() { return value_; }
    YLinkTargetValueItem& MaxValueItem() { return maxValue_; }

protected:
    // The shared head of the store walk: "Enabled", "ParameterName",
    // "Value", "MaxValue"; false when the rest is not to be walked.
    bool StoreHead(YStoreContext& context);
    // Defines one of the link's items as "<number> <word>".
    YString ItemName(const char* word) const;

    YParameterRegistry* plugin_;
    int32_t number_;
    int32_t targetIndex_ = -1;
    YString parameterName_;
    int32_t channel_ = 0;  // 0 every channel, c + 1 channel c
    YSwitchParameterItem enabled_;
    YLinkTargetValueItem value_{0.0};
    YLinkTargetValueItem maxValue_{1.0};
};

class YMIDIControllerLink : public YMIDILink {
public:
    // Sources of the Controller list: 0..127 controller numbers, then these,
    // then the plug-in's sixteen main controllers.
    static constexpr int32_t kAftertouch = 128;
    static constexpr int32_t kPitchBend = 129;
    static constexpr int32_t kVelocity = 130;
    static constexpr int32_t kVelocityOn = 131;
    static constexpr int32_t kNoteOnOff = 132;
    static constexpr int32_t kNoteIndex = 133;
    static constexpr int32_t kNoteIndexOn = 134;
    static constexpr int32_t kMainFirst = 135;
    static constexpr int32_t kSourceCount = 151;
    static constexpr int32_t kDefaultSource = 1;
    static constexpr int32_t kDefaultRangeMode = 4;
    static constexpr int32_t kRangeModes = 5;
    // Samples after which a pressed trigger link is released.
    static constexpr int32_t kTriggerReleaseSamples = 1024;
    static const char* const* SourceNames();

    YMIDIControllerLink(YParameterRegistry* plugin, int32_t index);
    void Reset() override;
    void Store(YStoreContext& context) override;
    // The items hosts see (first 32 links only). set-up thread; allocates.
    void AddParameters(YParameterRegistry& registry);

    // The range mode applied to a bipolar amount e in -1..1, clamped to 0..1.
    double MapRange(double e) const;
    // What a value x from the source does to the target: true when the
    // target is to be set to result; with interpolate the change is ramped.
    // A pressed trigger link asks for its release (release set).
    // audio thread; allocates nothing; never waits.
    bool Map(double x, double& result, bool& interpolate, bool& release);

    int32_t GetSource() const { return const_cast<YEnumParameterItem&>(controller_).Value().Get(); }
    void SetSource(int32_t source) { controller_.Value().SetIndex(source); }
    double GetRange() const { return range_.GetNormalized(); }
    bool IsInverted() const { return invert_.IsOn(); }

    int32_t fullRange = kDefaultRangeMode;
    bool interpolated = true;
    bool trigger = false;
    bool toggle = false;
    bool toggleState = false;
    // Samples until a pressed trigger link whose source is no controller
    // is released, -1 when none is due.
    int32_t releaseCountdown = -1;
    YSwitchParameterItem& InvertItem() { return invert_; }
    YDoubleParameterItem& RangeItem() { return range_; }
    YEnumParameterItem& ControllerItem() { return controller_; }

private:
    YSwitchParameterItem invert_;
    YDoubleParameterItem range_{YRange{1.0, 0.0, 1.0}};
    YEnumParameterItem controller_;
};

class YMIDINoteLink : public YMIDILink {
public:
    enum Mode : int32_t {
        kKey,
        kKeyInOctave,
        kLinear,
        kLogarithmic,
        kOnOff,
        kOnOffAllOctaves,
        kSwitch,
        kSwitchAllOctaves,
        kVelocity,
        kVelocityOn,
        kVelocityOff,
        kModeCount
    };
    static constexpr int32_t kDefaultMode = kLogarithmic;
    static constexpr int32_t kDefaultNote = 48;
    static constexpr int32_t kMaxShift = 48;
    // The stored names of the modes, by index, and their look-up table.
    static const YNameList<kModeCount>& ModeNames();

    YMIDINoteLink(YParameterRegistry* plugin, int32_t index);
    void Reset() override;
    void Store(YStoreContext& context) override;
    void AddParameters(YParameterRegistry& registry);

    // The key mapping of the key modes (0 to 3) with a bend of -1..1
    // semitones: false for a note outside NoteMin..NoteMax unless FONR.
    // audio thread; allocates nothing; never waits.
    bool MapNote(int32_t note, double bend, double& result) const;
    bool IsKeyMode() const { return mode >= kKey && mode <= kLogarithmic; }
    int32_t GetShift() const;
    void SetShift(int32_t semitones);

    int32_t mode = kDefaultMode;
    int32_t note = kDefaultNote;
    int32_t noteMin = 0;
    int32_t noteMax = 127;
    bool fonr = false;
    YIntParameterItem& ShiftItem() { return shift_; }

private:
    YIntParameterItem shift_{0, -kMaxShift, kMaxShift};
};
