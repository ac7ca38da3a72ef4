#pragma once
// The per-parameter modulator: a small matrix of up to four chains of up to
// four modulation sources whose combined value, scaled by a depth and
// optionally shaped by an output curve, offsets one parameter per sample and
// voice, plus a per-voice random "Analog drift".
//
// Threads: the editor and the settings load change the matrix on the GUI or
// set-up thread; the audio thread sums it per sample or per block. Curves
// are compiled aside and swapped in (YModulationCurve), so the audio thread
// never waits for the editor.
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/concurrency/YCriticalSection.h"
#include "core/strings/YString.h"
#include "dsp/envelope/YEnvelope.h"
#include "dsp/envelope/YEnvelopeSegments.h"
#include "plugin/parameters/YParameterItem.h"
#include "plugin/parameters/YParameterModulator.h"

// What a voice carries for its modulators: its drift generator state (48
// bits, advanced by the shared generator's rule) and its state per source.
struct YModulationVoice {
    uint64_t randomState = 0;
    void* const* sourceStates = nullptr;  // one per source of the list, may be null
    int32_t sourceStateCount = 0;
};

// One modulation source of the host (an envelope, a generator ...).
class YModulationSource {
public:
    virtual ~YModulationSource() = default;
    // The source's value in [0, 1] for a voice at one sample of the block.
    // audio thread; allocates nothing; never waits.
    virtual double GetValue(const YModulationVoice& voice, void* voiceState, int32_t sampleIndex) = 0;
    // count values from sampleIndex on; the default asks sample by sample.
    // audio thread; allocates nothing; never waits.
    virtual void GetBlock(const YModulationVoice& voice, void* voiceState, int32_t sampleIndex, int32_t count,
                          double* out);
    // The count values from sampleIndex on where the source keeps them in
    // one run already (a rendered block), read in place until the source
    // runs again; null (the default) has them copied through GetBlock.
    // audio thread; allocates nothing; never waits.
    virtual const double* PeekBlock(const YModulationVoice& voice, void* voiceState, int32_t sampleIndex,
                                    int32_t count) {
        return nullptr;
    }
    // The switch that turns the source off, or null when it has none.
    virtual const YParameterItem* GetEnableItem() const { return nullptr; }
    // Whether an idle voice may stop although it listens to this source.
    virtual bool SkipsWhenIdle() const { return false; }
    virtual YString GetName() const = 0;
    // Whether the enable item, when there is one, is off. A source that
    // can tell without asking its item answers in one call. audio thread;
    // allocates nothing; never waits.
    virtual bool IsSwitchedOff() const {
        const YParameterItem* item = GetEnableItem();
        return item != nullptr && item->GetNormalized() < 0.5;
    }
};

// The host a matrix modulates for: its source list and its processing state.
class YModulationHost {
public:
    virtual ~YModulationHost() = default;
    virtual int32_t GetSourceCount() const = 0;
    virtual YModulationSource* GetSource(int32_t index) const = 0;
    // The source's index by name, -1 when the list lacks it. set-up thread.
    int32_t FindSource(const YString& name) const;
    // Processing runs and is not suspended. audio thread; never waits.
    virtual bool IsRunning() const = 0;
    // The plug-in's global analog drift amount. audio thread; never waits.
    virtual double GetAnalogDrift() const = 0;
    // The voice the processing context is rendering, or null for the
    // host's own single voice. audio thread; never waits.
    virtual YModulationVoice* GetVoice(const YProcessingContext* context) = 0;
};

// y = offset + scale x: what an entry does to its source values over one
// piece when that is straight.
struct YAffine {
    double scale = 1.0;
    double offset = 0.0;
};

// A curve the editor edits and the audio thread evaluates. The editor
// compiles a new form aside and swaps it in; it then waits until the audio
// thread has left the old one before freeing it. The audio thread never
// waits.
class YModulationCurve {
public:
    // The line from 0 to 1 over y in -1 .. 1. set-up thread; allocates.
    YModulationCurve();
    ~YModulationCurve();
    YModulationCurve(const YModulationCurve&) = delete;
    YModulationCurve& operator=(const YModulationCurve&) = delete;

