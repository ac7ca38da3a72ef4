#pragma once
// The items of a modulation link: the Value and MaxValue items whose texts
// follow the plug-in parameter the link drives, and the proxy parameters
// through which a link list shows the items of its first links to hosts.
//
// The link lists themselves belong to modulation; they reach these items
// through YLinkProxySource, so this layer stays below them.
#include <atomic>
#include <cstdint>

#include "core/concurrency/YCriticalSection.h"
#include "plugin/parameters/YParameterItem.h"

class YParameterRegistry;

// A real value whose texts go through positions, so that an item that
// converts positions differently (a linked parameter's) decides them.
class YLinkValue : public YValue {
public:
    using YValue::YValue;
    YString FormatValue() const override;
    // The typed text's position taken as the value; true when it changed.
    bool SetDisplayText(const YString& text) override;
};

// An item of a link that stamps every write with the next reading of its
// list's write clock, so that a host position kept while the list was busy
// can tell whether anything wrote the item after it was kept: that write is
// newer and wins. Any thread; allocates nothing; never waits.
template <class Base>
class YLinkStampedItem : public Base {
public:
    using Base::Base;
    // The list's clock (null: writes stamp nothing).
    void SetWriteClock(std::atomic<uint32_t>* clock) { clock_ = clock; }
    // The clock's reading at the item's last write (0: none since bound).
    uint32_t GetWriteStamp() const { return stamp_.load(std::memory_order_acquire); }
    void SetNormalized(double position) override {
        Base::SetNormalized(position);
        Stamp();
    }
    bool SetNormalizedQuiet(double position) override {
        const bool changed = Base::SetNormalizedQuiet(position);
        Stamp();
        return changed;
    }
    bool WriteModulated(double position) override {
        const bool changed = Base::WriteModulated(position);
        Stamp();
        return changed;
    }
    // The write above is no longer the plain typed write.
    bool WritesLinearly() const override { return false; }

private:
    void Stamp() {
        if (clock_ != nullptr) {
            stamp_.store(clock_->fetch_add(1, std::memory_order_acq_rel) + 1, std::memory_order_release);
        }
    }
    std::atomic<uint32_t>* clock_ = nullptr;
    std::atomic<uint32_t> stamp_{0};
};

// The Range item of a link target.
class YLinkRangeItem : public YLinkStampedItem<YDoubleParameterItem> {
public:
    using YLinkStampedItem::YLinkStampedItem;
};

// Value or MaxValue of a link target: shows and takes texts in the units of
// the linked parameter while the link is resolved, its own otherwise.
class YLinkTargetValueItem : public YLinkStampedItem<YTypedItem<YLinkValue>> {
public:
    explicit YLinkTargetValueItem(double defaultValue)
        : YLinkStampedItem<YTypedItem<YLinkValue>>(YValueCell<double>(defaultValue), 0.0, 1.0) {}

    // The list lock the texts are converted under (the Value item only).
    void SetLinkLock(YLockable* lock) { linkLock_ = lock; }
    YLockable* GetLinkLock() const { return linkLock_; }
    // index points at the link target's resolved parameter index.
    void SetLinkedParameter(YParameterRegistry* plugin, const int32_t* index) {
        plugin_ = plugin;
        index_ = index;
    }
    // The item of the linked parameter, null while unresolved.
    YParameterItem* GetLinkedItem() const;

    // GUI thread; waits for the link lock.
    YString GetValueText() const override;
    YString FormatNormalized(double position) const override;
    double ParseToNormalized(const YString& text) const override;

private:
    YLockable* linkLock_ = nullptr;
    YParameterRegistry* plugin_ = nullptr;
    const int32_t* index_ = nullptr;
    // A text call made from inside another (a listener of the linked item)
    // answers empty instead of recursing.
    mutable std::atomic<int32_t> textBusy_{0};
};

