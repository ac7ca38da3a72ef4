// lanternhall-density-study [--seeds N] [--threads N] RESPONSE.wav...: for each
// rendered impulse response and channel, the least echo density from 100 ms
// to where the decay curve falls 60 dB and to the end of the file, beside
// the spread of the same figures for diffuse noise of the channel's own
// decay and colour, and for exponentially decaying Gaussian, uniform and
// binary noise at the left channel's T30 (same length, same spans). Every
// draw has a fixed seed, so the figures repeat whatever the thread count.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/errors/YException.h"
#include "io/audio/LoadAudioFile.h"
#include "io/audio/YSampleBuffer.h"
#include "io/streams/YFileStream.h"
#include "tools/density-study/DensityStudy.h"

namespace {

using lh::density::NoiseKind;
using lh::density::Spread;

constexpr double kFrom = 0.1;
// Each draw whose least density reaches this level counts towards the printed share.
constexpr double kDense = 0.9;
// The spans never end before the first 300 ms, as the Mode tests measure.
constexpr double kShortestSpan = 0.3;

// One channel's samples, its own figures and the slots its noise jobs fill. A t30 of -1 means no
// valid decay fit; to60 and toEnd are span ends in seconds.
struct Channel {
    std::vector<float> samples;
    double t30 = -1, to60 = 0, toEnd = 0;
    lh::density::TwoSpans least;
    std::vector<double> like60, likeEnd;  // colour-matched noise, one per seed
};

// Queued jobs keep references to a Response and its channels, so it must neither move nor be
// destroyed before RunAll returns.
struct Response {
    std::string name;
    double rate = 48000;
    Channel channels[2];
    // Reference noise at the left channel's T30: [kind][seed].
    std::vector<double> ref60[3], refEnd[3];
};

// Runs each job once on a pool of at least one thread and returns when all are done. Jobs run in
// no fixed order and without locks, so each must write only to its own slot. An exception escaping
// a job would end the process.
void RunAll(std::vector<std::function<void()>>& jobs, int32_t threads) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int32_t t = 0; t < std::max(threads, 1); ++t) {
        pool.emplace_back([&] {
            // The atomic increment hands every index to a single worker; a worker stops at the
            // first index past the end.
            for (size_t k = next++; k < jobs.size(); k = next++) jobs[k]();
        });
    }
    for (std::thread& t : pool) t.join();
}