    // The editable form; call Rebuild after changing it. set-up thread.
    YEnvelope& Envelope() { return envelope_; }
    // Compiles the envelope aside and swaps it in. set-up or GUI thread;
    // allocates; waits only for the audio thread to leave one evaluation.
    void Rebuild();
    // The curve at x. audio thread; allocates nothing; never waits.
    double Evaluate(double x) {
        Enter();
        const double y = live_.load(std::memory_order_seq_cst)->segments.ValueAt(x);
        busy_.store(false, std::memory_order_release);
        return y;
    }
    // The curve applied in place to count values. audio thread; allocates
    // nothing; never waits.
    void EvaluateBlock(double* values, int32_t count) {
        Enter();
        MapClaimed(values, count);
        Leave();
    }
    // Many curves evaluated under one fence: Claim marks each in use
    // without ordering, the caller then issues one sequentially consistent
    // fence for all its claims (what Enter does for one), maps with
    // MapClaimed and calls Leave. audio thread; allocates nothing.
    void Claim() { busy_.store(true, kClaimOrder); }
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer models no standalone fence: under it every claim
    // orders itself and the group's fence is left out.
    static constexpr std::memory_order kClaimOrder = std::memory_order_seq_cst;
    static constexpr bool kClaimsNeedFence = false;
#else
    static constexpr std::memory_order kClaimOrder = std::memory_order_relaxed;
    static constexpr bool kClaimsNeedFence = true;
#endif
    void MapClaimed(double* values, int32_t count);
    // When every value taken through map lies in one straight segment, that
    // segment joins map (the caller maps later, fused with its own pass)
    // and the answer is true; otherwise false with map unchanged. Claimed
    // curves only.
    bool FoldClaimed(const double* values, int32_t count, YAffine& map);
    void Leave() { busy_.store(false, std::memory_order_release); }

private:
    void Enter() { busy_.store(true, std::memory_order_seq_cst); }

    YEnvelope envelope_;
    YCriticalSection editLock_;  // one editor rebuilds at a time
    // A compiled form with the straight span most values meet: the linear
    // segment that serves 0.5, the middle of a source's range.
    struct Form {
        // set-up or GUI thread; allocates.
        explicit Form(const YEnvelope& envelope);
        YEnvelopeSegments segments;
        YShapeLinear line{0.0, 0.0};
        double lineLow = 0.0;   // the span the line serves: [low, high)
        double lineHigh = 0.0;  // empty when 0.5 meets no linear segment
    };
    std::atomic<Form*> live_{nullptr};
    std::atomic<bool> busy_{false};
};

// One source entry of a chain.
struct YModulationEntry {
    // How an entry combines with the chain so far ("op").
    enum Combine : int32_t { kMul = 0, kAdd = 1, kSub = 2, kMax = 3, kMin = 4 };
    static constexpr int32_t kCombineCount = 5;

    explicit YModulationEntry(bool first);
    // No source, no inversion, "Mul", amount 1, no curve. set-up thread.
    void Reset();
    // Creates the entry's curve when it has none. set-up thread; allocates.
    void CreateCurve();

    int32_t source = -1;
    uint8_t invert = 0;
    int32_t combine = kMul;
    YDoubleParameterItem amount;
    // Whether the entry carries a curve (stored and edited). set-up thread.
    bool HasCurve() const { return hasCurve_ != 0; }
    // Drops the curve: off, and back to the line, so nothing is stored.
    void DropCurve();

    // Read by the audio thread. The curve object, once made, lives as long
    // as the entry, so an evaluation can never meet a freed curve.
    std::atomic<bool> curveOn{false};
    std::unique_ptr<YModulationCurve> curve;

private:
    uint8_t hasCurve_ = 0;
};

class YModulationMatrix : public YParameterModulator {
public:
    static constexpr int32_t kChains = 4;
    static constexpr int32_t kEntries = 4;
    // Domains: offsets added to the position, or in hertz over 20 Hz .. 20 kHz.
    static constexpr int32_t kDomainOff = 0;
    static constexpr int32_t kDomainLinearFrequency = 1;
    // The frequency domain's scale: 20 Hz at 0, 20 kHz at 1, an offset of 1
    // is 10 kHz.
    static constexpr double kLnThousand = 6.907755278982137;
    static constexpr double kLnTwenty = 2.995732273553991;
    static constexpr double kHertzPerOffset = 10000.0;
    static constexpr double kLowestHertz = 20.0;
    static constexpr double kHighestHertz = 20000.0;
    // Drift below this amount counts as off.
    static constexpr double kDriftFloor = 1e-8;
    // Longest block the block form computes in one piece (stack buffers of
    // 2 KB each); a longer piece spreads the per-entry set-up thinner.
    static constexpr int32_t kBlockPiece = 256;

    // Items named after the parameter ("<name> mod  - A1" ...). set-up
    // thread; allocates.
    YModulationMatrix(YModulationHost* host, YParameterItem* item);
    ~YModulationMatrix() override;

    // --- the interface the parameter item calls --------------------------------
    int32_t GetKind() const override { return domain_ == kDomainLinearFrequency ? kKindFrequency : kKindPlain; }
    bool Wraps() const override { return circular_ != 0; }
    // Positions become their modulated positions for the context's voice.
    // audio thread; allocates nothing; never waits.
    void AddToBlock(const YProcessingContext* context, float* positions, int32_t count) override;
    // audio thread; allocates nothing; never waits.
    double SumContributions(const YProcessingContext* context, int32_t sampleIndex) override;
    // The "MOD" element's content. set-up thread (under the plug-in's store
    // lock); allocates.
    void StoreSettings(YStoreContext& context) override;

