/*
 * Checks the parameter items: their ids and keys, how a new value reaches processing, the owner
 * and the listeners, the per-block ramps with modulation, the texts and the store. An item holds
 * two numbers that can differ, the value and the target that processing reads, and many checks are
 * about which call moves which. The events for the GUI wait in one queue shared by all tests, so
 * tests that count its entries empty it first. Several sections also hold the calls the audio
 * thread makes to zero allocations.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "core/strings/YHashedString.h"
#include "core/variant/YVariant.h"
#include "io/xml/YXmlNode.h"
#include "plugin/parameters/YParameterItem.h"
#include "tests/support/AllocationCounter.h"

#include "tests/plugin/parameters/TestText.h"

using lh::test::Narrow;
using lh::test::Text;
using lh::test::TextOf;

namespace {

// Stands in for a module that owns items: it counts how often its items report a change and
// otherwise keeps the store walk of YStorable.
class Owner : public YStorable {
public:
    void MarkParametersChanged() override { ++marks; }
    int marks = 0;
};

// Counts the events an item fires.
class Listener : public YTrackedObject {
public:
    // Connects the three events that fire during the call itself. The change event is left out
    // because it arrives through the GUI queue; tests that need it connect OnChange themselves.
    void Watch(YParameterItem& item) {
        item.ValueAppliedEvent().Connect(this, &Listener::OnApplied);
        item.AutomationEvent().Connect(this, &Listener::OnAutomation);
        item.ApplyEvent().Connect(this, &Listener::OnApply);
    }
    void OnApplied(YEventPayload*) { ++applied; }
    void OnAutomation(YEventPayload*) { ++automation; }
    void OnApply(YEventPayload*) { ++apply; }
    void OnChange(YEventPayload*) { ++change; }
    int change = 0;
    int applied = 0;
    int automation = 0;
    int apply = 0;
};

// A modulator with a fixed offset; it writes one setting when asked to.
class FixedModulator : public YParameterModulator {
public:
    FixedModulator(double offset, int32_t kind, bool wraps) : offset_(offset), kind_(kind), wraps_(wraps) {}
    int32_t GetKind() const override { return kind_; }
    bool Wraps() const override { return wraps_; }
    // Adds to the positions already in the buffer and does not replace them, so the item's own
    // ramp stays underneath the modulation.
    void AddToBlock(const YProcessingContext*, float* positions, int32_t count) override {
        for (int32_t i = 0; i < count; ++i) {
            positions[i] += float(offset_);
        }
    }
    // Gives the same offset for a single reading as AddToBlock adds to each sample of a block.
    double SumContributions(const YProcessingContext*, int32_t) override { return offset_; }
    // Writes nothing until a test sets writes, so the store meets both a modulator without
    // settings and one with them.
    void StoreSettings(YStoreContext& context) override {
        if (context.IsStoring() && writes) {
            context.node->SetAttribute("Depth"_yh, YVariant::FromDouble(offset_));
        }
    }
    bool writes = false;

private:
    double offset_;
    int32_t kind_;
    bool wraps_;
};

YStoreContext Storing(YXmlNode& node) {
    return YStoreContext{YStoreContext::kStoring | YStoreContext::kHashKeys, &node};
}
// With hashKeys off, items look for the older "parameter..." keys instead of those that begin with
// "#".
YStoreContext Loading(YXmlNode& node, bool hashKeys) {
    return YStoreContext{uint8_t(hashKeys ? YStoreContext::kHashKeys : 0), &node};
}

}  // namespace

// ---------------------------------------------------------------------------
// Definition and keys

TEST(ParameterItemKeys, KeyNamesByFormAndGenericFlags) {
    // The key is a prefix, "#" in the hash form and "parameter" in the older one, followed by the
    // id. The generic form drops trailing digits, so that "Gain1" and "Gain2" can share a key,
    // unless the item is flagged to keep its last character. In "12Gain 3" the 3 and the space
    // before it go, while the leading 12 stays.
    const struct {
        const char* id;
        bool hashForm;
        bool generic;
        bool keepLast;
        const char* key;
    } cases[] = {
        {"Gain", true, false, false, "#Gain"},
        {"Gain", false, false, false, "parameterGain"},
        {"Gain2", true, true, false, "#Gain"},
        {"Gain2", true, true, true, "#Gain2"},
        {"Gain2", true, false, false, "#Gain2"},
        {"12Gain 3", false, true, false, "parameter12Gain"},  // trimmed at the key's ends
    };
    for (const auto& c : cases) {
        YDoubleParameterItem item(YRange{0.0, -1.0, 1.0});
        item.Define(nullptr, Text("Name"), Text(c.id), Text(""));
        if (c.keepLast) {
            // ChangeFlags takes the flag group, the bits to set and then the bits to clear.
            item.ChangeFlags(2, YParameterItem::kKeepsLastChar, 0);
        }
        EXPECT_EQ(Narrow(item.MakeKeyName(c.hashForm, c.generic)), c.key) << c.id;
    }
}

TEST(ParameterItemDefine, TildeLabelKeepsLabelAndLeavesSettings) {
    Owner owner;
    YDoubleParameterItem item(YRange{0.0, 0.0, 1.0});
    item.Define(&owner, Text("Mix"), Text("Mx"), Text("help"));
    EXPECT_EQ(Narrow(TextOf(item.GetId())), "Mx");
    EXPECT_TRUE(item.IsStorable());
    // An id of "~" renames the item and keeps the id it has, here "Mx". This second Define also
    // makes the item no longer storable, and the null owner does not take it out of the first
    // owner's list.
    item.Define(nullptr, Text("Blend"), Text("~"), Text(""));
    EXPECT_EQ(Narrow(item.GetName(false)), "Blend");
    EXPECT_EQ(Narrow(TextOf(item.GetId())), "Mx");
    EXPECT_FALSE(item.IsStorable());
    EXPECT_EQ(owner.GetChildItemCount(), 1);

    YDoubleParameterItem unlabelled(YRange{0.0, 0.0, 1.0});
    // An empty id is filled from the name. The store key is built from the id, so such an item's
    // key depends on its name.
    unlabelled.Define(&owner, Text("Width"), Text(""), Text(""));
    EXPECT_EQ(Narrow(TextOf(unlabelled.GetId())), "Width");
    EXPECT_EQ(owner.GetChildItemCount(), 2);
}

// ---------------------------------------------------------------------------
// Announcing values

TEST(ParameterItemAnnounce, WhichEventCarriesTheValue) {
    // The columns are the four conditions, then the expected counts of the three events. A
    // connected item fires only the apply event, because its value has to go through the parameter
    // record, unless it is flagged immediate or the call is forced. The automation event depends
    // on the edit argument alone.
    const struct {
        bool connected;
        bool immediate;
        bool edit;
        bool force;
        int applied;
        int apply;
        int automation;
    } cases[] = {
        {false, false, false, false, 1, 0, 0}, {false, false, true, false, 1, 0, 1},
        {true, false, false, false, 0, 1, 0},  {true, false, true, true, 1, 0, 1},
        {true, true, false, false, 1, 0, 0},
    };
    for (const auto& c : cases) {
        Owner owner;
        YDoubleParameterItem item(YRange{0.0, 0.0, 10.0});
        item.Define(&owner, Text("Depth"), Text(""), Text(""));
        item.ChangeFlags(0,
                         uint8_t((c.connected ? YParameterItem::kConnected : 0) |
                                 (c.immediate ? YParameterItem::kImmediate : 0) | YParameterItem::kMarksOwner),
                         0);
        Listener listener;
        listener.Watch(item);
        // SetValue changes the value only. The target stays at 0 until the announcement, which
        // lets the last check tell an applied value from one that was merely set.
        item.Value().SetValue(4.0);
        item.AnnounceValue(c.edit, c.force, false);
        EXPECT_EQ(listener.applied, c.applied);
        EXPECT_EQ(listener.apply, c.apply);
        EXPECT_EQ(listener.automation, c.automation);
        // The owner is marked together with the value-applied event. When the value only goes out
        // through the apply event, the mark has to wait.
        EXPECT_EQ(owner.marks, c.applied);
        // Processing took the value exactly when the value-applied event ran.
        EXPECT_EQ(item.GetTarget() == 4.0, c.applied == 1);
    }
}

TEST(ParameterItemAnnounce, NotANumberNeverReachesProcessing) {
    YDoubleParameterItem item(YRange{0.5, 0.0, 1.0});
    // SetNormalized is checked on the target and the quiet setter on the value, because these are
    // the numbers the two calls write.
    item.SetNormalized(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(std::isnan(item.GetTarget()));
    item.SetNormalizedQuiet(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(std::isnan(item.Value().Get()));
}

TEST(ParameterItemAnnounce, ProcessingSideNeverAllocates) {
    Owner owner;
    YLogMinOffParameterItem item(YRange{1000.0, 20.0, 20000.0});
    item.Define(&owner, Text("Cutoff"), Text(""), Text(""));
    item.ChangeFlags(0, YParameterItem::kMarksOwner, 0);
    Listener listener;
    listener.Watch(item);
    // The counter starts after Define and Watch, which may allocate. From here on only the setter,
    // its handlers and the reads are counted.
    lh::test::AllocationCounter counter;
    item.SetNormalized(0.25);
    const double sum = item.GetTargetNormalized() + item.GetNormalized() + item.GetTarget() + item.Value().Get();
    EXPECT_EQ(counter.Count(), 0);
    EXPECT_EQ(listener.applied, 1);
    EXPECT_EQ(owner.marks, 1);
    // The position is computed back from the target through the logarithmic curve, so it can
    // differ from 0.25 by rounding.
    EXPECT_NEAR(item.GetTargetNormalized(), 0.25, 1e-12);
    EXPECT_TRUE(std::isfinite(sum));
}

// Most items never get a handler; every road that fires or posts their
// events must then work without making them, so none allocates (the audio
// thread runs several of them), and handlers connected later still hear.
TEST(ParameterItemAnnounce, ItemsWithoutHandlersFireNothingAndAllocateNothing) {
    Owner owner;
    YDoubleParameterItem item(YRange{0.0, 0.0, 10.0});
    item.Define(&owner, Text("Depth"), Text(""), Text(""));
    item.ChangeFlags(0, YParameterItem::kMarksOwner, 0);
    YDoubleParameterItem record(YRange{0.0, 0.0, 10.0});
    // Connected and not immediate is the combination whose announcements go out through the
    // parameter record and leave the target alone.
    record.ChangeFlags(0, YParameterItem::kConnected, YParameterItem::kImmediate);
    // Entries left by earlier tests run now, so the count taken next changes only if this test
    // posts something.
    GetGuiEventQueue().ExecuteAll();
    const int32_t queued = GetGuiEventQueue().EntryCount();
    {
        lh::test::AllocationCounter counter;
        item.SetNormalized(0.25);
        EXPECT_TRUE(item.WriteModulated(0.5));
        item.PostOwedChange();
        // The quiet setter moves the value to 7.5 but not the target. The announcement after it
        // carries 7.5 into processing, which the target check below relies on.
        EXPECT_TRUE(item.SetNormalizedQuiet(0.75));
        item.AnnounceValue(true, false, true);
        record.Value().SetValue(4.0);
        record.AnnounceValue(true, false, true);  // through the record: apply and automation
        item.FireEditEvent();
        EXPECT_FALSE(item.HasChangeHandlers());
        EXPECT_EQ(counter.Count(), 0);
    }
    EXPECT_EQ(GetGuiEventQueue().EntryCount(), queued) << "nothing was posted for the GUI";
    EXPECT_DOUBLE_EQ(item.GetTarget(), 7.5);
    EXPECT_EQ(record.GetTarget(), 0.0) << "a connected item's value goes through its record";
    EXPECT_EQ(owner.marks, 2);

    // From here the item has handlers, so its events exist. The setter must still not allocate,
    // and the handlers must hear changes made after they were connected.
    Listener listener;
    listener.Watch(item);
    item.ChangeEvent().Connect(&listener, &Listener::OnChange);
    EXPECT_TRUE(item.HasChangeHandlers());
    {
        lh::test::AllocationCounter counter;
        item.SetNormalized(0.5);
        EXPECT_EQ(counter.Count(), 0) << "the made events fire without allocating";
    }
    item.AnnounceValue(true, false, true);
    // One call came from SetNormalized and one from AnnounceValue. Only the second was an edit,
    // hence the single automation event.
    EXPECT_EQ(listener.applied, 2);
    EXPECT_EQ(listener.automation, 1);
    GetGuiEventQueue().ExecuteAll();
    EXPECT_EQ(listener.change, 1);
}

// An item whose events were made for other handlers (a parameter record's)
// but whose value-applied event has none yet: the setter still reaches
// processing and the owner, runs nobody and allocates nothing; a handler
// connected afterwards hears every later change.
TEST(ParameterItemAnnounce, ValueAppliedHandlersConnectedLaterHearTheSetter) {
    Owner owner;
    YGainParameterItem item(YRange{0.0, -24.0, 24.0});
    item.Define(&owner, Text("Gain"), Text(""), Text(""));
    item.ChangeFlags(0, YParameterItem::kMarksOwner, 0);
    Listener listener;
    // Connecting to one event brings the item's events into being while the value-applied event
    // still has no handler, which is the state under test.
    item.AutomationEvent().Connect(&listener, &Listener::OnAutomation);
    {
        lh::test::AllocationCounter counter;
        item.SetNormalized(0.25);
        EXPECT_EQ(counter.Count(), 0);
    }
    // A quarter of the way from -24 to 24 is -12, and three quarters is 12.
    EXPECT_DOUBLE_EQ(item.GetTarget(), -12.0);
    EXPECT_EQ(owner.marks, 1);
    EXPECT_EQ(listener.applied, 0);
    item.ValueAppliedEvent().Connect(&listener, &Listener::OnApplied);
    item.SetNormalized(0.75);
    item.SetNormalized(0.75);
    EXPECT_EQ(listener.applied, 2) << "every call fires, changed or not";
    EXPECT_DOUBLE_EQ(item.GetTarget(), 12.0);
    // The owner is marked once for each of the three setter calls, also for the repeated 0.75 that
    // changed nothing.
    EXPECT_EQ(owner.marks, 3);
    // SetNormalized does not count as an edit, so the automation handler that was there from the
    // start is never called.
    EXPECT_EQ(listener.automation, 0);
}

// An attachment the item owns dies when its slot is taken over or freed, or
// with the item; one it does not own is only let go. Items that never take
// one allocate nothing for their slots.
TEST(ParameterItemAttachments, OwnedOnesDieWithTheirSlotOrTheItem) {
    // Counts its destructions in a number outside the item, so the count can still be read after
    // the item is gone.
    struct Counted : YItemAttachment {
        explicit Counted(int* deaths) : deaths_(deaths) {}
        ~Counted() override { ++*deaths_; }
        int* deaths_;
    };
    int ownedDeaths = 0;
    int lentDeaths = 0;
    Counted lent(&lentDeaths);
    {
        YDoubleParameterItem item(YRange{0.0, 0.0, 1.0});
        {
            lh::test::AllocationCounter counter;
            // Null with -1 frees a slot. On an item without attachments this must not create
            // storage for the slots, and reading an empty slot gives null.
            item.SetAttachment(3, -1, nullptr, false);
            EXPECT_EQ(item.GetAttachment(3), nullptr);
            EXPECT_EQ(counter.Count(), 0);
        }
        auto* first = new Counted(&ownedDeaths);
        item.SetAttachment(2, 0, first, true);
        // The lent attachment lives on the stack in the outer scope. The item must never delete
        // it, and it is still alive when the item dies.
        item.SetAttachment(5, 1, &lent, false);
        EXPECT_EQ(item.GetAttachment(2), first);
        EXPECT_EQ(item.GetAttachment(5), &lent);
        EXPECT_EQ(item.GetAttachment(0), nullptr);
        item.SetAttachment(2, 0, new Counted(&ownedDeaths), true);
        EXPECT_EQ(ownedDeaths, 1) << "the replaced owned attachment died";
        item.SetAttachment(5, -1, nullptr, false);
        EXPECT_EQ(item.GetAttachment(5), nullptr);
        item.SetAttachment(4, 3, new Counted(&ownedDeaths), true);
        // The false passed here does not matter. The item remembers from the earlier call that it
        // owns what is in the slot, and deletes it.
        item.SetAttachment(4, -1, nullptr, false);
        EXPECT_EQ(ownedDeaths, 2) << "a freed slot's owned attachment died";
        item.SetAttachment(5, 1, &lent, false);
        item.SetAttachment(7, 2, new Counted(&ownedDeaths), true);
    }
    // Two died when their slots were taken over or freed. The other two were still in slots 2 and
    // 7 when the item went, while slot 5 held the lent one.
    EXPECT_EQ(ownedDeaths, 4) << "the dying item deleted what it owned";
    EXPECT_EQ(lentDeaths, 0) << "and only that";
}

// Either side of a connection may die first once the events are made.
TEST(ParameterItemAnnounce, MadeEventsLetEitherSideDieFirst) {
    // Kept on the heap so that the second half can destroy the listener while an item is still
    // connected to it.
    auto listener = std::make_unique<Listener>();
    {
        YDoubleParameterItem item(YRange{0.0, 0.0, 1.0});
        listener->Watch(item);
        // One holder for each of the three events that Watch connects. If the count did not fall
        // back to 0 with the item, the listener would keep references to events that no longer
        // exist.
        EXPECT_EQ(listener->HolderCount(), 3);
    }
    EXPECT_EQ(listener->HolderCount(), 0) << "the dying item's events let go of their targets";
    YDoubleParameterItem item(YRange{0.0, 0.0, 1.0});
    listener->Watch(item);
    listener.reset();
    item.SetNormalized(0.5);  // no handler of the dead listener runs
    // The dead listener's connection is gone from the event's list and is not merely skipped when
    // the event fires.
    EXPECT_EQ(item.ValueAppliedEvent().HandlerCount(), 0);
}

TEST(ParameterItemAnnounce, QuietChangesReachTheGuiWhenItsQueueRuns) {
    YDoubleParameterItem item(YRange{0.0, 0.0, 1.0});
    Listener listener;
    item.ChangeEvent().Connect(&listener, &Listener::OnChange);
    EXPECT_TRUE(item.SetNormalizedQuiet(0.5));
    EXPECT_EQ(item.GetTarget(), 0.0);  // processing is not touched
    EXPECT_EQ(listener.change, 0);
    // The quiet setter leaves an entry in the GUI queue. The handler runs when the queue is
    // executed, not inside the setter.
    GetGuiEventQueue().ExecuteAll();
    EXPECT_EQ(listener.change, 1);
}

// The stepped kinds' modulated write sets and applies at once and posts
// nothing, reporting the change it leaves owed (the caller posts it once);
// their quiet setter still posts. A write to the value they hold owes
// nothing.
TEST(ParameterItemAnnounce, SteppedItemsWriteModulatedWithoutPosting) {
    static constexpr const char* kEntries[] = {"A", "B", "C", "D", "E"};
    // The three items round 0.8 differently. The integer has a step exactly there. The choice
    // divides the range into five equal parts, so 0.8 * 5 = 4 picks the last entry, whose position
    // is 1. The switch is on from the middle upwards.
    YIntParameterItem integer(0, 0, 100);
    YEnumParameterItem choice(5, kEntries);
    YSwitchParameterItem toggle;
    struct Case {
        const char* name;
        YParameterItem& item;
        double held;  // the position the item holds after writing 0.8
    } cases[] = {{"int", integer, 0.8}, {"enum", choice, 1.0}, {"switch", toggle, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owner owner;
        c.item.Define(&owner, Text(c.name), Text(""), YTinyString());
        c.item.ChangeFlags(0, YParameterItem::kMarksOwner, 0);
        Listener listener;
        listener.Watch(c.item);
        c.item.ChangeEvent().Connect(&listener, &Listener::OnChange);
        // Empties the shared queue, which may hold entries from the Define above or from the item
        // tested before, so the count taken next is a clean starting point.
        GetGuiEventQueue().ExecuteAll();
        const int32_t queued = GetGuiEventQueue().EntryCount();
        EXPECT_TRUE(c.item.WriteModulated(0.8));
        EXPECT_DOUBLE_EQ(c.item.GetNormalized(), c.held);
        EXPECT_EQ(listener.applied, 1);
        EXPECT_GE(owner.marks, 1);
        EXPECT_EQ(GetGuiEventQueue().EntryCount(), queued) << "nothing posted";
        // The comparison is made on the value held. The choice sits at position 1 and not at 0.8,
        // yet writing 0.8 again selects the same entry, so nothing changes and nothing is fired.
        EXPECT_FALSE(c.item.WriteModulated(0.8)) << "no change, nothing owed";
        EXPECT_EQ(listener.applied, 1);
        EXPECT_TRUE(c.item.SetNormalizedQuiet(0.0));
        GetGuiEventQueue().ExecuteAll();
        // Only the quiet setter's change arrives. Had WriteModulated posted one as well, the queue
        // could have delivered more than this.
        EXPECT_EQ(listener.change, 1) << "the quiet setter posts";
    }
}

// Every kind's quiet setter sets the item's bit in its owner's change mark
// when the value moves, and only then: an owner that reads only the items
// whose bits it finds would otherwise miss a value changed this way.
TEST(ParameterItemAnnounce, QuietChangesSetTheChangeMarkBit) {
    static constexpr const char* kEntries[] = {"A", "B", "C"};
    YDoubleParameterItem number(YRange{0.0, 0.0, 1.0});
    YIntParameterItem integer(0, 0, 100);
    YEnumParameterItem choice(3, kEntries);
    YSwitchParameterItem toggle;
    struct Case {
        const char* name;
        YParameterItem& item;
    } cases[] = {{"double", number}, {"int", integer}, {"enum", choice}, {"switch", toggle}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<uint32_t> mark{0};
        // The item is given the address of its owner's mark and the bit that stands for it there.
        c.item.SetChangeMark(&mark, 0x4);
        EXPECT_TRUE(c.item.SetNormalizedQuiet(1.0));
        // Reads the mark and clears it in one step, as the next check needs it empty to show that
        // an unchanged value sets no bit.
        EXPECT_EQ(mark.exchange(0), 0x4u) << "a change sets the bit";
        EXPECT_FALSE(c.item.SetNormalizedQuiet(1.0));
        EXPECT_EQ(mark.load(), 0u) << "no change, no bit";
        // The mark is local to this pass of the loop while the items live on, so the item must let
        // go of the address before the mark disappears.
        c.item.SetChangeMark(nullptr, 0);
    }
    // Runs what the quiet setters posted while the items they belong to still exist.
    GetGuiEventQueue().ExecuteAll();
}

// ---------------------------------------------------------------------------
// Per-block values

TEST(ParameterItemBlock, RenderBlockRampsInPositionsWithoutAllocating) {
    YTimeParameterItem item(YRange{0.0, 0.0, 2.0});
    float buffer[64];
    // SetRamp takes the value the block starts from and the value it moves to. Equal ends give a
    // constant block.
    item.SetRamp(0.5, 0.5);
    {
        lh::test::AllocationCounter counter;
        item.RenderBlock(nullptr, 64, buffer);
        EXPECT_EQ(counter.Count(), 0);
    }
    for (float x : buffer) {
        EXPECT_FLOAT_EQ(x, 0.5f);
    }
    // A ramp from 0 to 2 (positions 0 to 1 on a linear value) stops one step
    // short of the end: the next block starts there.
    item.SetRamp(0.0, 2.0);
    item.RenderBlock(nullptr, 64, buffer);
    EXPECT_FLOAT_EQ(buffer[0], 0.0f);
    // Each of the 64 steps adds 2 / 64 = 0.03125, so the last sample is 63 steps in, at 1.96875.
    // Reaching 2 here would repeat that value at the start of the next block.
    EXPECT_NEAR(buffer[63], 2.0 - 2.0 / 64, 1e-6);
}

TEST(ParameterItemBlock, RenderBlockAddsModulationOnTheCurve) {
    YSqrtLevelParameterItem item(YRange{0.5, 0.0, 2.0});
    item.SetModulator(new FixedModulator(0.25, YParameterModulator::kKindPlain, false));
    item.SetModulated(true);
    // The ramp rests at 0, so what comes out is the modulation alone. The offset of 0.25 counts as
    // a position: over a range of 0 to 2 it becomes 0.5, where adding it to the value would give
    // 0.25.
    item.SetRamp(0.0, 0.0);
    float buffer[8];
    item.RenderBlock(nullptr, 8, buffer);
    for (float x : buffer) {
        EXPECT_NEAR(x, 0.5, 1e-6);  // position 0.25 of 0..2
    }
}

TEST(ParameterItemBlock, ModulatedValuesStayInTheirBand) {
    // The item's range is 0 to 1, so positions and values are the same number here. A modulator
    // that wraps keeps the fractional part, and one that does not is held at the ends. An offset
    // that is not a number ends at 0, even with wrapping on, and never reaches processing.
    const struct {
        double offset;
        int32_t kind;
        bool wraps;
        double start;
        double expected;
    } cases[] = {
        {0.75, YParameterModulator::kKindPlain, true, 0.5, 0.25},   // 1.25 wraps to 0.25
        {-0.75, YParameterModulator::kKindPlain, true, 0.5, 0.75},  // -0.25 wraps to 0.75
        {0.75, YParameterModulator::kKindPlain, false, 0.5, 1.0},
        {1e9, YParameterModulator::kKindFrequency, false, 0.5, 1.0},   // held at 20 kHz
        {-1e9, YParameterModulator::kKindFrequency, false, 0.5, 0.0},  // held at 20 Hz
        {std::numeric_limits<double>::quiet_NaN(), YParameterModulator::kKindPlain, true, 0.5, 0.0},
    };
    for (const auto& c : cases) {
        YDoubleParameterItem item(YRange{0.0, 0.0, 1.0});
        item.SetModulator(new FixedModulator(c.offset, c.kind, c.wraps));
        item.SetModulated(true);
        item.SetRamp(c.start, c.start);
        // Starts after the modulator has been allocated, so it counts the reading alone.
        lh::test::AllocationCounter counter;
        EXPECT_NEAR(item.GetModulatedValue(nullptr, 0), c.expected, 1e-12) << c.offset;
        EXPECT_EQ(counter.Count(), 0);
    }
}

TEST(ParameterItemBlock, DecibelGainRamp) {
    YGainParameterItem item(YRange{0.0, -60.0, 12.0});
    item.Define(nullptr, Text("Gain"), Text(""), Text(""));
    item.SetNormalized(item.Value().ValueToNormalized(-6.0));
    double start = 0.0;
    double step = 0.0;
    // The ramp is computed in linear factors although the item holds decibels. It runs from 0 dB,
    // a factor of 1, to -6 dB, 10^(-6/20) = 0.501187, so each of the 64 steps is about -0.0078.
    // True means that the gain moves within this block.
    EXPECT_TRUE(item.GetBlockRamp(64, start, step, 1.0));
    EXPECT_DOUBLE_EQ(start, 1.0);
    EXPECT_NEAR(start + 64 * step, 0.501187, 1e-6);
    EXPECT_NEAR(step, -0.0078, 1e-4);
    // Asking for the ramp also consumes it: the previous value, kept in decibels, is now the
    // target. The second call therefore finds nothing to do and returns false with a step of 0, so
    // the ramp should be asked for once per block.
    EXPECT_NEAR(item.GetPrevious(), -6.0, 1e-12);
    EXPECT_FALSE(item.GetBlockRamp(64, start, step, 1.0));
    EXPECT_EQ(step, 0.0);
}

TEST(ParameterItemBlock, GainFactors) {
    YGainParameterItem db(YRange{0.0, -60.0, 12.0});
    // A factor of 2 adds 20 * log10(2) = 6.02 dB. The value and the target move together, so the
    // two stay equal.
    EXPECT_TRUE(db.ApplyGainFactor(2.0));
    EXPECT_NEAR(db.Value().Get(), 6.0206, 1e-4);
    EXPECT_EQ(db.GetTarget(), db.Value().Get());
    EXPECT_TRUE(db.ApplyGainFactor(0.0));  // -inf dB ends at the minimum
    EXPECT_EQ(db.Value().Get(), -60.0);
    YSqrtGainParameterItem root(YRange{0.5, 0.0, 2.0});
    // This kind holds the square root of the gain. A gain four times as high doubles the stored
    // value, from 0.5 to 1.
    root.ApplyGainFactor(4.0);
    EXPECT_DOUBLE_EQ(root.Value().Get(), 1.0);
    YDoubleParameterItem plain(YRange{0.5, 0.0, 2.0});
    // A plain number has no meaning as a gain, and the item reports that with false.
    EXPECT_FALSE(plain.ApplyGainFactor(4.0));
}

// Every typed item's setters put the number its value kind's curve gives
// for the position (asked through the value's own virtual conversion) into
// processing, positions outside [0, 1] and NaN held to the ends, and a
// modulation source's write gives the same number: log, stepped, "Off" and
// square-root kinds alike.
TEST(ParameterItemBlock, TypedSettersTakeTheirKindsCurve) {
    // Each case holds a function that makes its item, not the item itself, as the kinds differ in
    // type and in how they are constructed.
    struct Case {
        const char* kind;
        std::function<std::unique_ptr<YTypedParameterItem>()> make;
    };
    // The pointer argument only tells the compiler which item class to make. Callers pass a typed
    // null, and it is never read. The result is another function, with its own copies of the range
    // and the step count.
    const auto ranged = []<class Item>(Item*, YRange range, int32_t steps = 0) {
        return [range, steps] {
            auto item = std::make_unique<Item>(range);
            item->Value().SetSteps(steps);
            return std::unique_ptr<YTypedParameterItem>(std::move(item));
        };
    };
    // For the kinds that are made without a range and bring their own.
    const auto plain = []<class Item>(Item*) {
        return [] { return std::unique_ptr<YTypedParameterItem>(new Item()); };
    };
    const Case cases[] = {
        {"double", ranged((YDoubleParameterItem*)nullptr, YRange{0.5, -2.0, 3.0})},
        {"gain", ranged((YGainParameterItem*)nullptr, YRange{0.0, -24.0, 24.0})},
        {"stepped double", ranged((YDoubleParameterItem*)nullptr, YRange{0.0, 0.0, 10.0}, 11)},
        {"percent", ranged((YPercentParameterItem*)nullptr, YRange{0.5, 0.0, 1.0})},
        {"time", ranged((YTimeParameterItem*)nullptr, YRange{0.1, 0.0, 10.0})},
        {"peak", plain((YPeakParameterItem*)nullptr)},
        {"time off", plain((YTimeOffParameterItem*)nullptr)},
        {"log min off", ranged((YLogMinOffParameterItem*)nullptr, YRange{20.0, 10.0, 20000.0})},
        {"log min off, log10", ranged((YLogMinOffLog10ParameterItem*)nullptr, YRange{20.0, 10.0, 20000.0})},
        {"log max off", ranged((YLogMaxOffParameterItem*)nullptr, YRange{20000.0, 10.0, 20000.0})},
        {"square-root level", ranged((YSqrtLevelParameterItem*)nullptr, YRange{1.0, 0.0, 1.0})},
        {"square-root gain", ranged((YSqrtGainParameterItem*)nullptr, YRange{1.0, 0.0, 2.0})},
        {"ratio", ranged((YRatioParameterItem*)nullptr, YRange{1.0, 0.0, 20.0})},
        {"quartic off", plain((YQuarticOffParameterItem*)nullptr)},
        {"gain off", plain((YGainOffParameterItem*)nullptr)},
        {"band Q", ranged((YBandQParameterItem*)nullptr, YRange{0.5, 0.0, 1.0})},
        {"log frequency", ranged((YLogFrequencyParameterItem*)nullptr, YRange{3.0, 1.3, 4.3})},
        {"signed", ranged((YSignedParameterItem*)nullptr, YRange{0.0, -1.0, 1.0})},
        {"pan", ranged((YPanParameterItem*)nullptr, YRange{0.0, -1.0, 1.0})},
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : cases) {
        const std::unique_ptr<YTypedParameterItem> item = c.make();
        // A reference to the item's own value object. It serves for its conversion and its ends,
        // which stay the same while the value moves.
        const YValue& value = item->Value();
        // The positions include some very close to both ends, where the kinds with an "Off" end
        // could go wrong, two outside the range and a NaN.
        for (double position : {0.0, 1e-12, 0.1, 0.25, 0.5, 0.77, 0.999999, 1.0, -0.5, 1.5, nan}) {
            // The order of the comparisons matters: a NaN fails position > 0 and so becomes 0. A
            // test for position < 0 first would let it through.
            const double clamped = position > 0.0 ? (position < 1.0 ? position : 1.0) : 0.0;
            const double expected = value.NormalizedToValue(clamped);
            item->SetNormalized(position);
            // Compared exactly and not within a tolerance. The setter may take a faster way than
            // the virtual conversion, but it has to arrive at the same bits.
            EXPECT_EQ(item->GetTarget(), expected) << c.kind << " at " << position;
            // From the far end, so that the write changes the value.
            item->Value().SetValue(expected > value.GetMin() ? value.GetMin() : value.GetMax());
            // Brings the target to the far end as well. Otherwise it would still hold the expected
            // number from SetNormalized, and the check after the modulated write could pass
            // without any write.
            item->SyncTarget();
            EXPECT_TRUE(item->WriteModulated(position)) << c.kind << " at " << position;
            EXPECT_EQ(item->GetTarget(), expected) << c.kind << ", modulated write at " << position;
        }
    }
}

// ---------------------------------------------------------------------------
// Positions and texts of the item classes

TEST(ParameterItemTexts, IntegerAndChoiceAndSwitchPositions) {
    YIntParameterItem integer(0, 0, 3);
    // The middle of 0 to 3 falls on 2. The setter returns true for a change and false when the
    // value was there already, as the repeated call shows.
    EXPECT_TRUE(integer.SetNormalizedQuiet(0.5));
    EXPECT_EQ(integer.Value().Get(), 2);
    EXPECT_FALSE(integer.SetNormalizedQuiet(0.5));

    const char* const entries[] = {"A", "B", "C", "D"};
    YEnumParameterItem choice(4, entries);
    EXPECT_TRUE(choice.SetNormalizedQuiet(0.5));
    EXPECT_EQ(choice.Value().Get(), 2);

    YSwitchParameterItem sw;
    Listener listener;
    sw.ValueAppliedEvent().Connect(&listener, &Listener::OnApplied);
    // The middle counts as on. Unlike the numeric items, whose quiet setter leaves processing
    // alone, the switch applies its state within the call.
    EXPECT_TRUE(sw.SetNormalizedQuiet(0.5));
    EXPECT_TRUE(sw.IsOn());
    EXPECT_EQ(listener.applied, 1);  // a switch reaches processing at once
    // "0", "off" and "false" switch off, in upper or lower case. The other texts here switch on,
    // and that includes the empty one.
    const struct {
        const char* text;
        double position;
    } texts[] = {{"0", 0.0}, {"off", 0.0}, {"OFF", 0.0}, {"False", 0.0}, {"1", 1.0}, {"On", 1.0}, {"", 1.0}};
    for (const auto& t : texts) {
        EXPECT_EQ(sw.ParseToNormalized(Text(t.text)), t.position) << t.text;
    }
}

TEST(ParameterItemTexts, MembersShowTheirUnits) {
    YPercentParameterItem percent(YRange{0.0, 0.0, 1.0});
    // The texts are in the units shown and not in those of the value: 25 percent is 0.25, and 250
    // milliseconds are 0.25 seconds.
    EXPECT_NEAR(percent.ParseToNormalized(Text("25")), 0.25, 1e-12);
    YTimeParameterItem time(YRange{0.0, 0.0, 1.0});
    EXPECT_NEAR(time.ParseToNormalized(Text("250")), 0.25, 1e-12);
    YPeakParameterItem peak;
    EXPECT_EQ(Narrow(peak.FormatNormalized(0.0)), "Peak");
    YBandQParameterItem q(YRange{0.0, 0.0, 1.0});
    // Position 0 is the highest Q, not the lowest. The text has two decimals, so the way back from
    // 0.3 is exact only to about 1e-3.
    EXPECT_EQ(Narrow(q.FormatNormalized(0.0)), "20.00");
    EXPECT_NEAR(q.ParseToNormalized(q.FormatNormalized(0.3)), 0.3, 1e-3);
    // The item's value is the logarithm to base 10 of the frequency: the range runs from log10(20)
    // to log10(20000).
    YLogFrequencyParameterItem logFrequency(YRange{3.0, 1.3010299956639813, 4.301029995663981});
    EXPECT_NEAR(logFrequency.ParseToNormalized(logFrequency.FormatNormalized(0.5)), 0.5, 1e-3);
    // The logarithm of 0 is minus infinity, which has to be held at the lower end.
    EXPECT_EQ(logFrequency.ParseToNormalized(Text("0")), 0.0);
    // The function takes the logarithm as well: 3 is shown as 1000 Hz, and 4 is already written in
    // kilohertz.
    EXPECT_EQ(Narrow(FormatLogFrequency(3.0)), "1000 Hz");
    EXPECT_EQ(Narrow(FormatLogFrequency(4.0)), "10.0 kHz");
}

// ---------------------------------------------------------------------------
// Stores

TEST(ParameterItemStore, TypedItemAtDefaultWritesOnlyAModulatorThatHasSettings) {
    Owner owner;
    YDoubleParameterItem item(YRange{0.5, 0.0, 1.0});
    item.Define(&owner, Text("Gain"), Text(""), Text(""));
    auto* modulator = new FixedModulator(0.1, YParameterModulator::kKindPlain, false);
    item.SetModulator(modulator);
    YXmlNode node(Text("State"));
    YStoreContext storing = Storing(node);
    item.Store(storing, false);
    // The value is at its default, so it leaves no attribute. That also holds for the second
    // store, where only the modulator has something to write.
    EXPECT_EQ(node.GetAttributeCount(), 0);
    EXPECT_EQ(node.GetChildCount(), 0);  // the empty "MOD#Gain" was dropped
    // The test keeps its pointer to the modulator after handing it to the item and changes it
    // there. The settings then go into a child named "MOD" followed by the item's key.
    modulator->writes = true;
    item.Store(storing, false);
    EXPECT_EQ(node.GetAttributeCount(), 0);
    EXPECT_NE(node.FindSubItem(Text("MOD#Gain")), nullptr);
}

TEST(ParameterItemStore, TypedItemKeysAndOlderTrees) {
    YDoubleParameterItem item(YRange{0.5, 0.0, 1.0});
    item.Define(nullptr, Text("Gain"), Text(""), Text(""));
    // Moved off the default of 0.5, since an item at its default would write no key to look for.
    item.Value().SetValue(0.8);
    YXmlNode node(Text("State"));
    YStoreContext storing = Storing(node);
    item.Store(storing, false);
    ASSERT_TRUE(node.HasAttribute("#Gain"_yh));

    // The older form of the key is read when the context does not announce hash keys. The load
    // sets the value and the target, so processing does not wait for a separate announcement.
    YXmlNode older(Text("State"));
    older.SetAttribute("parameterGain"_yh, YVariant::FromDouble(0.25));
    YStoreContext loading = Loading(older, false);
    item.Store(loading, false);
    EXPECT_EQ(item.Value().Get(), 0.25);
    EXPECT_EQ(item.GetTarget(), 0.25);

    // A missing key resets the item to its default and does not leave the 0.25 loaded just before.
    // It has to be so, because the store leaves out values at their defaults.
    YXmlNode empty(Text("State"));
    YStoreContext loadingEmpty = Loading(empty, true);
    item.Store(loadingEmpty, false);
    EXPECT_EQ(item.Value().Get(), 0.5);
    EXPECT_EQ(item.GetTarget(), 0.5);
}

// A damaged state holding NaN or an infinity loads the item's default, on
// the plain and the stored-as-logarithm road, through Store and StoreValue.
TEST(ParameterItemStore, NonFiniteStoredValuesLoadTheDefault) {
    const double stored[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    for (double x : stored) {
        YDoubleParameterItem plain(YRange{0.5, 0.0, 1.0});
        plain.Define(nullptr, Text("Gain"), Text(""), Text(""));
        // This kind stores the logarithm of its value, so its load converts the number with a
        // power. An infinity or a NaN would pass through that conversion, and minus infinity would
        // even turn into an ordinary 0.
        YLogMaxOffLog10ParameterItem logarithm(YRange{1000.0, 20.0, 20000.0});
        logarithm.Define(nullptr, Text("Cutoff"), Text(""), Text(""));
        // Both items are moved away from their defaults, so the checks can tell a default that was
        // loaded from a value that was left alone.
        plain.Value().SetValue(0.8);
        logarithm.Value().SetValue(300.0);
        YXmlNode node(Text("State"));
        node.SetAttribute("#Gain"_yh, YVariant::FromDouble(x));
        node.SetAttribute("#Cutoff"_yh, YVariant::FromDouble(x));
        node.SetAttribute("Own"_yh, YVariant::FromDouble(x));
        YStoreContext loading = Loading(node, true);
        plain.Store(loading, false);
        logarithm.Store(loading, false);
        EXPECT_EQ(plain.Value().Get(), 0.5) << x;
        EXPECT_EQ(plain.GetTarget(), 0.5) << x;
        EXPECT_EQ(logarithm.Value().Get(), 1000.0) << x;
        EXPECT_EQ(logarithm.GetTarget(), 1000.0) << x;
        // StoreValue takes its own key and its own default. The damaged number therefore ends at
        // 0.25 here, not at the item's default of 0.5.
        plain.StoreValue(loading, Text("Own"), 0.25);
        EXPECT_EQ(plain.Value().Get(), 0.25) << x;
        EXPECT_EQ(plain.GetTarget(), 0.25) << x;
    }
}

TEST(ParameterItemStore, Log10MemberSnapsToItsEnds) {
    YLogMaxOffLog10ParameterItem item(YRange{1000.0, 20.0, 20000.0});
    item.Define(nullptr, Text("Cutoff"), Text(""), Text(""));
    YXmlNode node(Text("State"));
    // Raising 10 to the stored logarithm need not give exactly 20000. The exact comparison below
    // requires the load to snap to the end of the range, as a value just beneath it would no
    // longer count as the maximum.
    node.SetAttribute("#Cutoff"_yh, YVariant::FromDouble(std::log10(20000.0)));
    YStoreContext loading = Loading(node, true);
    item.Store(loading, false);
    EXPECT_EQ(item.Value().Get(), 20000.0);
}

TEST(ParameterItemStore, ChoiceByTextPrefersTheOlderEnumKey) {
    const char* const entries[] = {"Room", "Hall", "Plate"};
    YEnumParameterItem item(3, entries);
    item.Define(nullptr, Text("Mode"), Text(""), Text(""), 0);
    YXmlNode older(Text("State"));
    // The older tree holds the choice twice: as text, "plate", which is index 2, and as the number
    // 1, which would be "Hall". The text wins, and it matches without regard to case.
    older.SetAttribute("parameterModeEnum"_yh, YVariant::FromString(Text("plate")));
    older.SetAttribute("parameterMode"_yh, YVariant::FromInt(1));
    YStoreContext loading = Loading(older, false);
    item.Store(loading, false);
    EXPECT_EQ(item.Value().Get(), 2);

    YXmlNode node(Text("State"));
    YStoreContext storing = Storing(node);
    item.Store(storing, false);
    ASSERT_TRUE(node.HasAttribute("#Mode"_yh));
    // GetAttribute is called without a key. It reads the attribute that the HasAttribute call just
    // before it found, so no other lookup may come between the two.
    EXPECT_EQ(Narrow(node.GetAttribute().AsString()), "Plate");
    node.SetAttribute("#Mode"_yh, YVariant::FromString(Text("Cathedral")));
    YStoreContext reloading = Loading(node, true);
    item.Store(reloading, false);
    EXPECT_EQ(item.Value().Get(), 0);  // a text no entry has ends as index 0
}

TEST(ParameterItemStore, SwitchWrittenOnlyAwayFromDefault) {
    YSwitchParameterItem sw;
    sw.Define(nullptr, Text("Freeze"), Text(""), Text(""), false, 0, false);
    YXmlNode node(Text("State"));
    YStoreContext storing = Storing(node);
    // The second argument of Store decides about defaults: with false a switch at its default
    // writes nothing, and with true it is written all the same.
    sw.Store(storing, false);
    EXPECT_EQ(node.GetAttributeCount(), 0);
    sw.Store(storing, true);
    EXPECT_TRUE(node.HasAttribute("#Freeze"_yh));

    YXmlNode older(Text("State"));
    older.SetAttribute("parameterFreeze"_yh, YVariant::FromInt(1));
    YStoreContext loading = Loading(older, false);
    sw.Store(loading, false);
    EXPECT_TRUE(sw.IsOn());
    // The switch is on from the load before. An empty tree brings it back to its default, off.
    YXmlNode empty(Text("State"));
    YStoreContext loadingEmpty = Loading(empty, true);
    sw.Store(loadingEmpty, false);
    EXPECT_FALSE(sw.IsOn());
}

TEST(ParameterItemStore, PresetTreesSkipInstanceItems) {
    YDoubleParameterItem item(YRange{0.5, 0.0, 1.0});
    item.Define(nullptr, Text("Gain"), Text(""), Text(""));
    // Clears the flag that lets the item into presets. Its value is moved off the default next, so
    // the empty result is due to the flag and not to the value.
    item.ChangeFlags(2, 0, YParameterItem::kStoredInPresets);
    item.Value().SetValue(0.9);
    YXmlNode root(Text("Preset"));
    // Only the root carries the preset mark, while the item is stored into a child. The item
    // therefore has to find the mark further up the tree.
    root.SetModeBits(YStoreContext::kPresetMark);
    YXmlNode* child = root.AddSubItem(Text("Module"));
    YStoreContext storing = Storing(*child);
    item.Store(storing, false);
    EXPECT_EQ(child->GetAttributeCount(), 0);
}

TEST(ParameterItemStore, RootStoreWritesMarkerAndSections) {
    Owner owner;
    // The order of definition is the order of the walk: A, the section header Band, B1, the
    // section header Next, then C. A section reaches from its header to the next one.
    YDoubleParameterItem a(YRange{0.0, 0.0, 1.0});
    a.Define(&owner, Text("A"), Text(""), Text(""));
    YGroupParameterItem band;
    band.Define(&owner, Text("Band"), Text(""), Text(""), false, true);
    // Adds the section bit to the flags that Define has set and keeps those.
    band.SetItemFlags(band.GetItemFlags() | YParameterItem::kSection);
    YDoubleParameterItem b(YRange{0.0, 0.0, 1.0});
    b.Define(&owner, Text("B1"), Text(""), Text(""));
    b.ChangeFlags(2, YParameterItem::kStoredInGroups, 0);
    YGroupParameterItem next;
    next.Define(&owner, Text("Next"), Text(""), Text(""), false, true);
    next.SetItemFlags(next.GetItemFlags() | YParameterItem::kSection);
    YDoubleParameterItem c(YRange{0.0, 0.0, 1.0});
    c.Define(&owner, Text("C"), Text(""), Text(""));
    // A and C leave their defaults and B1 stays, so the two stores below differ in what they do
    // with B1: the whole store leaves it out, and the section store writes it.
    a.Value().SetValue(0.5);
    c.Value().SetValue(0.5);

    YXmlNode whole(Text("State"));
    YStoreContext storing = Storing(whole);
    owner.Store(storing);
    EXPECT_TRUE(whole.HasAttribute("#"_yh));
    EXPECT_TRUE(whole.HasAttribute("#A"_yh));
    EXPECT_TRUE(whole.HasAttribute("#C"_yh));
    // The three are the "#" marker, which says that the tree uses hash keys, and the items A and
    // C.
    EXPECT_EQ(whole.GetAttributeCount(), 3);  // the rest sit at their defaults

    // One section from its first item: b is written at its default under
    // its generic key, and the walk stops before the next header.
    YXmlNode section(Text("Band"));
    YStoreContext sectionStoring = Storing(section);
    b.ChangeFlags(2, YParameterItem::kStoredInGroups, 0);
    // The store starts at the given item, and the generic key turns "B1" into "#B", so that the
    // section can be loaded into another one of the same kind.
    EXPECT_TRUE(owner.StoreChildItem(&b, sectionStoring));
    EXPECT_TRUE(section.HasAttribute("#B"_yh));
    EXPECT_FALSE(section.HasAttribute("#C"_yh));
    EXPECT_EQ(section.GetAttributeCount(), 2);
    YDoubleParameterItem stranger(YRange{0.0, 0.0, 1.0});
    // An item that is not among the owner's children is refused with false.
    EXPECT_FALSE(owner.StoreChildItem(&stranger, sectionStoring));

    // A tree without the marker comes from the older form. StoreMarker then takes the hash-key
    // flag away from the context, so it must run before the items are loaded: they choose the form
    // of their keys by that flag.
    YXmlNode unmarked(Text("State"));
    YStoreContext loading{YStoreContext::kHashKeys, &unmarked};
    YStorable::StoreMarker(loading);
    EXPECT_FALSE(loading.HasHashKeys());
}

TEST(ParameterItemStore, TabStoresItsSelection) {
    YTabParameterItem tab;
    tab.Define(nullptr, Text("Pages"), Text("Pages"), YTinyString());
    tab.SetTab(2);
    YXmlNode node(Text("State"));
    YStoreContext storing = Storing(node);
    tab.Store(storing, false);
    // The key is the item's id with "Tab" added to it.
    ASSERT_TRUE(node.HasAttribute("#PagesTab"_yh));
    // Another tab is selected before the load, so the 2 at the end can only have come from the
    // tree.
    tab.SetTab(0);
    YStoreContext loading = Loading(node, true);
    tab.Store(loading, false);
    EXPECT_EQ(tab.GetTab(), 2);

    YTabParameterItem section;
    section.DefineSection(nullptr, Text("Section"));
    // The selection is moved, so an empty tree shows that a section is left out for its missing id
    // and not for being at its default.
    section.SetTab(3);
    YXmlNode other(Text("State"));
    YStoreContext storingOther = Storing(other);
    section.Store(storingOther, false);
    EXPECT_EQ(other.GetAttributeCount(), 0);  // sections have no id
}

// A store reads an item's value and a worker's design reads its target
// (bound numbers of processing code) without a lock, while blocks and
// set-up write them on another thread: every read must be a whole number
// one of the writers wrote (the thread sanitizer reports the plain
// accesses these once were).
TEST(ParameterItemThreads, ValuesAndTargetsWrittenOnOneThreadAreReadWholeOnAnother) {
    // Each case is one way of writing, with the numbers it must leave behind. The quiet setter
    // moves the value and leaves the target at 0.5, the edit moves the target and leaves the value
    // at 0.5, and the others move both.
    struct Case {
        const char* name;
        std::function<void(YDoubleParameterItem&, YLinearTargetCells&, double)> write;
        double lastValue;  // what the value and the target hold after the writer
        double lastTarget;
    };
    const Case cases[] = {
        {"host value", [](YDoubleParameterItem& item, YLinearTargetCells&, double p) { item.SetNormalizedQuiet(p); },
         0.75, 0.5},
        {"modulated write", [](YDoubleParameterItem& item, YLinearTargetCells&, double p) { item.WriteModulated(p); },
         0.75, 0.75},
        {"kept linear cells", [](YDoubleParameterItem&, YLinearTargetCells& cells, double p) { cells.Write(p); }, 0.75,
         0.75},
        {"set-up sync",
         [](YDoubleParameterItem& item, YLinearTargetCells&, double p) {
             item.Value().SetValue(p);
             item.SyncTarget();
         },
         0.75, 0.75},
        {"edit", [](YDoubleParameterItem& item, YLinearTargetCells&, double p) { item.SetNormalized(p); }, 0.5, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        YDoubleParameterItem item(YRange{0.5, 0.0, 1.0});
        double processing = 0.5;
        // From here the target is the number declared above, as it is when processing code keeps
        // it in its own memory.
        item.BindTarget(&processing);
        YLinearTargetCells cells;
        // The cells are fetched after the binding, because writes through them have to arrive at
        // the bound number too.
        item.GetLinearCells(cells);
        std::atomic<bool> started{false};
        std::thread writer([&] {
            started.store(true);
            // Odd rounds write 0.75 and even ones 0.25. The last round is 19999, an odd one, so
            // the writer ends on 0.75.
            for (int i = 0; i < 20000; ++i) c.write(item, cells, (i & 1) != 0 ? 0.75 : 0.25);
        });
        // Waits until the writer runs, so that the reads below overlap its writes and do not all
        // happen before them.
        while (!started.load()) {
        }
        int unwritten = 0;
        for (int i = 0; i < 20000; ++i) {
            for (const double x : {item.Value().Get(), item.GetTarget()}) {
                // 0.5 is accepted as well, since it is the starting number and some cases never
                // change one of the two. A read that mixed the halves of two numbers would match
                // none of the three.
                unwritten += x == 0.25 || x == 0.5 || x == 0.75 ? 0 : 1;
            }
        }
        // The final numbers are read after the join. Before it the writer could still be at work,
        // and the item it refers to must outlive it.
        writer.join();
        EXPECT_EQ(unwritten, 0);
        EXPECT_EQ(item.Value().Get(), c.lastValue);
        EXPECT_EQ(item.GetTarget(), c.lastTarget);
    }
}
