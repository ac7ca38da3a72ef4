#include "core/concurrency/YEvent.h"

#include "core/errors/YException.h"

YTrackedObject::~YTrackedObject() {
    DetachAll();
    holders_.Free();
}

void YTrackedObject::DetachAll() {
    YGlobalLockGuard lock;
    // One lock for every holder, taken from the end of the list so each
    // leaves it without moving the others (a record of a parameter list
    // dies holding four item events; a plug-in's teardown ends thousands).
    while (holders_.GetCount() > 0) {
        YEventBase* event = holders_[holders_.GetCount() - 1];
        holders_.RemoveAt(holders_.GetCount() - 1);
        event->RemoveHandlersOf(this);
    }
}

int32_t YTrackedObject::HolderCount() const {
    YGlobalLockGuard lock;
    return holders_.GetCount();
}

void YTrackedObject::AddHolder(YEventBase* event) {
    for (int32_t i = 0; i < holders_.GetCount(); ++i) {
        if (holders_[i] == event) return;
    }
    holders_.Append(event);
}

void YTrackedObject::RemoveHolder(YEventBase* event) {
    for (int32_t i = 0; i < holders_.GetCount(); ++i) {
        if (holders_[i] == event) {
            // No shrinking: this runs from destructors, which must not
            // allocate (and so cannot fail).
            holders_.RemoveAt(i);
            return;
        }
    }
}

namespace {
constexpr int32_t kHandlersLeavingInline = 4;
}  // namespace

YEventBase::~YEventBase() {
    {
        YGlobalLockGuard lock;
        for (int32_t i = 0; i < handlers_.GetCount(); ++i) {
            handlers_[i].target->RemoveHolder(this);
            delete handlers_[i].extra;
        }
        handlers_.Free();
        handlerCount_.store(0, std::memory_order_release);
    }
    // ~YTrackedObject then detaches this event from events that hold
    // handlers of it.
}

void YEventBase::AddHandler(const YHandlerRecord& record) { AddHandlerRecord(record, false); }

bool YEventBase::HasHandler(const YHandlerRecord& record) const {
    for (int32_t i = 0; i < handlers_.GetCount(); ++i) {
        if (handlers_[i].SameHandler(record)) return true;
    }
    return false;
}

void YEventBase::AddHandlerRecord(const YHandlerRecord& record, bool unique) {
    YGlobalLockGuard lock;
    if (unique && HasHandler(record)) {
        delete record.extra;
        return;
    }
    // A list that outgrows its inline record mostly belongs to an item
    // listed at each level of a plug-in (module, host, top), one record each:
    // it goes to the heap with room for that many at once, in place of a
    // second move when the third arrives.
    if (handlers_.GetCount() == 1 && handlers_.GetCapacity() == 1) {
        handlers_.SetCapacity(kHandlersLeavingInline);
    }
    handlers_.Append(record);
    handlerCount_.store(handlers_.GetCount(), std::memory_order_release);
    handlersVersion_.fetch_add(1, std::memory_order_acq_rel);
    record.target->AddHolder(this);
}

void YEventBase::DetachTarget(YTrackedObject* target) {
    YGlobalLockGuard lock;
    if (RemoveHandlersOf(target)) target->RemoveHolder(this);
}

bool YEventBase::RemoveHandlersOf(YTrackedObject* target) {
    bool removed = false;
    for (int32_t i = handlers_.GetCount() - 1; i >= 0; --i) {
        if (handlers_[i].target == target) {
            YHandlerExtra* extra = handlers_[i].extra;
            handlers_.RemoveAt(i);  // no shrinking: a dying target detaches here
            delete extra;
            removed = true;
        }
    }
    if (removed) {
        handlerCount_.store(handlers_.GetCount(), std::memory_order_release);
        handlersVersion_.fetch_add(1, std::memory_order_acq_rel);
    }
    return removed;
}

bool YEventBase::CallHandler(const YHandlerRecord& record, void* payload, const char* where) {
    try {
        record.invoker(record.target, record.method, payload);
        return true;
    } catch (const YException&) {
        // Handled quietly: the next handler runs.
    } catch (...) {
        ReportSystemException(where);
    }
    return false;
}

bool YEventBase::RunHandlers(void* payload, const char* where) {
    bool result = false;
    const int32_t count = handlers_.GetCount();
    // Handlers may detach handlers: each record is read afresh and the walk
    // never goes beyond the list's current end.
    for (int32_t i = 0; i < count && i < handlers_.GetCount(); ++i) {
        const YHandlerRecord record = handlers_[i];
        if (CallHandler(record, payload, where)) result = true;
    }
    return result;
}

void YEventBase::EnterQueue(YEventQueue* queue) {
    queue_ = queue;
    queue->Add(this);
    ++queued_;
}

void YEventBase::LeaveQueue() {
    if (queue_ != nullptr && queued_ != 0) queued_ -= queue_->RemoveAll(this);
}

YEventQueue::~YEventQueue() { entries_.Free(); }

void YEventQueue::Add(YEventBase* event) { entries_.Append(event); }

int32_t YEventQueue::RemoveAll(YEventBase* event) {
    int32_t removed = 0;
    for (int32_t i = entries_.GetCount() - 1; i >= 0; --i) {
        if (entries_[i] == event) {
            entries_.RemoveAt(i, false);
            ++removed;
        }
    }
    return removed;
}

int32_t YEventQueue::EntryCount() const {
    YGlobalLockGuard lock;
    return entries_.GetCount();
}

void YEventQueue::ExecuteAll() {
    int32_t n;
    {
        YGlobalLockGuard lock;
        n = entries_.GetCount();
    }
    for (int32_t i = 0; i < n; ++i) {
        YEventBase* event;
        {
            YGlobalLockGuard lock;
            if (entries_.GetCount() == 0) return;
            event = entries_[0];
            entries_.RemoveAt(0, false);
            --event->queued_;
        }
        event->ExecutePendingEvent();
    }
}

YEventQueue& GetGuiEventQueue() {
    static YEventQueue queue;
    return queue;
}
