#pragma once
// Events and their handler lists. An event is a member of its sender and
// keeps a list of handlers, each a member function of a target object.
// Targets and events hold links to each other, so either side may die
// first: a dying event unregisters itself from its targets, a dying target
// removes its handlers from every event that holds one. Handlers run at once
// (ExecuteImmediately) or later, when the queue they were posted to is
// drained on its own thread (PostPending, YEventQueue::ExecuteAll).
//
// Handler, holder, pending and queue lists change only under the global
// lock (LockGlobal). Runs read the handler list without it: connecting or
// detaching handlers of an event while another thread runs that event is not
// supported; connect before the event can run, or do both on one thread.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/concurrency/YCriticalSection.h"
#include "core/containers/YArray.h"
#include "core/strings/YString.h"

class YEventBase;
class YEventQueue;

// Base of every object that may be the target of a handler.
class YTrackedObject {
public:
    YTrackedObject() = default;
    // A copy is a new object: no event holds handlers of it yet.
    YTrackedObject(const YTrackedObject&) {}
    YTrackedObject& operator=(const YTrackedObject&) { return *this; }
    virtual ~YTrackedObject();

    // Removes every handler of this object from every event.
    void DetachAll();
    int32_t HolderCount() const;

private:
    friend class YEventBase;
    void AddHolder(YEventBase* event);
    void RemoveHolder(YEventBase* event);

    // Events holding handlers of this object. Most tracked objects are
    // never targets (events, parameter items); a parameter record is the
    // target of two to four events of its item.
    YArray<YEventBase*, 3> holders_;
};

// Every payload begins with the queue it travels through (null when it is
// delivered at once) and the sender.
struct YEventPayload {
    YEventQueue* queue = nullptr;
    void* sender = nullptr;
};

// The common payload types.
struct YValueEventPayload : YEventPayload {
    int64_t value = 0;
};
struct YPairEventPayload : YEventPayload {
    int64_t value1 = 0;
    int64_t value2 = 0;
};
struct YClickEventPayload : YEventPayload {
    int64_t value1 = 0;
    int64_t value2 = 0;
};
struct YTripleEventPayload : YEventPayload {
    int64_t value1 = 0;
    int64_t value2 = 0;
    int64_t value3 = 0;
};
// Run by value: a run gets a copy, and a dropped payload releases its text.
struct YTextEventPayload : YEventPayload {
    int64_t value = 0;
    YString text;
};

// Per-record data that some events attach to a handler (the key filter of
// YKeyEvent); owned by the record and deleted with it.
class YHandlerExtra {
public:
    virtual ~YHandlerExtra() = default;
};

// One handler: a member function of target, type-erased. method holds the
// member-function pointer's bytes (its code address and this-adjustment).
struct YHandlerRecord {
    using Invoker = void (*)(YTrackedObject* target, const void* method, void* payload);
    static constexpr int kMethodBytes = 16;

    YTrackedObject* target = nullptr;
    alignas(8) unsigned char method[kMethodBytes] = {};
    Invoker invoker = nullptr;
    YHandlerExtra* extra = nullptr;

    bool SameHandler(const YHandlerRecord& other) const {
        return target == other.target && invoker == other.invoker &&
               std::memcmp(method, other.method, kMethodBytes) == 0;
    }
};

// The payload-independent part of every event.
class YEventBase : public YTrackedObject {
public:
    YEventBase() = default;
    YEventBase(const YEventBase&) = delete;
    YEventBase& operator=(const YEventBase&) = delete;
    ~YEventBase() override;

    // Runs the oldest pending payload's handlers on the calling thread.
    virtual void ExecutePendingEvent() = 0;
    // Drops every pending payload and its queue entries.
    virtual void CancelPending() = 0;
    // Removes every handler of target from this event.
    void DetachTarget(YTrackedObject* target);

