/*
 * Limits how often a render's progress is printed and formats it for a terminal or a log. The
 * clock starts at construction; Update drops calls that come too soon, Finish skips that limit,
 * and both print through Draw.
 */
#include "tools/render/RenderProgressDisplay.h"

#include <algorithm>

namespace {
constexpr double kTerminalPeriod = 0.1;
constexpr double kLogPeriod = 5.0;
constexpr int kBarWidth = 30;
}  // namespace

RenderProgressDisplay::RenderProgressDisplay(std::FILE* stream, bool terminal, bool quiet, double sampleRate)
    : stream_(stream), terminal_(terminal), quiet_(quiet), sampleRate_(sampleRate), start_(Clock::now()) {}

double RenderProgressDisplay::Elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

void RenderProgressDisplay::Update(int64_t done, int64_t most) {
    if (quiet_) return;
    const double now = Elapsed();
    const double period = terminal_ ? kTerminalPeriod : kLogPeriod;
    // A negative lastDrawn_ means nothing has been drawn yet, so a terminal shows its bar on the
    // first call.
    if (lastDrawn_ >= 0.0 && now - lastDrawn_ < period) return;
    // A log's first line waits too, so a render under 5 s leaves just the closing line.
    if (lastDrawn_ < 0.0 && !terminal_ && now < kLogPeriod) return;
    lastDrawn_ = now;
    Draw(done, most, false);
}

void RenderProgressDisplay::Finish(int64_t done) {
    if (quiet_) return;
    Draw(done, done, true);
}

void RenderProgressDisplay::Draw(int64_t done, int64_t most, bool final) {
    const double elapsed = Elapsed();
    const double audio = double(done) / sampleRate_;
    const double factor = elapsed > 0.0 ? audio / elapsed : 0.0;
    const double share = most > 0 ? std::clamp(double(done) / double(most), 0.0, 1.0) : 1.0;
    if (terminal_) {
        char bar[kBarWidth + 1];
        // Adding 0.5 rounds to the nearest cell: a share of 0.25 gives 8.0, so 8 of 30.
        const int filled = int(share * kBarWidth + 0.5);
        for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '-';
        bar[kBarWidth] = '\0';
        // The escape sequence erases what a longer previous line left behind.
        std::fprintf(stream_, "\r[%s] %3.0f%%  %6.1f s  %7.1fx real time\x1b[K%s", bar, share * 100.0, elapsed, factor,
                     final ? "\n" : "");
    }
    if (final) {
        std::fprintf(stream_, "rendered %.2f s of audio in %.2f s: %.1fx real time\n", audio, elapsed, factor);
    } else if (!terminal_) {
        std::fprintf(stream_, "render: %.0f%% (at most), %.1f s elapsed, %.1fx real time\n", share * 100.0, elapsed,
                     factor);
    }
    std::fflush(stream_);
}
