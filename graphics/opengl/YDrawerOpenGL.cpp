/*
 * Runs the life of one window's OpenGL context and the frames painted through it. Initialize makes
 * the context, Attach reads the GPU's limits and may add a frame buffer, and then BeginFrame, the
 * drawing operations and EndFrame repeat until ReleaseContext. With a frame buffer the picture is
 * drawn at content size and Present scales it to the window; without one the viewport does the
 * scaling. Clip changes and open line strips stay pending until PrepareDraw settles them. Queued
 * texture names are shared by the process, and the count of live contexts decides when they are
 * dropped.
 */
#include "graphics/opengl/YDrawerOpenGL.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "core/errors/YException.h"
#include "graphics/image/YBitmap.h"
#include "graphics/opengl/YDrawerOpenGLSteps.h"
#include "graphics/opengl/YOpenGLTexture.h"
#include "gui/controls/YControl.h"

namespace {

// Drawers holding a context: when the last one goes, so does the share
// group with every texture. GUI thread.
int32_t gLiveContexts = 0;
// Whether the extension loader found the frame-buffer entry points.
bool gGlewReady = false;

// The frame buffer is worth its memory only on GPUs with room to spare.
constexpr int32_t kFrameBufferMinMaxTexture = 4096;
// At or below this maximum texture side, odd-sized textures are not tried.
constexpr int32_t kNoNpotMaxTexture = 2048;

bool IsUnscaled(double scale) { return std::fabs(scale - 1.0) < 1e-10; }

}  // namespace

YDrawerOpenGL::YDrawerOpenGL() = default;

YDrawerOpenGL::~YDrawerOpenGL() { ReleaseContext(); }

bool YDrawerOpenGL::Initialize(lh::platform::X11Display& display, uint64_t window) {
    lastError_ = YString();
    if (context_.Create(display, window)) {
        ++gLiveContexts;
        return true;
    }
    // Nothing of a failed set-up is kept: the context layer releases what
    // it made, so a later attempt starts clean. The message names the step,
    // then the system's reason.
    using Failure = lh::platform::X11GlContext::Failure;
    const char* step = "Error creating OpenGL context. ";
    if (context_.LastFailure() == Failure::kVisual) step = "Error retrieving OpenGL pixel format. ";
    if (context_.LastFailure() == Failure::kWindow) step = "Error initializing OpenGL pixel format. ";
    lastError_ = YString::FromCString((step + context_.LastError()).c_str());
    return false;
}