// What a link list offers its proxies: the item of link index and kind
// (0 Value, 1 MaxValue, 2 Range), null past its links, and its lock.
class YLinkProxySource {
public:
    virtual ~YLinkProxySource() = default;
    virtual YParameterItem* GetProxyTarget(int32_t link, int32_t kind) = 0;
    virtual YLockable* GetProxyLock() = 0;
    // The tick wrote a position through one of the list's proxies that its
    // applied-value handlers listen to. The list runs their reaction at its
    // next block, never here: the tick holds the global event lock, which a
    // loader holding the list may wait for. tick thread; never waits.
    virtual void OnProxyWrittenAtTick() {}
    // Whether the calling thread may wait for the list lock: not the audio
    // thread (a host's block, or a host's value sent on it). Any thread;
    // allocates nothing; never waits.
    virtual bool MayWaitForLock() const { return true; }
    // A proxy that found the list busy left a position to land at the
    // list's tick (DeliverOwedProxyValues). Any thread; never waits.
    virtual void OnProxyValueLeft() {}
    // Moves whenever the links are replaced or removed, so that a position
    // left for a link that went never lands on the link now in its place.
    // Any thread; allocates nothing; never waits.
    virtual uint32_t GetLinksVersion() const { return 0; }
    // The clock the items of the list's links stamp their writes with, and
    // the stamp of the item of link and kind (see YLinkStampedItem); both 0
    // for a source whose items stamp nothing. The clock: any thread, never
    // waits; the stamp: under the list lock.
    virtual uint32_t GetItemWriteClock() const { return 0; }
    virtual uint32_t GetProxyTargetStamp(int32_t link, int32_t kind) const { return 0; }
};

// A host parameter standing for one item of a link. Every operation goes to
// the target under the list lock; a call that arrives while another of its
// kind (value or text) runs on the proxy answers neutrally at once. On the
// audio thread (hosts send values inside their blocks) the lock is only
// tried: a busy list or proxy leaves a host's position for the list's tick
// (the last one lands) and reads answer the position left or last seen.
class YLinkProxyParameter : public YParameterItem {
public:
    static constexpr int32_t kValue = 0;
    static constexpr int32_t kMaxValue = 1;
    static constexpr int32_t kRange = 2;
    static constexpr int32_t kKinds = 3;
    static constexpr int32_t kLinks = 8;
    // Links from this index on stay away from hosts.
    static constexpr int32_t kHostLinks = 4;
    // The mark proxies of the links hidden from hosts carry.
    static constexpr int32_t kHiddenLinkField = 120000;

    YLinkProxyParameter() = default;
    // Names it "Parameter <link + 1> <kind>" and hides links 5 to 8.
    void Bind(YLinkProxySource* source, int32_t link, int32_t kind);
    YParameterItem* GetTarget() const;
    YLockable* GetTargetLock() const;
    int32_t GetLinkIndex() const { return link_; }
    int32_t GetLinkKind() const { return kind_; }
    int32_t GetHostField() const { return hostField_; }

