#pragma once
// The effect-parameters object of an AAX instance and the plug-in's host
// interface: it gives the host the parameter list (the plug-in's host
// parameters by index in decimal, and the master bypass), answers parameter
// queries and changes, keeps the state chunk, takes the host's
// notifications, and runs the render calls (transport, MIDI in and out,
// channel pointers onto the plug-in's buses).
//
// Threads: parameter, chunk and notification calls come on the host's GUI
// thread; Process on its real-time thread.
#include <atomic>
#include <cstdint>

#include "core/strings/YString.h"
#include "hosts/aax/abi/AaxAbi.h"
#include "hosts/common/YHostEventRing.h"
#include "hosts/common/YPluginIdentity.h"
#include "io/streams/YMemoryStream.h"
#include "plugin/core/YAudioPluginInterface.h"

class YAudioPlugin;
class YAAXGUI;
class YEditorOperations;

// The instance context the host hands the process procedure: eight
// pointer-sized fields (see YAAXField).
struct YAAXInstanceContext {
    float* const* inputs = nullptr;
    const int32_t* sideChainIndex = nullptr;  // null without the side-chain field
    float* const* outputs = nullptr;
    const int32_t* bufferLength = nullptr;
    const void* bypassPort = nullptr;
    lh::aax::IMIDINode* midiIn = nullptr;
    lh::aax::IMIDINode* midiOut = nullptr;
    void* const* privateData = nullptr;  // first word: the adapter
};

// The host services one instance is given before EffectInit.
struct YAAXHostServices {
    lh::aax::IController* controller = nullptr;
    lh::aax::IParameterManager* parameters = nullptr;
    lh::aax::IPacketDispatcher* packets = nullptr;
    lh::aax::ITransport* transport = nullptr;
};

class YAudioPluginAAXAdapter : public YAudioPluginInterface {
public:
    static constexpr char kBypassId[] = "MasterBypassID";
    static constexpr char kBypassName[] = "Master Bypass";
    static constexpr lh::aax::TypeId kOwnChunkId = lh::aax::TypeId(lh::hosts::PackFourChars("Qlfn"));
    static constexpr lh::aax::TypeId kParameterChunkId = lh::aax::TypeId(lh::hosts::PackFourChars("elck"));
    // The chunks the parameter manager's side keeps: "elck" at index 0.
    static constexpr int32_t kBaseChunkCount = 1;
    // Parameter names and identifiers hosts take (identifiers: 31
    // characters and the zero).
    static constexpr int32_t kNameLimit = 32;
    static constexpr int32_t kIdBytes = 32;
    // Texts handed out are cut to this many characters.
    static constexpr int32_t kTextLimit = 255;
    // Outgoing MIDI packets kept between two render calls (4 per sample
    // at 256 frames, the last sixteenth of them for releases); more are
    // dropped and counted.
    static constexpr int32_t kMIDIOutCapacity = 1024;
    // Buses and channels the render call maps: main and side-chain, each of
    // the plug-in's processing channels.
    static constexpr int32_t kMappedBuses = 2;
    static constexpr int32_t kMaxPointers = 2 * 64;
    static constexpr double kDefaultSampleRate = 44100.0;

    // Takes the plug-in (see YAudioPluginInterface::AttachPlugin); a failure
    // after the attach leaves the adapter usable with what was set.
    // set-up thread; allocates.
    explicit YAudioPluginAAXAdapter(YAudioPlugin* plugin);
    ~YAudioPluginAAXAdapter() override;

    // Binds the host's services (the effect-parameters base's part) and
    // runs EffectInit. set-up thread; allocates.
    lh::aax::Result Initialize(const YAAXHostServices& services);

