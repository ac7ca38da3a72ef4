#pragma once
// The hand-over between a worker of the shared pool, which makes objects
// that need allocating (a late engine, longer early lines), and the audio
// thread, which takes the newest one at a block boundary without waiting,
// allocating or freeing. What the audio thread gives up goes on a retired
// list that a worker, the GUI tick or the owner's set-up frees.
//
// Requests are counted: the audio thread counts one and wakes the worker,
// the worker marks the count it served, so an offline block can wait until
// everything asked for is made (renders then repeat exactly).
//
// T carries the link of the retired list as `T* NextRetired`.
#include <atomic>
#include <cstdint>

#include "core/concurrency/YThreadPool.h"

// A task of the shared pool that runs one member function of its owner.
template <class Owner, void (Owner::*Work)()>
class YMemberTask : public YTask {
public:
    explicit YMemberTask(Owner& owner) : owner_(owner) {}
    void Run(YTaskQueue*, YWorkerThread*) override { (owner_.*Work)(); }

private:
    Owner& owner_;
};

template <class T>
class YHandOver {
public:
    // task runs the worker's side; it must outlive the hand-over.
    explicit YHandOver(YTask& task) : task_(task) {}
    YHandOver(const YHandOver&) = delete;
    YHandOver& operator=(const YHandOver&) = delete;
    // Stops the worker, then frees what is ready and retired.
    ~YHandOver() {
        Stop();
        DropReady();
        FreeRetired();
    }

    // --- the requesting side -----------------------------------------------
    // Counts a request; returns its serial. Call Wake after publishing the
    // request's data. audio thread; allocates nothing; never waits
    uint64_t Count() { return requestSerial_.fetch_add(1, std::memory_order_acq_rel) + 1; }
    // Queues the worker. audio thread; allocates nothing; may wait for the
    // pool's queue lock, held only to link the task
    void Wake() { GetSharedThreadPool().Add(&task_); }
    // Whether a counted request is not yet served.
    // Any thread; allocates nothing; never waits
    bool IsPending() const {
        return builtSerial_.load(std::memory_order_acquire) < requestSerial_.load(std::memory_order_acquire);
    }
    // Waits until every counted request is served (not yet taken).
    // offline audio thread, set-up thread or tests; may wait for the worker
    void Wait() {
        while (IsPending()) {
            task_.Wait();
            if (IsPending() && task_.GetState() == YTask::kIdle) {
                // Counted while the worker was finishing: make sure it runs.
                Wake();
            }
        }
    }
    // Keeps the worker from running again and waits for a running pass.
    // Every request counted so far counts as served.
    // set-up thread; may wait for the worker
    void Stop() {
        GetSharedThreadPool().Cancel(&task_, 0);
        task_.Wait();
        builtSerial_.store(requestSerial_.load(std::memory_order_acquire), std::memory_order_release);
    }

    // --- the worker's side ---------------------------------------------------
    // The serial of the newest counted request. Any thread
    uint64_t GetRequestSerial() const { return requestSerial_.load(std::memory_order_acquire); }
    // Makes built the next object to take (one not taken yet is freed) and
    // marks requests up to serial served. worker thread; frees
    void Publish(T* built, uint64_t serial) {
        delete ready_.exchange(built, std::memory_order_acq_rel);
        MarkServed(serial);
    }
    // Marks requests up to serial served without a new object.
    // worker thread; allocates nothing
    void MarkServed(uint64_t serial) { builtSerial_.store(serial, std::memory_order_release); }

    // --- the audio thread's side ---------------------------------------------
    // Whether a published object waits to be taken.
    // Any thread; allocates nothing; never waits
    bool HasReady() const { return ready_.load(std::memory_order_acquire) != nullptr; }
    // The newest published object, or null. audio thread; allocates
    // nothing; never waits
    T* Take() { return ready_.exchange(nullptr, std::memory_order_acq_rel); }
    // Hands an object to be freed off the audio thread.
    // audio thread; allocates nothing; never waits
    void Retire(T* object) {
        if (object == nullptr) return;
        object->NextRetired = retired_.load(std::memory_order_relaxed);
        while (!retired_.compare_exchange_weak(object->NextRetired, object, std::memory_order_release,
                                               std::memory_order_relaxed)) {
        }
    }

    // --- freeing ---------------------------------------------------------------
    // Frees the retired objects. Never on the audio thread; may free
    void FreeRetired() {
        T* object = retired_.exchange(nullptr, std::memory_order_acq_rel);
        while (object != nullptr) {
            T* next = object->NextRetired;
            delete object;
            object = next;
        }
    }
    // Frees a published object nobody took. Never on the audio thread
    void DropReady() { delete ready_.exchange(nullptr, std::memory_order_acq_rel); }

private:
    YTask& task_;
    std::atomic<uint64_t> requestSerial_{0};
    std::atomic<uint64_t> builtSerial_{0};
    std::atomic<T*> ready_{nullptr};
    std::atomic<T*> retired_{nullptr};
};
