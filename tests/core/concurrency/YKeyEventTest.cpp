/*
 * Drives YKeyEvent through ExecuteImmediately, Fire and PostPending and checks which connected
 * handlers run. Each test connects KeyTarget::OnKey with a filter, sends payloads built by Key and
 * reads what the target recorded. Attachments raise and lower one shared live count, which shows
 * who deletes them. The tests compare that count with absolute numbers, so each must leave it at
 * zero.
 */
#include "core/concurrency/YKeyEvent.h"

#include <gtest/gtest.h>

namespace {

int g_attachments = 0;

class Attachment : public YKeyAttachment {
public:
    Attachment() { ++g_attachments; }
    ~Attachment() override { --g_attachments; }
};

class KeyTarget : public YTrackedObject {
public:
    void OnKey(YKeyEventPayload* p) {
        ++calls;
        seenAttachment = p->attachment;
        seenModifiers = p->modifiers;
    }
    int calls = 0;
    YKeyAttachment* seenAttachment = nullptr;
    uint32_t seenModifiers = 0;
};

YKeyEventPayload Key(int32_t code, uint32_t modifiers, int32_t kind = 1) {
    YKeyEventPayload p;
    p.keyCode = code;
    p.modifiers = modifiers;
    p.kind = kind;
    return p;
}

TEST(YKeyEvent, FilterMatchesKeyKindAndModifiers) {
    struct Case {
        const char* name;
        uint8_t filterModifiers;
        bool subset;
        YKeyEventPayload payload;
        bool runs;
    };
    // The low three bits, 0x07, are cleared before an exact compare: 0x1F becomes 0x18 and
    // matches, while 0x08 stays and differs from 0. A subset match asks only that the filter's
    // bits are present: 0x38 & 0x18 is 0x18, but 0x10 & 0x18 is 0x10.
    const Case cases[] = {
        {"no modifiers, subset: any combination", 0, true, Key(65, 0x30), true},
        {"no modifiers, exact: low bits ignored", 0, false, Key(65, 0x07), true},
        {"no modifiers, exact: a higher bit refuses", 0, false, Key(65, 0x08), false},
        {"subset: all filter bits present", 0x18, true, Key(65, 0x38), true},
        {"subset: a filter bit missing", 0x18, true, Key(65, 0x10), false},
        {"exact: equal after clearing low bits", 0x18, false, Key(65, 0x1F), true},
        {"other key code", 0, true, Key(66, 0), false},
        {"other kind", 0, true, Key(65, 0, 2), false},
    };
    for (const Case& c : cases) {
        YKeyEvent event;
        KeyTarget target;
        YKeyEvent::Filter filter;
        filter.keyCode = 65;
        filter.kind = 1;
        filter.modifiers = c.filterModifiers;
        filter.subsetMatch = c.subset;
        event.ConnectKey(&target, &KeyTarget::OnKey, filter);
        // The cases are const and the call clears the ignored bits in the caller's payload, so it
        // gets a copy.
        YKeyEventPayload p = c.payload;
        EXPECT_EQ(event.ExecuteImmediately(&p), c.runs) << c.name;
        EXPECT_EQ(target.calls, c.runs ? 1 : 0) << c.name;
        EXPECT_EQ(p.modifiers & YKeyEvent::kIgnoredModifiers, 0u) << c.name;
    }
}

TEST(YKeyEvent, EveryMatchingHandlerGetsItsOwnAttachment) {
    YKeyEvent event;
    KeyTarget a, b;
    Attachment* mine = new Attachment;
    Attachment borrowed;
    // The flag hands the allocated attachment to the event; fb passes 0, so the stack object stays
    // with the test.
    YKeyEvent::Filter fa{65, 0, true, 1, YKeyEvent::kOwnedAttachment, mine};
    YKeyEvent::Filter fb{65, 0, true, 1, 0, &borrowed};
    event.ConnectKey(&a, &KeyTarget::OnKey, fa);
    event.ConnectKey(&b, &KeyTarget::OnKey, fb);
    // One payload serves both handlers, so its attachment has to be set anew for each call.
    YKeyEventPayload p = Key(65, 0);
    EXPECT_TRUE(event.ExecuteImmediately(&p));
    EXPECT_EQ(a.seenAttachment, mine);
    EXPECT_EQ(b.seenAttachment, &borrowed);
    EXPECT_EQ(g_attachments, 2);
    event.DetachTarget(&a);  // the owned attachment goes with its handler
    EXPECT_EQ(g_attachments, 1);
}

TEST(YKeyEvent, DyingEventDeletesOwnedAttachmentsOnly) {
    Attachment borrowed;
    KeyTarget target;
    {
        YKeyEvent event;
        event.ConnectKey(&target, &KeyTarget::OnKey, {65, 0, true, 1, YKeyEvent::kOwnedAttachment, new Attachment});
        event.ConnectKey(&target, &KeyTarget::OnKey, {66, 0, true, 1, 0, &borrowed});
        EXPECT_EQ(g_attachments, 2);
    }
    EXPECT_EQ(g_attachments, 1);
    EXPECT_EQ(target.HolderCount(), 0);
}

TEST(YKeyEvent, FireFiltersToo) {
    YKeyEvent event;
    KeyTarget target;
    event.ConnectKey(&target, &KeyTarget::OnKey, {65, 0, false, 1, 0, nullptr});
    EXPECT_FALSE(event.Fire(Key(66, 0)));
    EXPECT_TRUE(event.Fire(Key(65, 0)));
    EXPECT_EQ(target.calls, 1);
}

TEST(YKeyEvent, PendingKeysRunFilteredWhenDrained) {
    SetGlobalLockActive(true);
    YEventQueue queue;
    YKeyEvent event;
    KeyTarget target;
    event.ConnectKey(&target, &KeyTarget::OnKey, {65, 0, false, 1, 0, nullptr});
    // Against a zero exact filter, 0x3 clears to 0 and matches, while 0x10 keeps its bit and is
    // refused.
    YKeyEventPayload hit = Key(65, 0x3), miss = Key(65, 0x10);
    event.PostPending(&queue, hit);
    event.PostPending(&queue, miss);
    queue.ExecuteAll();
    EXPECT_EQ(target.calls, 1);
    EXPECT_EQ(target.seenModifiers, 0u);
    // The setting is global and would carry over into later tests; a failed EXPECT does not
    // return, so this line is still reached.
    SetGlobalLockActive(false);
}

}  // namespace
