#pragma once
// The modular host: a plug-in whose modules sit in slots of a grid of
// internal buses (columns) and rows. Audio flows down the rows; a slot reads
// some buses and writes others. The routing build turns the grid into an
// ordered list of processing steps with their pointer pre-fill, the sends
// into the plug-in's outputs, pass flags and latency aligners; the block
// road runs those steps; the settings walk stores and loads the graph.
//
// Threads: structural changes (slot creation, routing build, settings load,
// set-up) run on the set-up or GUI thread under the settings, processing
// and parameter locks, in that order; blocks hold the processing lock
// shared, so a block runs either with the old steps or after the new ones
// are complete. Everything a block touches is sized by the set-up and the
// routing build: steady processing allocates nothing.
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "core/containers/YArray.h"
#include "core/strings/YString.h"
#include "dsp/delay/YDelayBuffer.h"
#include "plugin/core/YAudioPlugin.h"
#include "plugin/modular/YModularSlot.h"

class YAudioPluginModular : public YAudioPlugin {
public:
    using Processor = YModularSlot;
    using CatalogueEntry = YModularCatalogueEntry;

    // Bus sets are 64-bit masks, so no host has more buses than this.
    static constexpr int32_t kMaxBusCount = 64;
    static constexpr int32_t kDefaultBusCount = 6;
    static constexpr int32_t kDefaultRowCount = 16;
    // Shared by every slot of a plug-in tree.
    static constexpr int32_t kFeedbackChannelCount = 16;
    // Bus buffers hold at least this many samples, whatever the block size.
    static constexpr int32_t kMinBusBufferLength = 1024;
    // A modular host inside a module inside a modular host ...: deeper
    // nesting is refused when a slot is created, so a loaded tree cannot
    // recurse without bound.
    static constexpr int32_t kMaxNesting = 4;
    // The modules' parameters join this host's list for its links only:
    // the audio host is never offered them.
    static constexpr bool kModuleParametersPrivate = true;

    struct Position {
        int32_t column;
        int32_t row;
    };
    class LatencyAligner;
    // A bus buffer added into an output bus after the steps.
    struct Send {
        int32_t bus;
        int32_t half;
        int32_t output;
        // The step that may write this send straight into its output in
        // place of its bus buffer (the output's first writer, its bus read
        // by nothing after it), or -1.
        int32_t writtenBy = -1;
        // No later send or input bus mixed in writes its output.
        uint8_t lastWrite = 0;
        // The aligner whose entry alignedEntry alone writes this send's bus,
        // from a host input, with nothing else reading it: the send delays
        // that input straight into its output (the entry skips the bus
        // buffer), or null. Owned by a step.
        const LatencyAligner* aligner = nullptr;
        int32_t alignedEntry = -1;
    };
    class ProcessStep;
    // A copy of a slot's first output group, taken per block for displays.
    struct FeedbackChannel {
        int32_t sampleCount = 0;
        int32_t channelCount = 0;
        // The block that wrote the channel last: a second slot writing in
        // the same block adds instead of overwriting.
        uint32_t stamp = 0;
        int32_t capacity = 0;                     // samples per channel, sized at set-up
        YArray<float, 0, YArrayAligned> samples;  // channel c at c x capacity

        // Prepares the channel for a block of sampleCount samples on
        // channels; true when it must be overwritten, false when another
        // slot wrote it in this block already and the block adds to it.
        // Counts are cut to what the set-up sized. audio thread; allocates
        // nothing; never waits.
        bool Prepare(int32_t samples, int32_t channels, uint32_t blockStamp);
        float* Channel(int32_t c) { return samples.Data() + int64_t(c) * capacity; }
    };

    // busCount: the number of internal buses (columns), at most
    // kMaxBusCount.
    YAudioPluginModular(const YPluginCreateInfo& info, int32_t busCount = kDefaultBusCount);
    ~YAudioPluginModular() override;