    // Appends a ready-made record unchanged and registers this event in its
    // target. The event owns the record's extra from now on.
    void AddHandler(const YHandlerRecord& record);
    // Any thread, while handlers connect or leave elsewhere (a writer
    // keeping whether targets have handlers reads it on the audio thread
    // as an editor opens); allocates nothing; never waits.
    int32_t HandlerCount() const { return handlerCount_.load(std::memory_order_acquire); }
    bool HasHandler(const YHandlerRecord& record) const;
    // A count that moves whenever any event's handler list changes: a
    // writer that keeps whether events have handlers takes them again when
    // it finds the count moved. Any thread; allocates nothing; never waits.
    static uint32_t GetHandlersVersion() { return handlersVersion_.load(std::memory_order_acquire); }
    YEventQueue* Queue() const { return queue_; }

protected:
    // Calls every handler with the payload; true when at least one returned
    // normally. where names the operation in the report of a foreign
    // exception.
    bool RunHandlers(void* payload, const char* where);
    // Calls one record's handler under the same rules; true when it returned
    // normally.
    static bool CallHandler(const YHandlerRecord& record, void* payload, const char* where);
    const YHandlerRecord& HandlerAt(int32_t index) const { return handlers_[index]; }
    // Under the global lock: the queue link is set and the event entered.
    void EnterQueue(YEventQueue* queue);
    // Under the global lock: every entry of this event leaves its queue;
    // the link to the queue stays. An event without entries there does not
    // look (the GUI queue may hold many others' entries while no GUI drains
    // it, and a plug-in's teardown ends thousands of events).
    void LeaveQueue();
    void AddHandlerRecord(const YHandlerRecord& record, bool unique);

    template <typename T, typename P>
    static void Invoke(YTrackedObject* target, const void* method, void* payload) {
        void (T::*m)(P*);
        std::memcpy(&m, method, sizeof m);
        (static_cast<T*>(target)->*m)(static_cast<P*>(payload));
    }

    YEventQueue* queue_ = nullptr;

private:
    friend class YTrackedObject;
    friend class YEventQueue;
    // Under the global lock: drops target's handlers (and their extras),
    // leaving target's holder list to the caller; true when any was there.
    bool RemoveHandlersOf(YTrackedObject* target);

    // Most events have no handler or one (a parameter item's events, made
    // by the thousand); longer lists go to the heap as they connect.
    YArray<YHandlerRecord, 1> handlers_;
    int32_t queued_ = 0;  // entries in every queue, under the global lock
    // handlers_'s count, stored under the global lock after each change, so
    // that HandlerCount is read without it.
    std::atomic<int32_t> handlerCount_{0};
    inline static std::atomic<uint32_t> handlersVersion_{0};
};

template <typename Payload>
class YEvent : public YEventBase {
    static_assert(std::is_base_of_v<YEventPayload, Payload>, "payloads begin with queue and sender");

public:
    YEvent() = default;
    ~YEvent() override;

    // Connects a member function of target (of target's class or a base of
    // it). The same pair may be connected more than once; each record runs.
    template <typename T>
    void Connect(T* target, void (std::type_identity_t<T>::*method)(Payload*)) {
        AddHandlerRecord(MakeRecord(target, method), false);
    }
    // As Connect, but nothing happens when the pair is connected already.
    template <typename T>
    void ConnectUnique(T* target, void (std::type_identity_t<T>::*method)(Payload*)) {
        AddHandlerRecord(MakeRecord(target, method), true);
    }
    template <typename T>
    static YHandlerRecord MakeRecord(T* target, void (T::*method)(Payload*)) {
        static_assert(std::is_base_of_v<YTrackedObject, T>, "targets are tracked objects");
        static_assert(sizeof method <= YHandlerRecord::kMethodBytes, "member pointer does not fit");
        YHandlerRecord record;
        record.target = target;
        std::memcpy(record.method, &method, sizeof method);
        record.invoker = &YEventBase::Invoke<T, Payload>;
        return record;
    }

