#pragma once
// What bitmaps and alpha masks share: size, clip rectangle, the changed
// flag the drawing back-ends consume, pixel density and the places where
// back-ends hang their per-image data.
//
// Images are not locked: they are made, loaded and drawn on the GUI thread.
// They may be destroyed on another thread while the last drawing context
// goes, so the texture record changes hands by atomic exchange.
#include <atomic>
#include <cstdint>

#include "graphics/image/YGeometry.h"

// An object a drawing back-end attaches to an image (its texture record,
// its per-image data); the image deletes what it owns.
class YImageBackendObject {
public:
    virtual ~YImageBackendObject() = default;
};

struct YImageSlot {
    static constexpr int32_t kFree = -1;
    static constexpr int32_t kOwned = 2;
    int32_t key = kFree;  // four characters; kFree marks an unused slot
    int32_t kind = 0;
    YImageBackendObject* object = nullptr;
};

class YImageBase {
public:
    static constexpr uint8_t kChanged = 0x01;
    static constexpr uint8_t kNearestWhenEnlarged = 0x02;
    static constexpr uint8_t kDpiScalable = 0x04;
    static constexpr int32_t kSlotCount = 8;

    YImageBase() = default;
    YImageBase(const YImageBase&) = delete;
    YImageBase& operator=(const YImageBase&) = delete;
    // Releases the slots, deleting the objects they own, and the texture.
    virtual ~YImageBase();

    int32_t GetWidth() const { return width_; }
    int32_t GetHeight() const { return height_; }
    YSize GetSize() const { return {width_, height_}; }
    const YRect& GetClipRect() const { return clip_; }
    // Cuts a destination and the source origin that lands on its top-left
    // together: to this image's clip rectangle, past a negative origin and
    // to the source's size. True when nothing is left. Any values, however
    // far off, are safe.
    bool ClipBlit(YRect& destination, const YImageBase& source, YPoint& sourceOrigin) const;
    // Width and height 0, clip empty; nothing is freed.
    void ResetSize();

    uint8_t GetFlags() const { return flags_; }
    void SetFlags(uint8_t flags) { flags_ = flags; }
    bool IsChanged() const { return (flags_ & kChanged) != 0; }
    void MarkChanged() { flags_ |= kChanged; }
    void ClearChanged() { flags_ &= static_cast<uint8_t>(~kChanged); }
    uint8_t GetDensity() const { return density_; }
    void SetDensity(uint8_t density) { density_ = density; }

    YImageSlot& GetSlot(int32_t index) { return slots_[index]; }
    YImageBackendObject* GetTexture() const { return texture_.load(std::memory_order_acquire); }
    // Takes ownership; a previous record is deleted.
    void SetTexture(YImageBackendObject* texture);
    // Any thread: takes the record off the image when it is still `texture`,
    // and the caller then owns it. False when another thread (the image's
    // own destruction) took it first and deletes it.
    bool TakeTexture(YImageBackendObject* texture) {
        return texture_.compare_exchange_strong(texture, nullptr, std::memory_order_acq_rel);
    }

protected:
    void SetFullClip() { clip_ = {0, 0, width_ - 1, height_ - 1}; }
    void ReleaseTexture();
    // Exchanges size and clip with another image.
    void SwapSize(YImageBase& other) noexcept;

    int32_t width_ = 0;
    int32_t height_ = 0;
    YRect clip_;
    uint8_t flags_ = kDpiScalable;
    uint8_t density_ = 1;
    YImageSlot slots_[kSlotCount];
    std::atomic<YImageBackendObject*> texture_{nullptr};
};