    // --- lifecycle ----------------------------------------------------------
    // The base items, then the bus enable flags (new buses enabled) and the
    // grid. set-up thread; allocates.
    void CreateParameters() override;
    // The base set-up, the slots' modules, feedback channels, bus buffers,
    // then the routing. set-up thread (under the set-up locks); allocates.
    void Setup_Locked() override;
    // The modules the steps run, which a bypass stops with the host.
    void ForEachStoppedChild(void (YAudioPlugin::*call)()) override;
    // A hook of derived hosts inside the set-up, after the modules.
    virtual void SetupModulesDone() {}
    // The host's tick, then every slot's module's (a nested host's in
    // turn). GUI thread; skipped for the modules while a set-up runs.
    void ProcessUpdate() override;
    void Shutdown() override;
    // Deletes every step, send, aligner and slot and empties the grid.
    // set-up thread; the caller holds the set-up locks or no block runs.
    void DestroyGraph();
    // The update-needed fan-out: this host, then every slot's module.
    void UpdateIfChanged() override;
    // The slots' own parameters, then each module's parameters under the
    // slot's name (kept from the audio host). set-up thread; allocates.
    void BuildParameterList() override;

    // --- catalogue ------------------------------------------------------------
    // The entry of a module name, or null. The base looks the name up in the
    // entries added with AddCatalogueEntry, whole names only, case
    // insensitive; products map legacy names on top.
    virtual const CatalogueEntry* FindCatalogueEntry(const YString& name) const;
    void AddCatalogueEntry(const CatalogueEntry& entry) { catalogue_.Append(entry); }
    int32_t GetCatalogueCount() const { return catalogue_.GetCount(); }
    const CatalogueEntry& GetCatalogueEntry(int32_t index) const { return catalogue_[index]; }

    // --- slots and the grid -------------------------------------------------------
    // Creates a slot for entry at position, replacing the slot there. With
    // undoable, an undo step is recorded first and the routing is rebuilt
    // with module set-up afterwards (a load passes false and rebuilds once
    // for the whole tree). Throws for a position outside the grid and for a
    // host nested deeper than kMaxNesting. set-up or GUI thread; allocates;
    // waits for blocks to end.
    Processor* CreateSlot(Position position, const CatalogueEntry& entry, bool undoable);
    // The first slot whose full name is id; throws "Module with id {0} has
    // not been found." otherwise.
    Processor* FindSlotByName(const YString& id) const;
    // base + " 1", " 2", ...: the first that no slot has as its full name.
    YString MakeUniqueName(const YString& base) const;
    int32_t GetSlotCount() const { return slots_.GetCount(); }
    Processor* GetSlot(int32_t index) const { return slots_[index]; }
    // Null for an empty cell or a position outside the grid.
    Processor* GetSlotAt(int32_t column, int32_t row) const;
    bool FindSlotPosition(const Processor* slot, Position& position) const;
    int32_t GetBusCount() const { return busCount_; }
    int32_t GetRowCount() const { return rowCount_; }
    // How deep this host sits in a tree of modular hosts (0: the top).
    int32_t GetNestingDepth() const;

    // --- configuration of the graph ------------------------------------------------
    bool IsBusEnabled(int32_t bus) const { return busEnabled_[bus] != 0; }
    void SetBusEnabled(int32_t bus, bool on) { busEnabled_[bus] = on ? 1 : 0; }
    bool GetInputMixMode() const { return inputMixMode_ != 0; }
    void SetInputMixMode(bool on) { inputMixMode_ = on ? 1 : 0; }
    bool GetLatencyCompensation() const { return latencyCompensation_ != 0; }
    void SetLatencyCompensation(bool on) { latencyCompensation_ = on ? 1 : 0; }
    // 1: a main input; 2: a main input and a side-chain.
    int32_t GetGraphInputCount() const { return graphInputs_; }
    void SetGraphInputCount(int32_t count) { graphInputs_ = count < 1 ? 1 : count > 2 ? 2 : count; }

