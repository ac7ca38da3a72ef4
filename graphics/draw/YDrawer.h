#pragma once
// The one drawing surface of the GUI toolkit. Controls, captions, mark-up
// and styles paint through a YDrawer and never touch pixels or OpenGL
// themselves; the software drawer, the OpenGL drawer and the forwarding
// (offset and control) drawers implement it.
//
// Conventions every implementation keeps:
// - Coordinates are pixels of the surface, y downwards, integers at pixel
//   centres; rectangles are inclusive; angles are radians.
// - A rectangle passed by pointer may be written back (cut to the source,
//   normalised, shifted by an offset drawer); pass a copy to keep yours.
// - Drawing operations report nothing: each catches what is thrown inside
//   (a YException silently, anything else logged with its own name) and
//   returns, leaving what it drew so far.
// - The order of the virtual operations is part of the interface: every
//   implementation overrides the same list.
//
// GUI thread, one paint at a time; a drawer takes no lock.
#include <cstdint>

#include "core/containers/YArray.h"
#include "graphics/image/YGeometry.h"

class YAlphaMask;
class YBitmap;
class YFont;
class YString;

// The same rectangle with fractional coordinates.
struct YDRect {
    double left = 0.0;
    double top = 0.0;
    double right = -1.0;
    double bottom = -1.0;
};

struct YDPoint {
    double x = 0.0;
    double y = 0.0;
};

// How a source is combined with the destination. Values outside None to
// DarkenByContrast may reach a drawer (they come from descriptions); the
// software drawer draws nothing for them.
enum class YBlendMode : int32_t {
    None = 0,
    AlphaBlend = 1,
    Combine = 2,
    Modulate = 3,
    Screen = 4,
    ModulateScreen = 5,
    ScreenModulate = 6,
    Color = 7,
    ColorWithSaturation = 8,
    ColorMulSaturation = 9,
    CopyS = 10,
    CopyV = 11,
    Copy = 12,
    Overlay = 13,
    Invert = 14,
    Add = 15,
    Subtract = 16,
    Average = 17,
    Min = 18,
    Max = 19,
    Lighten = 20,
    Darken = 21,
    Difference = 22,
    IncContrast = 23,
    DecContrast = 24,
    LightenByContrast = 25,
    DarkenByContrast = 26,
};
constexpr int32_t kBlendModeCount = 27;

// The line attributes of the line operations; width in pixels.
struct YPen {
    YColor color = 0;
    int32_t width = 1;
    YBlendMode mode = YBlendMode::AlphaBlend;
};

using YPointArray = YArray<YPoint>;
using YDPointArray = YArray<YDPoint>;

// The colour source of PaintHorizontalGraph: the colour at the curve and
// the colour at the baseline. Positions run from 0 at the graph's first
// point toward 1. The base form holds two colours; painters may derive.
class YGraphColors {
public:
    YGraphColors(YColor curve, YColor base) : curve_(curve), base_(base) {}
    virtual ~YGraphColors() = default;

    virtual bool IsUniform() const { return curve_ == base_; }
    virtual YColor& GetCurveColor(YColor& out, float position) const;
    virtual YColor& GetBaseColor(YColor& out, double position) const;
    // Multiplies both alphas by factor, clamped to 0..255 and truncated.
    virtual void ScaleAlpha(float factor);

protected:
    YColor curve_;
    YColor base_;
};

// A filled, bordered rectangle with shaped corners, as styles describe it.
// Colours with alpha 0 draw no border or no fill; fillColor2 differs from
// fillColor for a gradient of gradientType (see FillGradientByType).
// cornerType: 0 plain, 1 rounded, 2 circle corners, 3 to 8 partial borders
// (3 left, 4 right, 5 both sides, 6 top, 7 bottom, 8 top and bottom),
// 9 cut corners, 10 chamfered; cornerSize is the radius or cut.
struct YShapeRecord {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = -1;
    int32_t bottom = -1;
    YBlendMode borderMode = YBlendMode::AlphaBlend;
    YBlendMode fillMode = YBlendMode::AlphaBlend;
    int32_t borderWidth = 0;
    int32_t cornerSize = 0;
    YColor borderColor = 0;
    YColor fillColor = 0;
    YColor fillColor2 = 0;
    int32_t gradientType = 0;
    int32_t cornerType = 0;
};

class YDrawer {
public:
    YDrawer() = default;
    YDrawer(const YDrawer&) = delete;
    YDrawer& operator=(const YDrawer&) = delete;

    // The operations in their interface order (comments give the slot).
    virtual ~YDrawer();               // 0
    virtual int32_t GetWidth() = 0;   // 1
    virtual int32_t GetHeight() = 0;  // 2

