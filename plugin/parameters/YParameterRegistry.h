#pragma once
// The registry of the parameters a plug-in exposes: one record per
// registered item in the order hosts see, ids made of group prefixes and
// item ids, look-ups by id and by item, the host-automatable records first,
// the connections that carry edits to the host, the undo list and the
// sample-accurate queues, the names hosts show, and the resolution of ids
// stored by earlier versions.
//
// The plug-in base derives from it and overrides the hooks (locks, host
// interface, undo, event queues) with the real ones; the base versions here
// do what a plug-in without host, editor or audio does.
//
// Threads: set-up thread; allocates (registration, rebuild, look-ups,
// names, resolution). SetParameterAutomated runs on the thread that fires
// an item's automation event.
#include <atomic>
#include <cstdint>

#include "core/concurrency/YEvent.h"
#include "core/containers/YArray.h"
#include "core/strings/YString.h"
#include "core/strings/YStringArray.h"
#include "plugin/parameters/YParameterItem.h"
#include "plugin/parameters/YStorable.h"

class YParameterRegistry;

// An object that registers parameters of its own (panels attached to a
// plug-in); its ids get the list's prefix.
class YParameterSource {
public:
    virtual ~YParameterSource() = default;
    virtual void RegisterParameters(YParameterRegistry& registry) = 0;
};

class YParameterRegistry : public YStorable {
public:
    // One registered parameter; its index is the host parameter index below
    // the host parameter count. Records never move once made, so the item
    // events connected to them stay valid while the list lives.
    struct Parameter : public YTrackedObject {
        YParameterItem* item = nullptr;
        YParameterRegistry* owner = nullptr;
        const char* id = nullptr;  // interned; lives until ClearParameters
        // The last position sent to the host. An edit inside a block writes
        // it on the audio thread while SendAllAutomation may write it on the
        // GUI thread: an atomic keeps both lock-free.
        std::atomic<double> lastSent{0.0};
        int32_t index = -1;
        uint8_t childRecord = 0;  // taken over from a child plug-in

        void OnAutomate(YEventPayload* payload);
        void OnGesture(YParameterGesturePayload* payload);
        void OnDirectAutomation(YEventPayload* payload);
        void OnApply(YEventPayload* payload);
    };

    YParameterRegistry();
    ~YParameterRegistry() override;

    // --- registration -----------------------------------------------------
    // Appends a record with the id prefix - item id. Nothing else changes
    // until UpdateParameterList. Throws "YStringSet failure" for ids of
    // 8192 characters or more, and then appends nothing.
    Parameter* AddParameter(YParameterItem* item, const YString& prefix);
    // Sets the item's option value (never lowered when keepLarger) and, for
    // automation >= 0, its host-automation flag, then AddParameter.
    Parameter* AddParameterWithOptions(YParameterItem* item, const YString& prefix, int32_t optionValue,
                                       int32_t automation, bool keepLarger);
    // A record for a child plug-in's parameter, under prefix - its id.
    Parameter* AddChildParameter(const Parameter& child, const YString& prefix);
    // Registers the parameter items of a list under their group prefixes.
    void AddItemParameters(const YStorable& items, const YString& basePrefix);
    // Lets each source register its parameters, then prefixes their ids.
    void AddListParameters(const YArray<YParameterSource*>& sources, const YString& prefix);
    // Builds, orders, numbers and connects an empty list that needs
    // re-listing; does nothing otherwise.
    void UpdateParameterList(bool resolveLinks);
    void UpdateParameterList() { UpdateParameterList(true); }
    // ClearParameters then UpdateParameterList, except that a list which
    // comes out the same as the standing one (the same items under the same
    // ids in the same order, each taken over from a child or not, connected
    // under the same host interface) keeps its records and their connections;
    // what the list takes from the items' values (host count, values sent,
    // links, targets) is worked out again either way. True when the records
    // were kept. A failed build leaves the list cleared.
    bool RelistParameters(bool resolveLinks);
    // Deletes every record (disconnecting them) and empties the indexes,
    // the word lists and the interned ids; the items stay defined.
    void ClearParameters();
    void SetNeedsRelisting(bool relist) { needsRelisting_ = relist; }

