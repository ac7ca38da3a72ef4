#include "reverb/YEarlyGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

#include "core/concurrency/YThread.h"
#include "dsp/reverbnet/YReverbBuilds.h"

namespace {

constexpr double kTolerance = 1e-10;
constexpr double kDecibelToLn = 0.11512925464970228;  // ln(10) / 20
constexpr double kLn4 = 1.3862943611198906;
constexpr float kCombFeedback = 0.9f;  // comb modes keep their loops below unity
constexpr float kAllpassScale = 0.5f;

// Tap values come from state and presets: a NaN or a value out of range
// must not reach a delay length; NaN reads as 0.
double Bounded(double x, double low, double high) {
    if (std::isnan(x)) return std::clamp(0.0, low, high);
    return std::clamp(x, low, high);
}

// Length of the direct line for a span: the longest tap (rint(span) is at
// most floor(span) + 1) plus one piece.
int32_t DirectLength(double span) { return YEarlyGenerator::kPiece + 1 - static_cast<int32_t>(std::ceil(-span)); }

// The longest tap delay of a Length (seconds) at rate, in samples.
int32_t TapSpan(double length, double rate) {
    return std::max(
        1, static_cast<int32_t>(std::nearbyint(Bounded(length, 0.0, YEarlyGenerator::kMaxLengthSeconds) * rate)));
}

// y = x g, or with add y + x g, lanes of n floats at a time: each sample
// rounds the product and the sum on its own, as a plain loop does, so every
// build gives the same bits. x and y are apart.
// audio thread; allocates nothing; never waits
template <class Lanes>
__attribute__((always_inline)) inline void ScaleTapBody(const float* __restrict x, float g, float* __restrict y,
                                                        int32_t n, bool add) {
    constexpr int32_t kLanes = sizeof(Lanes) / sizeof(float);
    int32_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        Lanes a, b;
        std::memcpy(&a, x + i, sizeof a);
        Lanes p = a * g;
        if (add) {
            std::memcpy(&b, y + i, sizeof b);
            p = b + p;
        }
        std::memcpy(y + i, &p, sizeof p);
    }
    for (; i < n; ++i) y[i] = add ? y[i] + x[i] * g : x[i] * g;
}

void ScaleTapBaseline(const float* x, float g, float* y, int32_t n, bool add) {
    ScaleTapBody<lh::reverb::Float4>(x, g, y, n, add);
}
__attribute__((target("avx2"))) void ScaleTapAvx2(const float* x, float g, float* y, int32_t n, bool add) {
    ScaleTapBody<lh::reverb::Float8>(x, g, y, n, add);
}
const auto ScaleTap = PickReverbBuild(ScaleTapBaseline, ScaleTapAvx2);

// Taps mixed in at most this many at a time.
constexpr int32_t kTapGroup = 8;

// ScaleTap for taps 0 .. k - 1 in turn (the first adding to y only with
// add), in one pass: per sample the sum runs in a register, each product
// and sum rounded in the same order, so y is written once instead of once a
// tap. The taps and y are apart.
// audio thread; allocates nothing; never waits
template <class Lanes>
__attribute__((always_inline)) inline void MixTapsBody(const float* const* taps, const float* gains, int32_t k,
                                                       float* __restrict y, int32_t n, bool add) {
    constexpr int32_t kLanes = sizeof(Lanes) / sizeof(float);
    int32_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        Lanes a, sum;
        std::memcpy(&a, taps[0] + i, sizeof a);
        sum = a * gains[0];
        if (add) {
            std::memcpy(&a, y + i, sizeof a);
            sum = a + sum;
        }
        for (int32_t t = 1; t < k; ++t) {
            std::memcpy(&a, taps[t] + i, sizeof a);
            sum = sum + a * gains[t];
        }
        std::memcpy(y + i, &sum, sizeof sum);
    }
    for (; i < n; ++i) {
        float sum = add ? y[i] + taps[0][i] * gains[0] : taps[0][i] * gains[0];
        for (int32_t t = 1; t < k; ++t) sum = sum + taps[t][i] * gains[t];
        y[i] = sum;
    }
}

void MixTapsBaseline(const float* const* taps, const float* gains, int32_t k, float* y, int32_t n, bool add) {
    MixTapsBody<lh::reverb::Float4>(taps, gains, k, y, n, add);
}
__attribute__((target("avx2"))) void MixTapsAvx2(const float* const* taps, const float* gains, int32_t k, float* y,
                                                 int32_t n, bool add) {
    MixTapsBody<lh::reverb::Float8>(taps, gains, k, y, n, add);
}
LH_REVERB_AVX512 void MixTapsAvx512(const float* const* taps, const float* gains, int32_t k, float* y, int32_t n,
                                    bool add) {
    MixTapsBody<lh::reverb::Float16>(taps, gains, k, y, n, add);
}
const auto MixTaps = PickReverbBuild(MixTapsBaseline, MixTapsAvx2, MixTapsAvx512);

}  // namespace

