// Random drawing operations, rectangles, clips and modes on small bitmaps:
// rectangles reach the drawer from installed styles, so no value may make
// a kernel read or write outside its bitmaps.
#include <cstdint>
#include <cstring>
#include <limits>

#include "graphics/image/YAlphaMask.h"
#include "graphics/image/YBitmap.h"
#include "graphics/software_drawer/YDrawerToYBitmap.h"

namespace {

// Turns the input bytes into drawing arguments. It keeps only a pointer to the bytes, so they must
// outlive it.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool More() const { return position_ < size_; }
    // Spent input yields 0 and leaves position_ at size_, so a step that runs short of bytes still
    // gets all its arguments.
    uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
    // Mostly small coordinates near the bitmaps, sometimes extreme ones.
    int32_t Coordinate() {
        const uint8_t kind = Byte();
        // Kinds 0 to 199 give -64 to 191 from a second byte, so spent input gives -64. Kinds from
        // 200 up build a full 32-bit value, high byte first: 0x80, 0, 0, 0 is the lowest int32_t.
        if (kind < 200) return int32_t(Byte()) - 64;
        int32_t v = 0;
        // The shift is done unsigned, where high bits simply fall off; shifting a signed value
        // could overflow.
        for (int i = 0; i < 4; ++i) v = int32_t(uint32_t(v) << 8 | Byte());
        return v;
    }
    // The edges are not sorted, so right may lie left of left and bottom above top. Braces fix the
    // order in which the bytes are taken.
    YRect Rect() { return {Coordinate(), Coordinate(), Coordinate(), Coordinate()}; }
    // Fractional coordinates, sometimes huge, infinite or not a number.
    double Fraction() {
        switch (Byte() % 16) {
            case 0: return std::numeric_limits<double>::quiet_NaN();
            case 1: return (Byte() & 1) ? std::numeric_limits<double>::infinity() : -1e300;
            case 2: return double(Coordinate()) * 1e3;
            // Thirteen of the sixteen choices land here. Coordinate 10 with a fraction byte of 128
            // gives 10.5.
            default: return double(Coordinate()) + Byte() / 256.0;
        }
    }
    YDPoint DPoint() { return {Fraction(), Fraction()}; }
    YPoint Point() { return {Coordinate(), Coordinate()}; }
    YColor Color() { return YColor(Byte()) << 24 | YColor(Byte()) << 16 | YColor(Byte()) << 8 | Byte(); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

template <class Array, class Next>
void FillList(Input& in, Array& list, Next next) {
    // Lists hold 0 to 11 items, so empty and single-point shapes occur too.
    const int32_t count = in.Byte() % 12;
    for (int32_t i = 0; i < count; ++i) list.Append(next());
}

// The line and shape operations, with coordinates that come from layouts,
// styles and imported graph points.
void Shapes(Input& in, YDrawerToYBitmap& drawer, uint8_t op, YBlendMode mode, YRect d) {
    // Taken before the switch, so even EndLine, which has no use for a colour, spends four bytes.
    const YColor color = in.Color();
    const YPen pen{color, 1, mode};
    switch (op) {
        case 14: drawer.LineTo(in.Point(), pen); break;
        case 15: drawer.Line(in.Point(), in.Point(), pen); break;
        case 16: drawer.LineToF(in.DPoint(), pen); break;
        case 17: drawer.Line(in.DPoint(), in.DPoint(), pen); break;
        case 18: drawer.EndLine(); break;
        case 19: drawer.Rectangle(&d, color, mode); break;
        case 20: drawer.RoundRectangle(d, in.Coordinate(), color, mode); break;
        case 21: drawer.FillRoundRectangle(&d, in.Coordinate(), color, mode); break;
        case 22: drawer.Circle(in.Point(), in.Coordinate(), color, mode); break;
        case 23: drawer.FillCircle(in.Point(), in.Coordinate(), color, mode); break;
        case 24: drawer.FillTriangle(in.Point(), in.Point(), in.Point(), color, mode); break;
        case 25: {
            YPointArray points;
            FillList(in, points, [&] { return in.Point(); });
            drawer.FillPolygon(points, color, mode, in.Point());
            drawer.PolyLine(points, pen, in.Point());
            break;
        }
        case 26: {
            YDPointArray points;
            FillList(in, points, [&] { return in.DPoint(); });
            drawer.FillPolygon(points, color, mode, in.Point());
            drawer.PolyLineF(points, pen, in.Point());
            break;
        }
        case 27: {
            YDPointArray curve;
            FillList(in, curve, [&] { return in.DPoint(); });
            YGraphColors colors(color, in.Color());
            drawer.PaintHorizontalGraph(curve, in.Coordinate(), colors, mode, in.Point());
            // The same list serves as both curves of the interval graph.
            drawer.PaintHorizontalIntervalGraph(curve, curve, color, mode, in.Point());
            break;
        }
        case 28: drawer.FillRectangleGradient(d, color, in.Color(), in.Byte() % 3, mode); break;
        // The type runs from -1 to 8.
        case 29: drawer.FillGradientByType(d, color, in.Color(), int32_t(in.Byte() % 10) - 1, mode); break;
        case 30: drawer.SetPixel(in.Point(), color); break;
        // Only 31 gets here, as the caller passes 14 to 31. This call takes the target bitmap
        // itself and goes around the drawer.
        default: YDrawerToYBitmap::DrawRectangleCopy(*drawer.GetTarget(), d, color); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    // Adding 1 keeps each side at 1 to 48, so no bitmap is empty; the source and the mask get 1 to
    // 24 in the same way.
    YBitmap target(YSize{1 + in.Byte() % 48, 1 + in.Byte() % 48});
    YBitmap source(YSize{1 + in.Byte() % 24, 1 + in.Byte() % 24});
    for (int32_t y = 0; y < source.GetHeight(); ++y)
        for (int32_t x = 0; x < source.GetWidth(); ++x) source.SetPixel(x, y, in.Color());
    YAlphaMask mask;
    mask.SetSize({1 + in.Byte() % 24, 1 + in.Byte() % 24});
    // One byte value fills the whole mask, so its coverage is uniform.
    std::memset(mask.GetBytes(), in.Byte(), size_t(mask.GetWidth()) * size_t(mask.GetHeight()));
    // One drawer serves all the steps, so a clip rectangle set in one step still bears on the
    // later ones.
    YDrawerToYBitmap drawer(&target);
    // Input is checked only between steps: a step begun on the last byte runs to its end on zeros.
    // The cap of 64 bounds the time one input can take.
    for (int steps = 0; in.More() && steps < 64; ++steps) {
        const uint8_t op = in.Byte();
        // Modes run from -1 to 28.
        const YBlendMode mode = YBlendMode(int32_t(in.Byte() % 30) - 1);
        const uint8_t alpha = in.Byte();
        // Both rectangles are read for every operation, even one that uses neither, so each step
        // opens with the same layout of bytes.
        const YRect d = in.Rect();
        YRect s = in.Rect();
        // Remainders 14 to 31 of 32 are shapes. The rest are chosen anew by op % 14, which need
        // not match the first remainder: op 40 gives 8 here and then case 12.
        if (op % 32 >= 14) {
            Shapes(in, drawer, op % 32, mode, d);
            continue;
        }
        switch (op % 14) {
            case 0: drawer.SetClipRect(d); break;
            case 1: drawer.PatBlt(d, source, s, alpha, mode); break;
            case 2: drawer.BitBlt(d, source, in.Point(), alpha, mode); break;
            case 3: drawer.AlphaMask(d, mask, in.Point(), in.Color(), mode); break;
            case 4: drawer.StretchBlt(d, source, &s, alpha, mode); break;
            case 5: drawer.StretchBltH(d, source, s, alpha, mode); break;
            case 6: drawer.StretchBltV(d, source, s, alpha, mode); break;
            case 7: drawer.RotatedBlt(d, source, &s, float(in.Coordinate()) / 16.0f, alpha, mode); break;
            case 8: drawer.StretchBltArc(d, source, &s, in.Byte() / 32.0, in.Byte() / 32.0, alpha, mode); break;
            case 9: drawer.LayoutBlt(d, source, s, in.Byte() % 4, alpha, mode); break;
            case 10:
                drawer.BorderedBlt(d, source, s, {in.Byte() % 16, in.Byte() % 16}, in.Byte() % 4, in.Byte() % 4,
                                   in.Byte() % 4, alpha, mode, in.Byte() / 64.0);
                break;
            case 11: drawer.DrawBitmapToWidth(d, source, in.Byte() % 8, in.Color(), alpha, mode); break;
            case 12: {
                // Dividing by 3 gives fractional edges, which pick the YDRect overload: a left of
                // 10 becomes 3.33.
                YDRect fd{d.left / 3.0, d.top / 3.0, d.right / 3.0, d.bottom / 3.0};
                drawer.StretchBlt(fd, source, &s, alpha, mode);
                break;
            }
            default: {
                // FillRectangle takes a pointer and d is const, so it gets a copy.
                YRect fill = d;
                drawer.FillRectangle(&fill, in.Color(), mode);
                break;
            }
        }
    }
    return 0;
}
