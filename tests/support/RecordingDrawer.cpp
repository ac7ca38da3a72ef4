/*
 * Turns every paint call into a DrawCall appended to calls, so a test can read back what was asked
 * for without any pixels. The overrides go through Log, directly or by way of LogBlit, LogShape or
 * LogPoints, which fill the fields a family of calls shares and return the new record for the
 * override to complete. Style look-ups and the draw state branch on carriesStyle, while the clip
 * is kept here either way. The count of line points also lives on between calls, until EndLine
 * clears it.
 */
#include "tests/support/RecordingDrawer.h"

#include <cmath>

#include "core/strings/YString.h"

namespace lh::test {

namespace {

// The size is cast to signed and the sign tested first, so a negative index gets the fallback
// instead of wrapping: a table of 3 answers 0 to 2, while -1 and 3 fall back. Callers name T
// themselves because a nullptr or plain 0 fallback would not deduce to the table's element type.
template <typename T>
T At(const std::vector<T>& table, int32_t index, T fallback) {
    return index >= 0 && index < static_cast<int32_t>(table.size()) ? table[index] : fallback;
}

// Widens to double so that integer and fractional arrays end up in the same DrawCall field. The
// copy keeps the record valid after the caller changes or frees its array.
template <typename Array>
std::vector<YDPoint> Points(const Array& array) {
    std::vector<YDPoint> out;
    for (const auto& p : array) out.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
    return out;
}

}  // namespace

// The clip starts as the whole surface, its far edges naming the last pixel: 640 by 480 gives {0,
// 0, 639, 479}. This start is not logged.
RecordingDrawer::RecordingDrawer(int32_t width, int32_t height)
    : width_(width), height_(height), clip_{0, 0, width - 1, height - 1} {}

// The pointers lead into calls, so they last only until the next logged call, which may move the
// vector's storage, or until Clear. Names match exactly: "Line" does not find "LineF".
std::vector<const DrawCall*> RecordingDrawer::Find(const std::string& name) const {
    std::vector<const DrawCall*> found;
    for (const DrawCall& c : calls) {
        if (c.name == name) found.push_back(&c);
    }
    return found;
}

int32_t RecordingDrawer::Count(const std::string& name) const { return static_cast<int32_t>(Find(name).size()); }

// Texts are joined without a separator: "Dry" then "Wet" gives "DryWet". The test is per UTF-16
// unit, so a character stored as a surrogate pair gives two question marks.
std::string RecordingDrawer::AllText() const {
    std::string text;
    for (const DrawCall* c : Find("AlignedTextOut")) {
        for (char16_t ch : c->text) text += ch < 128 ? static_cast<char>(ch) : '?';
    }
    return text;
}

// The reference holds only until the next Log, since growth may move the records; callers finish
// filling one before they log another.
DrawCall& RecordingDrawer::Log(const char* name) {
    calls.emplace_back();
    calls.back().name = name;
    return calls.back();
}

// Only the address of source is kept, enough to compare identity; the record does not keep the
// object alive.
DrawCall& RecordingDrawer::LogBlit(const char* name, const YRect& destination, const void* source,
                                   const YRect& sourceRect, int32_t value, YBlendMode mode) {
    DrawCall& c = Log(name);
    c.rect = destination;
    c.object = source;
    c.source = sourceRect;
    c.value = value;
    c.mode = mode;
    return c;
}

DrawCall& RecordingDrawer::LogShape(const char* name, const YRect& rect, YColor color, YBlendMode mode, int32_t value) {
    DrawCall& c = Log(name);
    c.rect = rect;
    c.color = color;
    c.mode = mode;
    c.value = value;
    return c;
}

// The offset is recorded beside the points, not added to them: a point (10, 5) with offset (3, 0)
// stays (10, 5) in points.
template <typename Array>
DrawCall& RecordingDrawer::LogPoints(const char* name, const Array& points, YColor color, YBlendMode mode,
                                     int32_t value, YPoint offset) {
    DrawCall& c = Log(name);
    c.points = Points(points);
    c.color = color;
    c.mode = mode;
    c.value = value;
    c.offset = offset;
    return c;
}

YAlphaMask* RecordingDrawer::GetStdIcon(int32_t index) {
    if (!carriesStyle) return YDrawer::GetStdIcon(index);
    return At<YAlphaMask*>(icons, index, nullptr);
}

YBitmap* RecordingDrawer::GetStdBitmap(int32_t index) {
    if (!carriesStyle) return YDrawer::GetStdBitmap(index);
    return At<YBitmap*>(bitmaps, index, nullptr);
}

// The -1 is replaced before the look-up, so defaultFontIndex is range-checked too: with fonts
// empty the answer is null.
YFont* RecordingDrawer::GetStdFont(int32_t index) {
    if (!carriesStyle) return YDrawer::GetStdFont(index);
    return At<YFont*>(fonts, index == -1 ? defaultFontIndex : index, nullptr);
}

YColor& RecordingDrawer::GetStdColor(YColor& out, int32_t index) {
    if (!carriesStyle) return YDrawer::GetStdColor(out, index);
    out = At<YColor>(colors, index, 0);
    return out;
}

// Colours pass unchanged, so what a test puts in colors can be compared directly with what is
// logged.
YColor& RecordingDrawer::AdjustColor(YColor& out, YColor color) {
    if (!carriesStyle) return YDrawer::AdjustColor(out, color);
    out = color;
    return out;
}

int32_t RecordingDrawer::GetStdMetric(int32_t index) {
    if (!carriesStyle) return YDrawer::GetStdMetric(index);
    return At<int32_t>(metrics, index, 0);
}

// lround takes halves away from zero: at scale 1.5, 3 becomes 5 and -3 becomes -5.
int32_t RecordingDrawer::ScaleX(int32_t value) {
    if (!carriesStyle) return YDrawer::ScaleX(value);
    return static_cast<int32_t>(std::lround(value * scale));
}

int32_t RecordingDrawer::ScaleY(int32_t value) {
    if (!carriesStyle) return YDrawer::ScaleY(value);
    return static_cast<int32_t>(std::lround(value * scale));
}

uint8_t& RecordingDrawer::GetState(uint8_t& out) {
    if (!carriesStyle) return YDrawer::GetState(out);
    out = state_;
    return out;
}

// Without carriesStyle this returns before state_ and the log, so no "SetState" record is added
// here.
void RecordingDrawer::SetState(uint8_t state) {
    if (!carriesStyle) return YDrawer::SetState(state);
    state_ = state;
    Log("SetState").value = state;
}

YRect& RecordingDrawer::GetClipRect(YRect& out) {
    out = clip_;
    return out;
}

// Stored as given, not cut to the surface or the previous clip. Drawing calls are logged whether
// or not they fall inside it.
void RecordingDrawer::SetClipRect(const YRect& rect) {
    clip_ = rect;
    Log("SetClipRect").rect = rect;
}

void RecordingDrawer::PatBlt(const YRect& destination, YBitmap& source, const YRect& sourceRect, uint8_t alpha,
                             YBlendMode mode) {
    LogBlit("PatBlt", destination, &source, sourceRect, alpha, mode);
}

// The call has a start point but no source rectangle, so source stays a default YRect. The
// destination is read through its pointer and must not be null.
void RecordingDrawer::BitBlt(YRect* destination, YBitmap& source, YPoint sourcePosition, uint8_t alpha,
                             YBlendMode mode) {
    LogBlit("BitBlt", *destination, &source, YRect(), alpha, mode).point = sourcePosition;
}

void RecordingDrawer::AlphaMask(YRect* destination, YAlphaMask& mask, YPoint maskPosition, YColor color,
                                YBlendMode mode) {
    DrawCall& c = Log("AlphaMask");
    c.rect = *destination;
    c.object = &mask;
    c.point = maskPosition;
    c.color = color;
    c.mode = mode;
}

void RecordingDrawer::StretchBlt(const YRect& destination, YBitmap& source, YRect* sourceRect, uint8_t alpha,
                                 YBlendMode mode) {
    LogBlit("StretchBlt", destination, &source, *sourceRect, alpha, mode);
}

void RecordingDrawer::StretchBltH(const YRect& destination, YBitmap& source, const YRect& sourceRect, uint8_t alpha,
                                  YBlendMode mode) {
    LogBlit("StretchBltH", destination, &source, sourceRect, alpha, mode);
}

void RecordingDrawer::StretchBltV(const YRect& destination, YBitmap& source, const YRect& sourceRect, uint8_t alpha,
                                  YBlendMode mode) {
    LogBlit("StretchBltV", destination, &source, sourceRect, alpha, mode);
}

// The float angle is widened to double: 0.5f compares equal to 0.5, but 0.1f does not equal 0.1.
void RecordingDrawer::RotatedBlt(const YRect& destination, YBitmap& source, YRect* sourceRect, float angle,
                                 uint8_t alpha, YBlendMode mode) {
    LogBlit("RotatedBlt", destination, &source, *sourceRect, alpha, mode).angle1 = angle;
}

void RecordingDrawer::StretchBltArc(const YRect& destination, YBitmap& source, YRect* sourceRect, double angle1,
                                    double angle2, uint8_t alpha, YBlendMode mode) {
    DrawCall& c = LogBlit("StretchBltArc", destination, &source, *sourceRect, alpha, mode);
    c.angle1 = angle1;
    c.angle2 = angle2;
}

void RecordingDrawer::AlignedTextOut(YFont* font, YRect* rect, const YString& text, uint8_t flags, YColor color,
                                     YBlendMode mode) {
    DrawCall& c = Log("AlignedTextOut");
    c.object = font;
    c.rect = *rect;
    for (int32_t i = 0; i < text.Length(); ++i) c.text += text.CharAt(i);
    c.value = flags;
    c.color = color;
    c.mode = mode;
}

// The counter is read, then raised, and LineTo and LineToF share it: three calls in a row log 0,
// 1, 2. As value holds the place, the pen's width is not recorded for these calls.
DrawCall& RecordingDrawer::LogLinePoint(const char* name, const YPen& pen) {
    return LogShape(name, YRect(), pen.color, pen.mode, linePoints_++);
}

void RecordingDrawer::LineTo(YPoint point, const YPen& pen) { LogLinePoint("LineTo", pen).point = point; }

// A segment on its own: it leaves the running point count alone, and value is the pen width.
void RecordingDrawer::Line(YPoint from, YPoint to, const YPen& pen) {
    DrawCall& c = LogShape("Line", YRect(), pen.color, pen.mode, pen.width);
    c.point = from;
    c.point2 = to;
}

void RecordingDrawer::LineToF(YDPoint point, const YPen& pen) { LogLinePoint("LineToF", pen).fpoint = point; }

void RecordingDrawer::Line(YDPoint from, YDPoint to, const YPen& pen) {
    DrawCall& c = LogShape("LineF", YRect(), pen.color, pen.mode, pen.width);
    c.fpoint = from;
    c.fpoint2 = to;
}

// The next LineTo starts again at 0, so LinePoints must be read before this call.
void RecordingDrawer::EndLine() {
    linePoints_ = 0;
    Log("EndLine");
}

void RecordingDrawer::Rectangle(YRect* rect, YColor color, YBlendMode mode) {
    LogShape("Rectangle", *rect, color, mode, 0);
}

void RecordingDrawer::FillRectangle(YRect* rect, YColor color, YBlendMode mode) {
    LogShape("FillRectangle", *rect, color, mode, 0);
}

void RecordingDrawer::FillRectangleGradient(const YRect& rect, YColor first, YColor second, int32_t direction,
                                            YBlendMode mode) {
    LogShape("FillRectangleGradient", rect, first, mode, direction).color2 = second;
}

void RecordingDrawer::RoundRectangle(const YRect& rect, int32_t radius, YColor color, YBlendMode mode) {
    LogShape("RoundRectangle", rect, color, mode, radius);
}

void RecordingDrawer::FillRoundRectangle(YRect* rect, int32_t radius, YColor color, YBlendMode mode) {
    LogShape("FillRoundRectangle", *rect, color, mode, radius);
}

void RecordingDrawer::Circle(YPoint centre, int32_t radius, YColor color, YBlendMode mode) {
    LogShape("Circle", YRect(), color, mode, radius).point = centre;
}

void RecordingDrawer::FillCircle(YPoint centre, int32_t radius, YColor color, YBlendMode mode) {
    LogShape("FillCircle", YRect(), color, mode, radius).point = centre;
}

void RecordingDrawer::FillTriangle(YPoint a, YPoint b, YPoint c3, YColor color, YBlendMode mode) {
    DrawCall& c = LogShape("FillTriangle", YRect(), color, mode, 0);
    c.point = a;
    c.point2 = b;
    c.point3 = c3;
}

void RecordingDrawer::PolyLine(const YPointArray& points, const YPen& pen, YPoint offset) {
    LogPoints("PolyLine", points, pen.color, pen.mode, pen.width, offset);
}

void RecordingDrawer::PolyLineF(const YDPointArray& points, const YPen& pen, YPoint offset) {
    LogPoints("PolyLineF", points, pen.color, pen.mode, pen.width, offset);
}

void RecordingDrawer::FillPolygon(const YPointArray& points, YColor color, YBlendMode mode, YPoint offset) {
    LogPoints("FillPolygon", points, color, mode, 0, offset);
}

void RecordingDrawer::FillPolygon(const YDPointArray& points, YColor color, YBlendMode mode, YPoint offset) {
    LogPoints("FillPolygonF", points, color, mode, 0, offset);
}

void RecordingDrawer::PaintHorizontalPolyLine(const YDPointArray& points, const YPen& pen, YPoint offset) {
    LogPoints("PaintHorizontalPolyLine", points, pen.color, pen.mode, pen.width, offset);
}

// The colour object is sampled once, at position 0, for curve and base; colours that vary along
// the graph show only as that sample.
void RecordingDrawer::PaintHorizontalGraph(YDPointArray& points, int32_t baseline, YGraphColors& colors,
                                           YBlendMode mode, YPoint offset) {
    DrawCall& c = LogPoints("PaintHorizontalGraph", points, 0, mode, baseline, offset);
    colors.GetCurveColor(c.color, 0.0f);
    colors.GetBaseColor(c.color2, 0.0);
}

void RecordingDrawer::PaintHorizontalIntervalGraph(const YDPointArray& upper, const YDPointArray& lower, YColor color,
                                                   YBlendMode mode, YPoint offset) {
    LogPoints("PaintHorizontalIntervalGraph", upper, color, mode, 0, offset).points2 = Points(lower);
}

// The call has no mode argument, so the blend is set here; otherwise the record would keep the
// default None.
void RecordingDrawer::SetPixel(YPoint point, YColor color) {
    DrawCall& c = Log("SetPixel");
    c.point = point;
    c.color = color;
    c.mode = YBlendMode::AlphaBlend;
}

}  // namespace lh::test