    // --- look-ups -----------------------------------------------------------
    // The index of an id (exact, case-sensitive), of its replacement, or of
    // "Band 1 " + id; -1 for none and for the empty id. A failed look-up
    // adds a note to the replacement log.
    int32_t FindParameter(const YString& id);
    int32_t FindParameterOfItem(const YParameterItem* item);
    int32_t GetParameterCount() const { return records_.GetCount(); }
    int32_t GetHostParameterCount() const { return hostParameterCount_; }
    const Parameter& GetParameter(int32_t index) const { return *records_[index]; }
    // Moves whenever a record is added, removed or moved, so that whoever
    // keeps an item found through an index (a MultiParameter's targets)
    // knows to look it up again. Read where the list cannot change
    // meanwhile (as every look-up by index is). Any thread; allocates nothing.
    uint32_t GetListVersion() const { return listVersion_.load(std::memory_order_acquire); }
    // The record's id; empty outside the records.
    YString GetParameterID(int32_t index) const;
    // The stored id of an earlier version to an index: the direct look-up,
    // rewrite rules, containment, then the most similar id; -1 when nothing
    // shares a word with the id. resolved (may be null) receives the id
    // found. Rewrites are written to the replacement log.
    int32_t ResolveParameterId(YString id, YString* resolved);

    // --- names --------------------------------------------------------------
    // "Size (Reverb - Early)" for "Reverb - Early - Size" (short form), the
    // id itself (long form); empty outside the records.
    YString GetParameterName(int32_t index, bool longForm) const;
    virtual YString GetInputBusName(int32_t bus) const;
    virtual YString GetOutputBusName(int32_t bus) const;
    // MD5 of the long host names (NUL between names), 32 upper-case hex
    // digits; empty for a child or without a host interface.
    YString ComputeParameterDigest() const;

    // --- the value sent to the host -----------------------------------------
    // Sends a changed value (by 1e-8 or more) to the host below the host
    // count, records it for undo, and remembers it.
    virtual void SetParameterAutomated(int32_t index, double value);
    // While above 0 nothing is sent: the host's own changes are not echoed.
    // The thread that raises it is noted too: a host answers a send on the
    // thread that sent it. Any thread; allocates nothing; never waits.
    void BeginNoEcho();
    // Returns the count left; one that fell below 0 restarts at 0. On the
    // thread that raised it.
    int32_t EndNoEcho();
    // Whether this thread is sending right now (its no-echo is raised), so
    // that a host change arriving on it is the host's answer to the send.
    // A change on another thread meanwhile (the host's automation while a
    // load writes values) is the host's own. Any thread; never waits.
    bool IsEchoOnThisThread() const;

    YString& ReplacementLog() { return replacementLog_; }

    // --- values from MIDI control and what undo and automation set back ------
    // A value from MIDI control, or applied from the editor: while blocks
    // run it ramps in at the controller position; otherwise queued ramps of
    // the parameter are dropped and the value is set at once. audio thread
    // inside MIDI processing, or the GUI thread; allocates nothing.
    void SetParameterFromController(int32_t index, double value);
    // The last value sent to the host, as undo and a snapshot leave it.
    // Any thread; allocates nothing; never waits
    void SetLastSentValue(int32_t index, double value) {
        records_[index]->lastSent.store(value, std::memory_order_relaxed);
    }
    double GetLastSentValue(int32_t index) const { return records_[index]->lastSent.load(std::memory_order_relaxed); }
    // Every record's last sent value becomes its item's current value.
    void SyncLastSentValues();
    // The lock that keeps blocks out while links of the plug-in change;
    // none without a plug-in.
    virtual YLockable* GetParameterLockable() { return nullptr; }
    // A link parameter of this registry kept a host's value for the tick
    // (its list was busy). audio thread; allocates nothing; never waits.
    virtual void OnLinkValueLeft() {}
    // Shows the replacement log after a load of links, when there is one.
    virtual void ShowReplacementLogAfterLoad() {}
    // Whether a value now is the host's own coming back (the no-echo count
    // is up); the plug-in narrows it to the thread that sends.
    virtual bool IsEchoSuppressed() const { return noEcho_.load() >= 1; }

protected:
    // --- hooks of the plug-in -----------------------------------------------
    virtual void BuildParameterList();
    virtual void MarkHostParameters() {}
    virtual void ResolveParameterLinks() {}
    virtual bool GetReplacementParameterId(YString& id) { return false; }
    virtual bool IsTopPlugin() const { return true; }
    virtual bool HasHostInterface() const { return false; }
    virtual void SendAutomation(int32_t index, double value) {}
    virtual void UndoStore(int32_t index, double previous) {}
    virtual void TouchAutomation(int32_t index, YParameterGesturePayload& gesture) {}
    virtual void ClearParameterEvents() {}
    virtual void CancelParameterEvents(int32_t index) {}
    // Whether blocks ran in the last 1025 ms, so values go through the
    // sample-accurate queues.
    virtual bool IsAudioRunning() const { return false; }
    // position: a sample offset in the current host block.
    virtual void SetParameterEdited(int32_t position, int32_t index, double value) {}
    // The offset at which applied changes take effect while audio runs.
    virtual int32_t GetControllerPosition() const { return 0; }
    virtual void LockSettings() {}
    virtual void UnlockSettings() {}
    virtual YString GetModulePath() const { return YString(); }
    virtual int32_t GetInputBusCount() const { return 1; }
    virtual int32_t GetOutputBusCount() const { return 1; }