    // Style look-ups and the draw state (3 to 12). The base forwards each
    // to the inner drawer; drawers that carry a style answer them. With no
    // inner drawer the answers are neutral: no icon, bitmap or font, colour
    // 0, metric 0, values unscaled, state 0.
    virtual YAlphaMask* GetStdIcon(int32_t index);  // 3
    virtual YBitmap* GetStdBitmap(int32_t index);   // 4
    // index -1: the current control's own font index (0 without control).
    virtual YFont* GetStdFont(int32_t index);                 // 5
    virtual YColor& GetStdColor(YColor& out, int32_t index);  // 6
    virtual YColor& AdjustColor(YColor& out, YColor color);   // 7
    // One of the style's named sizes, already in device pixels.
    virtual int32_t GetStdMetric(int32_t index);  // 8
    // The value times the style's size factor, rounded to nearest.
    virtual int32_t ScaleX(int32_t value);    // 9
    virtual int32_t ScaleY(int32_t value);    // 10
    virtual uint8_t& GetState(uint8_t& out);  // 11
    virtual void SetState(uint8_t state);     // 12

    virtual YRect& GetClipRect(YRect& out) = 0;  // 13
    // Nothing outside the rectangle changes until the next SetClipRect.
    virtual void SetClipRect(const YRect& rect) = 0;  // 14

    // Tiles the source rectangle over the destination from its top-left.
    virtual void PatBlt(const YRect& destination, YBitmap& source, const YRect& sourceRect, uint8_t alpha,
                        YBlendMode mode) = 0;  // 15
    // Copies from sourcePosition on, no further than the source reaches.
    virtual void BitBlt(YRect* destination, YBitmap& source, YPoint sourcePosition, uint8_t alpha,
                        YBlendMode mode) = 0;  // 16
    // Paints the colour through the mask's coverage.
    virtual void AlphaMask(YRect* destination, YAlphaMask& mask, YPoint maskPosition, YColor color,
                           YBlendMode mode) = 0;  // 17
    virtual void StretchBlt(const YRect& destination, YBitmap& source, YRect* sourceRect, uint8_t alpha,
                            YBlendMode mode) = 0;  // 18
    // Default: each coordinate rounded to nearest (ties to even), then 18.
    virtual void StretchBlt(const YDRect& destination, YBitmap& source, YRect* sourceRect, uint8_t alpha,
                            YBlendMode mode);  // 19
    // Defaults: 17 and 16 on copies, so the caller's rectangle stays.
    virtual void AlphaMask(const YRect& destination, YAlphaMask& mask, YPoint maskPosition, YColor color,
                           YBlendMode mode);  // 20
    virtual void BitBlt(const YRect& destination, YBitmap& source, YPoint sourcePosition, uint8_t alpha,
                        YBlendMode mode);  // 21
    // Stretched along one axis, repeated along the other.
    virtual void StretchBltH(const YRect& destination, YBitmap& source, const YRect& sourceRect, uint8_t alpha,
                             YBlendMode mode) = 0;  // 22
    virtual void StretchBltV(const YRect& destination, YBitmap& source, const YRect& sourceRect, uint8_t alpha,
                             YBlendMode mode) = 0;  // 23
    // The destination turned by angle about its centre.
    virtual void RotatedBlt(const YRect& destination, YBitmap& source, YRect* sourceRect, float angle, uint8_t alpha,
                            YBlendMode mode) = 0;  // 24
    // The part of the stretched source inside the sector between the two
    // angles (either order) around the destination's centre.
    virtual void StretchBltArc(const YRect& destination, YBitmap& source, YRect* sourceRect, double angle1,
                               double angle2, uint8_t alpha, YBlendMode mode) = 0;  // 25
    // Lays the text out in the rectangle by the layout flags and paints each
    // glyph's coverage in the colour; nothing when the font has no face.
    // Text reaches a drawer with the offset of the whole drawer chain
    // already added (GetOriginOffset), so forwarding drawers pass this on
    // with the rectangle unshifted.
    virtual void AlignedTextOut(YFont* font, YRect* rect, const YString& text, uint8_t flags, YColor color,
                                YBlendMode mode) = 0;  // 26

    // Line protocol: the first LineTo / LineToF after EndLine only records
    // its point; each further one draws from the previous point.
    virtual void LineTo(YPoint point, const YPen& pen) = 0;            // 27
    virtual void Line(YPoint from, YPoint to, const YPen& pen) = 0;    // 28
    virtual void LineToF(YDPoint point, const YPen& pen) = 0;          // 29
    virtual void Line(YDPoint from, YDPoint to, const YPen& pen) = 0;  // 30
    virtual void EndLine() = 0;                                        // 31