// The audio thread does not queue the worker itself: it only pushes its
// generator onto a lock-free list and bumps a counter; this relay thread
// sleeps on the counter (a futex: the bump wakes it with one system call
// and waits for nothing) and queues the workers of the generators on the
// list.
//
// The relay lives exactly as long as some generator does: the first one
// starts it and the last one stops and joins it, both on the threads that
// make and destroy generators. A library that is only loaded, or is being
// unloaded, holds no thread, and no thread is ever joined from a static
// destructor.
class YEarlyGenerator::Waker {
public:
    // The relay for a new generator, started when none runs. Constructing
    // thread; may start a thread; throws when it cannot.
    static Waker& Acquire() {
        YScopedLock hold(LifeLock());
        if (users_ == 0) current_ = new Waker;
        ++users_;
        return *current_;
    }
    // A generator is gone; the last one stops and joins the relay. A new
    // generator meanwhile waits and then starts a relay of its own.
    // Destroying thread; waits for the relay to end.
    static void Release() {
        YScopedLock hold(LifeLock());
        if (--users_ > 0) return;
        delete current_;
        current_ = nullptr;
    }
    static int32_t LiveCount() { return live_.load(std::memory_order_acquire); }

    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    // audio thread; allocates nothing; never waits
    void Post(YEarlyGenerator& generator) {
        if (generator.wakeOwed_.exchange(true, std::memory_order_acq_rel)) return;
        YEarlyGenerator* head = owed_.load(std::memory_order_relaxed);
        do {
            generator.nextOwed_ = head;
        } while (!owed_.compare_exchange_weak(head, &generator, std::memory_order_acq_rel, std::memory_order_relaxed));
        Signal();
    }

    // Once the generator is off the list and no pass of the relay is
    // running, the relay no longer touches it. Never on the audio thread
    void Settle(const YEarlyGenerator& generator) {
        while (generator.wakeOwed_.load(std::memory_order_acquire)) std::this_thread::yield();
        YScopedLock hold(passLock_);
    }

private:
    Waker() : thread_([this] { return Run(); }) { thread_.Start(); }
    // Only once no generator is left, so the list is empty.
    ~Waker() {
        stop_.store(true, std::memory_order_release);
        Signal();
        // The thread's destructor waits for it to end.
    }

    void Signal() {
        signal_.fetch_add(1, std::memory_order_acq_rel);
        signal_.notify_one();
    }

    int32_t Run() {
        for (;;) {
            const uint32_t seen = signal_.load(std::memory_order_acquire);
            if (stop_.load(std::memory_order_acquire)) break;
            {
                YScopedLock hold(passLock_);
                for (YEarlyGenerator* g = owed_.exchange(nullptr, std::memory_order_acq_rel); g != nullptr;) {
                    // Read before the flag falls: a new post relinks it.
                    YEarlyGenerator* next = g->nextOwed_;
                    g->wakeOwed_.store(false, std::memory_order_release);
                    g->handOver_.Wake();
                    g = next;
                }
            }
            signal_.wait(seen, std::memory_order_acquire);
        }
        return 0;
    }

    // Guards the count and the current relay; only the threads that make
    // and destroy generators take it.
    static YCriticalSection& LifeLock() {
        static YCriticalSection lock;
        return lock;
    }
    static inline int32_t users_ = 0;
    static inline Waker* current_ = nullptr;
    // Relays made and not yet joined: the mark is made before the thread
    // and goes after the thread's destructor has joined it.
    static inline std::atomic<int32_t> live_{0};
    struct LiveMark {
        LiveMark() { live_.fetch_add(1, std::memory_order_acq_rel); }
        ~LiveMark() { live_.fetch_sub(1, std::memory_order_acq_rel); }
    };

    std::atomic<YEarlyGenerator*> owed_{nullptr};
    std::atomic<uint32_t> signal_{0};
    std::atomic<bool> stop_{false};
    YCriticalSection passLock_;
    LiveMark mark_;
    YThread thread_;
};

// The relay starts here, never on the audio thread.
YEarlyGenerator::YEarlyGenerator() : waker_(Waker::Acquire()) {}

YEarlyGenerator::~YEarlyGenerator() {
    SettleWake();
    handOver_.Stop();
    Waker::Release();
}

int32_t YEarlyGenerator::GetLiveRelayCount() { return Waker::LiveCount(); }

void YEarlyGenerator::SettleWake() { waker_.Settle(*this); }

void YEarlyGenerator::Prepare(int32_t channels, double rate, double length, bool reserve, bool taps) {
    // Lines prepared for the old set-up must not arrive in the new one.
    SettleWake();
    handOver_.Stop();
    handOver_.DropReady();
    handOver_.FreeRetired();
    rate_ = rate;
    channels = std::max(channels, 0);
    const int32_t tapSpan = reserve ? TapSpan(length, rate) : 0;
    // Lines kept with their taps serve a set-up without them as well.
    if (lines_.GetCount() != channels || preparedSpan_ != tapSpan || (taps && !tapLines_)) {
        // A fresh set of lines, so that a shorter set-up gives its memory
        // back. The same set-up again (hosts set up more than once before
        // they play) keeps the lines it has and only empties them.
        lines_.SetCount(0);
        written_ = false;
        tapLines_ = taps;
        if (tapSpan > 0) {
            ReserveLines(lines_, channels, tapSpan, TapSpan(kMaxLengthSeconds, rate), taps);
        } else {
            // No lines until the slot is switched on: a worker prepares them
            // then, and the slot stays silent until they are in place.
            lines_.SetCount(channels);
        }
    }
    Clear();
    if (tapSpan > 0) {
        for (ChannelLines& lines : lines_) {
            lines.direct.SetLength(DirectLength(TapSpan(kMaxLengthSeconds, rate)));
            if (tapLines_)
                for (YDelayBuffer& line : lines.taps) line.SetLength(tapSpan);
        }
    }
    preparedSpan_ = tapSpan;
    requestedSpan_.store(preparedSpan_, std::memory_order_relaxed);
    requestedTaps_.store(tapLines_, std::memory_order_relaxed);
    previousMode_ = -1;
}

