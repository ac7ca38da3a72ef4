#pragma once
// The real item of a modulator: a ranged item with the text its setting is
// shown with where its value kind has none of its own.
#include <atomic>
#include <cstdint>

#include "plugin/parameters/YParameterItem.h"

// How a real item shows its value where its value kind does not.
enum class YLFOShown : uint8_t { kOwn, kFrequency, kPhase, kGainDb, kMilliseconds };

// A real item of a modulator with its own text where its kind needs one.
template <class V>
class YLFOItem : public YRangedItem<V> {
public:
    YLFOItem(YLFOShown shown, const YRange& range) : YRangedItem<V>(range), shown_(shown) {}
    YString GetValueText() const override { return FormatNormalized(this->GetNormalized()); }
    YString FormatNormalized(double position) const override;

private:
    YLFOShown shown_;
};

// An item whose changes leave a mark for the code that follows them up (a
// curve or table to make again): a bit raised in flags, nothing more, so a
// host may move it from the audio thread.
template <class Base>
class YMarkingItem : public Base {
public:
    using Base::Base;
    void MarkOnChange(std::atomic<uint8_t>* flags, uint8_t bit) {
        flags_ = flags;
        bit_ = bit;
    }
    // any thread; allocates nothing; never waits.
    void SetNormalized(double position) override {
        Base::SetNormalized(position);
        Mark();
    }
    bool SetNormalizedQuiet(double position) override {
        const bool changed = Base::SetNormalizedQuiet(position);
        if (changed) {
            Mark();
        }
        return changed;
    }

private:
    void Mark() {
        if (flags_ != nullptr) {
            flags_->fetch_or(bit_, std::memory_order_release);
        }
    }

    std::atomic<uint8_t>* flags_ = nullptr;
    uint8_t bit_ = 0;
};