    // --- routing build ------------------------------------------------------------
    // Turns the grid into steps, sends, pass flags and aligners. With setup
    // every processed slot's module is configured again and the host's
    // latency compensation follows the new graph latency. A request while a
    // build runs is dropped. set-up or GUI thread; allocates; waits for
    // blocks to end.
    void RebuildRouting(bool setup);
    // Whether routing builds let a send's writer put it into its output
    // itself (on unless a test compares the two roads).
    static std::atomic<bool>& SendsInPlaceOn();
    // Whether an output's last add clamps its sums as it stores them (on
    // unless a test compares the road that adds plainly and leaves the
    // clamp to the frame). set-up thread; between blocks
    void SetClampingAdds(bool on) { clampingAdds_ = on ? 1 : 0; }
    // Whether a graph of one step whose arrays are the host's own hands the
    // module the host's arrays, steps with nothing around their module run
    // in the block's own loop, and sends an aligner alone fills take the
    // delayed input straight from its line (on unless a test compares the
    // road through RunStep, the step's arrays and the bus buffers); whether
    // the graph as built is one, whether its blocks start every output
    // empty without asking (the graph latency clears them, no input bus
    // passes through), and how many of its steps may run so.
    // set-up thread; between blocks, before the routing build
    void SetDirectSteps(bool on) { directSteps_ = on ? 1 : 0; }
    bool RunsDirectStep() const { return directStep_ != 0; }
    bool RunsDirectSendingStep() const { return directSendingStep_ != 0; }
    bool RunsStepsThenSends() const { return stepsWriteOutputs_ == kStepsThenSends; }
    int32_t CountPlainSteps() const;
    // The sends whose aligner's line feeds them straight (Send::aligner).
    int32_t CountSendsFromAligners() const;
    // A rebuild without module set-up; false when the processing lock is
    // busy or the build failed. Fires the latency event when the graph
    // latency changed.
    virtual bool UpdateRouting();
    // A rebuild with module set-up after the slot set changed.
    void OnSlotsChanged();
    int32_t GetGraphLatency() const { return graphLatency_; }
    int32_t GetLatency() const override { return graphLatency_; }
    // Asked by the block roads every block: no host below answers
    // otherwise, so the roads read the counts without a dispatch.
    int32_t GetInputBusCount() const final { return YAudioPlugin::GetInputBusCount(); }
    int32_t GetOutputBusCount() const final { return YAudioPlugin::GetOutputBusCount(); }
    uint32_t GetSnapshotVersion() const { return snapshotVersion_.load(); }
    virtual int32_t GetStepCount() const { return steps_.GetCount(); }
    virtual Processor* GetStepSlot(int32_t index) const;
    int32_t GetSendCount() const { return sends_.GetCount(); }
    const Send& GetSend(int32_t index) const { return sends_[index]; }
    bool GetPassFlag(int32_t bus) const { return bus < passFlags_.GetCount() && passFlags_[bus] != 0; }
    bool GetClearOutputs() const { return clearOutputs_ != 0; }
    const ProcessStep& GetStep(int32_t index) const { return *steps_[index]; }

    // --- block road -----------------------------------------------------------------
    // audio thread; allocates nothing; never waits.
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override;
    // The tree's feedback channels (the top modular host's), null before
    // the first set-up.
    FeedbackChannel* GetFeedbackChannels();
    // The bus buffer of (bus, channel, half); null for channels without
    // one. set-up thread, or a test between blocks.
    float* GetBusBuffer(int32_t bus, int32_t channel, int32_t half) const;
    int32_t GetBusBufferLength() const { return busBufferLength_; }

    // --- settings --------------------------------------------------------------------
    // The modular section (bus enables, slots) between the pre-load step
    // and the base walk. Failures go to the load report: a slot element
    // without position or name leaves the previous graph as it was; a
    // failure while slots are built leaves an empty graph.
    void Store(YStoreContext& context) override;
    static void StoreBusEnabled(uint8_t& flag, YStoreContext& context);
    // The settings root name of the sibling single-module product whose
    // trees import as one slot, and that product's own name.
    void SetForeignSettings(const YString& rootName, const YString& productName) {
        foreignRootName_ = rootName;
        foreignProductName_ = productName;
    }
    // A line for the load report: appended after a blank line. Never shown
    // from here: a load may run on a host's worker thread; the editor shows
    // the report later.
    virtual void AddLoadMessage(const YString& text);
    const YString& GetLoadReport() const { return loadReport_; }
    YString TakeLoadReport();

    // Connected to module and slot events.
    void OnSlotChanged(YEventPayload*) { OnSlotsChanged(); }

    // Fired, with this host as the sender, before a load or an undoable
    // slot creation takes slots away, and once the new slots are in place
    // (before the routing is rebuilt): views of the modules drop and
    // rebuild what they hold. On the thread of the change, under the
    // structural change's locks for a slot creation.
    YThreadEvent& BeforeLoadEvent() { return beforeLoadEvent_; }
    YThreadEvent& ModulesChangedEvent() { return modulesChangedEvent_; }

