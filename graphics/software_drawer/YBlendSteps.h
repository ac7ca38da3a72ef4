#pragma once
// The arithmetic of the blend modes, once: one pixel step per mode, inlined
// into every kernel of the software drawer. A kernel is written once as a
// template over the step and instantiated per mode by WithBlendStep, so the
// mode is chosen once per call and no loop tests it per pixel.
//
// A step combines a source colour s (its blue, green and red; its alpha is
// not read) into the pixel d with the weight w (0 to 255) that the caller
// formed: ((colour alpha + 1) * coverage) >> 8 for a colour, ((sample alpha
// + 1) * blit alpha) >> 8 for a blit. All arithmetic is 8-bit integer; >> 8
// stands for a division by 255 and is exact at the ends because of the + 1.
//
// Any thread; allocates nothing; never waits.
#include <cstdint>

#include "core/text/Colors.h"
#include "graphics/draw/YDrawer.h"
#include "graphics/image/YGeometry.h"

namespace blend {

constexpr uint32_t Weight(uint32_t alpha, uint32_t coverage) { return ((alpha + 1) * (coverage & 0xFF)) >> 8; }

// The three colour channels at their shifts in a pixel.
constexpr int kChannelShifts[3] = {0, 8, 16};

constexpr uint32_t Channel(YColor c, int shift) { return (c >> shift) & 0xFF; }

// Weight 0 keeps d, 255 writes r, anything else mixes (not exactly: a
// channel mixed with itself loses one unit).
constexpr uint32_t WeightedChannel(uint32_t d, uint32_t r, uint32_t w) {
    if (w == 0) return d;
    if (w == 255) return r;
    return (d * (255 - w) + r * w) >> 8;
}

// Per channel rule r(d, s), then a weighted write; the alpha byte stays.
template <class Rule>
inline YColor MixChannels(YColor d, YColor s, uint32_t w, Rule rule) {
    if (w == 0) return d;
    YColor out = d & 0xFF000000u;
    for (int shift : kChannelShifts) {
        const uint32_t dc = Channel(d, shift);
        out |= WeightedChannel(dc, rule(dc, Channel(s, shift)), w) << shift;
    }
    return out;
}

// Per channel rule that takes the weight inside; the alpha byte stays.
template <class Rule>
inline YColor ScaleChannels(YColor d, YColor s, uint32_t w, Rule rule) {
    if (w == 0) return d;
    YColor out = d & 0xFF000000u;
    for (int shift : kChannelShifts) out |= rule(Channel(d, shift), Channel(s, shift), w) << shift;
    return out;
}

constexpr uint32_t Modulated(uint32_t d, uint32_t s) { return ((d + 1) * s) >> 8; }
constexpr uint32_t Screened(uint32_t d, uint32_t s) { return 255 - (((255 - s) * (256 - d)) >> 8); }
constexpr uint32_t MaxChannel(YColor c) {
    const uint32_t b = Channel(c, 0), g = Channel(c, 8), r = Channel(c, 16);
    return b > g ? (b > r ? b : r) : (g > r ? g : r);
}

// The HSV family: the rebuilt colour t (weight in its alpha byte, which
// HsvToRgb never writes) mixed into d as AlphaBlend does.
inline YColor MixRebuilt(YColor d, YColor t, uint32_t w) {
    return MixChannels(d, t, w, [](uint32_t, uint32_t r) { return r; });
}

// Each value of v scaled by target / value (ratios kept); a black pixel
// becomes grey target.
inline YColor RescaleValue(YColor d, uint32_t value, uint32_t target) {
    YColor out = d & 0xFF000000u;
    for (int shift : kChannelShifts) {
        out |= (value == 0 ? target : Channel(d, shift) * target / value) << shift;
    }
    return out;
}

struct AlphaBlend {
    static YColor Apply(YColor d, YColor s, uint32_t w) {
        if (w == 255) return (d & 0xFF000000u) | (s & 0x00FFFFFFu);
        return MixChannels(d, s, w, [](uint32_t, uint32_t c) { return c; });
    }
};

struct Combine {
    static constexpr uint32_t Rule(uint32_t d, uint32_t c) {
        return d < 128 ? 2 * (((d + 1) * c) >> 8) : 255 - (((255 - c) * (512 - 2 * d)) >> 8);
    }
    static YColor Apply(YColor d, YColor s, uint32_t w) { return MixChannels(d, s, w, Rule); }
};

struct Modulate {
    static YColor Apply(YColor d, YColor s, uint32_t w) { return MixChannels(d, s, w, Modulated); }
};

struct Screen {
    static YColor Apply(YColor d, YColor s, uint32_t w) { return MixChannels(d, s, w, Screened); }
};

struct ModulateScreen {
    static constexpr uint32_t Rule(uint32_t d, uint32_t c) {
        if (d == 0) return Modulated(d, c);
        if (d == 255) return Screened(d, c);
        return (Modulated(d, c) * (255 - d) + Screened(d, c) * d) >> 8;
    }
    static YColor Apply(YColor d, YColor s, uint32_t w) { return MixChannels(d, s, w, Rule); }
};

struct ScreenModulate {
    static constexpr uint32_t Rule(uint32_t d, uint32_t c) {
        if (d == 0) return Screened(d, c);
        if (d == 255) return Modulated(d, c);
        return (Modulated(d, c) * d + Screened(d, c) * (255 - d)) >> 8;
    }
    static YColor Apply(YColor d, YColor s, uint32_t w) { return MixChannels(d, s, w, Rule); }
};

// Modes 7 to 11: a colour rebuilt from hue, saturation and value taken
// from the pixel (d) or the source (c) as Pick says, mixed in as AlphaBlend.
struct Hsv {
    uint8_t hd, sd, vd, hc, sc, vc;
};

template <class Pick>
struct HsvStep {
    // The rebuilt colour, with w in its alpha byte.
    static YColor Rebuild(YColor d, YColor s, uint32_t w) {
        Hsv h;
        RgbToHsv(d, h.hd, h.sd, h.vd);
        RgbToHsv(s, h.hc, h.sc, h.vc);
        YColor t = w << 24;
        Pick::Rebuild(h, uint8_t(MaxChannel(d)), t);
        return t;
    }
    static YColor Apply(YColor d, YColor s, uint32_t w) { return w == 0 ? d : MixRebuilt(d, Rebuild(d, s, w), w); }
};

struct PickColor {
    static void Rebuild(const Hsv& h, uint8_t, YColor& t) { HsvToRgb(h.hc, h.sd, h.vd, t); }
};
struct PickColorWithSaturation {
    static void Rebuild(const Hsv& h, uint8_t value, YColor& t) { HsvToRgb(h.hc, h.sc, value, t); }
};
struct PickColorMulSaturation {
    static void Rebuild(const Hsv& h, uint8_t value, YColor& t) {
        HsvToRgb(h.hc, uint8_t(((h.sc + 1) * h.sd) >> 8), value, t);
    }
};
struct PickCopyS {
    static void Rebuild(const Hsv& h, uint8_t, YColor& t) { HsvToRgb(h.hd, h.sc, h.vd, t); }
};
struct PickCopyV {
    static void Rebuild(const Hsv& h, uint8_t, YColor& t) { HsvToRgb(h.hd, h.sd, h.vc, t); }
};

using Color = HsvStep<PickColor>;
using ColorWithSaturation = HsvStep<PickColorWithSaturation>;
using ColorMulSaturation = HsvStep<PickColorMulSaturation>;
using CopyS = HsvStep<PickCopyS>;
using CopyV = HsvStep<PickCopyV>;

// The pixel replaced, alpha included, by the source with the weight as
// its alpha (also weight 0). BitBlt copies pixels unchanged instead.
struct Copy {
    static YColor Apply(YColor, YColor s, uint32_t w) { return (w << 24) | (s & 0x00FFFFFFu); }
};

// A clear pixel takes the source with alpha w; any other is blended toward
// the source and its alpha raised by w.
struct Overlay {
    static YColor Apply(YColor d, YColor s, uint32_t w) {
        if ((d >> 24) == 0) return (w << 24) | (s & 0x00FFFFFFu);
        const uint32_t alpha = (d >> 24) + w;
        const YColor mixed = AlphaBlend::Apply(d, s, w);
        return (mixed & 0x00FFFFFFu) | ((alpha > 255 ? 255 : alpha) << 24);
    }
};

struct Invert {
    static YColor Apply(YColor d, YColor s, uint32_t w) {
        return MixChannels(d, s, w, [](uint32_t dc, uint32_t) { return 255 - dc; });
    }
};

struct Add {
    static YColor Apply(YColor d, YColor s, uint32_t w) {
        return ScaleChannels(d, s, w, [](uint32_t dc, uint32_t c, uint32_t k) {
            const uint32_t sum = dc + (((c + 1) * k) >> 8);
            return sum > 255 ? 255u : sum;
        });
    }
};

struct Subtract {
    static YColor Apply(YColor d, YColor s, uint32_t w) {
        return ScaleChannels(d, s, w, [](uint32_t dc, uint32_t c, uint32_t k) {
            const uint32_t amount = ((c + 1) * k) >> 8;
            return amount > dc ? 0u : dc - amount;
        });
    }
};

struct Average {
    static YColor Apply(YColor d, YColor s, uint32_t w) {
        if ((d >> 24) == 0) return (w << 24) | (s & 0x00FFFFFFu);
        return MixChannels(d, s, w, [](uint32_t dc, uint32_t c) { return (c + dc) >> 1; });
    }
};

struct Min {
    static YColor Apply(YColor d, YColor s, uint32_t w) {
        return MixChannels(d, s, w, [](uint32_t dc, uint32_t c) { return c < dc ? c : dc; });
    }
};

struct Max {
    static YColor Apply(YColor d, YColor s, uint32_t w) {
        return MixChannels(d, s, w, [](uint32_t dc, uint32_t c) { return c > dc ? c : dc; });
    }
};

struct Lighten {
    static YColor Apply(YColor d, YColor s, uint32_t w) {
        if (w == 0) return d;
        const uint32_t value = MaxChannel(d);
        const uint32_t raised = value + (((MaxChannel(s) + 1) * w) >> 8);
        return RescaleValue(d, value, raised > 255 ? 255 : raised);
    }
};

struct Darken {
    static YColor Apply(YColor d, YColor s, uint32_t w) {
        if (w == 0) return d;
        const uint32_t value = MaxChannel(d);
        const uint32_t amount = ((256 - MaxChannel(s)) * w) >> 8;
        return RescaleValue(d, value, amount > value ? 0 : value - amount);
    }
};

// One-sided: a source below the destination gives 0.
struct Difference {
    static YColor Apply(YColor d, YColor s, uint32_t w) {
        return MixChannels(d, s, w, [](uint32_t dc, uint32_t c) { return c >= dc ? c - dc : 0u; });
    }
};

// Gain 17 for a black source down to 1 for white (4335 = 17 * 255).
struct IncContrast {
    static constexpr uint32_t Rule(uint32_t d, uint32_t c) {
        int32_t q = (4335 - 16 * int32_t(c)) * (int32_t(d) - 127) / 255;
        q = q < -127 ? -127 : (q > 128 ? 128 : q);
        return uint32_t(q + 127);
    }
    static YColor Apply(YColor d, YColor s, uint32_t w) { return MixChannels(d, s, w, Rule); }
};

struct DecContrast {
    static constexpr uint32_t Rule(uint32_t d, uint32_t c) {
        return uint32_t((int32_t(d) - 127) * int32_t(c) / 255 + 127);
    }
    static YColor Apply(YColor d, YColor s, uint32_t w) { return MixChannels(d, s, w, Rule); }
};

struct LightenByContrast {
    static YColor Apply(YColor d, YColor s, uint32_t w) {
        return ScaleChannels(d, s, w, [](uint32_t dc, uint32_t c, uint32_t k) {
            const uint32_t amount = ((c + 1) * k) >> 8;
            if (amount == 255) return 255u;
            const uint32_t v = dc * 255 / (255 - amount);
            return v > 255 ? 255u : v;
        });
    }
};

struct DarkenByContrast {
    static YColor Apply(YColor d, YColor s, uint32_t w) {
        return ScaleChannels(d, s, w, [](uint32_t dc, uint32_t c, uint32_t k) {
            const uint32_t amount = ((256 - c) * k) >> 8;
            if (amount == 255) return 0u;
            const int32_t v = (int32_t(dc) - int32_t(amount)) * 255 / (255 - int32_t(amount));
            return uint32_t(v < 0 ? 0 : (v > 255 ? 255 : v));
        });
    }
};

// Calls f(Step{}) with the step of the mode; false (nothing called) for
// None and values outside the modes, which draw nothing.
template <class F>
inline bool WithBlendStep(YBlendMode mode, F&& f) {
    switch (mode) {
        case YBlendMode::AlphaBlend: f(AlphaBlend{}); return true;
        case YBlendMode::Combine: f(Combine{}); return true;
        case YBlendMode::Modulate: f(Modulate{}); return true;
        case YBlendMode::Screen: f(Screen{}); return true;
        case YBlendMode::ModulateScreen: f(ModulateScreen{}); return true;
        case YBlendMode::ScreenModulate: f(ScreenModulate{}); return true;
        case YBlendMode::Color: f(Color{}); return true;
        case YBlendMode::ColorWithSaturation: f(ColorWithSaturation{}); return true;
        case YBlendMode::ColorMulSaturation: f(ColorMulSaturation{}); return true;
        case YBlendMode::CopyS: f(CopyS{}); return true;
        case YBlendMode::CopyV: f(CopyV{}); return true;
        case YBlendMode::Copy: f(Copy{}); return true;
        case YBlendMode::Overlay: f(Overlay{}); return true;
        case YBlendMode::Invert: f(Invert{}); return true;
        case YBlendMode::Add: f(Add{}); return true;
        case YBlendMode::Subtract: f(Subtract{}); return true;
        case YBlendMode::Average: f(Average{}); return true;
        case YBlendMode::Min: f(Min{}); return true;
        case YBlendMode::Max: f(Max{}); return true;
        case YBlendMode::Lighten: f(Lighten{}); return true;
        case YBlendMode::Darken: f(Darken{}); return true;
        case YBlendMode::Difference: f(Difference{}); return true;
        case YBlendMode::IncContrast: f(IncContrast{}); return true;
        case YBlendMode::DecContrast: f(DecContrast{}); return true;
        case YBlendMode::LightenByContrast: f(LightenByContrast{}); return true;
        case YBlendMode::DarkenByContrast: f(DarkenByContrast{}); return true;
        default: return false;
    }
}

// One step chosen at run time, for the rare caller that blends single
// pixels of changing modes (tests, SetPixel); kernels use the templates.
YColor ApplyBlendMode(YBlendMode mode, YColor d, YColor s, uint32_t w);

}  // namespace blend
