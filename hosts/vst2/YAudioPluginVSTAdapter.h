#pragma once
// The object a VST2 host holds: the effect record the host sees, embedded,
// with its procedures forwarding to this object, and the plug-in's host
// interface. It answers the host's dispatcher requests (identity, pins,
// parameters, chunks, MIDI, editor), runs the host's blocks, and tells the
// host what the plug-in changes (automation, latency, names).
//
// Threads: dispatcher requests come on the host's GUI or set-up thread,
// processReplacing on its audio thread, processEvents on either.
#include <atomic>
#include <cstdint>

#include "core/strings/YStringArray.h"
#include "hosts/common/YHostTick.h"
#include "hosts/common/YHostValueCache.h"
#include "hosts/vst2/YVSTEditor.h"
#include "hosts/common/YHostEventRing.h"
#include "hosts/vst2/YVSTEventQueue.h"
#include "hosts/vst2/abi/VstAbi.h"
#include "io/streams/YMemoryStream.h"
#include "plugin/core/YAudioPluginInterface.h"

class YAudioPlugin;

class YAudioPluginVSTAdapter : public YAudioPluginInterface {
public:
    // Host versions below which the layout falls back (VST 2.3 and 1.0).
    static constexpr int32_t kStereoOnlyHostVersion = 2299;
    static constexpr int32_t kOldHostVersion = 99;
    static constexpr int32_t kVstVersion = 2400;
    // Texts of parameters reach hosts cut to this many characters.
    static constexpr int32_t kParameterTextLimit = 24;
    static constexpr int32_t kKeyNameLimit = lh::vst2::kKeyNameBytes - 1;
    static constexpr int32_t kProgramNameLimit = lh::vst2::kProgramNameBytes - 1;
    static constexpr int32_t kHostNameBytes = 256;
    // Pins the block maps at most; more channels than this are refused.
    static constexpr int32_t kMaxPins = 64;

    // Takes the plug-in: attaches and initialises it (a failure there is
    // thrown on, the plug-in still the caller's); later set-up failures
    // are shown in a warning box and leave the object as far as it got.
    // set-up thread; allocates.
    YAudioPluginVSTAdapter(lh::vst2::HostCallback host, YAudioPlugin* plugin, int32_t uniqueId);
    ~YAudioPluginVSTAdapter() override;

    lh::vst2::AEffect* GetEffect() { return &effect_; }
    static YAudioPluginVSTAdapter* FromEffect(lh::vst2::AEffect* effect) {
        return effect != nullptr ? static_cast<YAudioPluginVSTAdapter*>(effect->object) : nullptr;
    }

    // The host's requests by opcode; every one answers a neutral value
    // after a failure and throws nothing.
    intptr_t Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    // --- requests (host GUI or set-up thread unless said) --------------------
    void resume();
    void setSampleRate(float rate);
    // audio thread; allocates nothing; may wait for the MIDI locks.
    void processReplacing(float** inputs, float** outputs, int32_t frames);
    void setParameter(int32_t index, float value);
    // Never wait: a busy parameter lock answers 0 or an empty text.
    float getParameter(int32_t index);
    void getProgramName(char* text);
    void getParameterLabel(int32_t index, char* text);
    void getParameterDisplay(int32_t index, char* text);
    void getParameterName(int32_t index, char* text);
    int32_t getChunk(void** data);
    int32_t setChunk(void* data, int64_t size);
    bool getInputProperties(int32_t index, lh::vst2::VstPinProperties* properties);
    bool getOutputProperties(int32_t index, lh::vst2::VstPinProperties* properties);
    bool setSpeakerArrangement(const lh::vst2::VstSpeakerArrangement* inputs,
                               const lh::vst2::VstSpeakerArrangement* outputs);
    int32_t getAutomationState();
    // Any host thread; allocates nothing; may wait for the MIDI-in lock.
    int32_t processEvents(const lh::vst2::VstEvents* events);
    bool getEffectName(char* text);
    bool getVendorString(char* text);
    bool getProductString(char* text);
    int32_t getVendorVersion();
    int32_t canDo(const char* text);
    // The plug-in's name of the record's key on a MIDI channel, made to fit
    // the record; false (and an empty name) for a key without one.
    bool getMidiKeyName(int32_t channel, lh::vst2::MidiKeyName* key);

    // --- the plug-in's side -------------------------------------------------------
    void BeginEdit(int32_t index) override;
    void PerformEdit(int32_t index, double value) override;
    void EndEdit(int32_t index) override;
    // The plug-in's block or a set-up holding it (one writer at a time);
    // allocates nothing; never waits.
    void GenerateMIDIEvent(int32_t offset, const uint8_t* bytes) override;
    void ReportLatency(int32_t latency) override;
    void UpdateParameterNames() override;
    void NotifyPresetChanged() override;
    bool ChangeEditorSize(int32_t width, int32_t height) override;