    // What the slots' release triggers remember of each note number: the
    // last note-on velocity and when it came, shared by all slots.
    struct NoteMemory {
        float velocity[128] = {};
        uint64_t timeMs[128] = {};
    };
    NoteMemory& GetNoteMemory() { return noteMemory_; }
    // The millisecond clock of the note memory. Any thread.
    uint64_t GetNoteClockMs() const { return GetTimeMs(); }

protected:
    // True when this block's outputs are, as OutputsAreModuleOutputs says,
    // its modules' own and every module that writes one ended its block with
    // its clamp, or when each output the clamp covers was silent or got its
    // last write by an add that clamped it.
    bool OutputsClampedByChildren() const override;

    friend class YModularSlot;
    // The locks a structural change holds: the top plug-in's when this
    // host is nested two or more deep, else its own.
    YAudioPlugin& LockTarget();
    YAudioPlugin* TopPlugin();
    // Every slot's module's tick. GUI thread; the caller holds the top's
    // processing lock (shared).
    void UpdateModules();

    // Fires one of the two slot events with this host as the sender.
    void FireSlotEvent(YThreadEvent& event);

private:
    NoteMemory noteMemory_;

    // --- set-up ---------------------------------------------------------------
    void SetBusBuffers(int32_t busCount, int32_t channels, int32_t stride, int32_t length);
    void SizeFeedbackChannels(int32_t channels, int32_t frames);
    // The modulators' feedback step: channel index's pointers (as many as
    // it holds, at most maxChannels) and its sample count, the channel then
    // consumed so a later read of the block finds it empty. audio thread;
    // allocates nothing; never waits.
    static int32_t TakeModulatorFeedback(void* owner, int32_t index, const float** channels, int32_t maxChannels,
                                         int32_t& count);
    void SizeScratch(int32_t frames);
    // The lists holding the slots' items go before the items do: this
    // host's, and those of the hosts above that list this one's whole list
    // (children's parameters collected).
    void ReleaseSlotParameters();
    // The list made again with the slots' items, unless a state walk holds
    // list updates off (it relists when it ends).
    void RelistParameters();
    // The host directly above when it lists this one's slot items, else null.
    YAudioPluginModular* ListingHostAbove() const;
    // After a structural change: the highest of the hosts above that
    // ReleaseSlotParameters emptied lists again, and every list below it
    // down to this one's with it.
    void RelistHostsAbove();

    // --- routing build ---------------------------------------------------------
    class Builder;
    // Hands the slot's MIDI gate settings (switch, channel, note range) to
    // its module where they changed. set-up thread (inside the routing
    // build).
    void FollowMIDISettings(const Processor& slot);
    void DeleteSteps();
    void RebuildRoutingLocked(bool setup);
    void AnnounceLatencyChange();

