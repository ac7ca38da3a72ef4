#include "hosts/common/YHostValueCache.h"

namespace lh::hosts {

void YHostValueCache::Reserve(int32_t count) {
    count = count < 0 ? 0 : count;
    values_.reset(new std::atomic<double>[size_t(count)]);
    for (int32_t i = 0; i < count; ++i) {
        values_[i].store(0.0, std::memory_order_relaxed);
    }
    texts_.reset(new Texts[size_t(count)]);
    count_ = count;
}

void YHostValueCache::StoreText(int32_t index, Text which, const YString& text, double value) {
    if (index < 0 || index >= count_) {
        return;
    }
    YScopedLock hold(textLock_);
    texts_[index].text[which] = text;
    if (which == kDisplay) {
        texts_[index].displayed = value;
    }
}

bool YHostValueCache::LoadText(int32_t index, Text which, YString& text, double* value) const {
    if (index < 0 || index >= count_) {
        return false;
    }
    YScopedLock hold(textLock_);
    text = texts_[index].text[which];
    if (value != nullptr) {
        *value = texts_[index].displayed;
    }
    return true;
}

bool YHostValueCache::DisplayMadeFromOther(int32_t index, double value) const {
    if (index < 0 || index >= count_) {
        return false;
    }
    YScopedLock hold(textLock_);
    return texts_[index].displayed != value;
}

void YHostValueCache::Take(YAudioPlugin& plugin, int32_t index) {
    double value = 0.0;
    if (plugin.GetParameter(index).item->TryGetNormalized(value)) {
        values_[index].store(value, std::memory_order_relaxed);
    } else {
        // Behind a lock another thread holds: a later round takes it.
        wanted_.store(true, std::memory_order_relaxed);
    }
}

int32_t YHostValueCache::ListedCount(YAudioPlugin& plugin) const {
    const int32_t host = plugin.GetHostParameterCount();
    const int32_t records = plugin.GetParameterCount();
    return count_ < host ? (count_ < records ? count_ : records) : (host < records ? host : records);
}

void YHostValueCache::TakeKeptAndEvery(YAudioPlugin& plugin) {
    // What the block road does first at a block's start, done a little
    // earlier under the same hold: the block then finds nothing kept.
    plugin.ApplyDeferredHostValues();
    const int32_t n = ListedCount(plugin);
    for (int32_t i = 0; i < n; ++i) {
        Take(plugin, i);
    }
}

void YHostValueCache::RefreshSome(YAudioPlugin& plugin) {
    const int32_t n = ListedCount(plugin);
    if (n <= 0) {
        inRound_ = 0;
    }
    if (whole_.load(std::memory_order_relaxed) && whole_.exchange(false, std::memory_order_relaxed)) {
        // After a load: every value now, the round under way included. The
        // request stands, so a round follows (a block that slept or passed
        // its input through leaves the load's values to a later block).
        for (int32_t i = 0; i < n; ++i) {
            Take(plugin, i);
        }
        inRound_ = 0;
        next_ = 0;
        return;
    }
    if (inRound_ == 0) {
        // The request is taken as the round starts, so that a read noted
        // while it goes on (maybe of a value it went by already, moved
        // since) asks for another round.
        wanted_.store(false, std::memory_order_relaxed);
    }
    for (int32_t k = 0; k < kPerBlock && n > 0; ++k) {
        if (next_ >= n) {
            next_ = 0;
        }
        Take(plugin, next_);
        ++next_;
        if (++inRound_ >= n) {
            // A round done: idle until the next busy read or load.
            inRound_ = 0;
            return;
        }
    }
}

}  // namespace lh::hosts