    // --- the effect-parameters operations (GUI or set-up thread) -------------------------
    lh::aax::Result NotificationReceived(lh::aax::TypeId type, const void* data, uint32_t size);
    lh::aax::Result GetParameterName(const char* id, YString& name);
    lh::aax::Result GetParameterNameOfLength(const char* id, YString& name, int32_t length);
    lh::aax::Result GetParameterDefaultNormalizedValue(const char* id, double* value);
    lh::aax::Result GetParameterStringFromValue(const char* id, double value, YString& text, int32_t length);
    lh::aax::Result GetParameterNormalizedValue(const char* id, double* value);
    lh::aax::Result SetParameterNormalizedValue(const char* id, double value);
    lh::aax::Result SetParameterNormalizedRelative(const char* id, double change);
    lh::aax::Result UpdateParameterNormalizedValue(const char* id, double value, int32_t source);
    lh::aax::Result ResetFieldData(int32_t field, void* data, uint32_t size);
    lh::aax::Result GetNumberOfChunks(int32_t* count);
    lh::aax::Result GetChunkIDFromIndex(int32_t index, lh::aax::TypeId* id);
    lh::aax::Result GetChunkSize(lh::aax::TypeId id, uint32_t* size);
    lh::aax::Result GetChunk(lh::aax::TypeId id, lh::aax::PlugInChunk* chunk);
    lh::aax::Result SetChunk(lh::aax::TypeId id, const lh::aax::PlugInChunk* chunk);
    lh::aax::Result EffectInit();
    // Takes the stem formats (again) and reports the latency.
    lh::aax::Result PreparePlugin();

    // --- the render call ---------------------------------------------------------------------
    // audio thread; allocates nothing; never waits for the outgoing MIDI.
    void Process(const YAAXInstanceContext& context);
    void GetPlaybackInfo();

    // --- the plug-in's side -------------------------------------------------------------
    // Gestures reach the host's view container while a GUI is attached.
    // GUI thread.
    void TouchAutomation(int32_t index, const YParameterGesturePayload& gesture) override;
    void BeginEdit(int32_t index) override;
    void PerformEdit(int32_t index, double value) override;
    void EndEdit(int32_t index) override;
    void SendBypassAutomation(double value) override;
    // The plug-in's block or a set-up holding it (one writer at a time);
    // allocates nothing; never waits.
    void GenerateMIDIEvent(int32_t offset, const uint8_t* bytes) override;
    void ReportLatency(int32_t latency) override;
    // Whether the host took the size. GUI thread.
    bool ChangeEditorSize(int32_t width, int32_t height) override;

    // --- the editor seam and what tests read --------------------------------------------
    void SetEditorOperations(YEditorOperations* operations) { editor_ = operations; }
    YEditorOperations* GetEditorOperations() const { return editor_; }
    // The editor control, null without an editor.
    class YControl* GetEditorControl() const;
    void SetGUI(YAAXGUI* gui) { gui_ = gui; }
    YAAXGUI* GetGUI() const { return gui_; }
    int32_t GetHostInputChannels() const { return hostInputChannels_; }
    int32_t GetHostOutputChannels() const { return hostOutputChannels_; }
    const YString& GetHostText() { return AdapterText(kHostText); }
    int32_t GetDroppedMIDICount() const { return midiOut_.GetDroppedCount(); }
    int32_t GetQueuedMIDICount() const { return midiOut_.GetQueuedCount(); }

private:
    using MIDIOutQueue = YHostEventRing<lh::aax::MIDIPacket, kMIDIOutCapacity>;

    // The plug-in parameter an identifier names: true with index set for a
    // decimal index of a host parameter; false for anything else.
    bool ParseIndex(const char* id, int32_t& index) const;
    static bool IsBypass(const char* id);
    // A host text object into one of the interface's texts; the plug-in is
    // told when it changed.
    void TakeHostText(int32_t which, const void* data);
    void MapInputs(const YAAXInstanceContext& context, float** pointers, int32_t frames);
    void SendOutgoingMIDI(lh::aax::IMIDINode* node);

    YAAXHostServices services_;
    YMemoryStream chunk_;
    int32_t hostInputChannels_ = 0;
    int32_t hostOutputChannels_ = 0;
    bool reportLatency_ = false;
    MIDIOutQueue midiOut_;
    YAAXGUI* gui_ = nullptr;
    YEditorOperations* editor_ = nullptr;
    int32_t sdkChunkCount_ = kBaseChunkCount;
};

// The exported create procedure: the creation road with this adapter; null
// after a failure. Set-up thread; allocates.
YAudioPluginAAXAdapter* YAAXDispatchCreateInstance(const char* name, const char* category);

// The native process procedure: each instance context of the range runs
// its adapter's Process; a failure of one does not stop the others. audio
// thread; allocates nothing.
void YAAXProcessCallback(void* const* first, void* const* last);
