#pragma once
// The drawing interface painted through OpenGL 1.x onto a window's own
// rendering context. Every framework window that may use OpenGL carries one
// beside its software drawer; the window paints through it while it has a
// context. A frame runs from BeginFrame to EndFrame; the context is current
// on the GUI thread only then (and briefly in Attach and GetScreenShot), so
// the windows of several plug-ins in one process paint in turn.
//
// Drawing coordinates are the frame's units with integers at pixel centres
// and y downwards. With an off-screen frame buffer the picture survives
// from frame to frame (a window repaints only what changed); without it
// each frame starts opaque black.
//
// Both drawers paint the same picture: blend mode None and values outside
// the modes draw nothing, a negative source position shifts the
// destination as the software drawer's blit clip does, and two-point lines
// and three-point polygons are drawn.
//
// GUI thread only; drawing operations only between BeginFrame and
// EndFrame. Each one catches what is thrown inside it (a YException
// silently, anything else logged as "SYSTEM EXCEPTION! YDrawerOpenGL::<op>").
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/strings/YString.h"
#include "graphics/draw/YDrawer.h"
#include "graphics/image/YAlphaMask.h"
#include "platform/x11/X11GlContext.h"

class YControl;
class YOpenGLTexture;

class YDrawerOpenGL : public YDrawer {
public:
    static constexpr int32_t kMaskCacheSize = 64;

    // No OpenGL call.
    YDrawerOpenGL();
    ~YDrawerOpenGL() override;

    // Binds the drawer to window and makes its context (sharing with the
    // process's others). False with the reason in GetLastError; whatever
    // was made is released again. Makes no context current.
    bool Initialize(lh::platform::X11Display& display, uint64_t window);
    bool HasContext() const { return context_.HasContext(); }
    const YString& GetLastError() const { return lastError_; }
    // The window control's attach step: loads the extensions, reads the
    // GPU's limits and, where they allow it and "Enable" is not 2, makes
    // the off-screen frame buffer at the control's size (frameBufferWanted
    // false: "Enable" is 2).
    void Attach(YControl* windowControl, bool frameBufferWanted);

    // Makes the context current and prepares a frame of size (drawing
    // units) at scale device pixels per unit. Returns true when the whole
    // window must be painted (first frame, a new frame-buffer texture, or
    // no frame buffer); the window control's RepaintAll is called then.
    bool BeginFrame(YSize size, double scaleX, double scaleY);
    // Presents the frame and releases the context. With screenshot, the
    // finished picture is read into it before the buffers are swapped
    // (after a swap the back buffer holds nothing defined).
    void EndFrame(YBitmap* screenshot = nullptr);
    // 0: no usable frame buffer; 1: it had the size already; 2: its texture
    // was (re)allocated and it is complete.
    int32_t ResizeFrameBuffer();
    // Between frames: the frame buffer's picture (opaque, top row first);
    // without a frame buffer, the back buffer, which only holds a picture
    // until the next swap. Never throws.
    void GetScreenShot(YBitmap& bitmap);
    // Gives up the context. Also run by the destructor. When it was the last
    // context of the process the shared textures go with it.
    void ReleaseContext();
    // Frees every texture record and the queued names of the process.
    static void ReleaseGlobalContext();
    // Deletes the queued texture names; a context must be current.
    static void DeleteQueuedTextures();

    // State readers for the window system and tests.
    bool HasFrameBuffer() const { return frameBuffer_ != 0; }
    YSize GetFrameTextureSize() const { return {frameTextureWidth_, frameTextureHeight_}; }
    bool IsScaled() const { return scaled_; }
    bool IsClipDirty() const { return clipDirty_; }
    bool IsInFrame() const { return inFrame_; }

