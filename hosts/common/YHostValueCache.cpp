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

}  // namespace lh::hosts