    // --- evaluation ---------------------------------------------------------------
    // Drift runs: the host processes and the drift amount is above the floor.
    bool IsActive() const;
    // Nothing keeps a voice that listens to this modulator busy.
    bool IsIdle() const;
    // The offset for a voice at one sample. audio thread; allocates
    // nothing; never waits.
    double SumContributions(YModulationVoice& voice, int32_t sampleIndex);
    // The offsets of count samples from sampleIndex on (count at most
    // kBlockPiece per piece, any count accepted). audio thread; allocates
    // nothing; never waits.
    void SumBlock(YModulationVoice& voice, int32_t sampleIndex, int32_t count, double* out);
    // x in [0, 1] moved by offset m: in hertz for the frequency domain,
    // wrapped when circular, else clamped. audio thread.
    double ApplyOffset(double x, double m) const;
    // x modulated for a voice at one sample. audio thread.
    double ApplyModulation(double x, YModulationVoice& voice, int32_t sampleIndex) {
        return ApplyOffset(x, SumContributions(voice, sampleIndex));
    }

    // --- configuration (set-up or GUI thread) -----------------------------------
    YModulationEntry& Entry(int32_t chain, int32_t entry) { return *entries_[chain * kEntries + entry]; }
    const YModulationEntry& Entry(int32_t chain, int32_t entry) const { return *entries_[chain * kEntries + entry]; }
    int32_t GetChainCount() const { return chainCount_; }
    // Counts are kept within 0 .. 4.
    void SetChainCount(int32_t count);
    int32_t GetEntryCount(int32_t chain) const { return entryCounts_[chain]; }
    void SetEntryCount(int32_t chain, int32_t count);
    bool IsBipolar(int32_t chain) const { return bipolar_[chain] != 0; }
    void SetBipolar(int32_t chain, bool on) { bipolar_[chain] = on ? 1 : 0; }
    bool IsEnabled() const { return enabled_ != 0; }
    void SetEnabled(bool on) { enabled_ = on ? 1 : 0; }
    void SetCircular(bool on) { circular_ = on ? 1 : 0; }
    int32_t GetDomain() const { return domain_; }
    void SetDomain(int32_t domain) { domain_ = domain == kDomainLinearFrequency ? domain : kDomainOff; }
    // The output curve is built before it is switched on.
    bool IsOutputCurveOn() const { return outputCurveOn_.load(std::memory_order_relaxed); }
    void SetOutputCurveOn(bool on) { outputCurveOn_.store(on, std::memory_order_release); }
    YModulationCurve& OutputCurve() { return outputCurve_; }
    YDoubleParameterItem& Depth() { return depth_; }
    YDoubleParameterItem& AnalogDrift() { return drift_; }
    YModulationHost* GetHost() const { return host_; }

private:
    // The source an entry names, null when it names none in the list.
    YModulationSource* SourceOf(const YModulationEntry& entry) const;
    void* VoiceStateOf(const YModulationVoice& voice, int32_t source) const;
    // An entry's value after inversion and its curve.
    double EntryValue(YModulationEntry& entry, YModulationSource& source, const YModulationVoice& voice,
                      int32_t sampleIndex);
    // The block form of EntryValue.
    // Curves marked claimed (bit chain x 4 + entry) are mapped under the
    // caller's fence.
    // The source's values are read in place or land in out; values points
    // at them, and the map returned is still to be applied to them.
    YAffine EntryBlock(YModulationEntry& entry, YModulationSource& source, const YModulationVoice& voice,
                       int32_t sampleIndex, int32_t count, double* out, bool claimed, const double*& values);
    // Claims the curves a piece will evaluate (entries, bit kOutputCurveBit
    // for the output curve) under one fence; LeaveCurves frees them.
    static constexpr int32_t kOutputCurveBit = kChains * kEntries;
    uint32_t ClaimCurves();
    void LeaveCurves(uint32_t claimed);
    // The chains' sum without depth and drift; false when an entry in use
    // has no source (the whole offset is then 0).
    bool ChainSum(YModulationVoice& voice, int32_t sampleIndex, double& sum);
    bool ChainSumBlock(YModulationVoice& voice, int32_t sampleIndex, int32_t count, double* sum, uint32_t claimed);
    // Depth, drift and the finite test over a piece of chain sums, in one
    // pass.
    void FinishPiece(YModulationVoice& voice, double* m, int32_t n, double depth, bool drifting, double driftScale);
    void DefineItems(const YString& parameterName);
    void StoreChain(YStoreContext& context, int32_t chain);

    YModulationHost* host_;
    YParameterItem* item_;
    std::unique_ptr<YModulationEntry> entries_[kChains * kEntries];
    uint8_t bipolar_[kChains] = {0, 0, 0, 0};
    YDoubleParameterItem depth_{YRange{0.0, -1.0, 1.0}};
    YDoubleParameterItem drift_{YRange{0.0, 0.0, 1.0}};
    uint8_t enabled_ = 1;
    uint8_t circular_ = 0;
    int32_t chainCount_ = 0;
    int32_t entryCounts_[kChains] = {0, 0, 0, 0};
    std::atomic<bool> outputCurveOn_{false};
    YModulationCurve outputCurve_;
    int32_t domain_ = kDomainOff;
};