    // The rectangle operations normalise their rectangle in place.
    virtual void Rectangle(YRect* rect, YColor color, YBlendMode mode) = 0;      // 32
    virtual void FillRectangle(YRect* rect, YColor color, YBlendMode mode) = 0;  // 33
    // direction 1: first colour at the left, second at the right; any other
    // value: first at the top, second at the bottom.
    virtual void FillRectangleGradient(const YRect& rect, YColor first, YColor second, int32_t direction,
                                       YBlendMode mode) = 0;                                            // 34
    virtual void RoundRectangle(const YRect& rect, int32_t radius, YColor color, YBlendMode mode) = 0;  // 35
    virtual void FillRoundRectangle(YRect* rect, int32_t radius, YColor color, YBlendMode mode) = 0;    // 36
    virtual void Circle(YPoint centre, int32_t radius, YColor color, YBlendMode mode) = 0;              // 37
    virtual void FillCircle(YPoint centre, int32_t radius, YColor color, YBlendMode mode) = 0;          // 38
    virtual void FillTriangle(YPoint a, YPoint b, YPoint c, YColor color, YBlendMode mode) = 0;         // 39

    // Point lists, each point shifted by offset.
    virtual void PolyLine(const YPointArray& points, const YPen& pen, YPoint offset) = 0;                    // 40
    virtual void PolyLineF(const YDPointArray& points, const YPen& pen, YPoint offset) = 0;                  // 41
    virtual void FillPolygon(const YPointArray& points, YColor color, YBlendMode mode, YPoint offset) = 0;   // 42
    virtual void FillPolygon(const YDPointArray& points, YColor color, YBlendMode mode, YPoint offset) = 0;  // 43
    // Graphs over x (points in ascending x). PaintHorizontalGraph may append
    // to the array while it runs and takes the points off again.
    virtual void PaintHorizontalPolyLine(const YDPointArray& points, const YPen& pen, YPoint offset) = 0;  // 44
    virtual void PaintHorizontalGraph(YDPointArray& points, int32_t baseline, YGraphColors& colors, YBlendMode mode,
                                      YPoint offset) = 0;  // 45
    virtual void PaintHorizontalIntervalGraph(const YDPointArray& upper, const YDPointArray& lower, YColor color,
                                              YBlendMode mode, YPoint offset) = 0;  // 46
    // Stores the colour word as it is (alpha included), without blending.
    virtual void SetPixel(YPoint point, YColor color) = 0;  // 47

    // Text on any drawer: shifts a copy of rect by the drawer chain's
    // origin offset, draws the halo (text of line height 11 or more on a
    // drawer with a halo strength) and then the text through slot 26. The
    // caller's rectangle is never changed. Catches everything.
    static void AlignedTextOut(YDrawer& drawer, YFont* font, const YRect& rect, const YString& text, uint8_t flags,
                               YColor color, YBlendMode mode);

    // Fitted blits: the source rectangle drawn as large as fits inside
    // target with its aspect ratio kept (never enlarged), placed by the
    // alignment flags (kFit...; centred on an axis without one); size is
    // the displayed size, a negative width meaning the source rectangle's.
    // A 1:1 image is copied (the constant BitBlt / AlphaMask entries), any
    // other stretched (a mask as its coloured bitmap at alpha 255). Returns
    // the rectangle drawn, (0, 0, -1, -1) when nothing is.
    static constexpr uint8_t kFitLeft = 0x01;
    static constexpr uint8_t kFitRight = 0x02;
    static constexpr uint8_t kFitFullWidth = 0x04;
    static constexpr uint8_t kFitTop = 0x08;
    static constexpr uint8_t kFitBottom = 0x10;
    static constexpr uint8_t kFitFullHeight = 0x20;
    YRect DrawBitmapFitted(const YRect& target, YBitmap& bitmap, const YRect& source, uint8_t flags, uint8_t alpha,
                           YBlendMode mode, YSize size);
    YRect DrawAlphaMaskFitted(const YRect& target, YAlphaMask& mask, const YRect& source, uint8_t flags, YColor color,
                              YBlendMode mode, YSize size);