void YEarlyGenerator::ReserveLines(YArray<ChannelLines>& lines, int32_t channels, int32_t span, int32_t directSpan,
                                   bool taps, bool write) {
    lines.SetCount(channels);
    for (ChannelLines& channel : lines) {
        // The direct line holds what the longest tap reads plus one piece.
        channel.direct.Reserve(DirectLength(directSpan), write);
        if (taps)
            for (YDelayBuffer& line : channel.taps) line.Reserve(span, write);
    }
}

void YEarlyGenerator::RequestLines(double length, bool taps) {
    const int32_t span = TapSpan(length, rate_);
    const bool longer = span > requestedSpan_.load(std::memory_order_relaxed);
    const bool newTaps = taps && !requestedTaps_.load(std::memory_order_relaxed);
    if (!longer && !newTaps) return;
    if (longer) {
        const int32_t roomier =
            std::min(static_cast<int32_t>(span * kLengthHeadroom), TapSpan(kMaxLengthSeconds, rate_));
        requestedSpan_.store(std::max(span, roomier), std::memory_order_release);
    }
    if (newTaps) requestedTaps_.store(true, std::memory_order_release);
    handOver_.Count();
    waker_.Post(*this);
}

void YEarlyGenerator::PrepareLines() {
    handOver_.FreeRetired();
    const uint64_t serial = handOver_.GetRequestSerial();
    const int32_t span = requestedSpan_.load(std::memory_order_acquire);
    const bool taps = requestedTaps_.load(std::memory_order_acquire);
    try {
        auto set = std::make_unique<LineSet>();
        // Written here: the audio thread moves the histories in and grows
        // the lines up to the span, and would otherwise take the page
        // faults of this memory (megabytes of it) in its blocks.
        ReserveLines(set->lines, lines_.GetCount(), span, TapSpan(kMaxLengthSeconds, rate_), taps, true);
        set->span = span;
        set->taps = taps;
        handOver_.Publish(set.release(), serial);
    } catch (...) {
        // Without memory the lines stay as they are and taps stay held.
        handOver_.MarkServed(serial);
    }
}

void YEarlyGenerator::SwapInLines() {
    LineSet* set = handOver_.Take();
    if (set == nullptr) return;
    // A set serves when it holds longer lines or the first tap lines, and
    // keeps the tap lines there are (they stay in every later request).
    const bool longer = set->span > preparedSpan_, newTaps = set->taps && !tapLines_;
    if ((longer || newTaps) && set->span >= preparedSpan_ && (set->taps || !tapLines_) &&
        set->lines.GetCount() == lines_.GetCount()) {
        // Lines nothing wrote hold zeros and are not read (which would fault
        // in memory the set-up left untouched): the set's are zero already.
        const Written written = WrittenLines();
        const bool direct = written.direct, tapped = written.taps;
        for (int32_t c = 0; c < lines_.GetCount(); ++c) {
            lines_[c].direct.MoveInto(set->lines[c].direct, direct);
            if (tapLines_) {
                // The tap lines stand at the new span, their history the
                // newest there: stretched, every tap would slide.
                // Only what they took since last emptied is read.
                for (int32_t t = 0; t < kTapCount; ++t) {
                    const int64_t keep = tapped ? std::min<int64_t>(tapWritten_[t], preparedSpan_) : 0;
                    lines_[c].taps[t].MoveIntoKeepingNewest(set->lines[c].taps[t], set->span, int32_t(keep));
                }
            } else if (newTaps) {
                // New tap lines start empty (the set reserved them zeroed),
                // at the span as a set-up would give them.
                for (int32_t t = 0; t < kTapCount; ++t) {
                    std::swap(lines_[c].taps[t], set->lines[c].taps[t]);
                    lines_[c].taps[t].SetLength(set->span);
                }
            }
        }
        if (tapLines_ && tapped) {
            // What lay further back is gone: the taps reach there as the
            // lines take it again.
            kept_ = std::min(kept_, preparedSpan_);
            for (int64_t& written : tapWritten_)
                if (written > 0) written = std::numeric_limits<int64_t>::max();
        }
        preparedSpan_ = set->span;
        tapLines_ = tapLines_ || set->taps;
    }
    handOver_.Retire(set);
}

YEarlyGenerator::Written YEarlyGenerator::WrittenLines() const {
    // The lines are emptied at every mode change, so only the mode played
    // since wrote to them: Direct the direct line alone, every other mode
    // the tap lines alone.
    const bool direct = previousMode_ == static_cast<int32_t>(YEarlyMode::Direct);
    return {written_ && direct, written_ && !direct};
}

void YEarlyGenerator::Clear() {
    // Lines nothing was written to since they were last emptied (or made)
    // hold zeros already: several megabytes a slot are not filled again, nor
    // faulted in on the audio thread where the set-up left them untouched.
    const Written written = WrittenLines();
    written_ = false;
    for (ChannelLines& lines : lines_) {
        lines.heardAny = false;
        lines.fading = false;
        std::fill(lines.fresh, lines.fresh + kTapCount, kNoneStale);
        if (written.direct) lines.direct.Clear();
        // The tap lines stand at the whole span, of which a slot that played
        // a short while wrote only the start.
        if (written.taps)
            for (int32_t t = 0; t < kTapCount; ++t) lines.taps[t].Clear(tapWritten_[t]);
    }
    std::fill(tapWritten_, tapWritten_ + kTapCount, int64_t(0));
    kept_ = kAllKept;
}