    // The panel objects whose parameters BuildParameterList registers.
    YArray<YParameterSource*>& FirstPanelItems() { return firstPanelItems_; }
    YArray<YParameterSource*>& SecondPanelItems() { return secondPanelItems_; }

private:
    struct IdEntry {
        const char* id;
        uint32_t hash;
        int32_t index;
    };
    struct ItemEntry {
        const YParameterItem* item;
        int32_t index;
    };
    // A hash index over the records, in two flat arrays: the entries of
    // bucket b lie side by side from starts[b] to starts[b + 1], in the
    // bucket's order. Most buckets hold one entry or none, so a list of
    // thousands of records costs one word per bucket, not a small array.
    template <class Entry>
    struct HashIndex {
        YArray<int32_t> starts;
        YArray<Entry> slots;
        uint32_t mask = 0;
        int32_t entries = -1;  // -1 until built
        void Clear() {
            starts.Free();
            slots.Free();
            mask = 0;
            entries = -1;
        }
        const Entry* BucketBegin(uint32_t hash) const { return slots.Data() + starts[int32_t(hash & mask)]; }
        const Entry* BucketEnd(uint32_t hash) const { return slots.Data() + starts[int32_t(hash & mask) + 1]; }
        // Indexes count entries (make(i) gives entry i): each goes into the
        // bucket of hashOf(entry), behind those it does not come before.
        template <class Make, class HashOf, class Before>
        void Build(int32_t count, Make make, HashOf hashOf, Before before);
        // An index built while the list was still growing would miss the
        // records added since; it is built again when the counts differ.
        bool Covers(int32_t records) const { return entries == records; }
    };

    // The base steps of SetParameterAutomated, without the virtual call.
    void SendChangedValue(int32_t index, double value);
    // A new record at the end; nothing is appended when memory runs out.
    Parameter* AppendRecord(YParameterItem* item, const char* id);
    // The interned text of an id.
    const char* Intern(const YString& id);
    void BuildIdIndex();
    void BuildItemIndex();
    // The index of an id in the id index, or -1; no note.
    int32_t LookUp(const YString& id);
    void AppendMissingNote(const YString& id);
    // Steps of ResolveParameterId after the direct look-ups.
    int32_t ResolveByRules(YString& w);
    int32_t ResolveBySimilarity(YString& w);
    void ConnectRecord(Parameter& record);
    // The steps of UpdateParameterList: the records in their order, then
    // their numbers, connections (when connect), host count, values sent,
    // links and targets.
    void ListRecords();
    void FinishList(bool connect, bool resolveLinks);
    // Deletes records, disconnecting them.
    static void DeleteRecords(YArray<Parameter*>& records);

    void ListChanged() { listVersion_.fetch_add(1, std::memory_order_acq_rel); }

    YArray<Parameter*> records_;  // owned
    std::atomic<uint32_t> listVersion_{0};
    YStringSet* ids_;
    HashIndex<IdEntry> idIndex_;
    HashIndex<ItemEntry> itemIndex_;
    YArray<YStringArray> wordLists_;
    int32_t hostParameterCount_ = 0;
    std::atomic<int32_t> noEcho_{0};
    bool needsRelisting_ = true;
    bool listedWithHost_ = false;  // HasHostInterface when the records were connected
    YString replacementLog_;
    YArray<YParameterSource*> firstPanelItems_;
    YArray<YParameterSource*> secondPanelItems_;
};

// Splits a text into words of letters and digits; with joinNumbers, a word
// takes the numbers that follow it ("LFO 2 - Depth" gives "LFO 2" and
// "Depth"). A text ending in separators gives a last, empty word.
void SplitWords(const YString& text, bool joinNumbers, YStringArray& words);