    // Runs the handlers now, on this thread, with this payload.
    bool ExecuteImmediately(Payload* payload) { return Deliver(payload, "YEvent::ExecuteImmediately"); }
    // Copies the payload into the pending list and enters the event into
    // queue; false (payload dropped, queue untouched) without handlers.
    // The payload's queue field is set to queue, in the caller's copy too.
    // An event posts to one queue at a time: its destruction and
    // CancelPending reach the queue it posted to last.
    bool PostPending(YEventQueue* queue, Payload& payload);
    // Deferred when the payload names a queue, else at once.
    bool Fire(const Payload& payload);

    void ExecutePendingEvent() override;
    void CancelPending() override;
    int32_t PendingCount() const { return pending_.GetCount(); }

protected:
    // Runs the handlers for one payload; events that filter their handlers
    // (YKeyEvent) override it.
    virtual bool Deliver(Payload* payload, const char* where) { return RunHandlers(payload, where); }
    // Moves the oldest pending payload into payload; false when none.
    bool TakePending(Payload& payload);

private:
    void AppendPending(const Payload& payload);
    void DropPending();

    YArray<Payload, 1, YArrayAligned> pending_;
};

using YThreadEvent = YEvent<YEventPayload>;
using YValueEvent = YEvent<YValueEventPayload>;
using YPairEvent = YEvent<YPairEventPayload>;
using YClickEvent = YEvent<YClickEventPayload>;
using YTripleEvent = YEvent<YTripleEventPayload>;
using YTextEvent = YEvent<YTextEventPayload>;

// A queue of events with pending payloads, drained in order on the thread
// that owns it. An event stands in it once per payload it has pending. The
// process has one queue for the GUI, drained by the GUI's window timer.
class YEventQueue {
public:
    YEventQueue() = default;
    YEventQueue(const YEventQueue&) = delete;
    YEventQueue& operator=(const YEventQueue&) = delete;
    // Pending payloads are not run.
    virtual ~YEventQueue();

    // Delivers, one at a time and outside the lock, as many payloads as were
    // queued when the drain began; payloads posted meanwhile wait for the
    // next drain.
    void ExecuteAll();
    int32_t EntryCount() const;

private:
    friend class YEventBase;
    void Add(YEventBase* event);           // under the global lock
    int32_t RemoveAll(YEventBase* event);  // under the global lock; the count removed

    YArray<YEventBase*, 32> entries_;
};

// The process-wide queue drained on the GUI thread.
YEventQueue& GetGuiEventQueue();

template <typename Payload>
YEvent<Payload>::~YEvent() {
    YGlobalLockGuard lock;
    LeaveQueue();
    DropPending();
}

template <typename Payload>
bool YEvent<Payload>::PostPending(YEventQueue* queue, Payload& payload) {
    YGlobalLockGuard lock;
    if (HandlerCount() == 0) return false;
    payload.queue = queue;
    AppendPending(payload);
    EnterQueue(queue);
    return true;
}

template <typename Payload>
bool YEvent<Payload>::Fire(const Payload& payload) {
    Payload copy(payload);
    if (copy.queue != nullptr) return PostPending(copy.queue, copy);
    return Deliver(&copy, "YEvent::ExecuteImmediately");
}

template <typename Payload>
void YEvent<Payload>::ExecutePendingEvent() {
    Payload payload;
    if (TakePending(payload)) Deliver(&payload, "YEvent::ExecutePendingEvent");
}

template <typename Payload>
bool YEvent<Payload>::TakePending(Payload& payload) {
    YGlobalLockGuard lock;
    if (pending_.GetCount() == 0) return false;
    payload = pending_[0];
    pending_.RemoveAt(0, false);
    return true;
}

template <typename Payload>
void YEvent<Payload>::CancelPending() {
    YGlobalLockGuard lock;
    if (pending_.GetCount() == 0) return;
    LeaveQueue();  // the event stays linked to its queue
    DropPending();
}

template <typename Payload>
void YEvent<Payload>::AppendPending(const Payload& payload) {
    pending_.Append(payload);
}

template <typename Payload>
void YEvent<Payload>::DropPending() {
    pending_.Clear(false);  // releases what the payloads own (texts)
}