int32_t YEarlyGenerator::TapsUsed(const YEarlySettings& settings) {
    const double complexity = Bounded(settings.complexity, 0.0, double(kTapCount));
    return std::min(static_cast<int32_t>(std::ceil(complexity)), kTapCount);
}

void YEarlyGenerator::ComputeTaps(const YEarlySettings& settings, const YEarlyTaps& taps, int32_t channel, double rate,
                                  YEarlyTapValues& out) {
    const double complexity = Bounded(settings.complexity, 0.0, double(kTapCount));
    out.count = TapsUsed(settings);
    const double span = Bounded(settings.length, 0.0, kMaxLengthSeconds) * rate;
    const double deform = Bounded(settings.deform, -1.0, 1.0);
    const double skew = std::exp(-kLn4 * deform);
    const double decay = settings.decay;
    const int32_t set = settings.monophonic ? 0 : (channel & 1);
    for (int32_t t = 0; t < out.count; ++t) {
        double q = Bounded(taps.time[set][t], 0.0, 1.0);
        if (std::fabs(deform) >= kTolerance) q = std::pow(q, skew);
        // Half to even, as the default rounding mode does.
        out.delay[t] = -static_cast<int32_t>(std::min(std::nearbyint(-q * span), -1.0));
        double w = Bounded(complexity - t, 0.0, 1.0) * Bounded(taps.level[set][t], -1.0, 1.0);
        if (decay < -kTolerance)
            w *= std::exp(q * decay * kDecibelToLn);
        else if (decay > kTolerance)
            w *= std::exp((1.0 - q) * decay * -kDecibelToLn);
        out.gain[t] = static_cast<float>(w);
    }
}

double YEarlyGenerator::Process(const YEarlySettings& settings, const YEarlyTaps& taps, const float* const* input,
                                float* const* output, int32_t channels, int32_t count) {
    const int32_t mode = std::clamp(settings.mode, 0, 6);
    if (!HasLines(mode)) {
        // The mode's lines are not in place yet: silent, as a slot without lines.
        for (int32_t c = 0; c < channels; ++c) std::fill(output[c], output[c] + count, 0.0f);
        return 1.0;
    }
    if (mode != previousMode_) {
        Clear();
        previousMode_ = mode;
    }
    YEarlySettings shaped = settings;
    shaped.mode = mode;
    double norm = kNoNorm;
    written_ = true;
    const bool direct = mode == static_cast<int32_t>(YEarlyMode::Direct);
    const int32_t held = direct ? preparedSpan_ : GetHeardSpan();
    int32_t wrote = TapsUsed(settings);
    for (int32_t c = 0; c < std::min(channels, lines_.GetCount()); ++c) {
        ComputeTaps(shaped, taps, c, rate_, values_);
        ChannelLines& lines = lines_[c];
        // A tap set reaching past what the tap lines hold (lines just grown)
        // waits, the set heard playing on, until they hold that much: taps
        // held to it one by one would gather at one delay and sound as one.
        bool reaches = false;
        for (int32_t t = 0; t < values_.count; ++t) {
            reaches = reaches || values_.delay[t] > held;
            values_.delay[t] = std::min(values_.delay[t], held);
        }
        Shape(shaped, values_, lines);
        if (!direct && (!reaches || !lines.heardAny) && FollowTaps(values_, lines) && lines.faded == 0)
            EnterTaps(lines);
        // The taps whose lines the block writes, those leaving along a fade
        // until it ends: no block reads those afterwards (a tap that joins
        // again starts afresh), so they count as written through the block.
        const int32_t writes = std::max(lines.heard.count, lines.fading ? lines.target.count : 0);
        if (!direct) {
            wrote = std::max(wrote, writes);
            EmptyStaleReads(lines, count);
        }
        for (int32_t done = 0; done < count;) {
            const int32_t n = std::min(kPiece, count - done);
            ProcessPiece(shaped, direct ? values_ : lines.heard, lines, input[c] + done, output[c] + done, n);
            done += n;
        }
        if (!direct) AgeStaleLines(lines, writes, count);
        // The level of the set the channel plays or fades to: a set that
        // waits (for a fade to end, or for lines to fill) changes the
        // level when its taps come in, not before.
        norm = std::min(norm, Norm(shaped.mode, !lines.heardAny ? values_ : lines.fading ? lines.target : lines.heard));
    }
    if (!direct && count > 0) {
        for (int32_t t = 0; t < wrote; ++t)
            tapWritten_[t] += std::min<int64_t>(count, std::numeric_limits<int64_t>::max() - tapWritten_[t]);
        if (kept_ != kAllKept) kept_ = kept_ >= preparedSpan_ - count ? kAllKept : kept_ + count;
    }
    return norm;
}