void YDrawerOpenGL::Attach(YControl* windowControl, bool frameBufferWanted) {
    windowControl_ = windowControl;
    if (!context_.MakeCurrent()) return;
    DeleteQueuedTextures();
    gGlewReady = glewInit() == GLEW_OK;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (maxSize > 0) YOpenGLTexture::maxTextureSize = maxSize;
    if (YOpenGLTexture::maxTextureSize <= kNoNpotMaxTexture) YOpenGLTexture::nonPowerOfTwoTextures = false;
    if (!gGlewReady) YOpenGLTexture::nonPowerOfTwoTextures = true;
    if (gGlewReady && YOpenGLTexture::maxTextureSize > kFrameBufferMinMaxTexture && GLEW_ARB_framebuffer_object &&
        frameBufferWanted) {
        // Clears an error left by earlier calls, so that the check below judges the two name
        // requests.
        glGetError();
        glGenFramebuffers(1, &frameBuffer_);
        glGenTextures(1, &frameTexture_);
        if (glGetError() != GL_NO_ERROR) frameBuffer_ = frameTexture_ = 0;
        // Sized to the window now: a frame buffer of no size would be
        // incomplete and given up for good.
        if (windowControl_ != nullptr) {
            contentWidth_ = windowControl_->width;
            contentHeight_ = windowControl_->height;
        }
        if (contentWidth_ > 0 && contentHeight_ > 0) ResizeFrameBuffer();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    context_.DoneCurrent();
}

int32_t YDrawerOpenGL::ResizeFrameBuffer() {
    if (frameBuffer_ == 0) return 0;
    // Bound before the size test because BeginFrame depends on this call to direct drawing into
    // the frame buffer, even when nothing is resized.
    glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer_);
    const bool anySize = YOpenGLTexture::nonPowerOfTwoTextures;
    const int32_t width = anySize ? contentWidth_ : opengl::FrameTextureSide(contentWidth_);
    const int32_t height = anySize ? contentHeight_ : opengl::FrameTextureSide(contentHeight_);
    if (width == frameTextureWidth_ && height == frameTextureHeight_) return 1;
    frameTextureWidth_ = width;
    frameTextureHeight_ = height;
    glBindTexture(GL_TEXTURE_2D, frameTexture_);
    // Null data leaves the new texture's pixels undefined, which is why result 2 makes BeginFrame
    // ask for a full repaint.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frameTexture_, 0);
    const GLenum buffers[] = {GL_COLOR_ATTACHMENT0};
    glDrawBuffers(1, buffers);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) return 2;
    // Given up for good: the window draws into its back buffer from now on.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &frameBuffer_);
    glDeleteTextures(1, &frameTexture_);
    // A zero name is what the rest of the drawer tests, so this switches viewport, clip,
    // presenting and screenshots to the back buffer.
    frameBuffer_ = frameTexture_ = 0;
    frameTextureWidth_ = frameTextureHeight_ = 0;
    return 0;
}

bool YDrawerOpenGL::BeginFrame(YSize size, double scaleX, double scaleY) {
    if (!context_.MakeCurrent()) return false;
    inFrame_ = true;
    DeleteQueuedTextures();
    contentWidth_ = size.width;
    contentHeight_ = size.height;
    scaleX_ = scaleX;
    scaleY_ = scaleY;
    scaled_ = !IsUnscaled(scaleX) || !IsUnscaled(scaleY);
    // 101 units at 1.5 make 151.5, which lround takes to 152 pixels.
    pixelWidth_ = static_cast<int32_t>(std::lround(contentWidth_ * scaleX));
    pixelHeight_ = static_cast<int32_t>(std::lround(contentHeight_ * scaleY));
    const bool fullRepaint = ResizeFrameBuffer() != 1;
    if (fullRepaint && windowControl_ != nullptr) windowControl_->RepaintAll();
    // The edges are inclusive, and the box covers the same area as the scissor set below, so no
    // clip change is pending.
    clipRect_ = {0, 0, contentWidth_ - 1, contentHeight_ - 1};
    clipDirty_ = false;
    const int32_t targetWidth = frameBuffer_ != 0 ? contentWidth_ : pixelWidth_;
    const int32_t targetHeight = frameBuffer_ != 0 ? contentHeight_ : pixelHeight_;
    glViewport(0, 0, targetWidth, targetHeight);
    glScissor(0, 0, targetWidth, targetHeight);
    if (frameBuffer_ == 0) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Origin top left, y down, integers on pixel centres.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // These bounds are content units while the viewport may be in pixels, which gives the scaling
    // when there is no frame buffer.
    glOrtho(0.0, contentWidth_, contentHeight_, 0.0, 0.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Unit 3 lands at 3.5, the middle of the fourth pixel; image quads reach half a unit outwards
    // to meet the pixel edges again.
    glTranslatef(0.5f, 0.5f, 0.0f);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_POLYGON_SMOOTH);
    glEnable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_TEXTURE_2D);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    return fullRepaint;
}

// The open strip must end before Present issues state calls, and the screenshot is taken before
// SwapBuffers. GuardedCall keeps a failed read from skipping the swap and the release of the
// context.
void YDrawerOpenGL::EndFrame(YBitmap* screenshot) {
    if (!inFrame_) return;
    CloseOpenLine();
    if (frameBuffer_ != 0) Present();
    glFlush();
    if (screenshot != nullptr)
        GuardedCall("YDrawerOpenGL::GetScreenShot", [&] { ReadPixels(*screenshot, pixelWidth_, pixelHeight_); });
    context_.SwapBuffers();
    context_.DoneCurrent();
    inFrame_ = false;
}