// Formats one table cell; the share of 0 to 1 is printed as a percentage.
std::string Figures(const Spread& s) {
    char text[96];
    std::snprintf(text, sizeof text, "%.3f / %.3f / %.3f  %5.1f%%", s.p5, s.p50, s.p95, 100.0 * s.shareAtLeast);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t seeds = 200, threads = 4;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last, without a value, fails this test and falls through to the usage
        // message with exit code 2. Text that is not a number reads as 0 and is raised to 1.
        if ((arg == "--seeds" || arg == "--threads") && i + 1 < argc) {
            (arg == "--seeds" ? seeds : threads) = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--help" || (arg.size() > 1 && arg[0] == '-')) {
            std::fprintf(arg == "--help" ? stdout : stderr,
                         "Usage: lanternhall-density-study [--seeds N] [--threads N] RESPONSE.wav...\n");
            return arg == "--help" ? 0 : 2;
        } else {
            // A lone "-" also arrives here and is taken as a file name.
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "lanternhall-density-study: no response files given\n");
        return 2;
    }
    // Sized once, before any job is made: growing the vector later would leave the references held
    // by the jobs dangling.
    std::vector<Response> all(files.size());
    std::vector<std::function<void()>> jobs;
    for (size_t f = 0; f < files.size(); ++f) {
        YSampleBuffer buffer;
        try {
            // Loading happens while jobs are only being queued, so an unreadable file ends the run
            // with code 1 before any noise is computed.
            LoadAudioFile(buffer, FromSystemText(files[f]));
        } catch (const YException& e) {
            std::fprintf(stderr, "lanternhall-density-study: %s\n", ToSystemPath(e.Message()).c_str());
            return 1;
        }
        Response& r = all[f];
        r.name = std::filesystem::path(files[f]).stem().string();
        r.rate = buffer.SampleRate;
        for (int32_t c = 0; c < 2; ++c) {
            Channel& ch = r.channels[c];
            // A mono file supplies its single channel twice. The L and R rows then measure the
            // same samples, but their noise differs because the seeds depend on c.
            const float* data = buffer.GetChannel(std::min(c, buffer.ChannelCount - 1));
            ch.samples.assign(data, data + buffer.Frames);
            const auto fit = lh::measures::ReverbTimeT30(ch.samples, r.rate);
            ch.t30 = fit.valid ? fit.seconds : -1.0;
            // A response that falls 60 dB in 0.2 s is still measured up to 0.3 s, so the span
            // starting at 0.1 s never turns out empty by its limits alone.
            ch.to60 = std::max(lh::measures::DecayPoint(ch.samples, r.rate), kShortestSpan);
            ch.toEnd = std::max(double(ch.samples.size()) / r.rate, kShortestSpan);
            ch.least = lh::density::LeastDensityOver(ch.samples, r.rate, kFrom, ch.to60, ch.toEnd);
            // Sized before the jobs run, so that workers write to separate existing elements and
            // the vector never reallocates under them.
            ch.like60.resize(size_t(seeds));
            ch.likeEnd.resize(size_t(seeds));
            for (int32_t k = 0; k < seeds; ++k) {
                // k and c are copied because they change as the loops go on; r and ch refer to
                // storage that outlives the jobs.
                jobs.push_back([&r, &ch, k, c] {
                    // Seeds start at 1000 for the left channel and 101000 for the right, so the
                    // two ranges stay apart up to 100000 seeds. Every file uses the same seeds.
                    const std::vector<float> noise =
                        lh::measures::DiffuseNoiseLike(ch.samples, 1000 + 100000 * uint64_t(c) + uint64_t(k));
                    const auto least = lh::density::LeastDensityOver(noise, r.rate, kFrom, ch.to60, ch.toEnd);
                    ch.like60[size_t(k)] = least.first.value;
                    ch.likeEnd[size_t(k)] = least.second.value;
                });
            }
        }
        // Without a positive T30 there is no decay to imitate. The reference vectors stay empty,
        // which the second table uses to skip this response; the colour-matched jobs are already
        // queued and still run.
        if (r.channels[0].t30 <= 0) continue;
        for (int32_t kind = 0; kind < 3; ++kind) {
            r.ref60[kind].resize(size_t(seeds));
            r.refEnd[kind].resize(size_t(seeds));
            for (int32_t k = 0; k < seeds; ++k) {
                jobs.push_back([&r, kind, k] {
                    const Channel& left = r.channels[0];
                    // Seed k + 1 serves all three kinds, and taking the left channel's length and
                    // spans keeps the figures comparable with its row.
                    const std::vector<float> noise = lh::density::DecayingNoise(
                        NoiseKind(kind), left.t30, r.rate, int64_t(left.samples.size()), 1 + uint64_t(k));
                    const auto least = lh::density::LeastDensityOver(noise, r.rate, kFrom, left.to60, left.toEnd);
                    r.ref60[kind][size_t(k)] = least.first.value;
                    r.refEnd[kind][size_t(k)] = least.second.value;
                });
            }
        }
    }
    // The threads are joined here, so everything below reads the results without locking.
    RunAll(jobs, threads);

    std::printf(
        "Least echo density (20 ms window) from %.0f ms; spreads over %d seeds: p5 / p50 / p95, share >= %.1f\n",
        kFrom * 1000, seeds, kDense);
    std::printf("%-22s %2s %6s %6s %6s | %-14s %-14s | %-32s %-32s\n", "response", "ch", "T30", "-60dB", "end",
                "least to -60", "least to end", "colour-matched noise to -60", "colour-matched noise to end");
    for (const Response& r : all) {
        for (int32_t c = 0; c < 2; ++c) {
            const Channel& ch = r.channels[c];
            // A channel without a valid fit shows a T30 of -1.00, and a span holding no window
            // shows its position as -1.000. The strings from Figures live until the call ends, so
            // their c_str() pointers stay valid.
            std::printf("%-22s %2s %6.2f %6.2f %6.2f | %.3f@%-8.3f %.3f@%-8.3f | %-32s %-32s\n", r.name.c_str(),
                        c == 0 ? "L" : "R", ch.t30, ch.to60, ch.toEnd, ch.least.first.value, ch.least.first.at,
                        ch.least.second.value, ch.least.second.at,
                        Figures(lh::density::SpreadOf(ch.like60, kDense)).c_str(),
                        Figures(lh::density::SpreadOf(ch.likeEnd, kDense)).c_str());
        }
    }
    std::printf("\nDecaying noise at the left channel's T30, same spans\n");
    std::printf("%-22s %-9s | %-32s %-32s\n", "response", "noise", "to -60", "to end");
    // The order must match NoiseKind, since the same index picked the noise when the jobs were
    // queued.
    const char* const kinds[3] = {"Gaussian", "uniform", "binary"};
    for (const Response& r : all) {
        if (r.ref60[0].empty()) continue;
        for (int32_t kind = 0; kind < 3; ++kind) {
            std::printf("%-22s %-9s | %-32s %-32s\n", r.name.c_str(), kinds[kind],
                        Figures(lh::density::SpreadOf(r.ref60[kind], kDense)).c_str(),
                        Figures(lh::density::SpreadOf(r.refEnd[kind], kDense)).c_str());
        }
    }
    return 0;
}
