// One synthetic editor frame (captions, film-strip knobs, rounded panels,
// LEDs and graphs) painted by the software drawer and put on a window as the
// window system does (XPutImage), and painted by the OpenGL drawer into a
// window and presented, in alternating rounds of one run; reported as the
// OpenGL frame's time over the software frame's. On this machine OpenGL is
// Mesa's llvmpipe, a software rasteriser of its own, so the figure says
// what the fallback costs against it, not what a GPU would do.
// Also counted: texture uploads after the first frame (must be 0).
//
// Timed on the thread's processor clock, so time other work holds the core
// stays out of a round; llvmpipe rasterises in the drawing thread
// (LP_NUM_THREADS=0 unless set otherwise), so all of its work is on that
// clock. The X server's copy is outside both figures. Wall-clock medians
// are given beside them. Pin with taskset and say the load.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench/support/AlternatingRounds.h"
#include "bench/support/BenchCheck.h"
#include "graphics/image/YBitmap.h"
#include "graphics/opengl/YDrawerOpenGL.h"
#include "graphics/opengl/YOpenGLTexture.h"
#include "graphics/software_drawer/YDrawerToYBitmap.h"
#include "graphics/text/YFont.h"
#include "io/streams/YMemoryStream.h"
#include "platform/x11/X11GlContext.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 400;
constexpr int32_t kKnob = 48;
constexpr int32_t kKnobFrames = 64;
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The pictures and the data a frame paints.
struct EditorAssets {
    YBitmap filmStrip;
    YFont font;
    YDPointArray curve;
    std::vector<char> fontBytes;

    EditorAssets() {
        filmStrip.SetSize({kKnob, kKnob * kKnobFrames});
        for (int32_t f = 0; f < kKnobFrames; ++f)
            for (int32_t y = 0; y < kKnob; ++y)
                for (int32_t x = 0; x < kKnob; ++x) {
                    const double dx = x - 23.5, dy = y - 23.5, r = std::sqrt(dx * dx + dy * dy);
                    const uint32_t alpha = r < 22 ? 255u : r < 23 ? 128u : 0u;
                    const uint32_t shade = uint32_t(80 + (f * 2 + x + y) % 120);
                    filmStrip.GetPixels()[x + (f * kKnob + y) * kKnob] =
                        (alpha << 24) | (shade << 16) | (shade << 8) | (shade + 40);
                }
        std::ifstream in(kFontFile, std::ios::binary);
        fontBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        BenchCheck(!fontBytes.empty(), "font file");
        StartFontSystem();  // the font is read from memory: no folder scan
        YMemoryStream stream;
        stream.Attach(fontBytes.data(), int64_t(fontBytes.size()));
        font.LoadFromStream(stream, false, false, -13.0, 0.0);
        for (int32_t i = 0; i < 256; ++i)
            curve.Append({20.0 + i * 2.0, 330.0 - 40.0 * std::sin(i * 0.05) * std::exp(-i / 300.0)});
    }
};

const YString kCaptions[] = {"Decay"_ys,   "Pre-delay"_ys, "Size"_ys,  "Damping"_ys, "Width"_ys,      "Mix"_ys,
                             "Low cut"_ys, "High cut"_ys,  "Early"_ys, "Late"_ys,    "Modulation"_ys, "Output"_ys};

void PaintEditorFrame(YDrawer& d, EditorAssets& assets, int32_t frame) {
    YRect all{0, 0, kWidth - 1, kHeight - 1};
    d.FillRectangle(&all, 0xFF1C2230, YBlendMode::Copy);
    for (int32_t i = 0; i < 12; ++i) {
        const int32_t x = 10 + (i % 6) * 104, y = 10 + (i / 6) * 130;
        YRect panel{x, y, x + 96, y + 120};
        d.FillRoundRectangle(&panel, 6, 0xC0303A50, YBlendMode::AlphaBlend);
        d.RoundRectangle(panel, 6, 0xFF5A6A8A, YBlendMode::AlphaBlend);
        const int32_t knobFrame = (frame * 3 + i * 5) % kKnobFrames;
        d.BitBlt(YRect{x + 24, y + 20, x + 24 + kKnob - 1, y + 20 + kKnob - 1}, assets.filmStrip,
                 YPoint{0, knobFrame * kKnob}, 255, YBlendMode::AlphaBlend);
        YDrawer::AlignedTextOut(d, &assets.font, {x, y + 80, x + 96, y + 96}, kCaptions[i], 0, 0xFFE0E8F0,
                                YBlendMode::AlphaBlend);
        d.FillCircle({x + 86, y + 10}, 4, (frame + i) % 2 ? 0xFF40FF60 : 0xFF205030, YBlendMode::AlphaBlend);
    }
    // One colour: the two drawers shade a two-colour graph differently.
    YGraphColors colors(0x8040A0FF, 0x8040A0FF);
    d.PaintHorizontalGraph(assets.curve, 390, colors, YBlendMode::AlphaBlend, {0, 0});
    d.PolyLineF(assets.curve, {0xFFA0D0FF, 2, YBlendMode::AlphaBlend}, {0, 0});
}