void YEarlyGenerator::Shape(const YEarlySettings& settings, YEarlyTapValues& v, ChannelLines& lines) {
    const int32_t n = v.count;
    switch (static_cast<YEarlyMode>(settings.mode)) {
        case YEarlyMode::Direct:
            // The line stands at the longest Length whatever Length is:
            // moved, a shorter line would stretch its history onto the new
            // length, and every tap, the old set fading out as much as the
            // new one fading in, would read the running sound at another
            // pitch. Taps read what lies at their delay, whatever the line's
            // length, so a line standing longer gives the same output.
            lines.direct.SetLength(DirectLength(TapSpan(kMaxLengthSeconds, rate_)));
            return;
        case YEarlyMode::Reverb1:
        case YEarlyMode::Reverb2:
            for (int32_t t = 0; t < n; ++t) v.gain[t] *= kCombFeedback;
            break;
        case YEarlyMode::Canyon:
            for (int32_t t = 0; t < n; ++t) v.gain[t] = v.gain[t] < 0.0f ? -kAllpassScale : kAllpassScale;
            break;
        default: break;
    }
    // The tap lines stand at the span and are read at each tap's delay:
    // a line set to its delay would stretch its history onto a new one,
    // every tap sliding in pitch while Length moved.
}

double YEarlyGenerator::Norm(int32_t mode, const YEarlyTapValues& v) {
    const int32_t n = v.count;
    switch (static_cast<YEarlyMode>(mode)) {
        case YEarlyMode::Direct: {
            float energy = 0.0f;
            for (int32_t t = 0; t < n; ++t) energy += v.gain[t] * v.gain[t];
            energy = std::max(energy, 1e-10f);
            return 1.0 / std::sqrt(double(energy));
        }
        case YEarlyMode::Room: return 1.0 / std::sqrt(double(n));
        case YEarlyMode::Reverb1:
        case YEarlyMode::Reverb2: {
            double sum = 0.0;
            for (int32_t t = 0; t < n; ++t) sum += 1.0 / (1.0 - double(v.gain[t]) * v.gain[t]) - 1.0;
            return 1.0 / std::sqrt(std::max(sum, 1e-10));
        }
        default: return 1.0;
    }
}

void YEarlyGenerator::ProcessPiece(const YEarlySettings& settings, const YEarlyTapValues& v, ChannelLines& lines,
                                   const float* x, float* y, int32_t count) {
    const YEarlyMode mode = static_cast<YEarlyMode>(settings.mode);
    if (mode == YEarlyMode::Direct) {
        Direct(v, lines, x, y, count);
        return;
    }
    if (lines.fading) {
        const int32_t faded = FadeTaps(mode, lines, x, y, count);
        x += faded;
        y += faded;
        count -= faded;
        if (count <= 0) return;
    }
    // After a fade v (the set heard) holds the new set, of its own count.
    const int32_t n = v.count;
    if (n < 1) {
        // Without taps the allpass chains pass their input; the rest is silent.
        if (mode == YEarlyMode::Diffuser || mode == YEarlyMode::Canyon)
            std::copy(x, x + count, y);
        else
            std::fill(y, y + count, 0.0f);
        return;
    }
    switch (mode) {
        case YEarlyMode::Direct: return;
        case YEarlyMode::Diffuser:
            std::copy(x, x + count, y);
            for (int32_t t = 0; t < n; ++t)
                Allpass(lines.taps[t], v.delay[t], v.gain[t] * kAllpassScale, y, y, count, false);
            return;
        case YEarlyMode::Room:
            std::fill(y, y + count, 0.0f);
            for (int32_t t = 0; t < n; ++t)
                Allpass(lines.taps[t], v.delay[t], v.gain[t] * kAllpassScale, x, y, count, true);
            return;
        case YEarlyMode::Reverb1:
            std::fill(y, y + count, 0.0f);
            for (int32_t t = 0; t < n; ++t) Comb(lines.taps[t], v.delay[t], v.gain[t], x, y, count);
            return;
        case YEarlyMode::Reverb2: CombRing(v, lines, x, y, count); return;
        case YEarlyMode::Canyon: Canyon(v, lines, x, y, count); return;
        case YEarlyMode::Ringer: Ringer(v, lines, x, y, count); return;
    }
}

int32_t YEarlyGenerator::FadeFrames() const {
    return std::max(static_cast<int32_t>(std::lround(kFadeSeconds * rate_)), 1);
}

int32_t YEarlyGenerator::TapFadeFrames(int32_t mode, const YEarlyTapValues& from, const YEarlyTapValues& to) const {
    const int32_t fade = FadeFrames();
    const YEarlyMode m = static_cast<YEarlyMode>(mode);
    if (m != YEarlyMode::Diffuser && m != YEarlyMode::Canyon) return fade;
    // The taps that join or leave move no read.
    double moved = 0.0;
    for (int32_t t = 0; t < std::min(from.count, to.count); ++t) moved += std::abs(double(to.delay[t] - from.delay[t]));
    const double sweep = std::ceil(moved / kChainSweep);
    return sweep <= fade ? fade : int32_t(std::min(sweep, double(fade) * kLongestFade));
}

void YEarlyGenerator::Direct(const YEarlyTapValues& v, ChannelLines& lines, const float* x, float* y, int32_t count) {
    YDelayBuffer& line = lines.direct;
    line.Write(x, count);
    if (!FollowTaps(v, lines)) {
        MixDirect(v, line, y, count);
        return;
    }
    // The taps moved (automation of Deform, Length, Complexity or Decay):
    // the old set fades to the new over a fixed time, for read positions
    // jumping at once, or within the few frames a move cut a block into,
    // would step every tap's signal. Both sets stay within the line as it
    // now stands.
    const int32_t longest = std::max(line.GetLength() - count, 0);
    for (YEarlyTapValues* set : {&lines.heard, &lines.target}) {
        for (int32_t t = 0; t < set->count; ++t) set->delay[t] = std::min(set->delay[t], longest);
    }
    MixDirect(lines.target, line, y, count);
    MixDirect(lines.heard, line, fade_, count);
    const int32_t length = FadeFrames();
    const int32_t n = std::min(count, length - lines.faded);
    for (int32_t i = 0; i < n; ++i) y[i] = fade_[i] + (y[i] - fade_[i]) * FadeWeight(lines.faded + i + 1, length);
    lines.faded += n;
    if (lines.faded >= length) {
        lines.heard = lines.target;
        lines.fading = false;
    }
}