void YDrawerOpenGL::Present() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, pixelWidth_, pixelHeight_);
    clipRect_ = {0, 0, pixelWidth_ - 1, pixelHeight_ - 1};
    clipDirty_ = false;
    glScissor(0, contentHeight_ - pixelHeight_, pixelWidth_, pixelHeight_);
    // Drops BeginFrame's half-unit shift so that the quad's corners lie on pixel edges; the
    // projection still spans the content size, so the quad fills the window's viewport.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBlendFunc(GL_ONE, GL_ZERO);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glColor4ub(255, 255, 255, 255);
    glBindTexture(GL_TEXTURE_2D, frameTexture_);
    // Unscaled, one texel meets one pixel and nearest copies it exactly; linear blends neighbours
    // when the sizes differ.
    const GLint filter = scaled_ ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    // The texture may be larger than the content: 300 units in a 512 wide texture stop at u =
    // 0.586.
    const float u = static_cast<float>(contentWidth_) / static_cast<float>(frameTextureWidth_);
    const float v = static_cast<float>(contentHeight_) / static_cast<float>(frameTextureHeight_);
    const auto w = static_cast<float>(contentWidth_), h = static_cast<float>(contentHeight_);
    glBegin(GL_QUADS);
    // The top corners take v and the bottom ones 0, because GL counts texture rows from the
    // bottom.
    glTexCoord2f(0.0f, v);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(u, v);
    glVertex2f(w, 0.0f);
    glTexCoord2f(u, 0.0f);
    glVertex2f(w, h);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, h);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
}

void YDrawerOpenGL::ReadPixels(YBitmap& bitmap, int32_t width, int32_t height) {
    bitmap.SetSize({width, height});
    if (width <= 0 || height <= 0) return;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, bitmap.GetPixels());
    // GL gives the bottom row first; the bitmap keeps the top row first.
    YColor* pixels = bitmap.GetPixels();
    // Swaps row y with its mirror; of five rows, 0 and 4, then 1 and 3 change places and row 2
    // stays.
    for (int32_t y = 0; y < height / 2; ++y)
        std::swap_ranges(pixels + static_cast<size_t>(y) * width, pixels + static_cast<size_t>(y + 1) * width,
                         pixels + static_cast<size_t>(height - 1 - y) * width);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) pixels[i] |= 0xFF000000u;
    bitmap.MarkChanged();
}

void YDrawerOpenGL::GetScreenShot(YBitmap& bitmap) {
    GuardedCall("YDrawerOpenGL::GetScreenShot", [&] {
        bitmap.SetSize({pixelWidth_, pixelHeight_});
        if (!context_.MakeCurrent()) return;
        DeleteQueuedTextures();
        // The frame buffer holds the picture at the content size; read it,
        // not a back buffer that a swap has left undefined.
        if (frameBuffer_ != 0) {
            glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer_);
            ReadPixels(bitmap, contentWidth_, contentHeight_);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        } else {
            ReadPixels(bitmap, pixelWidth_, pixelHeight_);
        }
        context_.DoneCurrent();
    });
}

void YDrawerOpenGL::ReleaseContext() {
    // Reset before the context test, so a repeated call, such as the destructor's after an
    // explicit release, ends in the same empty state.
    pixelWidth_ = pixelHeight_ = 0;
    linePointCount_ = 0;
    frameBuffer_ = frameTexture_ = 0;  // they go with the context
    frameTextureWidth_ = frameTextureHeight_ = 0;
    inFrame_ = false;
    if (!context_.HasContext()) return;
    // The last context of the process takes the share group with it: its
    // texture names must neither be deleted later nor count as uploaded.
    if (gLiveContexts == 1) {
        const bool current = context_.MakeCurrent();
        // Runs while the count is still 1 and the context may be current, so that names queued by
        // now can be deleted; the drop at the end covers the case where it could not be made
        // current.
        YOpenGLTexture::ReleaseAll();
        if (current) YOpenGLTexture::DeleteQueuedTextures();
    }
    context_.DoneCurrent();
    context_.Release();
    if (--gLiveContexts == 0) YOpenGLTexture::DropQueuedTextures();
}