    // --- block road --------------------------------------------------------------
    struct BlockContext;
    void ProcessWithoutSlots(float** inputs, float** outputs, int32_t frames, int32_t n, int32_t stride);
    void RunStep(ProcessStep& step, const BlockContext& context);
    void BindHostEntries(ProcessStep& step, const BlockContext& context);
    bool RunPlainStep(ProcessStep& step, const BlockContext& context);
    // The block of a direct sending step (directSendingStep_); false when
    // the block needs the steps' loop.
    bool RunDirectSendingStep(const BlockContext& context, int32_t inBuses);
    // The step's module on these arrays, and whether it ended clamped; a
    // module that throws out of its block leaves silence in its outputs
    // (the host's own arrays with kOnHostArrays, else the step's).
    template <bool kOnHostArrays>
    void RunModule(ProcessStep& step, float** in, float** out, int32_t frames, bool inputsApart, bool writesOutputs);
    // Zeroes groups output groups of a failed module's arrays.
    __attribute__((noinline, cold)) void SilenceFailedPiece(float** out, int32_t groups, int32_t frames);
    // After the steps: the sends and the input buses mixed straight in,
    // into the outputs; fresh marks the output buses not yet written.
    // true when each bus the host clamps holds nothing or got its last
    // write by an add that clamped it.
    bool WriteSendsAndInputs(const BlockContext& context, int32_t inBuses, int32_t outBuses, uint8_t* fresh);
    // A block that skips the step: of the bus buffers only it writes,
    // those its last block did not reach (sent into the outputs, or past
    // its length) are silenced.
    void HoldLastBlock(ProcessStep& step, int32_t frames);
    // Whether a slot whose module stands bypassed (DWB on, the module's
    // bypass fade ended) may be skipped this block: its last block went out
    // as the skip's own output, silence, or its module's bypass gives that.
    bool SkipFadeEnded(Processor& slot, const YAudioPlugin& module);
    // The slot's outputs of a block its module ran, heard at the weight of
    // its skip fade: falling while the module is bypassed and may be
    // skipped (fadingOut), else rising, after a skip once the module's
    // processing gives sound again.
    void WeighForSkip(ProcessStep& step, bool fadingOut, const BlockContext& context);
    // How long a slot's outputs take to fade out before a skip or in after.
    static constexpr double kSkipFadeSeconds = 0.01;
    // Whether every output the clamp covers is, as built, one step's output
    // written there by its module alone: no pass-through, send, input mix,
    // aligner or feedback tap, and the module clamps each channel it writes.
    bool OutputsAreModuleOutputs() const;
    // Whether the graph has a direct step, as directStep_ describes,
    // whether its steps alone write its outputs, and whether its steps and
    // then its sends do, every output starting empty (stepsWriteOutputs_).
    bool HasDirectStep() const;
    // Whether the graph's one step is a direct sending step, as
    // directSendingStep_ describes.
    bool HasDirectSendingStep() const;
    bool StepsAloneWriteOutputs() const;
    bool StepsThenSendsWriteOutputs() const;
    // Whether a pass flag is set.
    bool AnyInputPassesThrough() const;
    // The steps in order.
    void RunSteps(const BlockContext& context);
    void RunStepsInLine(const BlockContext& context);
    void RunStepsWithoutSends(const BlockContext& context);
    // The block of a graph whose steps alone, or steps and then sends,
    // write its outputs, when the block meets what the routing build
    // planned; any other block goes the general road, ProcessGraphBlock,
    // as it came.
    void RunStepsBlock(float** inputs, float** outputs, int32_t frames);
    void RunDirectStepBlock(float** inputs, float** outputs, int32_t frames);
    template <uint8_t kEntry>
    void RunStepsRoad(float** inputs, float** outputs, int32_t frames);
    void RunStepsThenSendsBlock(float** inputs, float** outputs, int32_t frames);
    // Whether a block meets what the routing build planned for those roads.
    bool StepsBlockFits(float** inputs, float** outputs, int32_t frames, int32_t n, int32_t outBuses);
    void ProcessGraphBlock(float** inputs, float** outputs, int32_t frames);
    // Both roads' block once the outputs are known fresh or written: the
    // steps, the sends and input buses, the buses nothing wrote zeroed and
    // the clamp record ended.
    void RunStepsAndSends(const BlockContext& context, int32_t inBuses, int32_t outBuses, uint8_t* fresh,
                          uint8_t clampedBefore);
    void RunStepsThenUnplannedSends(const BlockContext& context, int32_t inBuses, uint8_t clampedBefore);
    // The block's first steps in both: the pieces' clamp record begun (what
    // it held before) and the feedback stamp moved on (its owner).
    uint8_t StartPiece();
    YAudioPluginModular* StampFeedbackBlock();
    // The block of a direct step; false when the block needs the full
    // road (no host inputs, arrays shorter than the step's, the editor's
    // meters, the slot bypassed or muted).
    bool RunDirectStep(float** inputs, float** outputs, int32_t frames, int32_t inBuses, int32_t outBuses,
                       int32_t stride);
    void TapFeedback(const Processor& slot, float* const* outputs, const BlockContext& context);
    void ResolveSendSources();
    // Finds the sends an aligner's line can feed straight (Send::aligner).
    void PlanAlignedSends();
    // The aligner entry that feeds a send (Send::aligner), with that
    // entry's lines, a channel each, and its host input bus.
    struct AlignedEntry {
        const LatencyAligner* aligner;
        YDelayBuffer* const* lines;
        int32_t entry;
        int32_t source;
    };
    static AlignedEntry AlignedEntryOf(const Send& send);
    // Channel c of a send an aligner feeds (from: its bus buffer): the
    // entry's input delayed, written into out as how says (null: its line
    // advanced only), straight from the line's ring and the input (the
    // ring's oldest read into the bus buffer first where they wrap round);
    // a host input channel left out goes through the bus buffer as the
    // aligner takes it.
    void DelayIntoOutput(const AlignedEntry& aligned, int32_t c, float* from, float* out, int32_t how,
                         const BlockContext& context);
    // Marks the sends and input buses that are their output's last write
    // in a block, for the output bus count the host has now.
    void FindLastWrites();
    // A send as the steps-then-sends road writes it: resolved when the
    // routing is built, for the output bus count and channel count the
    // road runs on.
    struct PlannedSend {
        float* const* sources;      // the send's bus buffers, one a channel of the block
        const ProcessStep* writer;  // the step that may write it in place, or null
        AlignedEntry aligned;       // aligner null where no aligner's line feeds it
        int32_t output;             // its output bus
        uint8_t lastWrite;          // Send::lastWrite
    };
    // The sends planned for the steps-then-sends road, where every output
    // bus fits the road's bus mask and every channel a block processes has
    // a bus buffer; otherwise none, and the road writes the general way.
    void PlanSendWrites();
    // The steps-then-sends road's sends from their plan, every output
    // starting empty: the sends, then the buses nothing wrote zeroed. true
    // as WriteSendsAndInputs says.
    bool WritePlannedSends(const BlockContext& context, int32_t inBuses);
    // One send's channels into output bus out (from: its bus buffers, null
    // entries silence): copied as the bus's first write (first), else
    // added, and added clamping while all holds; all is cleared where a
    // channel adds nothing. Both send writers' body.
    void PutSend(float* const* out, float* const* from, const AlignedEntry* aligned, bool first, bool& all,
                 const BlockContext& context);

