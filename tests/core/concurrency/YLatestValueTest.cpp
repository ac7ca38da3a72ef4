#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/concurrency/YCriticalSection.h"
#include "core/concurrency/YLatestValue.h"
#include "tests/support/WaitCounter.h"

// Takes whatever there is, keeping each value and its flags; true when a
// record's words disagree (a copy torn by the other side).
template <typename Record>
bool TakeEverything(YLatestValue<Record>& latest, Record& record, std::vector<int64_t>& taken,
                    std::vector<uint32_t>& takenFlags) {
    bool torn = false;
    uint32_t flags = 0;
    while (latest.Take(record, flags)) {
        for (int64_t w : record.words) torn = torn || w != record.words[0];
        taken.push_back(record.words[0]);
        takenFlags.push_back(flags);
    }
    return torn;
}

// What a consumer took over a whole run: every value in order and at most
// once, the last one published among them, and each take's flags the union
// of the flags of the values it superseded.
template <typename FlagsOf>
void ExpectTakenInOrderWithTheirFlags(const std::vector<int64_t>& taken, const std::vector<uint32_t>& takenFlags,
                                      int64_t last, FlagsOf flagsOf) {
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.back(), last) << "the newest value always arrives";
    int64_t previous = 0;
    for (size_t i = 0; i < taken.size(); ++i) {
        ASSERT_GT(taken[i], previous) << "values arrive in order, each once";
        uint32_t expected = 0;
        for (int64_t v = previous + 1; v <= taken[i]; ++v) expected |= flagsOf(v);
        ASSERT_EQ(takenFlags[i], expected) << "value " << taken[i];
        previous = taken[i];
    }
}