void YDrawerOpenGL::ReleaseGlobalContext() {
    YOpenGLTexture::ReleaseAll();
    // While a context lives, the queue is kept for the next DeleteQueuedTextures, which BeginFrame
    // runs with a current context.
    if (gLiveContexts == 0) YOpenGLTexture::DropQueuedTextures();
}

void YDrawerOpenGL::DeleteQueuedTextures() { YOpenGLTexture::DeleteQueuedTextures(); }

YRect& YDrawerOpenGL::GetClipRect(YRect& out) {
    out = clipRect_;
    return out;
}

void YDrawerOpenGL::SetClipRect(const YRect& rect) {
    if (rect == clipRect_) return;
    clipRect_ = rect;
    // glScissor waits for ApplyClip, so several clip changes between two draws cost one GL call.
    clipDirty_ = true;
}

void YDrawerOpenGL::ApplyClip() {
    if (!clipDirty_) return;
    clipDirty_ = false;
    int32_t l = clipRect_.left, t = clipRect_.top, r = clipRect_.right, b = clipRect_.bottom;
    if (frameBuffer_ == 0 && scaled_) {
        l = static_cast<int32_t>(std::lround(l * scaleX_));
        r = static_cast<int32_t>(std::lround(r * scaleX_));
        t = static_cast<int32_t>(std::lround(t * scaleY_));
        b = static_cast<int32_t>(std::lround(b * scaleY_));
    }
    // GL measures the box from the bottom: at height 100, rows 10 to 19 give a start of 80 and a
    // height of 10.
    const int32_t height = frameBuffer_ != 0 ? contentHeight_ : pixelHeight_;
    // An empty clip is a zero-sized box: nothing passes.
    glScissor(l, height - 1 - b, std::max(0, r - l + 1), std::max(0, b - t + 1));
}

void YDrawerOpenGL::CloseOpenLine() {
    // GL rejects most state calls between glBegin and glEnd, so the strip ends here before
    // anything else is issued.
    if (linePointCount_ > 0) glEnd();
    linePointCount_ = 0;
}

void YDrawerOpenGL::PrepareDraw() {
    CloseOpenLine();
    ApplyClip();
}

void YDrawerOpenGL::SetColor(YColor color) {
    glColor4ub(static_cast<GLubyte>(RedOf(color)), static_cast<GLubyte>(GreenOf(color)),
               static_cast<GLubyte>(BlueOf(color)), static_cast<GLubyte>(AlphaOf(color)));
}

void YDrawerOpenGL::SetBlendMode(YBlendMode mode) {
    // Source and destination run from 0 to 1. Modulate multiplies them, Invert with white turns
    // 0.25 into 0.75, Add lays alpha times source on top, and Subtract scales the destination by
    // one minus source: 0.8 under 0.5 leaves 0.4. Modulate, Copy, Invert and Subtract take no
    // account of source alpha.
    switch (mode) {
        case YBlendMode::Modulate: glBlendFunc(GL_ZERO, GL_SRC_COLOR); break;
        case YBlendMode::Copy: glBlendFunc(GL_ONE, GL_ZERO); break;
        case YBlendMode::Invert: glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ZERO); break;
        case YBlendMode::Add: glBlendFunc(GL_SRC_ALPHA, GL_ONE); break;
        case YBlendMode::Subtract: glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR); break;
        default: glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); break;
    }
}