double MeanDifference(const YBitmap& a, const YBitmap& b) {
    double sum = 0;
    for (int32_t i = 0; i < kWidth * kHeight; ++i)
        for (int shift : {0, 8, 16})
            sum += std::abs(int32_t((a.GetPixels()[i] >> shift) & 0xFF) - int32_t((b.GetPixels()[i] >> shift) & 0xFF));
    return sum / (3.0 * kWidth * kHeight);
}

double WallNanoseconds() {
    return double(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void EditorFrame(benchmark::State& state) {
    setenv("LP_NUM_THREADS", "0", 0);  // before the first context: read when the driver starts
    lh::platform::X11Display display;
    if (!display.Open()) {
        state.SkipWithError("no X display: run under xvfb-run -a");
        return;
    }
    const auto window = lh::platform::X11GlContext::CreateWindow(display, 0, 0, 0, kWidth, kHeight);
    const auto softwareWindow = display.CreateWindow(0, 0, 0, kWidth, kHeight);
    display.Map(window);
    display.Map(softwareWindow);
    display.Sync();
    YDrawerOpenGL gl;
    if (window == 0 || !gl.Initialize(display, window)) {
        state.SkipWithError("no OpenGL");
        return;
    }
    gl.Attach(nullptr, true);
    EditorAssets assets;
    YBitmap surface;
    surface.SetSize({kWidth, kHeight});
    YDrawerToYBitmap software(&surface);

    // The two pictures agree (text and anti-aliased edges differ a little).
    int32_t frame = 0;
    YBitmap shown;
    gl.BeginFrame({kWidth, kHeight}, 1.0, 1.0);
    PaintEditorFrame(gl, assets, frame);
    gl.EndFrame(&shown);
    PaintEditorFrame(software, assets, frame);
    const double difference = MeanDifference(shown, surface);
    BenchCheck(difference < 3.0, "OpenGL and software frames agree on average within 3 per channel");

    const int64_t uploadsBefore = YOpenGLTexture::GetUploadCount();
    std::vector<TimedCandidate> candidates(2), wall(2);
    candidates[0].run = [&] {
        PaintEditorFrame(software, assets, ++frame);
        display.PutImage(softwareWindow, reinterpret_cast<const uint32_t*>(surface.GetPixels()), kWidth, 0, 0, kWidth,
                         kHeight);
        display.Flush();
    };
    candidates[1].run = [&] {
        gl.BeginFrame({kWidth, kHeight}, 1.0, 1.0);
        PaintEditorFrame(gl, assets, ++frame);
        gl.EndFrame();
        display.Flush();
    };
    for (auto _ : state)
        for (TimedCandidate& c : candidates) c.run();
    constexpr int kRounds = 31;
    for (int round = 0; round < kRounds; ++round)
        for (size_t k = 0; k < candidates.size(); ++k) {
            const size_t which = (k + round) % candidates.size();
            TimedCandidate& c = candidates[which];
            const double w0 = WallNanoseconds(), t0 = ThreadNanoseconds();
            c.run();
            c.nsPerSample.push_back(ThreadNanoseconds() - t0);
            wall[which].nsPerSample.push_back(WallNanoseconds() - w0);
            display.Sync();  // the server's copy finishes outside the rounds
        }
    std::vector<double> ratio(kRounds);
    for (int round = 0; round < kRounds; ++round)
        ratio[round] = candidates[1].nsPerSample[round] / candidates[0].nsPerSample[round];
    state.counters["ms_software"] = Median(candidates[0].nsPerSample) / 1e6;
    state.counters["ms_opengl"] = Median(candidates[1].nsPerSample) / 1e6;
    state.counters["wall_ms_software"] = Median(wall[0].nsPerSample) / 1e6;
    state.counters["wall_ms_opengl"] = Median(wall[1].nsPerSample) / 1e6;
    state.counters["opengl_over_software"] = Median(ratio);
    state.counters["uploads_after_first_frame"] = double(YOpenGLTexture::GetUploadCount() - uploadsBefore);
    state.counters["mean_difference"] = difference;
    std::sort(ratio.begin(), ratio.end());
    char label[96];
    std::snprintf(label, sizeof label, "opengl/software %.2f-%.2f (middle half %.2f-%.2f)", ratio.front(), ratio.back(),
                  ratio[kRounds / 4], ratio[kRounds * 3 / 4]);
    state.SetLabel(label);
    gl.ReleaseContext();
    display.DestroyWindow(window);
    display.DestroyWindow(softwareWindow);
}
BENCHMARK(EditorFrame)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