bool YEarlyGenerator::FollowTaps(const YEarlyTapValues& v, ChannelLines& lines) {
    if (lines.fading) return true;
    if (!lines.heardAny) {
        lines.heard = v;
        lines.heardAny = true;
        return false;
    }
    const YEarlyTapValues& heard = lines.heard;
    bool moved = heard.count != v.count;
    for (int32_t t = 0; !moved && t < v.count; ++t) moved = heard.delay[t] != v.delay[t] || heard.gain[t] != v.gain[t];
    if (!moved) return false;
    lines.target = v;
    lines.faded = 0;
    lines.fading = true;
    lines.normMode = kNoNormMode;
    lines.fadeLength = 0;
    return true;
}

void YEarlyGenerator::EnterTaps(ChannelLines& lines) const {
    // A joining tap's line was last written when the tap left: what lies
    // there is an older stretch of the sound, which read at the delay would
    // come out of the loop, and meet what the line takes from now on with a
    // step. It reads as silence until the line has taken its length anew,
    // whatever delays the tap moves to meanwhile, and the line takes its
    // feed rising along the fade.
    for (int32_t t = lines.heard.count; t < lines.target.count; ++t)
        lines.fresh[t] = tapWritten_[t] > 0 ? 0 : kNoneStale;
}

void YEarlyGenerator::EmptyStaleReads(ChannelLines& lines, int32_t count) {
    const int32_t n = std::max(lines.heard.count, lines.fading ? lines.target.count : 0);
    for (int32_t t = 0; t < n; ++t) {
        const int32_t fresh = lines.fresh[t];
        if (fresh == kNoneStale) continue;
        YDelayBuffer& line = lines.taps[t];
        const int32_t length = line.GetLength(), position = line.GetPosition();
        float* ring = line.Ring();
        const int32_t heard = t < lines.heard.count ? lines.heard.delay[t] : 0;
        const int32_t target = lines.fading && t < lines.target.count ? lines.target.delay[t] : 0;
        for (const int32_t delay : {heard, target}) {
            // Sample i of the block reads delay samples behind its write,
            // delay - i behind the block's first: from the delay down to
            // count - 1 less, of which the stretch past the fresh samples
            // lies before the join. The block's own writes reach that
            // stretch only after its reads there.
            const int32_t far = std::min(delay, length), near = std::max(fresh + 1, far - count + 1);
            if (near > far) continue;
            int32_t from = position - far;
            if (from < 0) from += length;
            const int32_t span = far - near + 1, first = std::min(span, length - from);
            std::fill(ring + from, ring + from + first, 0.0f);
            std::fill(ring, ring + (span - first), 0.0f);
        }
    }
}

void YEarlyGenerator::AgeStaleLines(ChannelLines& lines, int32_t taps, int32_t count) {
    for (int32_t t = 0; t < taps; ++t) {
        if (lines.fresh[t] == kNoneStale) continue;
        const int64_t fresh = int64_t(lines.fresh[t]) + count;
        lines.fresh[t] = fresh >= lines.taps[t].GetLength() ? kNoneStale : int32_t(fresh);
    }
}

namespace {

// The tap whose loop feeds line t of a wiring of n taps: the ring of combs
// feeds each line from the tap before it (the first from the last); the
// canyon crosses its allpasses' feeds (the second feeds the last, each
// other one from the next); the other modes feed each line from its own
// tap.
int32_t FeedingTap(YEarlyMode mode, int32_t t, int32_t n) {
    if (mode == YEarlyMode::Reverb2) return t == 0 ? n - 1 : t - 1;
    if (mode == YEarlyMode::Canyon) return t == 0 ? 0 : t == n - 1 ? 1 : t + 1;
    return t;
}

}  // namespace