    // How a part of a bitmap fills a target (style descriptions name the
    // values "Stretch", "HPattern", "VPattern", "Pattern", "Disabled").
    // Any value with the Disabled bit draws nothing.
    enum YBitmapLayout : uint8_t {
        kLayoutStretch = 0,   // StretchBlt
        kLayoutHPattern = 1,  // StretchBltV: stretched down, repeated across
        kLayoutVPattern = 2,  // StretchBltH: stretched across, repeated down
        kLayoutPattern = 3,   // PatBlt
        kLayoutDisabled = 4,
    };
    // Throws YException "Invalid bitmap layout flags specified for
    // processing." for a value other than 0 to 3 without the Disabled bit.
    void LayoutBlt(const YRect& destination, YBitmap& bitmap, const YRect& source, uint8_t layout, uint8_t alpha,
                   YBlendMode mode);
    // A frame image whose corners (corner size, measured on the whole
    // bitmap) keep their size while edges and centre follow their layouts;
    // corners are scaled down (never up) when the destination is too small
    // or scale is not 1. Returns the scale applied to the corners.
    double BorderedBlt(const YRect& destination, YBitmap& bitmap, const YRect& source, YSize corner,
                       uint8_t centreLayout, uint8_t edgeLayout, uint8_t sideLayout, uint8_t alpha, YBlendMode mode,
                       double scale);
    // The whole bitmap stretched to size, centred on centre.
    void StretchBltCentered(YPoint centre, YBitmap& bitmap, YSize size, uint8_t alpha, YBlendMode mode);
    // The bitmap scaled to the destination's width; bottomRows > 0 keeps the
    // last rows unscaled at the bottom, else the rest below is filled.
    void DrawBitmapToWidth(const YRect& destination, YBitmap& bitmap, int32_t bottomRows, YColor fill, uint8_t alpha,
                           YBlendMode mode);

    // Two-colour gradients, drawn through FillRectangle one line at a time:
    // a column per step for direction 1, a row per step for any other
    // value, only the lines inside the clip. Line i of a rectangle n lines
    // long gets the weight k = 255 * i / n (n taken as 1 below 2): the first
    // colour at k = 0, the second at 255, between them (c2 * k + c1 * (255 -
    // k)) >> 8 per colour channel; alpha is interpolated exactly, so a
    // gradient between opaque colours stays opaque.
    void FillGradient(const YRect& rect, YColor first, YColor second, int32_t direction, YBlendMode mode);
    // Gradient types of the styles: 0 down (first to second), 1 up, 2 down
    // to the middle row and back, 3 the same with the colours exchanged;
    // 4 to 7 the same across. Other types draw nothing.
    void FillGradientByType(const YRect& rect, YColor first, YColor second, int32_t type, YBlendMode mode);
    // The two halves of type 2 (direction 2) or type 6 (any other value).
    void FillMirroredGradient(const YRect& rect, YColor first, YColor second, int32_t direction, YBlendMode mode);

    // The border bars of a shape, each a FillRectangle of the border colour
    // borderWidth thick: the side bars from top + inset to bottom - inset,
    // the top and bottom bars from left + inset to right - inset.
    void PaintShapeSideBars(const YShapeRecord& shape, int32_t inset, bool left, bool right);
    void PaintShapeTopBottomBars(const YShapeRecord& shape, int32_t inset, bool top, bool bottom);
    // The shape's fill, then its border, by corner type, through this
    // drawer's own operations.
    void PaintShapedRectangle(const YShapeRecord& shape);

    // The fields every drawer has. The inner drawer is where the base
    // forwards the style look-ups and where forwarding drawers send their
    // drawing; an offset drawer adds (offsetX, offsetY) and reports its
    // fixed size when that is not 0.
    YDrawer* GetInnerDrawer() const { return inner_; }
    void SetInnerDrawer(YDrawer* inner) { inner_ = inner; }
    YPoint GetOffset() const { return offset_; }
    YSize GetFixedSize() const { return fixedSize_; }
    // The halo strength under text drawn through AlignedTextOut; 0 draws
    // none. Set by whoever builds the drawer for a control.
    uint8_t GetTextHaloStrength() const { return textHalo_; }
    void SetTextHaloStrength(uint8_t strength) { textHalo_ = strength; }
    // The sum of the offsets down the chain of inner drawers: where text
    // passed on unshifted finally lands.
    YPoint GetOriginOffset() const;

protected:
    void SetOffset(YPoint offset) { offset_ = offset; }
    void SetFixedSize(YSize size) { fixedSize_ = size; }

private:
    YDrawer* inner_ = nullptr;
    YPoint offset_;
    YSize fixedSize_;
    uint8_t textHalo_ = 0;
};

// Narrows a drawer's clip for a scope and sets the saved clip back at its
// end (also when an exception passes). When the wanted clip is empty the
// guard marks itself empty, changes nothing and the caller skips drawing.
class YDrawerClipGuard {
public:
    YDrawerClipGuard(YDrawer& drawer, const YRect& rect, bool intersect);
    ~YDrawerClipGuard() { Restore(); }
    YDrawerClipGuard(const YDrawerClipGuard&) = delete;
    YDrawerClipGuard& operator=(const YDrawerClipGuard&) = delete;

    // A further rectangle, intersected (when asked) with the clip the guard
    // found on entry, not with the current one.
    void Set(const YRect& rect, bool intersect);
    // Sets the saved clip back when the guard changed it. Never throws.
    void Restore() noexcept;
    bool IsEmpty() const { return empty_; }
    const YRect& GetSavedRect() const { return saved_; }

private:
    YDrawer& drawer_;
    YRect saved_;
    bool empty_ = false;
    bool restore_ = false;
};