    // --- settings ----------------------------------------------------------------
    void LoadGraph(YStoreContext& context);
    void LoadModernLayout(YXmlNode& parent, YStoreContext& context);
    // Throws for a slot element without its position or name.
    static void CheckSlotElements(YXmlNode& plugins);
    void ImportSingleModule(YXmlNode& parent, YStoreContext& context);
    void MakeSlotNamesUnique();

    int32_t busCount_;
    int32_t rowCount_ = kDefaultRowCount;
    uint8_t latencyCompensation_ = 1;
    uint8_t inputMixMode_ = 0;
    int32_t graphInputs_ = 1;
    YArray<CatalogueEntry> catalogue_;
    YArray<Processor*, 6> slots_;  // owned, in creation order
    // cells_[column x rowCount_ + row]
    YArray<Processor*, 16> cells_;
    YArray<ProcessStep*, 6> steps_;  // owned, in processing order
    YArray<Send, 6> sends_;
    // Each send's bus buffers, busBufferStride_ per send, resolved when the
    // routing is built: a block reads them as they stand.
    YArray<float*, 12> sendSources_;
    YArray<uint8_t, 6> passFlags_;
    // Per input bus mixed in: no later one writes its output.
    YArray<uint8_t, 6> passLastWrite_;
    // The host's bus counts the last writes were found for.
    int32_t lastWritesOutputs_ = 0;
    int32_t lastWritesInputs_ = 0;
    uint8_t clampingAdds_ = 1;
    YArray<uint8_t, 6> busEnabled_;
    // Output buses a redirect or the pass-through writes; the others are
    // zeroed before the steps.
    YArray<uint8_t, 6> outputCovered_;
    uint8_t clearOutputs_ = 0;
    // The channel count the routing was built for; blocks on another one
    // (a set-up between) are silent until it is built again.
    int32_t plannedChannels_ = 0;
    // The host's input bus count the routing was built for: the steps'
    // bindings and the aligners name input buses up to it, so a block from
    // fewer (no set-up between) reads the missing ones as silence.
    int32_t plannedInputBuses_ = 0;
    // OutputsAreModuleOutputs, as the routing build found it.
    uint8_t outputsFromModules_ = 0;
    // A graph of one step whose pointer arrays are, entry for entry, the
    // host's own (every input and output channel bound to the same host
    // channel, no send, pass-through, input mix, aligner, feedback tap or
    // cleared output): a block hands that step the host's arrays as they
    // stand. The entry counts the arrays need, as built.
    uint8_t directStep_ = 0;
    // A graph whose steps and then sends write its outputs, of one plain
    // step that reads the host's inputs entry for entry and sends into its
    // outputs entry for entry (the aligned sends' graph of one late slot):
    // a block whose step sends in place hands the module the host's arrays
    // as they stand, instead of binding the step's to them.
    uint8_t directSendingStep_ = 0;
    uint8_t directSteps_ = 1;
    // kStepsAlone: every output bus is written by a step and by nothing
    // else (no pass-through, input mix, send or cleared output; the host's
    // shortcuts on): a block on the output bus count built for tracks,
    // zeroes and adds nothing of its outputs beside the steps.
    // kStepsThenSends: the graph latency clears every output, no input bus
    // passes through, and the steps and then the sends write them: a block
    // on that bus count starts every output empty without asking.
    static constexpr uint8_t kStepsAlone = 1;
    static constexpr uint8_t kStepsThenSends = 2;
    uint8_t stepsWriteOutputs_ = 0;
    // The block's entry those two give (0: the general road), asked once.
    static constexpr uint8_t kStepsAloneEntry = 1;
    static constexpr uint8_t kDirectStepEntry = 2;
    static constexpr uint8_t kStepsThenSendsEntry = 3;
    uint8_t stepsEntry_ = 0;
    int32_t directInputEntries_ = 0;
    int32_t directOutputEntries_ = 0;
    int32_t directOutputBuses_ = 0;
    // The block's pieces so far left their outputs as their modules clamped
    // them; it counts for the block whose clamp count clampMark_ holds.
    uint8_t piecesClamped_ = 0;
    // A module that writes an output did not end its block with its clamp.
    uint8_t pieceUnclamped_ = 0;
    uint32_t clampMark_ = 0;
    int32_t graphLatency_ = 0;
    std::atomic<uint32_t> snapshotVersion_{0};
    std::atomic<int32_t> buildGuard_{0};