    int32_t GetWidth() override { return pixelWidth_; }
    int32_t GetHeight() override { return pixelHeight_; }
    YRect& GetClipRect(YRect& out) override;
    void SetClipRect(const YRect& rect) override;
    void PatBlt(const YRect& destination, YBitmap& source, const YRect& sourceRect, uint8_t alpha,
                YBlendMode mode) override;
    void BitBlt(YRect* destination, YBitmap& source, YPoint sourcePosition, uint8_t alpha, YBlendMode mode) override;
    void AlphaMask(YRect* destination, YAlphaMask& mask, YPoint maskPosition, YColor color, YBlendMode mode) override;
    void StretchBlt(const YRect& destination, YBitmap& source, YRect* sourceRect, uint8_t alpha,
                    YBlendMode mode) override;
    void StretchBlt(const YDRect& destination, YBitmap& source, YRect* sourceRect, uint8_t alpha,
                    YBlendMode mode) override;
    using YDrawer::AlphaMask;
    using YDrawer::BitBlt;
    void StretchBltH(const YRect& destination, YBitmap& source, const YRect& sourceRect, uint8_t alpha,
                     YBlendMode mode) override;
    void StretchBltV(const YRect& destination, YBitmap& source, const YRect& sourceRect, uint8_t alpha,
                     YBlendMode mode) override;
    void RotatedBlt(const YRect& destination, YBitmap& source, YRect* sourceRect, float angle, uint8_t alpha,
                    YBlendMode mode) override;
    void StretchBltArc(const YRect& destination, YBitmap& source, YRect* sourceRect, double angle1, double angle2,
                       uint8_t alpha, YBlendMode mode) override;
    void AlignedTextOut(YFont* font, YRect* rect, const YString& text, uint8_t flags, YColor color,
                        YBlendMode mode) override;
    void LineTo(YPoint point, const YPen& pen) override;
    void Line(YPoint from, YPoint to, const YPen& pen) override;
    void LineToF(YDPoint point, const YPen& pen) override;
    void Line(YDPoint from, YDPoint to, const YPen& pen) override;
    void EndLine() override;
    void Rectangle(YRect* rect, YColor color, YBlendMode mode) override;
    void FillRectangle(YRect* rect, YColor color, YBlendMode mode) override;
    void FillRectangleGradient(const YRect& rect, YColor first, YColor second, int32_t direction,
                               YBlendMode mode) override;
    void RoundRectangle(const YRect& rect, int32_t radius, YColor color, YBlendMode mode) override;
    void FillRoundRectangle(YRect* rect, int32_t radius, YColor color, YBlendMode mode) override;
    void Circle(YPoint centre, int32_t radius, YColor color, YBlendMode mode) override;
    void FillCircle(YPoint centre, int32_t radius, YColor color, YBlendMode mode) override;
    void FillTriangle(YPoint a, YPoint b, YPoint c, YColor color, YBlendMode mode) override;
    void PolyLine(const YPointArray& points, const YPen& pen, YPoint offset) override;
    void PolyLineF(const YDPointArray& points, const YPen& pen, YPoint offset) override;
    void FillPolygon(const YPointArray& points, YColor color, YBlendMode mode, YPoint offset) override;
    void FillPolygon(const YDPointArray& points, YColor color, YBlendMode mode, YPoint offset) override;
    void PaintHorizontalPolyLine(const YDPointArray& points, const YPen& pen, YPoint offset) override;
    void PaintHorizontalGraph(YDPointArray& points, int32_t baseline, YGraphColors& colors, YBlendMode mode,
                              YPoint offset) override;
    void PaintHorizontalIntervalGraph(const YDPointArray& upper, const YDPointArray& lower, YColor color,
                                      YBlendMode mode, YPoint offset) override;
    void SetPixel(YPoint point, YColor color) override;

    // The unit normals of a poly-line (bisectors at inner joints), times
    // scale, in the offset array: one (x, y) pair per point.
    void ComputeLineOffsets(const YDPointArray& points, double scale);
    const std::vector<double>& GetLineOffsets() const { return offsets_; }
    // Arc points of a quarter circle of radius at count angles strictly
    // between 0 and a quarter turn; form 0 the sine and cosine offsets,
    // form 1 their distances from the corner square's sides.
    void ComputeArcPoints(double radius, int32_t count, int32_t form);
    const std::vector<double>& GetArcA() const { return arcA_; }
    const std::vector<double>& GetArcB() const { return arcB_; }
    // The cached coverage masks of rounded corners and discs (entry r - 1
    // for radius r); empty until first drawn.
    const YAlphaMask& GetCornerMask(int32_t radius) const { return cornerMasks_[radius - 1]; }
    const YAlphaMask& GetCircleMask(int32_t radius) const { return circleMasks_[radius - 1]; }

private:
    // The steps every operation that issues GL calls shares. ApplyClip
    // issues glScissor only when the clip changed since; PrepareDraw also
    // closes a line strip left open (it would swallow every later call).
    void ApplyClip();
    void PrepareDraw();
    void SetColor(YColor color);
    static void SetBlendMode(YBlendMode mode);
    void PaintGLTexture(const YRect& destination, const YRect& texture, const YOpenGLTexture* record, YBlendMode mode);
    void PaintGLTexture(const YDRect& destination, const YRect& texture, const YOpenGLTexture* record, YBlendMode mode);
    void BindWithFilter(const YOpenGLTexture& record, bool enlarged);
    void CloseOpenLine();
    // One point of the open line strip, opening it with the first.
    void StripPoint(const YPen& pen);
    void Segment(const char* where, const YPen& pen, YDPoint from, YDPoint to);
    // Fills the first count points of the outline array.
    void FillOutline(int32_t count, YColor color, YBlendMode mode);
    void Present();
    void ReadPixels(YBitmap& bitmap, int32_t width, int32_t height);
    void FeatheredStrips(size_t vertexCount, YColor color);

    lh::platform::X11GlContext context_;
    YControl* windowControl_ = nullptr;
    int32_t pixelWidth_ = 0;
    int32_t pixelHeight_ = 0;
    int32_t contentWidth_ = 0;
    int32_t contentHeight_ = 0;
    double scaleX_ = 1.0;
    double scaleY_ = 1.0;
    bool scaled_ = false;
    bool inFrame_ = false;
    YRect clipRect_;
    bool clipDirty_ = false;
    int32_t linePointCount_ = 0;
    uint32_t frameBuffer_ = 0;
    uint32_t frameTexture_ = 0;
    int32_t frameTextureWidth_ = 0;
    int32_t frameTextureHeight_ = 0;
    // Scratch arrays of the arc, poly-line and graph operations: they only
    // grow, so steady painting allocates nothing.
    std::vector<double> arcA_;
    std::vector<double> arcB_;
    std::vector<double> offsets_;
    std::vector<float> vertices_;
    std::vector<float> fringe_;
    std::vector<uint32_t> colors_;
    std::vector<double> outline_;  // polygon corners as (x, y, 0) for the tessellator
    std::array<YAlphaMask, kMaskCacheSize> cornerMasks_;
    std::array<YAlphaMask, kMaskCacheSize> circleMasks_;
    YString lastError_;
};
