#pragma once
// The render's progress on stderr: on a terminal one line redrawn in place
// (a bar, percent, elapsed time, real-time factor); otherwise a plain line
// every few seconds, so logs stay readable; nothing when quiet.
#include <chrono>
#include <cstdint>
#include <cstdio>

class RenderProgressDisplay {
public:
    RenderProgressDisplay(std::FILE* stream, bool terminal, bool quiet, double sampleRate);
    // Frames done of the most there can be. Draws at most every 100 ms on a
    // terminal, every 5 s otherwise.
    void Update(int64_t done, int64_t most);
    // The closing line: frames rendered, elapsed time, real-time factor.
    void Finish(int64_t done);

private:
    using Clock = std::chrono::steady_clock;
    double Elapsed() const;
    void Draw(int64_t done, int64_t most, bool final);

    std::FILE* stream_;
    bool terminal_;
    bool quiet_;
    double sampleRate_;
    Clock::time_point start_;
    double lastDrawn_ = -1.0;
};