    // Bus buffers: (bus x stride + channel) x 2 + half.
    YArray<YArray<float, 0, YArrayAligned>> busBuffers_;
    int32_t busBufferStride_ = 0;
    int32_t busBufferLength_ = 0;
    // Silence for module inputs the graph does not feed, and a sink for
    // module outputs nobody reads; one block each.
    YArray<float, 0, YArrayAligned> silence_;
    YArray<float, 0, YArrayAligned> discard_;
    FeedbackChannel* feedback_ = nullptr;  // owned by the top modular host, kFeedbackChannelCount
    // The host that owns the feedback channels and counts the blocks.
    YAudioPluginModular* feedbackOwner_ = nullptr;
    uint32_t blockStamp_ = 0;

    YString foreignRootName_;
    YString foreignProductName_;
    YString loadReport_;
    YThreadEvent beforeLoadEvent_;
    YThreadEvent modulesChangedEvent_;

    YArray<PlannedSend, 6> plannedSends_;
    // plannedSends_ as blocks read it, taken once it is made; null while
    // the road writes its sends the general way.
    const PlannedSend* plannedSendData_ = nullptr;
    int32_t plannedSendCount_ = 0;
};

// One slot's run in a block: its pointer arrays, the host channels that
// replace bus buffers for mapped groups, and an optional aligner that runs
// after it (the last step of a row with latency).
class YAudioPluginModular::ProcessStep {
public:
    ProcessStep(YAudioPluginModular* host, Processor* slot) : host(host), slot(slot) {}
    ~ProcessStep();
    ProcessStep(const ProcessStep&) = delete;
    ProcessStep& operator=(const ProcessStep&) = delete;

