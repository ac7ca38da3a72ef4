#pragma once
// A drawer that draws nothing itself: it passes every operation to its
// inner drawer with every position moved by a fixed offset, and may report
// a fixed size of its own. Parts of a window that paint in local
// coordinates go through one; offset drawers nest, their offsets adding up.
//
// Text is the exception: it reaches a drawer through YDrawer::AlignedTextOut,
// which has already added the offset of the whole chain, so the text
// operation is passed on unshifted. Point lists are passed on untouched;
// only their origin point moves.
//
// Without an inner drawer it draws nothing and answers neutral values. It
// owns nothing.
//
// Painting thread; allocates nothing; never waits.
#include "graphics/draw/YDrawer.h"

class YOffsetDrawer : public YDrawer {
public:
    // A fixed size of 0 on an axis reports the inner drawer's size less the
    // offset on that axis.
    YOffsetDrawer(YDrawer* inner, YPoint offset, YSize fixedSize = {});

    int32_t GetWidth() override;
    int32_t GetHeight() override;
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

private:
    YRect Moved(const YRect& r) const;
    YDRect Moved(const YDRect& r) const;
    YPoint Moved(YPoint p) const;
    YDPoint Moved(YDPoint p) const;
};
