#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <set>
#include <thread>

#include "reverb/YReverbHandOver.h"
#include "tests/support/Patience.h"

namespace {

struct Made {
    uint64_t Serial = 0;
    Made* NextRetired = nullptr;
};

// A worker serving through the lingering road: each pass publishes an
// object that carries the newest request's serial.
struct LingeringWorker {
    void Pass() {
        const uint64_t serial = handOver.GetRequestSerial();
        handOver.Publish(new Made{serial}, serial);
    }
    void Run() {
        handOver.Serve([this] { Pass(); }, kLingerMilliseconds);
    }
    static constexpr uint32_t kLingerMilliseconds = 3;
    YMemberTask<LingeringWorker, &LingeringWorker::Run> task{*this};
    YHandOver<Made> handOver{task};
};

// Whether serial is served within a bound far above any build: a lost
// wake-up leaves it unserved for good.
bool ServedSoon(const YHandOver<Made>& handOver, uint64_t serial) {
    return lh::test::WaitUntil([&] { return handOver.IsServed(serial); });
}

}  // namespace

// A wake-up reaches the worker however it falls: while the worker sleeps,
// while it lingers after a pass, around the moment its linger runs out, or
// twice before it looks. Nobody but the requesting side wakes it here, so
// a wake-up lost between the flag and the linger leaves its request
// unserved. The same without lingering; stopping ends a linger.
TEST(HandOver, EveryWakeUpReachesAWorkerSleepingOrLingering) {
    GetSharedThreadPool().Start(-1);
    LingeringWorker w;
    w.handOver.SetLinger(true);
    const int32_t pausesMicroseconds[] = {0, 50, 500, 2000, 2900, 3000, 3100, 3500, 6000};
    for (int32_t round = 0; round < 3; ++round) {
        for (const int32_t pause : pausesMicroseconds) {
            std::this_thread::sleep_for(std::chrono::microseconds(pause));
            w.handOver.Count();
            w.handOver.Wake();
            const uint64_t serial = w.handOver.Count();
            w.handOver.Wake();
            if (round == 1) w.handOver.Wake();
            ASSERT_TRUE(ServedSoon(w.handOver, serial)) << "round " << round << ", pause " << pause << " us";
            Made* made = w.handOver.Take();
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(made->Serial, serial);
            w.handOver.Retire(made);
        }
    }
    // Around the end of the linger, finely.
    for (int32_t pause = 2800; pause <= 3400; pause += 25) {
        std::this_thread::sleep_for(std::chrono::microseconds(pause));
        const uint64_t serial = w.handOver.Count();
        w.handOver.Wake();
        ASSERT_TRUE(ServedSoon(w.handOver, serial)) << "pause " << pause << " us";
        w.handOver.Retire(w.handOver.Take());
    }
    // Not lingering (offline blocks and set-ups), each wake-up queues the
    // worker anew, also one that comes as a linger is cut short.
    for (const int32_t pause : {0, 200, 2000}) {
        std::this_thread::sleep_for(std::chrono::microseconds(pause));
        w.handOver.SetLinger(false);
        const uint64_t serial = w.handOver.Count();
        w.handOver.Wake();
        ASSERT_TRUE(ServedSoon(w.handOver, serial)) << "not lingering, pause " << pause << " us";
        w.handOver.Retire(w.handOver.Take());
        w.handOver.SetLinger(true);
    }
    w.handOver.FreeRetired();
    // Stopping a lingering worker returns once its linger has ended.
    const uint64_t serial = w.handOver.Count();
    w.handOver.Wake();
    ASSERT_TRUE(ServedSoon(w.handOver, serial));
    w.handOver.Stop();
    EXPECT_EQ(w.task.GetState(), YTask::kIdle);
}

// Builds run on the build pool's few workers whichever hand-over asks and
// however often: each thread that allocates keeps its own heap, holding
// what its builds freed, so builds spread over a worker per processor grew
// the resident memory with every Mode change until each had one.
TEST(HandOver, BuildsOfEveryHandOverRunOnTheBuildPoolsFewWorkers) {
    GetSharedThreadPool().Start(-1);
    std::mutex lock;
    std::set<std::thread::id> builders;
    struct Recording {
        void Pass() {
            {
                std::lock_guard<std::mutex> hold(*lock);
                builders->insert(std::this_thread::get_id());
            }
            const uint64_t serial = handOver.GetRequestSerial();
            handOver.Publish(new Made{serial}, serial);
        }
        void Run() {
            handOver.Serve([this] { Pass(); }, 0);
        }
        std::mutex* lock = nullptr;
        std::set<std::thread::id>* builders = nullptr;
        YMemberTask<Recording, &Recording::Run> task{*this};
        YHandOver<Made> handOver{task};
    };
    Recording slots[3];
    for (Recording& slot : slots) {
        slot.lock = &lock;
        slot.builders = &builders;
    }
    for (int32_t round = 0; round < 100; ++round) {
        uint64_t serials[3];
        for (int32_t k = 0; k < 3; ++k) {
            serials[k] = slots[k].handOver.Count();
            slots[k].handOver.Wake();
        }
        for (int32_t k = 0; k < 3; ++k) {
            slots[k].handOver.WaitFor(serials[k], true);
            slots[k].handOver.Retire(slots[k].handOver.Take());
        }
    }
    for (Recording& slot : slots) slot.handOver.Stop();
    EXPECT_LE(int32_t(builders.size()), kBuildWorkers);
    EXPECT_GE(builders.size(), 1u);
}

// A pass that throws (a build that runs out of memory while it reports
// running out) ends that run only: the pool's worker catches it, and the
// requesting side's next wake-up must still reach a worker, lingering or
// not. The serve loop left its lingering mark set, so every later wake-up
// took the worker for lingering and queued nothing.
TEST(HandOver, AWakeUpAfterAPassThatThrewIsServed) {
    struct Throwing {
        void Pass() {
            const uint64_t serial = handOver.GetRequestSerial();
            if (throwNext.exchange(false)) throw std::bad_alloc();
            handOver.Publish(new Made{serial}, serial);
        }
        void Run() {
            handOver.Serve([this] { Pass(); }, 3);
        }
        std::atomic<bool> throwNext{true};
        YMemberTask<Throwing, &Throwing::Run> task{*this};
        YHandOver<Made> handOver{task};
    };
    for (const bool linger : {true, false}) {
        SCOPED_TRACE(linger ? "lingering" : "not lingering");
        Throwing w;
        w.handOver.SetLinger(linger);
        w.handOver.Count();
        w.handOver.Wake();
        lh::test::WaitUntil([&] { return !w.throwNext.load(); });
        w.task.Wait();
        const uint64_t serial = w.handOver.Count();
        w.handOver.Wake();
        EXPECT_TRUE(ServedSoon(w.handOver, serial));
        w.handOver.Retire(w.handOver.Take());
        w.handOver.Stop();
    }
}
