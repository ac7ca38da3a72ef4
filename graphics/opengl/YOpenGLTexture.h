#pragma once
// The OpenGL textures of the framework's images. A record hangs off each
// image an OpenGL drawer has drawn and keeps its texture until the image
// changes, so an image is uploaded once and then drawn from the GPU. Bitmaps
// larger than the GPU takes, and parts that must repeat, get records of
// their own for sub-rectangles, kept sorted in the whole-image record. All
// contexts of the process share their objects, so one texture serves every
// window.
//
// GUI thread with a drawer's context current, except the destructor, which
// may run on any thread (images are freed by workers): it only queues the
// texture name, and the next frame deletes it.
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/image/YGeometry.h"
#include "graphics/image/YImageBase.h"

class YAlphaMask;
class YBitmap;

class YOpenGLTexture : public YImageBackendObject {
public:
    static constexpr uint8_t kUploaded = 0x01;
    static constexpr uint8_t kNearestWhenEnlarged = 0x02;

    ~YOpenGLTexture() override;

    // The texture to draw rect of bitmap with, null when there is none (an
    // empty image, a failed sub-rectangle upload). Without repeat, a
    // sub-rectangle texture turns rect into its own coordinates. repeat 1:
    // texture coordinates will run past the rectangle (patterns).
    static YOpenGLTexture* Get(YBitmap& bitmap, YRect& rect, uint8_t repeat);
    // The texture of a whole alpha mask, or null.
    static YOpenGLTexture* GetAlphaMask(YAlphaMask& mask);
    // Gives image's record in record; true when it is fresh (must be
    // uploaded). Leaves record alone for an empty image.
    static bool CreateDescriptor(YImageBase& image, YOpenGLTexture*& record);
    static void Upload(YOpenGLTexture& record, const YBitmap& bitmap, uint8_t repeat);
    static void UploadAlphaMask(YOpenGLTexture& record, const YAlphaMask& mask);
    // Raises "Error loading OpenGL texture: ..." for an OpenGL error, then
    // sets the filters and wrap mode.
    static void FinishUpload(YOpenGLTexture& record, uint8_t repeat);

    uint32_t GetName() const { return name_; }
    uint8_t GetFlags() const { return flags_; }
    int32_t GetContentWidth() const { return contentWidth_; }
    int32_t GetContentHeight() const { return contentHeight_; }
    int32_t GetTextureWidth() const { return textureWidth_; }
    int32_t GetTextureHeight() const { return textureHeight_; }
    double GetUExtent() const { return uExtent_; }
    double GetVExtent() const { return vExtent_; }
    const YRect& GetSourceRect() const { return sourceRect_; }
    int32_t GetSubTextureCount() const { return static_cast<int32_t>(subTextures_.size()); }

    // Process-wide state. The GPU's maximum texture side as the attach step
    // read it (2147483647 before), and whether textures of any size may be
    // tried; the first failed non-power-of-two upload clears it for good.
    // GUI thread.
    static int32_t maxTextureSize;
    static bool nonPowerOfTwoTextures;
    // Deletes the queued texture names in one call; a context of the share
    // group must be current. Waits for the queue lock.
    static void DeleteQueuedTextures();
    // Destroys every record still alive, detaching it from its image; their
    // names join the queue. GUI thread.
    static void ReleaseAll();
    // Forgets the queued names: their share group is gone, and a name may
    // be handed out again by the next one.
    static void DropQueuedTextures();
    // Counters for tests and benchmarks: live whole-image records, queued
    // names, and uploads since the process started.
    static int32_t GetLiveCount();
    static int32_t GetQueuedCount();
    static int64_t GetUploadCount();

private:
    YOpenGLTexture();
    static YOpenGLTexture* WholeBitmapTexture(YBitmap& bitmap, uint8_t repeat);
    YOpenGLTexture* FindOrMakeSubTexture(YBitmap& bitmap, const YRect& rect, uint8_t repeat);
    void Reset(const YImageBase& image);
    static void SetSizes(YOpenGLTexture& record, int32_t width, int32_t height);

    YImageBase* image_ = nullptr;  // the image whose slot owns this record
    uint32_t name_ = 0;
    uint8_t flags_ = 0;
    int32_t contentWidth_ = 0;
    int32_t contentHeight_ = 0;
    int32_t textureWidth_ = 0;
    int32_t textureHeight_ = 0;
    double uExtent_ = 1.0;
    double vExtent_ = 1.0;
    YRect sourceRect_;
    // Sorted by source rectangle as (left, top, right, bottom).
    std::vector<std::unique_ptr<YOpenGLTexture>> subTextures_;
    bool inList_ = false;
};