    void SetNormalized(double position) override;
    bool SetNormalizedQuiet(double position) override;
    // The target's own modulated write under the list lock, taken only
    // when free: a list held by a loader or a text call leaves the position
    // to the tick (true: the write is owed). The target's owner mark is
    // made here, its tick part noted for DeliverOwed.
    // audio thread; allocates nothing; never waits.
    bool WriteModulated(double position) override;
    bool OwesTick() const override { return owed_.load(std::memory_order_acquire) != 0 || HasChangeHandlers(); }
    // A left position is written first, then the target's owed part runs,
    // then (when the position changed the target) the source hears of it
    // for the applied-value handlers, and the proxy's change event follows;
    // the list lock is tried, never waited for (the tick holds the global
    // lock, which a loader may want while it holds the list): a busy list
    // keeps it owed.
    bool DeliverOwed() override;
    double GetTargetNormalized() const override;
    double GetNormalized() const override;
    // The target's value under the list lock, taken only when free.
    bool TryGetNormalized(double& value) const override;
    // Whether a position or the target's tick part waits here for
    // DeliverOwed. Any thread; allocates nothing; never waits.
    bool IsOwed() const { return owed_.load(std::memory_order_acquire) != 0; }
    void SyncTarget() override;
    void SyncPrevious() override;
    void StartRampAtTarget() override;
    double GetDefaultNormalized() const override;
    void Clamp() override;
    bool ApplyGainFactor(double gain) override;
    YString GetName(bool alternative) const override { return name_; }
    YString GetValueText() const override;
    YString FormatNormalized(double position) const override;
    double ParseToNormalized(const YString& text) const override;

private:
    // Runs body(target) under the busy flag and the list lock; neutral when
    // the flag is taken.
    // When the list lock cannot be entered without a wait the caller must
    // not make, busyAnswer.
    template <typename T, typename Body>
    T Forward(std::atomic<int32_t>& busy, T neutral, T busyAnswer, Body&& body) const;
    // call on the target, under Forward's guard.
    void ForwardToTargets(void (YParameterItem::*call)());
    // A host's set: body(target) under the busy flag and the list lock,
    // superseding a position left before; true when it ran. A caller that
    // must not wait and finds either taken leaves the position instead.
    template <typename Body>
    bool ForwardSet(double position, Body&& body);
    bool MayWait() const { return source_ == nullptr || source_->MayWaitForLock(); }
    // Enters lock (null: nothing to enter), waiting only when the caller
    // may; false when not entered.
    bool EnterList(YLockable* lock) const;
    // The position kept for DeliverOwed, the list told; version is the
    // links' version read before the list was tried, so that a change of
    // the links during the busy hold still counts as newer.
    // The item write clock is read with it: a write to the target after the
    // position was left is newer and keeps it from landing.
    void LeavePosition(double position, uint32_t version);
    uint32_t LinksVersion() const { return source_ != nullptr ? source_->GetLinksVersion() : 0; }
    // Whether a position left waits to land on the link that stands now.
    bool OwesPosition() const {
        return (owed_.load(std::memory_order_acquire) & kPositionOwed) != 0 &&
               owedVersion_.load(std::memory_order_relaxed) == LinksVersion();
    }
    // What reads answer while the list is busy: a position left, else the
    // target's value last seen.
    double ShownWhileBusy() const {
        return OwesPosition() ? owedPosition_.load(std::memory_order_relaxed) : shown_.load(std::memory_order_relaxed);
    }
    // What reads answer under the list lock: a position left until it lands
    // (the host hears what it sent), else the target's value, then seen.
    double ReadLocked(const YParameterItem* target, bool goal) const;

    // The target's write under the held list lock: true when it changed;
    // its owner marked and its tick part noted.
    bool WriteTargetLocked(double position);
    // Whether anyone listens to this proxy's applied-value event.
    bool HasAppliedHandlers() const;

    static constexpr uint8_t kTargetOwed = 0x01;    // the target's DeliverOwed
    static constexpr uint8_t kPositionOwed = 0x02;  // owedPosition_ not yet written

    mutable std::atomic<int32_t> valueBusy_{0};
    mutable std::atomic<int32_t> textBusy_{0};
    std::atomic<uint8_t> owed_{0};
    std::atomic<double> owedPosition_{0.0};
    std::atomic<uint32_t> owedVersion_{0};
    std::atomic<uint32_t> owedClock_{0};
    mutable std::atomic<double> shown_{0.0};
    YString name_;
    YLinkProxySource* source_ = nullptr;
    int32_t link_ = 0;
    int32_t kind_ = kValue;
    int32_t hostField_ = 0;
};

// The 8 x 3 proxies of a list whose links are shown to hosts.
struct YLinkProxyBlock {
    explicit YLinkProxyBlock(YLinkProxySource* source);
    YLinkProxyParameter& Get(int32_t link, int32_t kind) { return proxies[link][kind]; }

    YLinkProxyParameter proxies[YLinkProxyParameter::kLinks][YLinkProxyParameter::kKinds];
};
