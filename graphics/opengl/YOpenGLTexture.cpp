#include "graphics/opengl/YOpenGLTexture.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <tuple>

#include "core/concurrency/YCriticalSection.h"
#include "core/errors/YException.h"
#include "graphics/image/YAlphaMask.h"
#include "graphics/image/YBitmap.h"

int32_t YOpenGLTexture::maxTextureSize = INT32_MAX;
bool YOpenGLTexture::nonPowerOfTwoTextures = true;

namespace {

// The records alive and the names waiting for deletion. Records are made
// on the GUI thread but may be destroyed on any thread, so the list and the
// queue share one lock; the walk of ReleaseAll holds it too.
struct TextureRegistry {
    YCriticalSection lock;
    std::vector<YOpenGLTexture*> live;
    std::vector<uint32_t> deleted;
    int64_t uploads = 0;
};

TextureRegistry& Registry() {
    static TextureRegistry registry;
    return registry;
}

// 1 and 2 stay; otherwise the next power of two, never below least.
int32_t PowerOfTwoSide(int32_t n, int32_t least) {
    int32_t side = n <= 2 ? n : 1;
    if (n > 2)
        while (side < n) side *= 2;
    return std::max(side, least);
}

bool RectLess(const YRect& a, const YRect& b) {
    return std::tie(a.left, a.top, a.right, a.bottom) < std::tie(b.left, b.top, b.right, b.bottom);
}

// A leftover error of an unrelated call must not be blamed on the upload.
void DrainGlErrors() {
    for (int32_t i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

void TexImage(GLint internalFormat, int32_t width, int32_t height, GLenum format, const void* pixels) {
    ++Registry().uploads;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
}

// Rows of width padded with their last pixel to textureWidth, rows below
// height repeating the last row: linear filtering at the content's edge
// then never mixes in undefined texels.
template <class T>
std::vector<T> PadToTexture(const T* rows, int32_t width, int32_t height, int32_t textureWidth, int32_t textureHeight) {
    std::vector<T> padded(static_cast<size_t>(textureWidth) * textureHeight);
    for (int32_t y = 0; y < textureHeight; ++y) {
        const T* from = rows + static_cast<size_t>(std::min(y, height - 1)) * width;
        T* to = padded.data() + static_cast<size_t>(y) * textureWidth;
        std::copy(from, from + width, to);
        std::fill(to + width, to + textureWidth, from[width - 1]);
    }
    return padded;
}

}  // namespace

YOpenGLTexture::YOpenGLTexture() { glGenTextures(1, &name_); }

YOpenGLTexture::~YOpenGLTexture() {
    TextureRegistry& registry = Registry();
    YScopedLock hold(registry.lock);
    if (inList_) std::erase(registry.live, this);
    if (name_ != 0) registry.deleted.push_back(name_);
    subTextures_.clear();  // each queues its own name under the same (recursive) lock
}

bool YOpenGLTexture::CreateDescriptor(YImageBase& image, YOpenGLTexture*& record) {
    if (image.GetWidth() <= 0 || image.GetHeight() <= 0) return false;
    auto* existing = static_cast<YOpenGLTexture*>(image.GetTexture());
    if (!image.IsChanged() && existing != nullptr) {
        record = existing;
        return false;
    }
    return GuardedCall("YOpenGLTexture::CreateDescriptor", false, [&] {
        image.ClearChanged();
        if (existing == nullptr) {
            existing = new YOpenGLTexture();
            existing->image_ = &image;
            image.SetTexture(existing);
            YScopedLock hold(Registry().lock);
            Registry().live.push_back(existing);
            existing->inList_ = true;
        }
        existing->Reset(image);
        record = existing;
        return true;
    });
}

void YOpenGLTexture::Reset(const YImageBase& image) {
    sourceRect_ = {0, 0, image.GetWidth() - 1, image.GetHeight() - 1};
    flags_ &= static_cast<uint8_t>(~kUploaded);
    subTextures_.clear();
}

YOpenGLTexture* YOpenGLTexture::Get(YBitmap& bitmap, YRect& rect, uint8_t repeat) {
    return GuardedCall("YOpenGLTexture::Get", static_cast<YOpenGLTexture*>(nullptr), [&]() -> YOpenGLTexture* {
        const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
        const bool fits = w <= maxTextureSize && h <= maxTextureSize;
        // A bitmap too large for one texture never takes the whole-bitmap
        // road, also when the whole of it is asked for.
        if (fits && (rect == YRect{0, 0, w - 1, h - 1} || repeat == 0)) return WholeBitmapTexture(bitmap, repeat);
        YOpenGLTexture* record = nullptr;
        CreateDescriptor(bitmap, record);
        if (record == nullptr) return nullptr;
        YOpenGLTexture* sub = record->FindOrMakeSubTexture(bitmap, rect, repeat);
        if (repeat == 0) rect = {0, 0, sub->contentWidth_ - 1, sub->contentHeight_ - 1};
        return sub;
    });
}

YOpenGLTexture* YOpenGLTexture::WholeBitmapTexture(YBitmap& bitmap, uint8_t repeat) {
    YOpenGLTexture* record = nullptr;
    const bool fresh = CreateDescriptor(bitmap, record);
    if (record == nullptr) return nullptr;
    if (!fresh && (record->flags_ & kUploaded) != 0) return record;
    GuardedCall("YOpenGLTexture::Get (create texture)", [&] { Upload(*record, bitmap, repeat); });
    return record;
}

YOpenGLTexture* YOpenGLTexture::FindOrMakeSubTexture(YBitmap& bitmap, const YRect& rect, uint8_t repeat) {
    auto at = std::lower_bound(subTextures_.begin(), subTextures_.end(), rect,
                               [](const auto& record, const YRect& r) { return RectLess(record->sourceRect_, r); });
    if (at != subTextures_.end() && (*at)->sourceRect_ == rect) return at->get();
    std::unique_ptr<YOpenGLTexture> sub(new YOpenGLTexture());
    sub->sourceRect_ = rect;
    YBitmap part;
    part.SetSize({rect.Width(), rect.Height()});
    YRect whole{0, 0, rect.Width() - 1, rect.Height() - 1};
    part.CopyRect(whole, bitmap, {rect.left, rect.top});
    part.SetFlags(bitmap.GetFlags());
    Upload(*sub, part, repeat);  // a failure leaves this call without a texture
    YOpenGLTexture* made = sub.get();
    subTextures_.insert(at, std::move(sub));
    return made;
}

void YOpenGLTexture::SetSizes(YOpenGLTexture& record, int32_t width, int32_t height) {
    record.contentWidth_ = width;
    record.contentHeight_ = height;
    record.textureWidth_ = width;
    record.textureHeight_ = height;
    record.uExtent_ = 1.0;
    record.vExtent_ = 1.0;
}

void YOpenGLTexture::Upload(YOpenGLTexture& record, const YBitmap& bitmap, uint8_t repeat) {
    const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
    record.flags_ = static_cast<uint8_t>(kUploaded | (bitmap.GetFlags() & kNearestWhenEnlarged));
    glBindTexture(GL_TEXTURE_2D, record.name_);
    SetSizes(record, w, h);
    DrainGlErrors();
    const bool fits = w <= maxTextureSize && h <= maxTextureSize;
    if (nonPowerOfTwoTextures && fits) {
        TexImage(GL_RGBA, w, h, GL_BGRA, bitmap.GetPixels());
        if (glGetError() == GL_NO_ERROR) {
            FinishUpload(record, repeat);
            return;
        }
        nonPowerOfTwoTextures = false;
    }
    int32_t tw = nonPowerOfTwoTextures ? w : PowerOfTwoSide(w, 1);
    int32_t th = nonPowerOfTwoTextures ? h : PowerOfTwoSide(h, 1);
    if (tw > maxTextureSize || th > maxTextureSize || repeat != 0) {
        // The whole source resampled onto the texture: a too large bitmap
        // is drawn a little softer instead of not at all.
        tw = std::min(tw, maxTextureSize);
        th = std::min(th, maxTextureSize);
        YBitmap resized;
        resized.ResizeFrom(bitmap, {tw, th}, kFilterBilinear);
        record.textureWidth_ = tw;
        record.textureHeight_ = th;
        TexImage(GL_RGBA, tw, th, GL_BGRA, resized.GetPixels());
    } else {
        const auto padded = PadToTexture(bitmap.GetPixels(), w, h, tw, th);
        record.textureWidth_ = tw;
        record.textureHeight_ = th;
        record.uExtent_ = static_cast<double>(w) / tw;
        record.vExtent_ = static_cast<double>(h) / th;
        TexImage(GL_RGBA, tw, th, GL_BGRA, padded.data());
    }
    FinishUpload(record, repeat);
}

YOpenGLTexture* YOpenGLTexture::GetAlphaMask(YAlphaMask& mask) {
    return GuardedCall("YOpenGLTexture::Get", static_cast<YOpenGLTexture*>(nullptr), [&] {
        YOpenGLTexture* record = nullptr;
        if (!CreateDescriptor(mask, record) || record == nullptr) return record;
        GuardedCall("YOpenGLTexture::Get (create texture alphamask)", [&] { UploadAlphaMask(*record, mask); });
        return record;
    });
}

void YOpenGLTexture::UploadAlphaMask(YOpenGLTexture& record, const YAlphaMask& mask) {
    const int32_t w = mask.GetWidth(), h = mask.GetHeight();
    record.flags_ = static_cast<uint8_t>(kUploaded | (mask.GetFlags() & kNearestWhenEnlarged));
    glBindTexture(GL_TEXTURE_2D, record.name_);
    SetSizes(record, w, h);
    // Masks (glyphs above all) are small: always padded to a power of two,
    // at least 4, so no driver has to take odd alpha textures.
    record.textureWidth_ = std::min(PowerOfTwoSide(w, 4), std::max(4, maxTextureSize));
    record.textureHeight_ = std::min(PowerOfTwoSide(h, 4), std::max(4, maxTextureSize));
    record.uExtent_ = static_cast<double>(w) / record.textureWidth_;
    record.vExtent_ = static_cast<double>(h) / record.textureHeight_;
    DrainGlErrors();
    if (w <= record.textureWidth_ && h <= record.textureHeight_) {
        const auto padded = PadToTexture(mask.GetBytes(), w, h, record.textureWidth_, record.textureHeight_);
        TexImage(GL_ALPHA, record.textureWidth_, record.textureHeight_, GL_ALPHA, padded.data());
    } else {
        YAlphaMask resized;
        resized.CopyResized(mask, {record.textureWidth_, record.textureHeight_}, kFilterBilinear);
        record.uExtent_ = record.vExtent_ = 1.0;
        TexImage(GL_ALPHA, record.textureWidth_, record.textureHeight_, GL_ALPHA, resized.GetBytes());
    }
    FinishUpload(record, 0);
}

void YOpenGLTexture::FinishUpload(YOpenGLTexture& record, uint8_t repeat) {
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        glBindTexture(GL_TEXTURE_2D, 0);
        const auto* text = reinterpret_cast<const char*>(gluErrorString(error));
        YString message = "Error loading OpenGL texture: "_ys;
        message += YString::FromCString(text != nullptr ? text : "");
        throw YException(message);
    }
    const GLint wrap = repeat != 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glBindTexture(GL_TEXTURE_2D, record.name_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void YOpenGLTexture::DeleteQueuedTextures() {
    TextureRegistry& registry = Registry();
    YScopedLock hold(registry.lock);
    if (registry.deleted.empty()) return;
    glDeleteTextures(static_cast<GLsizei>(registry.deleted.size()), registry.deleted.data());
    registry.deleted.clear();  // keeps its storage for the next batch
}

void YOpenGLTexture::ReleaseAll() {
    TextureRegistry& registry = Registry();
    YScopedLock hold(registry.lock);
    while (!registry.live.empty()) {
        YOpenGLTexture* last = registry.live.back();
        registry.live.pop_back();
        last->inList_ = false;
        // The image owns the record. Whoever takes it off the image deletes
        // it: an image destroyed on another thread right now has taken it
        // already and deletes it once this walk lets go of the lock.
        if (last->image_ == nullptr || last->image_->TakeTexture(last)) delete last;
    }
}

void YOpenGLTexture::DropQueuedTextures() {
    YScopedLock hold(Registry().lock);
    Registry().deleted.clear();
}

int32_t YOpenGLTexture::GetLiveCount() {
    YScopedLock hold(Registry().lock);
    return static_cast<int32_t>(Registry().live.size());
}

int32_t YOpenGLTexture::GetQueuedCount() {
    YScopedLock hold(Registry().lock);
    return static_cast<int32_t>(Registry().deleted.size());
}

int64_t YOpenGLTexture::GetUploadCount() { return Registry().uploads; }
