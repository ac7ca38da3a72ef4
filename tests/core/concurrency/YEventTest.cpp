/*
 * Checks events from connecting a handler to delivering a payload, either at once or through a
 * queue that a later drain empties. Targets and events know each other: a target counts the events
 * that hold it, and whichever side dies first takes itself off the other. A posted payload waits
 * with its event while the queue keeps one entry for it, so cancelling, running directly and
 * destroying an event must keep the two in step. The queue tests run with the global lock active
 * and own a queue that outlives the events in their bodies. Allocation and reference counts show
 * that teardown and the common posting path stay off the heap and leak no text.
 */
#include "core/concurrency/YEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/errors/YException.h"
#include "tests/core/concurrency/LogCapture.h"
#include "tests/support/AllocationCounter.h"

namespace {

// A target that records the values it saw, in order, in a shared log.
class Listener : public YTrackedObject {
public:
    // Without a log the listener just counts and remembers. With one, value 1 seen by a listener
    // named A is logged as "A1", so several listeners can share a log and still be told apart.
    explicit Listener(std::vector<std::string>* log = nullptr, std::string name = "L")
        : log_(log), name_(std::move(name)) {}

    void OnValue(YValueEventPayload* p) {
        ++calls;
        last = p->value;
        if (log_ != nullptr) log_->push_back(name_ + std::to_string(p->value));
    }
    // Counts by 2, so a total shows which of the two methods ran.
    void OnValueTwice(YValueEventPayload* p) { calls += 2; }
    void Throw(YValueEventPayload*) { throw YException("handler failed"_ys); }
    void ThrowForeign(YValueEventPayload*) { throw std::runtime_error("boom"); }
    void AddOne(YValueEventPayload* p) { ++p->value; }
    void OnText(YTextEventPayload* p) { texts.push_back(p->text); }

