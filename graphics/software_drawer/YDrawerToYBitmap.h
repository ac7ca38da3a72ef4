#pragma once
// The software drawer: every operation of YDrawer drawn into a YBitmap
// with the blend arithmetic of YBlendSteps.h. The window paints through
// one held in its record; code that paints off-screen builds one on the
// stack over its own bitmap.
//
// Every drawing operation has the same frame: its own argument checks, then
// inside one guarded call the kernel of the blend mode (None and values
// outside the modes draw nothing); a YException inside is dropped, anything
// else logged as "SYSTEM EXCEPTION! YDrawerToYBitmap::<operation>", and the
// operation returns with what it drew so far.
//
// The drawer owns nothing. Without a target it draws nothing and answers
// size 0 and an empty clip. Style look-ups go to the inner drawer (the base).
//
// Painting thread, one paint at a time; drawing allocates nothing (text
// lays out through YTextLayout, which may); never waits.
#include "graphics/draw/YDrawer.h"

class YDrawerToYBitmap : public YDrawer {
public:
    YDrawerToYBitmap() = default;
    explicit YDrawerToYBitmap(YBitmap* target) : target_(target) {}

    YBitmap* GetTarget() const { return target_; }
    // The line sequence starts over with a new target.
    void SetTarget(YBitmap* target) {
        target_ = target;
        linePointCount_ = 0;
    }
    int32_t GetLinePointCount() const { return linePointCount_; }

    int32_t GetWidth() override;
    int32_t GetHeight() override;
    YRect& GetClipRect(YRect& out) override;
    // Clamped to the bitmap; replaces the clip, does not intersect it.
    void SetClipRect(const YRect& rect) override;

    void PatBlt(const YRect& destination, YBitmap& source, const YRect& sourceRect, uint8_t alpha,
                YBlendMode mode) override;
    void BitBlt(YRect* destination, YBitmap& source, YPoint sourcePosition, uint8_t alpha, YBlendMode mode) override;
    void AlphaMask(YRect* destination, YAlphaMask& mask, YPoint maskPosition, YColor color, YBlendMode mode) override;
    void StretchBlt(const YRect& destination, YBitmap& source, YRect* sourceRect, uint8_t alpha,
                    YBlendMode mode) override;
    using YDrawer::AlphaMask;
    using YDrawer::BitBlt;
    using YDrawer::StretchBlt;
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

    // The outline of rect stored as the colour word (alpha included), each
    // pixel once, inside the bitmap's clip: frames a fresh bitmap.
    static void DrawRectangleCopy(YBitmap& bitmap, const YRect& rect, YColor color);

protected:
    // The target when it has pixels to draw into, else null.
    YBitmap* DrawTarget() const;

private:
    // The line sequence shared by LineTo and LineToF: the first call after
    // EndLine only stores its point; a later one draws when it can (draws)
    // and stores the point unless drawing failed; each completed call counts.
    template <class Draw, class Store>
    void ContinueLine(bool draws, Draw draw, Store store) {
        if (linePointCount_ <= 0) {
            store();
        } else if (draws) {
            if (!draw()) return;
            store();
        }
        ++linePointCount_;
    }

    YBitmap* target_ = nullptr;
    int32_t linePointCount_ = 0;
};
