// Random drawing operations, rectangles, clips and modes on small bitmaps:
// rectangles reach the drawer from installed styles, so no value may make
// a kernel read or write outside its bitmaps.
#include <cstdint>
#include <cstring>

#include "graphics/image/YAlphaMask.h"
#include "graphics/image/YBitmap.h"
#include "graphics/software_drawer/YDrawerToYBitmap.h"

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool More() const { return position_ < size_; }
    uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
    // Mostly small coordinates near the bitmaps, sometimes extreme ones.
    int32_t Coordinate() {
        const uint8_t kind = Byte();
        if (kind < 200) return int32_t(Byte()) - 64;
        int32_t v = 0;
        for (int i = 0; i < 4; ++i) v = int32_t(uint32_t(v) << 8 | Byte());
        return v;
    }
    YRect Rect() { return {Coordinate(), Coordinate(), Coordinate(), Coordinate()}; }
    YPoint Point() { return {Coordinate(), Coordinate()}; }
    YColor Color() { return YColor(Byte()) << 24 | YColor(Byte()) << 16 | YColor(Byte()) << 8 | Byte(); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    YBitmap target(YSize{1 + in.Byte() % 48, 1 + in.Byte() % 48});
    YBitmap source(YSize{1 + in.Byte() % 24, 1 + in.Byte() % 24});
    for (int32_t y = 0; y < source.GetHeight(); ++y)
        for (int32_t x = 0; x < source.GetWidth(); ++x) source.SetPixel(x, y, in.Color());
    YAlphaMask mask;
    mask.SetSize({1 + in.Byte() % 24, 1 + in.Byte() % 24});
    std::memset(mask.GetBytes(), in.Byte(), size_t(mask.GetWidth()) * size_t(mask.GetHeight()));
    YDrawerToYBitmap drawer(&target);
    for (int steps = 0; in.More() && steps < 64; ++steps) {
        const uint8_t op = in.Byte();
        const YBlendMode mode = YBlendMode(int32_t(in.Byte() % 30) - 1);
        const uint8_t alpha = in.Byte();
        const YRect d = in.Rect();
        YRect s = in.Rect();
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
                YDRect fd{d.left / 3.0, d.top / 3.0, d.right / 3.0, d.bottom / 3.0};
                drawer.StretchBlt(fd, source, &s, alpha, mode);
                break;
            }
            default: {
                YRect fill = d;
                drawer.FillRectangle(&fill, in.Color(), mode);
                break;
            }
        }
    }
    return 0;
}