    // --- what tests and the test host read ------------------------------------
    int32_t GetChannelsPerBus() const { return channelsPerBus_; }
    int32_t GetActiveInputCount() const { return activeInputs_; }
    int32_t GetActiveOutputCount() const { return activeOutputs_; }
    bool ArrangementMatches() const { return arrangementMatches_; }
    bool DetectsOffline() const { return offlineDetection_; }
    int32_t GetHostVersion() const { return hostVersion_; }
    const YStringArray& InputPinNames() const { return inputPinNames_; }
    const YStringArray& OutputPinNames() const { return outputPinNames_; }
    const YVSTEventQueue& IncomingMIDI() const { return midiIn_; }
    // The plug-in's MIDI on its way to the host.
    using OutgoingQueue = YHostEventRing<lh::vst2::VstMidiEvent, YVSTEventQueue::kCapacity>;
    const OutgoingQueue& OutgoingMIDI() const { return midiOut_; }
    YVSTEditor& Editor() { return editor_; }
    // The driver of the interface's 100 ms tick: the editor's idle, or our
    // own thread while the host gives no idle time.
    YHostTick& Tick() { return tick_; }
    intptr_t CallHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);

    // The pin name: the bus name, " ch" when it ends in a digit, a blank and
    // the channel number from 1.
    static YString MakePinName(const YString& busName, int32_t channel);
    // Rounds a bar start to the grid of the signature's beat unit.
    static double SnapBarStart(double barStart, int32_t denominator);

private:
    void Construct(int32_t uniqueId);
    void LayOutChannels();
    void ApplyOfflineRule();
    // Runs a host's set-up call in its turn: the ticks held off and the
    // plug-in held, so no block meets what it writes (the rate, the channel
    // counts, the offline state); blocks meanwhile pass their input
    // through. The channel mapping it leaves is published for the blocks.
    template <class Call>
    void TakeTurn(Call&& call);
    // The channel counts a block maps by, as the last set-up left them:
    // one word, so that a block reads them whole without the plug-in held.
    // Counts beyond a byte or two are cut: a block maps at most kMaxPins.
    struct Mapping {
        int16_t inputs;  // the host's active input and output channels
        int16_t outputs;
        uint8_t perBus;    // the host's channels a bus
        uint8_t channels;  // the plug-in's channel count
        uint8_t matches;   // the host's arrangement is the plug-in's
        uint8_t reserved;
    };
    static_assert(sizeof(Mapping) == sizeof(uint64_t));
    void PublishMapping();
    bool SetArrangement(const lh::vst2::VstSpeakerArrangement* inputs, const lh::vst2::VstSpeakerArrangement* outputs);
    bool FillPinProperties(int32_t index, bool input, lh::vst2::VstPinProperties* properties) const;
    // Reads a parameter under the parameter lock tried once into out;
    // neutral when out of range, false (out untouched) when busy.
    // withRecord: the index must also name a record.
    template <typename T, typename Read>
    bool ReadParameter(int32_t index, bool withRecord, T neutral, T& out, Read&& read);
    // A text read so, kept in the cache; the cached one when busy.
    void ReadParameterText(int32_t index, bool withRecord, lh::hosts::YHostValueCache::Text which, char* text,
                           YString (*read)(YAudioPlugin&, int32_t));
    // Every parameter's value and texts into the cache. set-up thread;
    // waits for the parameter lock (wait) or tries it once.
    // false: the lock was busy (only when tried).
    bool RefreshCache(bool wait);
    // One parameter's value and texts into the cache, under the parameter
    // lock.
    void CacheParameter(int32_t index, YParameterItem& item);
    // After each tick: the values as the plug-in holds them, and the
    // display of each that moved since its text was made, each parameter
    // under its own try of the parameter lock (busy: the next tick).
    static void RefreshMovedProc(void* adapter);
    void ReadTransport(bool offline);
    // The block with the host's MIDI handed over, and the host-value cache
    // refreshed, under the block's own hold; kept out of line, so that a
    // block with neither saves no registers for it.
    [[gnu::noinline]] void ProcessHolding(float** inputs, float** outputs, int32_t frames);
    void DeliverIncomingMIDI(int32_t frames);
    // held: this thread holds the plug-in's block lock, which the block
    // then runs under.
    void MapAndProcess(float** inputs, float** outputs, int32_t frames, bool held = false);
    void SendOutgoingMIDI();

    lh::vst2::AEffect effect_;
    lh::vst2::HostCallback host_;
    float sampleRate_ = 44100.0f;
    intptr_t blockSize_ = 1024;
    int32_t hostVersion_ = 0;
    YMemoryStream chunk_;
    OutgoingQueue midiOut_;
    YVSTEventQueue midiIn_;
    int32_t activeInputs_ = 0;
    int32_t activeOutputs_ = 0;
    int32_t channelsPerBus_ = 2;
    bool arrangementMatches_ = true;
    std::atomic<uint64_t> mapping_{0};
    bool offlineDetection_ = true;
    std::atomic<bool> offline_{false};  // last state told by the host, on either thread
    YStringArray inputPinNames_;
    YStringArray outputPinNames_;
    YVSTEditor editor_;
    // What each parameter last showed, for reads while a block runs.
    lh::hosts::YHostValueCache cache_;
    // The names and labels in the cache are older than a renaming.
    std::atomic<bool> namesOwed_{false};
    // Stopped by its destructor before the interface's plug-in goes.
    YHostTick tick_{*this, &RefreshMovedProc, this};
    // The list handed to the host with the outgoing events; made once.
    std::unique_ptr<uint8_t[]> outgoingList_;
};

// The VST2 road of creation: the product plug-in wrapped in an adapter for
// host; null on any failure. Any host thread; allocates.
YAudioPluginVSTAdapter* YVST2DispatchCreateInstance(const char* name, const char* category, int32_t uniqueId,
                                                    lh::vst2::HostCallback host);
// The library's VST2 entry: asks the host's version first (0: no host, and
// nothing is made), then takes the road above.
lh::vst2::AEffect* CreateVST2Effect(lh::vst2::HostCallback host);