    YAudioPluginModular* host;
    Processor* slot;  // not owned
    YArray<float*, 12> inputs;
    YArray<float*, 12> outputs;
    int32_t inputPointerCount = 0;  // 0: the module gets no inputs
    YArray<int32_t, 12> inputMap;   // per (group, channel): host channel, or -1
    YArray<int32_t, 12> outputMap;
    YArray<int32_t, 6> inputBus;  // per group: bus x stride
    YArray<int32_t, 6> inputHalf;
    YArray<int32_t, 6> outputBus;
    YArray<int32_t, 6> outputHalf;
    int32_t inputGroups = 0;
    int32_t outputGroups = 0;
    // The output groups its module writes, one a bus it has; a slot routed
    // to more buses gives silence on the rest.
    int32_t writtenGroups = 0;
    LatencyAligner* aligner = nullptr;  // owned
    // The entries a block takes from the host's arrays, as (entry, host
    // channel) pairs resolved by Plan; entries that do not change between
    // blocks are written there once.
    YArray<int32_t, 12> inputBindings;
    YArray<int32_t, 12> outputBindings;
    // No entry the block keeps (bus buffers, silence, the discard buffer)
    // is both an input and an output; the host's own entries are apart
    // whenever the host's processing inputs are.
    bool fixedEntriesApart = false;
    // Sends this step writes in one pass: (entry, host channel) pairs whose
    // entries otherwise hold the bus buffers listed beside them, and the
    // output buses they need. A block takes them only while the module
    // runs and cannot be skipped the next block without a fresh bus
    // buffer (DWB off, not bypassed); sentInPlace says whether it did.
    YArray<int32_t, 12> sendBindings;
    YArray<float*, 6> sendBuffers;
    // The bus buffers this step's outputs write that nothing else in the
    // graph does, and of those its sends'. While it is skipped they hold its
    // last block and nothing older: heldFrames samples of that block.
    YArray<float*, 6> soleBuffers;
    YArray<float*, 6> soleSendBuffers;
    int32_t heldFrames = 0;
    // The module's layout when Plan filled the arrays: the one its blocks
    // are handed, so a block reads it instead of unpacking the module's
    // published word, and a module whose layout moved since then passes
    // its input through rather than reading the arrays as the new layout.
    YRoadLayout layout{};
    int32_t sendOutputsEnd = 0;
    bool sentInPlace = false;
    // The arrays and bindings above as every block reads them, taken once
    // Plan fixed them (no array grows after it): a block then reads one
    // pointer and one count for each instead of asking the arrays again.
    float** inputEntries = nullptr;
    float** outputEntries = nullptr;
    const int32_t* inputBindingPairs = nullptr;
    const int32_t* outputBindingPairs = nullptr;
    const int32_t* sendBindingPairs = nullptr;
    int32_t inputBindingCount = 0;
    int32_t outputBindingCount = 0;
    int32_t sendBindingCount = 0;
    // No aligner with a bus left to delay (a send may delay its buses
    // itself), no output group its module leaves, and the host's shortcuts
    // on: a block with nothing else around its module runs it in its own
    // loop, its sends (if any) straight into the outputs. 0: not plain;
    // kPlain, or kPlainSending for a step with sends.
    static constexpr uint8_t kPlain = 1;
    static constexpr uint8_t kPlainSending = 2;
    uint8_t plain = 0;

    // After the routing build: the bindings for n channels a bus (of
    // stride entries). set-up thread; allocates.
    void Plan(int32_t n, int32_t stride, float* discard);
};

// Delays the buses of one row so that every bus leaves the row L samples
// late, L being the row's largest slot latency. Lines are sized by the
// routing build; blocks only pass samples through them.
class YAudioPluginModular::LatencyAligner {
public:
    struct Bus {
        int32_t delay = 0;
        int32_t source = -1;  // host input bus copied in first, or -1
        int32_t bus = 0;
        int32_t half = 0;
        // A send delays this bus straight into its output, so the aligner
        // leaves it (Send::aligner).
        uint8_t atSend = 0;
    };
    LatencyAligner() = default;
    ~LatencyAligner();
    LatencyAligner(const LatencyAligner&) = delete;
    LatencyAligner& operator=(const LatencyAligner&) = delete;

    // Whether a block has a bus for it to delay (Bus::atSend aside).
    bool HasWork() const {
        return std::any_of(buses.begin(), buses.end(), [](const Bus& bus) { return bus.delay > 0 && bus.atSend == 0; });
    }
    // Sizes and clears the lines (bus count x channels) and points them at
    // the bus buffers. set-up thread; allocates.
    void Prepare(YAudioPluginModular& host, int32_t channels);
    // held: the outputs of a step skipped this block, which keep its last
    // block and are left as they are; the other buses are delayed as ever.
    // audio thread; allocates nothing; never waits.
    void Process(YAudioPluginModular& host, float** inputs, int32_t frames, int32_t channels, int32_t stride,
                 const YArray<float*, 12>* held = nullptr);
    // Entry b's channel c into its bus buffer: its input copied in (silence
    // without host inputs), then delayed. audio thread; allocates nothing;
    // never waits.
    void DelayChannel(float** inputs, int32_t b, int32_t c, int32_t frames, int32_t stride) const;

    YArray<Bus, 6> buses;
    YArray<YDelayBuffer*, 6> lines;  // owned, bus x channels + channel; null without delay
    YArray<float*, 12> pointers;     // the bus buffers, bus x channels + channel
    int32_t channels = 0;
};