// One thread: what a take finds after a sequence of publishes and takes.
TEST(YLatestValue, ATakeFindsTheNewestValueWithTheFlagsOfAllItSupersedes) {
    struct Step {
        char op;  // 'p' publish value with flags, 't' take expecting value and flags, 'n' take finding nothing
        int value;
        uint32_t flags;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"nothing published", {{'n', 0, 0}}},
        {"one value, taken once", {{'p', 1, 0}, {'t', 1, 0}, {'n', 0, 0}}},
        {"the newest of three", {{'p', 1, 0}, {'p', 2, 0}, {'p', 3, 0}, {'t', 3, 0}, {'n', 0, 0}}},
        {"a superseded value's flag stays", {{'p', 1, 1}, {'p', 2, 0}, {'t', 2, 1}}},
        {"flags of several add up", {{'p', 1, 1}, {'p', 2, 4}, {'p', 3, 0}, {'t', 3, 5}}},
        {"a taken value's flag goes with it", {{'p', 1, 1}, {'t', 1, 1}, {'p', 2, 0}, {'t', 2, 0}}},
        {"the highest flag bit", {{'p', 1, 1u << 28}, {'p', 2, 0}, {'t', 2, 1u << 28}}},
        {"slots reused over many rounds",
         {{'p', 1, 0},
          {'t', 1, 0},
          {'p', 2, 0},
          {'p', 3, 2},
          {'t', 3, 2},
          {'p', 4, 0},
          {'p', 5, 0},
          {'p', 6, 0},
          {'t', 6, 0},
          {'p', 7, 0},
          {'t', 7, 0},
          {'n', 0, 0},
          {'p', 8, 1},
          {'t', 8, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        YLatestValue<int> latest;
        for (const Step& step : c.steps) {
            if (step.op == 'p') {
                latest.Publish(step.value, step.flags);
                EXPECT_TRUE(latest.HasFresh());
                continue;
            }
            int value = -1;
            uint32_t flags = 99;
            const bool took = latest.Take(value, flags);
            if (step.op == 'n') {
                EXPECT_FALSE(took);
                continue;
            }
            ASSERT_TRUE(took);
            EXPECT_EQ(value, step.value);
            EXPECT_EQ(flags, step.flags);
            EXPECT_FALSE(latest.HasFresh());
        }
    }
}

// A producer and a consumer at once: values arrive in order, each whole (a
// torn copy shows as a record whose words disagree), the last one always,
// and every flag with the first value taken at or after the one it came
// with, never earlier. Neither side enters a lock that could wait.
TEST(YLatestValue, AProducerAndAConsumerAtOnceLoseNothingTheyMustKeep) {
    struct Record {
        int64_t words[8];
    };
    constexpr int64_t kValues = 200000;
    YLatestValue<Record> latest;
    std::atomic<bool> done{false};
    std::vector<int64_t> taken;
    std::vector<uint32_t> takenFlags;
    taken.reserve(kValues);
    takenFlags.reserve(kValues);
    int64_t consumerWaits = 0;
    bool torn = false;
    std::thread consumer([&] {
        lh::test::WaitCounter waits;
        Record record{};
        for (;;) {
            const bool finished = done.load(std::memory_order_acquire);
            if (TakeEverything(latest, record, taken, takenFlags)) torn = true;
            if (finished) break;
        }
        consumerWaits = waits.Count();
    });
    // Value v carries flag 1 when v % 97 == 0 and flag 2 when v % 1000 == 0.
    const auto flagsOf = [](int64_t v) { return (v % 97 == 0 ? 1u : 0u) | (v % 1000 == 0 ? 2u : 0u); };
    int64_t producerWaits = 0;
    {
        lh::test::WaitCounter waits;
        for (int64_t v = 1; v <= kValues; ++v) {
            Record record;
            for (int64_t& w : record.words) w = v;
            latest.Publish(record, flagsOf(v));
        }
        producerWaits = waits.Count();
    }
    done.store(true, std::memory_order_release);
    consumer.join();
    EXPECT_FALSE(torn);
    EXPECT_EQ(producerWaits, 0);
    ExpectTakenInOrderWithTheirFlags(taken, takenFlags, kValues, flagsOf);
    // The consumer's vector grows within its reserve: no allocator lock.
    EXPECT_EQ(consumerWaits, 0);
}

// Copies that stall halfway (a worker preempted while it reads a request,
// an audio thread interrupted while it fills one): the other side laps
// around the three slots meanwhile, yet never writes the slot being read
// nor hands over one being filled. A copy seen torn, a value out of order,
// a flag early, late or twice, or a last value lost would show here.
TEST(YLatestValue, StalledCopiesOnEitherSideNeverMeetInOneSlot) {
    // Each copy yields after the first half of its words on the side that
    // stalls; the halves then disagree if the other side wrote meanwhile.
    static thread_local bool stalls = false;
    struct Record {
        int64_t words[16] = {};
        Record() = default;
        Record(const Record& other) { *this = other; }
        Record& operator=(const Record& other) {
            for (int i = 0; i < 8; ++i) words[i] = other.words[i];
            if (stalls) std::this_thread::yield();
            for (int i = 8; i < 16; ++i) words[i] = other.words[i];
            return *this;
        }
    };
    struct Case {
        const char* name;
        bool producerStalls;
        bool consumerStalls;
    };
    const Case cases[] = {
        {"the consumer stalls", false, true}, {"the producer stalls", true, false}, {"both stall", true, true}};
    constexpr int64_t kValues = 20000;
    const auto flagsOf = [](int64_t v) { return (v % 13 == 0 ? 1u : 0u) | (v % 101 == 0 ? 1u << 28 : 0u); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        YLatestValue<Record> latest;
        std::atomic<bool> done{false};
        std::vector<int64_t> taken;
        std::vector<uint32_t> takenFlags;
        taken.reserve(kValues);
        takenFlags.reserve(kValues);
        bool torn = false;
        std::thread consumer([&] {
            stalls = c.consumerStalls;
            Record record;
            for (;;) {
                const bool finished = done.load(std::memory_order_acquire);
                if (TakeEverything(latest, record, taken, takenFlags)) torn = true;
                if (finished) break;
                std::this_thread::yield();
            }
        });
        stalls = c.producerStalls;
        for (int64_t v = 1; v <= kValues; ++v) {
            Record record;
            for (int64_t& w : record.words) w = v;
            latest.Publish(record, flagsOf(v));
        }
        stalls = false;
        done.store(true, std::memory_order_release);
        consumer.join();
        EXPECT_FALSE(torn);
        ExpectTakenInOrderWithTheirFlags(taken, takenFlags, kValues, flagsOf);
    }
}

// The counter the real-time checks rely on hears what may wait and nothing
// that cannot, on its own thread only.
TEST(WaitCounter, HearsEntriesThatMayWaitOnItsOwnThreadOnly) {
    YCriticalSection section;
    lh::test::WaitCounter waits;
    ASSERT_TRUE(section.Lock(false));
    section.Unlock();
    EXPECT_EQ(waits.Count(), 0) << "a try never waits";
    section.Lock();
    section.Unlock();
    EXPECT_EQ(waits.Count(), 1) << "an uncontended Enter still may wait";
    std::thread other([&section] {
        section.Lock();
        section.Unlock();
    });
    other.join();
    EXPECT_EQ(waits.Count(), 1) << "another thread's entry is not counted here";
}

// Counters on two threads at once (a producer's and a consumer's): the one
// that ends first leaves the other hearing its own thread.
TEST(WaitCounter, CountersOnTwoThreadsEachHearTheirOwnWhileTheyLive) {
    YCriticalSection section;
    std::atomic<int> step{0};
    int64_t heardByOther = -1;
    std::thread other([&] {
        lh::test::WaitCounter waits;
        step = 1;
        while (step.load() != 2) std::this_thread::yield();
        section.Lock();
        section.Unlock();
        heardByOther = waits.Count();
    });
    {
        while (step.load() != 1) std::this_thread::yield();
        lh::test::WaitCounter waits;
        section.Lock();
        section.Unlock();
        EXPECT_EQ(waits.Count(), 1);
    }
    step = 2;
    other.join();
    EXPECT_EQ(heardByOther, 1) << "the other thread's counter went deaf when this one ended";
    section.Lock();
    section.Unlock();
    lh::test::WaitCounter later;
    EXPECT_EQ(later.Count(), 0) << "entries before a counter lives are not heard";
}
