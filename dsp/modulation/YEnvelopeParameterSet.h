#pragma once
// A curve's points as plug-in parameters: four items per point (x, y,
// curvature, smoothness) for the first 32 points, so that hosts can automate
// a curve and links can reach single points. Automated and modulated writes
// go to the envelope's copy of its first 32 points, which its segment
// builder reads while the envelope publishes its points; the quiet set (the
// editor's and the store's road) moves the points themselves and refreshes
// the copy. A set over a shape generator's curve also asks for the shape to
// be rendered again after every automated write.
//
// Threads: Attach, UpdateItems and AddParameters run on the set-up thread;
// the automated and modulated writes may come from the audio thread: they
// only try the envelope's lock and, when a compile or an editor holds it,
// keep the position for ApplyHeld (the tick) rather than wait; the quiet
// set, texts and point reads take the lock and run on host or GUI threads.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/strings/YString.h"
#include "dsp/envelope/YEnvelope.h"
#include "plugin/parameters/YParameterItem.h"

class YEnvelopeParameterSet;
class YParameterRegistry;

// One component of one point; forwards every value operation to its set.
class YEnvelopePointItem : public YParameterItem {
public:
    YEnvelopePointItem(YEnvelopeParameterSet& set, int32_t index) : set_(set), index_(index) {}
    int32_t GetIndex() const { return index_; }

    // The point's copy takes the position, then the applied-value handlers
    // run. audio thread; allocates nothing; never waits
    void SetNormalized(double position) override;
    // The point itself. Host or GUI thread; waits for the envelope's lock.
    bool TakeQuiet(double position) override;
    // A link's write: the copy only, as an automated write.
    // audio thread; allocates nothing; never waits
    bool WriteModulated(double position) override;
    double GetNormalized() const override;
    YString GetName(bool alternative) const override;
    YString GetValueText() const override;
    YString FormatNormalized(double position) const override;
    double ParseToNormalized(const YString& text) const override;
    void SyncTarget() override;

private:
    YEnvelopeParameterSet& set_;
    int32_t index_;
};

class YEnvelopeParameterSet {
public:
    static constexpr int32_t kMaxPoints = YEnvelope::kModulatedCount;
    // The items of the first points are host parameters (with the host flag).
    static constexpr int32_t kHostPoints = 5;
    static constexpr int32_t kComponents = 4;  // x, y, curvature, smoothness

    YEnvelopeParameterSet() = default;
    ~YEnvelopeParameterSet();
    YEnvelopeParameterSet(const YEnvelopeParameterSet&) = delete;
    YEnvelopeParameterSet& operator=(const YEnvelopeParameterSet&) = delete;

    // Binds the set to a curve and makes its items when the curve is
    // assignable or acm is on. set-up thread; allocates
    void Attach(YEnvelope& envelope, int32_t tag, bool hostFlag, bool acm);
    // The shape variant: automated writes mark the generator's shape for a
    // render (`bit` in `pending`, which the modulator's tick reads).
    void SetRenderRequest(std::atomic<uint8_t>* pending, uint8_t bit) {
        pending_ = pending;
        bit_ = bit;
    }
    // Makes the 128 items while the curve is assignable or acm is on, else
    // drops them; true when items exist or were just dropped. set-up thread
    bool UpdateItems(bool acm);
    // Publishes the curve's points and lists every item under group with
    // the set's tag (at least floor). set-up thread; allocates
    void AddParameters(YParameterRegistry& registry, const YString& group, int32_t floor);
    // While the curve is assignable: true at the first item linked(item)
    // answers true for.
    template <class Linked>
    bool IsAnyItemLinked(Linked&& linked) const {
        if (envelope_ == nullptr || envelope_->Assignable == 0) return false;
        for (const auto& item : items_) {
            if (linked(item.get())) return true;
        }
        return false;
    }

    int32_t GetItemCount() const { return int32_t(items_.size()); }
    YEnvelopePointItem* Item(int32_t index) const { return items_[size_t(index)].get(); }
    YEnvelope* GetEnvelope() const { return envelope_; }

    // The value operations; index = point * 4 + component.
    // The copy's component (automation). audio thread; never waits
    void SetInlineValue(int32_t index, double v);
    // The point's component (the editor's road); refreshes the copy and
    // posts the curve's change. True when the set has items.
    bool SetPointValue(int32_t index, double v);
    // The copy's and the point's component, normalised. The copy's is read
    // without waiting (any thread, the audio thread too).
    double GetInlineValue(int32_t index) const;
    double GetPointValue(int32_t index) const;
    // The copy refreshed from the first 32 points (no lock, no counter step).
    void CopyToInline();
    YString GetItemName(int32_t index) const;
    YString GetValueText(int32_t index) const;
    YString FormatValue(int32_t index, double v) const;
    double ParseValue(int32_t index, const YString& text) const;
    // Writes that found the lock busy, made now. Returns whether any was
    // held. Tick thread; waits for the envelope's lock
    bool ApplyHeld();

private:
    // Writes component c of point p (a real point or its copy) from v;
    // neighbours are the real points.
    void WriteComponent(YEnvelopePoint& target, int32_t point, int32_t component, double v) const;
    double ReadComponent(const YEnvelopePoint& source, int32_t component) const;
    void WriteInline(int32_t index, double v);
    // Keeps item index's value of the copy for reads that find the lock busy.
    void NoteInline(int32_t index) const;
    void RequestRender();

    YEnvelope* envelope_ = nullptr;
    int32_t tag_ = 0;
    bool hostFlag_ = false;
    std::vector<std::unique_ptr<YEnvelopePointItem>> items_;
    // Positions held while the lock was busy; NaN where none is held.
    std::unique_ptr<std::atomic<double>[]> held_;
    // Each item's value as last read from the copy.
    std::unique_ptr<std::atomic<double>[]> lastRead_;
    std::atomic<bool> anyHeld_{false};
    std::atomic<uint8_t>* pending_ = nullptr;
    uint8_t bit_ = 0;
};