int32_t YEarlyGenerator::FadeTaps(YEarlyMode mode, ChannelLines& lines, const float* x, float* y, int32_t count) {
    // The taps moved (Length, Deform, Decay or the taps' own times and
    // levels): each loop reads its line at the old delay and the new along
    // the fade and takes its gain between the two, for a loop whose delay
    // jumped would step what it holds, and one whose line was stretched
    // onto the new delay would slide in pitch. When the count moves
    // (Complexity), the taps that join rise from nothing and the ones that
    // leave sink to nothing along the same fade, where stepping in or out
    // at once stepped the output: the combs by their gain, the parallel
    // allpasses by their output (an allpass of no gain is a delay, not
    // nothing), and a chain from its output at the old count to the one at
    // the new; the lines whose feed the wiring moves take both feeds
    // between the two. The slot's level glides alongside from the old
    // set's normalising factor to the new one's: the shares are weighed so
    // that each set's sound comes out at its own level, not at the glide's.
    const YEarlyTapValues& from = lines.heard;
    const YEarlyTapValues& to = lines.target;
    const int32_t both = std::min(from.count, to.count);
    const int32_t n = std::max(from.count, to.count);
    if (lines.fadeLength == 0) lines.fadeLength = TapFadeFrames(int32_t(mode), from, to);
    const int32_t length = lines.fadeLength;
    const int32_t frames = std::min(count, length - lines.faded);
    const bool serial = mode == YEarlyMode::Diffuser || mode == YEarlyMode::Canyon || mode == YEarlyMode::Ringer;
    YDelayBuffer* line = lines.taps;
    float w[kTapCount], g[kTapCount], share[kTapCount];
    if (lines.normMode != int32_t(mode)) {
        const auto bounded = [](double norm) { return norm <= kNormLimit ? norm : 1.0; };
        lines.normFrom = bounded(Norm(int32_t(mode), from));
        lines.normTo = bounded(Norm(int32_t(mode), to));
        lines.normMode = int32_t(mode);
    }
    const double normFrom = lines.normFrom, normTo = lines.normTo;
    for (int32_t i = 0; i < frames; ++i) {
        const float a = FadeWeight(lines.faded + i + 1, length);
        const float level = float(normFrom + (normTo - normFrom) * a);
        const float enters = float(a * normTo / level), leaves = float((1.0f - a) * normFrom / level);
        for (int32_t t = 0; t < both; ++t) {
            const float old = line[t].Delayed(from.delay[t]);
            w[t] = old + (line[t].Delayed(to.delay[t]) - old) * a;
            g[t] = from.gain[t] + (to.gain[t] - from.gain[t]) * a;
        }
        for (int32_t t = both; t < n; ++t) {
            const bool joins = t >= from.count;
            const YEarlyTapValues& set = joins ? to : from;
            w[t] = line[t].Delayed(set.delay[t]);
            g[t] = set.gain[t];
            share[t] = joins ? enters : leaves;
            // A comb of no gain gives nothing and feeds its line the input.
            if (!serial && mode != YEarlyMode::Room) g[t] *= share[t];
        }
        // A chain plays what came out of its stage at the old count and at
        // the new between the two (one fade, for stages each passing their
        // input by for a share would add up their turns of phase).
        float s = mode == YEarlyMode::Ringer ? 0.0f : x[i];
        float heard = s, next = s;
        const auto took = [&](int32_t t) {
            if (t + 1 == from.count) heard = s;
            if (t + 1 == to.count) next = s;
        };
        switch (mode) {
            case YEarlyMode::Direct: break;
            case YEarlyMode::Diffuser:
            case YEarlyMode::Canyon:
                for (int32_t t = 0; t < n; ++t) {
                    const float h = mode == YEarlyMode::Canyon ? g[t] : g[t] * kAllpassScale;
                    const float vv = s - h * w[t];
                    fb_[t] = vv;
                    s = h * vv + w[t];
                    took(t);
                }
                s = heard + (next - heard) * a;
                break;
            case YEarlyMode::Room:
                s = 0.0f;
                for (int32_t t = 0; t < n; ++t) {
                    const float h = g[t] * kAllpassScale;
                    const float vv = x[i] - h * w[t];
                    fb_[t] = vv;
                    const float out = h * vv + w[t];
                    s += t < both ? out : out * share[t];
                }
                break;
            case YEarlyMode::Reverb1:
            case YEarlyMode::Reverb2:
                s = 0.0f;
                for (int32_t t = 0; t < n; ++t) {
                    const float fed = g[t] * w[t];
                    s += fed;
                    fb_[t] = x[i] + fed;
                }
                break;
            case YEarlyMode::Ringer: {
                for (int32_t t = 0; t < n; ++t) {
                    const float h = g[t] * kAllpassScale;
                    if (t == 0) {
                        // The first comb rings from the input: without it
                        // the chain is silent.
                        const double hd = h;
                        const float k0 =
                            static_cast<float>(1.0 / std::max(std::sqrt(1.0 / (1.0 - hd * hd) - 1.0), 1e-10));
                        const float u = w[0] * h;
                        fb_[0] = x[i] + u;
                        s = u * k0;
                    } else {
                        const float vv = w[t] * h + s;
                        fb_[t] = vv;
                        s = vv * std::sqrt(1.0f - h * h);
                    }
                    took(t);
                }
                s = heard + (next - heard) * a;
                break;
            }
        }
        y[i] = s;
        for (int32_t t = 0; t < n; ++t) {
            const int32_t old = t < from.count ? FeedingTap(mode, t, from.count) : -1;
            const int32_t now = t < to.count ? FeedingTap(mode, t, to.count) : -1;
            float feed;
            if (old < 0)
                feed = fb_[now] * a;  // a joining line's feed rises from nothing
            else if (now < 0 || now == old)
                feed = fb_[old];
            else
                feed = fb_[old] + (fb_[now] - fb_[old]) * a;
            line[t].Push(feed);
        }
    }
    lines.faded += frames;
    if (lines.faded >= length) {
        lines.heard = lines.target;
        lines.fading = false;
    }
    return frames;
}

void YEarlyGenerator::MixDirect(const YEarlyTapValues& v, const YDelayBuffer& line, float* y, int32_t count) {
    if (v.count < 1) {
        std::fill(y, y + count, 0.0f);
        return;
    }
    // Each tap reads its values where they lie in the line, groups of them
    // mixed in one pass; a tap that wraps is copied out and mixed alone, in
    // its turn.
    const float* group[kTapGroup];
    float gains[kTapGroup];
    int32_t k = 0;
    bool add = false;
    const auto mixGroup = [&] {
        if (k == 0) return;
        MixTaps(group, gains, k, y, count, add);
        add = true;
        k = 0;
    };
    for (int32_t t = 0; t < v.count; ++t) {
        const float* tap = line.Run(-count - v.delay[t], count);
        if (tap == nullptr) {
            mixGroup();
            line.Read(-count - v.delay[t], tmp_, count);
            ScaleTap(tmp_, v.gain[t], y, count, add);
            add = true;
            continue;
        }
        group[k] = tap;
        gains[k++] = v.gain[t];
        if (k == kTapGroup) mixGroup();
    }
    mixGroup();
}

