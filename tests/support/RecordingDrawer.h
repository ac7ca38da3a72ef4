#pragma once
// A YDrawer that draws nothing and logs every drawing call with its
// arguments, for tests of code that paints (captions, mark-up, controls,
// forwarding drawers). It answers the style look-ups from fields a test
// fills in, and keeps a clip rectangle and a draw state like a real drawer.
//
// Each call is one DrawCall; fields a call does not use keep their
// defaults. Which field holds what:
//   rect     destination, layout or shape rectangle (as received)
//   drect    the fractional destination of the YDRect StretchBlt
//   source   source rectangle of the blits
//   point    source or mask position, circle centre, line start or point,
//            first triangle corner; point2/point3 the others
//   fpoint   fractional line points (fpoint2 the end)
//   value    alpha of blits, radius, gradient direction, text layout
//            flags, pen width, graph baseline
//   color    colour (pen colour for lines); color2 the gradient's second
//   object   the bitmap, mask or font passed
//   points   point lists (points2: the lower curve of an interval graph)
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/draw/YDrawer.h"

namespace lh::test {

struct DrawCall {
    std::string name;
    YRect rect;
    YDRect drect;
    YRect source;
    YPoint point;
    YPoint point2;
    YPoint point3;
    YDPoint fpoint;
    YDPoint fpoint2;
    YPoint offset;
    YColor color = 0;
    YColor color2 = 0;
    YBlendMode mode = YBlendMode::None;
    int32_t value = 0;
    double angle1 = 0.0;
    double angle2 = 0.0;
    const void* object = nullptr;
    std::u16string text;
    std::vector<YDPoint> points;
    std::vector<YDPoint> points2;
};

class RecordingDrawer : public YDrawer {
public:
    explicit RecordingDrawer(int32_t width = 640, int32_t height = 480);

    // What the drawer logged, in call order. Clip and state changes are
    // logged too ("SetClipRect", "SetState"); look-ups are not.
    std::vector<DrawCall> calls;

    // Style answers. fonts[i] answers GetStdFont(i); -1 asks for
    // defaultFontIndex. colors[i] answers GetStdColor(i); metrics[i]
    // GetStdMetric(i). Indices outside the tables answer null or 0.
    std::vector<YFont*> fonts;
    int32_t defaultFontIndex = 0;
    std::vector<YColor> colors;
    std::vector<int32_t> metrics;
    std::vector<YAlphaMask*> icons;
    std::vector<YBitmap*> bitmaps;
    // ScaleX and ScaleY: value * scale rounded to nearest.
    double scale = 1.0;
    // false: the look-ups and the draw state are the base class's (passed
    // to the inner drawer, neutral without one), as on a drawer that
    // carries no style.
    bool carriesStyle = true;

    // Calls with this name, in order.
    std::vector<const DrawCall*> Find(const std::string& name) const;
    int32_t Count(const std::string& name) const;
    // All text of the AlignedTextOut calls, joined as narrow text
    // (characters above 127 as '?').
    std::string AllText() const;
    void Clear() { calls.clear(); }
    int32_t LinePoints() const { return linePoints_; }

    // Lets a test place the drawer in a chain like an offset drawer.
    void SetOffsetForTest(YPoint offset) { SetOffset(offset); }

    int32_t GetWidth() override { return width_; }
    int32_t GetHeight() override { return height_; }
    YAlphaMask* GetStdIcon(int32_t index) override;
    YBitmap* GetStdBitmap(int32_t index) override;
    YFont* GetStdFont(int32_t index) override;
    YColor& GetStdColor(YColor& out, int32_t index) override;
    YColor& AdjustColor(YColor& out, YColor color) override;
    int32_t GetStdMetric(int32_t index) override;
    int32_t ScaleX(int32_t value) override;
    int32_t ScaleY(int32_t value) override;
    uint8_t& GetState(uint8_t& out) override;
    void SetState(uint8_t state) override;
    YRect& GetClipRect(YRect& out) override;
    void SetClipRect(const YRect& rect) override;

    void PatBlt(const YRect& destination, YBitmap& source, const YRect& sourceRect, uint8_t alpha,
                YBlendMode mode) override;
    void BitBlt(YRect* destination, YBitmap& source, YPoint sourcePosition, uint8_t alpha, YBlendMode mode) override;
    void AlphaMask(YRect* destination, YAlphaMask& mask, YPoint maskPosition, YColor color, YBlendMode mode) override;
    void StretchBlt(const YRect& destination, YBitmap& source, YRect* sourceRect, uint8_t alpha,
                    YBlendMode mode) override;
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

    // The base's forms, so that tests can reach every slot through this type.
    using YDrawer::AlphaMask;
    using YDrawer::BitBlt;
    using YDrawer::StretchBlt;

private:
    DrawCall& Log(const char* name);
    DrawCall& LogBlit(const char* name, const YRect& destination, const void* source, const YRect& sourceRect,
                      int32_t value, YBlendMode mode);
    DrawCall& LogShape(const char* name, const YRect& rect, YColor color, YBlendMode mode, int32_t value);
    template <typename Array>
    DrawCall& LogPoints(const char* name, const Array& points, YColor color, YBlendMode mode, int32_t value,
                        YPoint offset);
    // LineTo / LineToF: value is the point's place in the running line.
    DrawCall& LogLinePoint(const char* name, const YPen& pen);

    int32_t width_;
    int32_t height_;
    YRect clip_;
    uint8_t state_ = 0;
    int32_t linePoints_ = 0;
};

}  // namespace lh::test