    int calls = 0;
    int64_t last = 0;
    std::vector<YString> texts;

private:
    std::vector<std::string>* log_;
    std::string name_;
};

// A target that detaches itself (or another) while the event runs.
class Detacher : public YTrackedObject {
public:
    // Counts before it detaches, so a second run would show up in calls.
    void DetachSelf(YValueEventPayload*) {
        ++calls;
        event->DetachTarget(this);
    }
    YValueEvent* event = nullptr;
    int calls = 0;
};

// Sets the value alone; the queue field keeps its default, which Fire takes as a request to run at
// once.
YValueEventPayload Value(int64_t v) {
    YValueEventPayload p;
    p.value = v;
    return p;
}

TEST(YEvent, NoHandlersReturnsFalse) {
    YValueEvent event;
    auto p = Value(1);
    EXPECT_FALSE(event.ExecuteImmediately(&p));
}

TEST(YEvent, HandlersSeeWhatEarlierHandlersWrote) {
    YValueEvent event;
    Listener a, b;
    // Handlers run in the order they were connected and share the caller's payload through one
    // pointer: AddOne turns 41 into 42, OnValue sees 42, and so does the caller afterwards.
    event.Connect(&a, &Listener::AddOne);
    event.Connect(&b, &Listener::OnValue);
    auto p = Value(41);
    EXPECT_TRUE(event.ExecuteImmediately(&p));
    EXPECT_EQ(b.last, 42);
    EXPECT_EQ(p.value, 42);
}

TEST(YEvent, FailingHandlersAreSkipped) {
    struct Case {
        const char* name;
        // A member pointer, so each case picks its failing handler and the log check below can
        // compare against it.
        void (Listener::*first)(YValueEventPayload*);
        bool withSecond;
        bool expected;
    };
    const Case cases[] = {
        {"framework failure, next runs", &Listener::Throw, true, true},
        {"foreign failure, next runs", &Listener::ThrowForeign, true, true},
        {"only a failing handler", &Listener::Throw, false, false},
        {"only a foreign failure", &Listener::ThrowForeign, false, false},
    };
    for (const Case& c : cases) {
        LogCapture log;
        YValueEvent event;
        Listener failing, second;
        event.Connect(&failing, c.first);
        if (c.withSecond) event.Connect(&second, &Listener::OnValue);
        auto p = Value(5);
        // The result is true when at least one handler finished, so a failing handler alone gives
        // false, while a failing one followed by a good one gives true.
        EXPECT_EQ(event.ExecuteImmediately(&p), c.expected) << c.name;
        EXPECT_EQ(second.calls, c.withSecond ? 1 : 0) << c.name;
        const auto lines = log.Take();
        // A foreign exception leaves exactly one log line; the framework's own exception is
        // swallowed without one.
        if (c.first == &Listener::ThrowForeign) {
            EXPECT_EQ(lines, std::vector<std::string>{"SYSTEM EXCEPTION! YEvent::ExecuteImmediately"}) << c.name;
        } else {
            EXPECT_TRUE(lines.empty()) << c.name;
        }
    }
}

TEST(YEvent, ConnectTwiceRunsTwiceButListsTheEventOnce) {
    YValueEvent event;
    Listener l;
    event.Connect(&l, &Listener::OnValue);
    event.Connect(&l, &Listener::OnValue);
    EXPECT_EQ(event.HandlerCount(), 2);
    // A target counts events, not connections: two records on one event still make one holder.
    EXPECT_EQ(l.HolderCount(), 1);
    auto p = Value(1);
    event.ExecuteImmediately(&p);
    EXPECT_EQ(l.calls, 2);
}

TEST(YEvent, ConnectUniqueKeepsOneRecordPerTargetAndMethod) {
    YValueEvent event;
    Listener l, other;
    event.ConnectUnique(&l, &Listener::OnValue);
    event.ConnectUnique(&l, &Listener::OnValue);
    event.ConnectUnique(&l, &Listener::OnValueTwice);
    event.ConnectUnique(&other, &Listener::OnValue);
    // Only the second call is a duplicate. The same target with another method, and another target
    // with the same method, each get their own record, which makes 3.
    EXPECT_EQ(event.HandlerCount(), 3);
}

TEST(YEvent, HandlerDetachingItselfMidRunIsSafe) {
    YValueEvent event;
    Detacher d;
    d.event = &event;
    Listener after;
    event.Connect(&d, &Detacher::DetachSelf);
    event.Connect(&after, &Listener::OnValue);
    auto p = Value(3);
    EXPECT_TRUE(event.ExecuteImmediately(&p));
    EXPECT_EQ(d.calls, 1);
    // The detached record is gone as soon as the run is over, and with it the target's link back
    // to the event.
    EXPECT_EQ(event.HandlerCount(), 1);
    EXPECT_EQ(d.HolderCount(), 0);
    // The list shrank under the walk: no record beyond its end was called.
    EXPECT_LE(after.calls, 1);
    // The second run proves the detach lasted: d.calls stays at 1.
    event.ExecuteImmediately(&p);
    EXPECT_EQ(d.calls, 1);
}

TEST(YEvent, DyingTargetLeavesEveryEvent) {
    YValueEvent e1, e2, e3;
    Listener survivor;
    {
        Listener dying;
        for (YValueEvent* e : {&e1, &e2, &e3}) {
            e->Connect(&dying, &Listener::OnValue);
            e->Connect(&survivor, &Listener::OnValue);
        }
        // Handlers of one target on an event more than once, around another's.
        e2.Connect(&dying, &Listener::OnValueTwice);
        // On e2 the records now alternate between dying and survivor, so removing the dying target
        // has to pick out two records that are not neighbours and keep the other two.
        e2.Connect(&survivor, &Listener::OnValueTwice);
        EXPECT_EQ(dying.HolderCount(), 3);
    }
    EXPECT_EQ(survivor.HolderCount(), 3);
    for (YValueEvent* e : {&e1, &e2, &e3}) {
        EXPECT_EQ(e->HandlerCount(), e == &e2 ? 2 : 1);
        auto p = Value(1);
        EXPECT_TRUE(e->ExecuteImmediately(&p));
    }
    // e1 and e3 add 1 each, while e2 runs OnValue and OnValueTwice for 1 + 2, so the total is 5.
    EXPECT_EQ(survivor.calls, 5);
}

TEST(YEvent, DyingEventLeavesItsTargets) {
    // Declared outside the block so that both targets outlive the event and can be asked for their
    // holders afterwards.
    Listener a, b;
    {
        YValueEvent event;
        event.Connect(&a, &Listener::OnValue);
        event.Connect(&b, &Listener::OnValue);
        EXPECT_EQ(a.HolderCount(), 1);
    }
    EXPECT_EQ(a.HolderCount(), 0);
    EXPECT_EQ(b.HolderCount(), 0);
}

// Destructors must not fail: an event that dies leaves its targets without
// allocating, even when a target's list of holders shrinks a lot.
TEST(YEvent, DyingEventsLeaveTheirTargetsWithoutAllocating) {
    Listener target;
    std::vector<std::unique_ptr<YValueEvent>> events;
    for (int i = 0; i < 40; ++i) {
        events.push_back(std::make_unique<YValueEvent>());
        events.back()->Connect(&target, &Listener::OnValue);
    }
    for (auto& event : events) {
        // Armed anew for every event, so each step from 40 holders down to none is checked,
        // including any step where the list might give memory back.
        lh::test::AllocationFailure failure(1);
        event.reset();
        EXPECT_FALSE(failure.Triggered());
    }
    EXPECT_EQ(target.HolderCount(), 0);
}

TEST(YEvent, DyingTargetsLeaveTheirEventWithoutAllocating) {
    YValueEvent event;
    std::vector<std::unique_ptr<Listener>> targets;
    for (int i = 0; i < 40; ++i) {
        targets.push_back(std::make_unique<Listener>());
        event.Connect(targets.back().get(), &Listener::OnValue);
    }
    // The reverse direction: the event lives on while its 40 targets go one by one, each taking
    // its record along.
    for (auto& target : targets) {
        lh::test::AllocationFailure failure(1);
        target.reset();
        EXPECT_FALSE(failure.Triggered());
    }
    auto p = Value(1);
    EXPECT_FALSE(event.ExecuteImmediately(&p));  // no handler is left
}

// A derived target connecting a member of its base class.
class DerivedListener : public Listener {
public:
    int extra = 0;
};

TEST(YEvent, BaseClassMembersOfADerivedTargetRun) {
    YValueEvent event;
    DerivedListener d;
    // The target type is spelled out because &Listener::OnValue has the base class in its type.
    // With the type given, the language converts it to a member pointer of the derived class.
    event.Connect<DerivedListener>(&d, &Listener::OnValue);
    auto p = Value(9);
    event.ExecuteImmediately(&p);
    EXPECT_EQ(d.last, 9);
}

// A fixture with an active global lock, as while the library is started.
class QueueTest : public ::testing::Test {
protected:
    void SetUp() override { SetGlobalLockActive(true); }
    void TearDown() override { SetGlobalLockActive(false); }
    // As a fixture member the queue outlives every event created in a test body, so those events
    // can still take their entries out when they die.
    YEventQueue queue;
};

TEST_F(QueueTest, PayloadsRunInPostingOrderAcrossEvents) {
    std::vector<std::string> log;
    Listener la(&log, "A"), lb(&log, "B");
    YValueEvent a, b;
    a.Connect(&la, &Listener::OnValue);
    b.Connect(&lb, &Listener::OnValue);
    auto p1 = Value(1), p2 = Value(2), p3 = Value(3);
    EXPECT_TRUE(a.PostPending(&queue, p1));
    EXPECT_TRUE(b.PostPending(&queue, p2));
    EXPECT_TRUE(a.PostPending(&queue, p3));
    // PostPending writes the queue into the caller's payload as well, not just into the pending
    // one.
    EXPECT_EQ(p1.queue, &queue);
    EXPECT_EQ(queue.EntryCount(), 3);
    // Posting runs no handler; the log stays empty until the drain.
    EXPECT_TRUE(log.empty());
    queue.ExecuteAll();
    EXPECT_EQ(log, (std::vector<std::string>{"A1", "B2", "A3"}));
    EXPECT_EQ(queue.EntryCount(), 0);
}

TEST_F(QueueTest, PostWithoutHandlersDropsThePayload) {
    YValueEvent event;
    {
        // The listener dies at the end of the block and takes its record along, leaving an event
        // that had a handler once but has none now.
        Listener l;
        event.Connect(&l, &Listener::OnValue);
    }
    auto p = Value(1);
    EXPECT_FALSE(event.PostPending(&queue, p));
    EXPECT_EQ(queue.EntryCount(), 0);
    EXPECT_EQ(event.PendingCount(), 0);
}

// A handler that posts to its own event while the queue drains.
class Reposter : public YTrackedObject {
public:
    // Posts a copy with the value lowered by one until it reaches 0, so a first payload of 2 leads
    // to three calls, with 2, 1 and 0.
    void OnValue(YValueEventPayload* p) {
        ++calls;
        if (p->value > 0) {
            YValueEventPayload next = *p;
            --next.value;
            event->PostPending(queue, next);
        }
    }
    YValueEvent* event = nullptr;
    YEventQueue* queue = nullptr;
    int calls = 0;
};

TEST_F(QueueTest, PostsMadeDuringADrainWaitForTheNext) {
    YValueEvent event;
    Reposter r;
    r.event = &event;
    r.queue = &queue;
    event.Connect(&r, &Reposter::OnValue);
    auto p = Value(2);
    event.PostPending(&queue, p);
    // Each drain runs just the payload that was waiting when it began. If it also took the new
    // post, the first call would already count 3.
    queue.ExecuteAll();
    EXPECT_EQ(r.calls, 1);
    queue.ExecuteAll();
    EXPECT_EQ(r.calls, 2);
    queue.ExecuteAll();
    EXPECT_EQ(r.calls, 3);
    queue.ExecuteAll();
    EXPECT_EQ(r.calls, 3);
}

TEST_F(QueueTest, CancelDropsPendingPayloadsButKeepsTheLink) {
    YValueEvent event;
    Listener l;
    event.Connect(&l, &Listener::OnValue);
    auto p = Value(1);
    event.PostPending(&queue, p);
    event.PostPending(&queue, p);
    event.CancelPending();
    EXPECT_EQ(queue.EntryCount(), 0);
    // The event still knows its queue after the cancel, and the later post goes through as usual.
    EXPECT_EQ(event.Queue(), &queue);
    queue.ExecuteAll();
    EXPECT_EQ(l.calls, 0);
    event.PostPending(&queue, p);
    queue.ExecuteAll();
    EXPECT_EQ(l.calls, 1);
}

TEST_F(QueueTest, DestroyedEventLeavesTheQueue) {
    Listener l;
    YValueEvent survivor;
    survivor.Connect(&l, &Listener::OnValue);
    {
        YValueEvent dying;
        dying.Connect(&l, &Listener::OnValue);
        auto p = Value(7);
        dying.PostPending(&queue, p);
        survivor.PostPending(&queue, p);
        // The dying event's two entries surround the survivor's, so its destructor must remove
        // both and leave the one between them in place.
        dying.PostPending(&queue, p);
    }
    EXPECT_EQ(queue.EntryCount(), 1);
    queue.ExecuteAll();
    EXPECT_EQ(l.calls, 1);
}

// However its entries went (drained, run directly, cancelled, spread over
// two queues), a dying event leaves no entry behind that a drain would run.
TEST_F(QueueTest, DyingEventsLeaveNoEntryHowEverTheirPayloadsWent) {
    enum class Way { Drained, RunDirectly, DrainedOnceOfTwo, Cancelled, TwoQueues };
    for (Way way : {Way::Drained, Way::RunDirectly, Way::DrainedOnceOfTwo, Way::Cancelled, Way::TwoQueues}) {
        SCOPED_TRACE(int(way));
        // Used by the TwoQueues case alone; in the others it stays empty, which the entry check at
        // the end relies on.
        YEventQueue other;
        Listener l;
        YValueEvent survivor;
        auto dyingEvent = std::make_unique<YValueEvent>();
        for (YValueEvent* e : {&survivor, dyingEvent.get()}) {
            e->Connect(&l, &Listener::OnValue);
        }
        {
            YValueEvent& dying = *dyingEvent;
            auto p = Value(7);
            switch (way) {
                case Way::Drained:
                    dying.PostPending(&queue, p);
                    queue.ExecuteAll();
                    break;
                case Way::RunDirectly:
                    // The payload runs without the queue, whose entry stays.
                    dying.PostPending(&queue, p);
                    // From here the event has nothing pending while the queue still holds its
                    // entry. The destructor must remove that entry even so.
                    dying.ExecutePendingEvent();
                    break;
                case Way::DrainedOnceOfTwo:
                    dying.PostPending(&queue, p);
                    dying.PostPending(&queue, p);
                    queue.ExecuteAll();  // runs both: one entry per payload
                    // Posted after a full drain, so the event dies with one fresh entry and must
                    // not be misled by the two that already ran.
                    dying.PostPending(&queue, p);
                    break;
                case Way::Cancelled:
                    dying.PostPending(&queue, p);
                    dying.CancelPending();
                    // The cancel removed the first entry; this post adds a new one, which is the
                    // one the destructor has to find.
                    dying.PostPending(&queue, p);
                    break;
                case Way::TwoQueues:
                    dying.PostPending(&other, p);
                    other.ExecuteAll();
                    // The event moves on to a second queue once the first is drained, so its entry
                    // must be removed from the queue it used last.
                    dying.PostPending(&queue, p);
                    break;
            }
            survivor.PostPending(&queue, p);
            // Some cases have already run handlers. Clearing the count makes the final check cover
            // only the drain after the event's death.
            l.calls = 0;
        }
        dyingEvent.reset();
        // The entry left is the survivor's, and the drain below delivers exactly that one.
        EXPECT_EQ(queue.EntryCount(), 1);
        EXPECT_EQ(other.EntryCount(), 0);
        queue.ExecuteAll();
        EXPECT_EQ(l.calls, 1);
    }
}

TEST_F(QueueTest, FireChoosesByTheQueueField) {
    YValueEvent event;
    Listener l;
    event.Connect(&l, &Listener::OnValue);
    auto now = Value(1);
    EXPECT_TRUE(event.Fire(now));
    EXPECT_EQ(l.calls, 1);
    auto later = Value(2);
    // A queue set in the payload turns Fire into a post: it still returns true, but the handler
    // waits for the drain.
    later.queue = &queue;
    EXPECT_TRUE(event.Fire(later));
    EXPECT_EQ(l.calls, 1);
    queue.ExecuteAll();
    EXPECT_EQ(l.calls, 2);
    EXPECT_EQ(l.last, 2);
}

// Texts of dropped payloads are released (the sanitizer build finds a leak
// otherwise); delivered ones arrive intact.
TEST_F(QueueTest, TextPayloadsAreDeliveredOrReleased) {
    const YString longText =
        YString::FromCString("a text long enough to live in a shared heap block rather than inline storage");
    Listener l;
    {
        YTextEvent event;
        event.Connect(&l, &Listener::OnText);
        YTextEventPayload p;
        p.text = longText;
        event.PostPending(&queue, p);
        event.PostPending(&queue, p);
        // The four references are longText, p.text and the two pending payloads.
        EXPECT_EQ(longText.RefCount(), 4);
        queue.ExecuteAll();
        ASSERT_EQ(l.texts.size(), 2u);
        EXPECT_TRUE(l.texts[0] == longText);
        // The delivered copies are dropped here so that the next count covers only longText, p and
        // whatever is still pending.
        l.texts.clear();
        event.PostPending(&queue, p);
        event.PostPending(&queue, p);
        event.CancelPending();
        // Back to longText and p.text: cancelling released both pending copies at once, not at the
        // next post or drain.
        EXPECT_EQ(longText.RefCount(), 2);
        // Left pending on purpose. At the end of the block p goes first and then the event, which
        // must release this copy for the count to reach 1.
        event.PostPending(&queue, p);
    }
    EXPECT_EQ(longText.RefCount(), 1);  // the dying event released its payload
    EXPECT_EQ(queue.EntryCount(), 0);
}

// The common case of one pending payload per event and at most 32 queue
// entries never touches the heap once the handler is connected.
TEST_F(QueueTest, PostingAndDrainingAllocateNothing) {
    Listener l;
    std::vector<std::unique_ptr<YValueEvent>> events;
    for (int i = 0; i < 32; ++i) {
        events.push_back(std::make_unique<YValueEvent>());
        events.back()->Connect(&l, &Listener::OnValue);
    }
    // Counting starts after the events are built and connected, since that setup may allocate.
    lh::test::AllocationCounter counter;
    for (int round = 0; round < 10; ++round) {
        for (auto& e : events) {
            auto p = Value(round);
            e->PostPending(&queue, p);
        }
        queue.ExecuteAll();
    }
    EXPECT_EQ(counter.Count(), 0);
    // 10 rounds of 32 events, each payload delivered once.
    EXPECT_EQ(l.calls, 320);
}

TEST_F(QueueTest, ManyProducersOneDrainer) {
    constexpr int kProducers = 6;
    constexpr int kPosts = 3000;
    // One listener serves all events, and its plain counter needs no lock of its own: producers
    // merely post, and handlers run inside ExecuteAll, which this thread alone calls.
    Listener l;
    std::vector<std::unique_ptr<YValueEvent>> events;
    for (int i = 0; i < kProducers; ++i) {
        events.push_back(std::make_unique<YValueEvent>());
        events.back()->Connect(&l, &Listener::OnValue);
    }
    std::atomic<int> done{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < kProducers; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i) {
                auto p = Value(i);
                events[t]->PostPending(&queue, p);
            }
            // Raised after a producer's last post, so once done reaches kProducers nothing more
            // will be added to the queue.
            done.fetch_add(1);
        });
    }
    while (done.load() < kProducers) queue.ExecuteAll();
    for (auto& p : producers) p.join();
    // Posts can arrive after the loop's last drain and before done reaches its final value. This
    // drain collects them, so the total comes to 6 x 3000 = 18000.
    queue.ExecuteAll();
    EXPECT_EQ(l.calls, kProducers * kPosts);
}

}  // namespace