// A chunk no longer than the line reads only samples stored before it, so
// chunks give what sample-by-sample processing gives.
void YEarlyGenerator::Allpass(YDelayBuffer& line, int32_t d, float h, const float* x, float* y, int32_t count,
                              bool accumulate) {
    for (int32_t done = 0; done < count;) {
        const int32_t m = std::min(d, count - done);
        line.Read(-d, tmp_, m);
        for (int32_t i = 0; i < m; ++i) {
            const float w = tmp_[i];
            const float vv = x[done + i] - h * w;
            tmp_[i] = vv;
            const float out = h * vv + w;
            y[done + i] = accumulate ? y[done + i] + out : out;
        }
        line.Write(tmp_, m);
        done += m;
    }
}

void YEarlyGenerator::Comb(YDelayBuffer& line, int32_t d, float g, const float* x, float* y, int32_t count) {
    for (int32_t done = 0; done < count;) {
        const int32_t m = std::min(d, count - done);
        line.Read(-d, tmp_, m);
        for (int32_t i = 0; i < m; ++i) {
            const float fed = g * tmp_[i];
            tmp_[i] = x[done + i] + fed;
            y[done + i] += fed;
        }
        line.Write(tmp_, m);
        done += m;
    }
}

int32_t YEarlyGenerator::TapRuns(const YEarlyTapValues& v, ChannelLines& lines, int32_t count, const float** read,
                                 float** write) {
    int32_t m = count;
    for (int32_t t = 0; t < v.count; ++t) {
        YDelayBuffer& line = lines.taps[t];
        const int32_t length = line.GetLength(), position = line.GetPosition();
        int32_t at = position - v.delay[t];
        if (at < 0) at += length;
        // A read past the write position takes what this run stored there.
        m = std::min(m, std::min(length - position, length - at));
        read[t] = line.Ring() + at;
        write[t] = line.Ring() + position;
    }
    return m;
}

void YEarlyGenerator::CombRing(const YEarlyTapValues& v, ChannelLines& lines, const float* x, float* y, int32_t count) {
    const int32_t n = v.count;
    const float* read[kTapCount];
    float* write[kTapCount];
    for (int32_t done = 0; done < count;) {
        const int32_t m = TapRuns(v, lines, count - done, read, write);
        for (int32_t i = 0; i < m; ++i) {
            float acc = 0.0f;
            for (int32_t t = 0; t < n; ++t) {
                const float out = v.gain[t] * read[t][i];
                acc += out;
                fb_[t] = x[done + i] + out;
            }
            y[done + i] = acc;
            // Each line is fed by the previous tap's loop, the first by the last.
            write[0][i] = fb_[n - 1];
            for (int32_t t = 1; t < n; ++t) write[t][i] = fb_[t - 1];
        }
        for (int32_t t = 0; t < n; ++t) lines.taps[t].Skip(m);
        done += m;
    }
}

void YEarlyGenerator::Canyon(const YEarlyTapValues& v, ChannelLines& lines, const float* x, float* y, int32_t count) {
    const int32_t n = v.count;
    const float* read[kTapCount];
    float* write[kTapCount];
    for (int32_t done = 0; done < count;) {
        const int32_t m = TapRuns(v, lines, count - done, read, write);
        for (int32_t i = 0; i < m; ++i) {
            float s = x[done + i];
            for (int32_t t = 0; t < n; ++t) {
                const float w = read[t][i];
                const float h = v.gain[t];
                const float vv = s - h * w;
                fb_[t] = vv;
                s = h * vv + w;
            }
            y[done + i] = s;
            if (n >= 2) {
                std::rotate(fb_, fb_ + 1, fb_ + n);
                std::swap(fb_[0], fb_[n - 1]);
            }
            for (int32_t t = 0; t < n; ++t) write[t][i] = fb_[t];
        }
        for (int32_t t = 0; t < n; ++t) lines.taps[t].Skip(m);
        done += m;
    }
}

void YEarlyGenerator::Ringer(const YEarlyTapValues& v, ChannelLines& lines, const float* x, float* y, int32_t count) {
    const int32_t n = v.count;
    // Each comb is scaled to unit power gain for white input.
    const float h0 = v.gain[0] * kAllpassScale;
    const double hd = h0;
    const float k0 = static_cast<float>(1.0 / std::max(std::sqrt(1.0 / (1.0 - hd * hd) - 1.0), 1e-10));
    YDelayBuffer& first = lines.taps[0];
    const int32_t d0 = v.delay[0];
    for (int32_t i = 0; i < count; ++i) {
        const float u = first.Delayed(d0) * h0;
        first.Push(x[i] + u);
        y[i] = u * k0;
    }
    for (int32_t t = 1; t < n; ++t) {
        const float h = v.gain[t] * kAllpassScale;
        const float k = std::sqrt(1.0f - h * h);
        YDelayBuffer& line = lines.taps[t];
        const int32_t d = v.delay[t];
        for (int32_t i = 0; i < count; ++i) {
            const float vv = line.Delayed(d) * h + y[i];
            line.Push(vv);
            y[i] = vv * k;
        }
    }
}
