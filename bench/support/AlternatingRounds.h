#pragma once
// Timing of several candidates in alternating rounds, and the report of each
// build's speed-up over its baseline build and over a reference, shared by
// the kernel benchmarks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <time.h>

struct TimedCandidate {
    std::function<void()> run;
    std::vector<double> nsPerSample;  // one per round
};

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// This thread's processor time in nanoseconds: on a shared machine the
// time other work holds the core stays out of a round, as wall time would
// not.
inline double ThreadNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e9 * double(t.tv_sec) + double(t.tv_nsec);
}

// One batch of `reps` calls of a candidate, in nanoseconds of this
// thread's clock.
inline double TimeBatch(TimedCandidate& c, int reps) {
    const double t0 = ThreadNanoseconds();
    for (int k = 0; k < reps; ++k) {
        c.run();
        benchmark::ClobberMemory();
    }
    return ThreadNanoseconds() - t0;
}

// `rounds` rounds of a batch of each candidate, in an order that rotates
// from round to round, each on the thread's processor clock.
inline void TimeRotatingRounds(std::vector<TimedCandidate>& candidates, int n, int rounds, int reps) {
    for (int round = 0; round < rounds; ++round)
        for (size_t k = 0; k < candidates.size(); ++k) {
            TimedCandidate& c = candidates[(k + round) % candidates.size()];
            c.nsPerSample.push_back(TimeBatch(c, reps) / (double(reps) * n));
        }
}

// Warms every candidate by one call, sizes a batch of about 0.2 ms on the
// first, runs the last once per benchmark iteration, then times `rounds`
// rounds (TimeRotatingRounds). The batch's calls.
inline int TimeAlternatingRounds(benchmark::State& state, std::vector<TimedCandidate>& candidates, int n, int rounds) {
    int reps = 1;
    for (TimedCandidate& c : candidates) c.run();
    while (TimeBatch(candidates[0], reps) < 2e5) reps *= 2;
    for (auto _ : state) candidates.back().run();
    TimeRotatingRounds(candidates, n, rounds, reps);
    return reps;
}

// Counters ns_<build>, x_plain_<build> and x_base_<build> (medians) for the
// builds (the first is the baseline) against the reference's time of each
// round; the label gives the ranges of the speed-ups.
inline void ReportBuildSpeedups(benchmark::State& state, const std::vector<double>& reference,
                                const TimedCandidate* builds, int buildCount, const char* const* names) {
    const size_t rounds = reference.size();
    std::string label;
    for (int b = 0; b < buildCount; ++b) {
        const TimedCandidate& c = builds[b];
        std::vector<double> overBase(rounds), overPlain(rounds);
        for (size_t round = 0; round < rounds; ++round) {
            overBase[round] = builds[0].nsPerSample[round] / c.nsPerSample[round];
            overPlain[round] = reference[round] / c.nsPerSample[round];
        }
        const std::string name = names[b];
        state.counters["ns_" + name] = Median(c.nsPerSample);
        state.counters["x_plain_" + name] = Median(overPlain);
        if (b > 0) state.counters["x_base_" + name] = Median(overBase);
        char range[96];
        std::snprintf(range, sizeof range, "%s x_plain %.2f-%.2f", name.c_str(),
                      *std::min_element(overPlain.begin(), overPlain.end()),
                      *std::max_element(overPlain.begin(), overPlain.end()));
        label += (label.empty() ? "" : "; ") + std::string(range);
        if (b > 0) {
            std::snprintf(range, sizeof range, " x_base %.2f-%.2f", *std::min_element(overBase.begin(), overBase.end()),
                          *std::max_element(overBase.begin(), overBase.end()));
            label += range;
        }
    }
    state.SetLabel(label);
}

// Counters x_<name> (median of the rounds' time of the candidate over the
// reference's time in the same round: how many times the reference's cost)
// and ns_<name>, ns_reference; the label gives the range of the ratio.
inline void ReportCostRatio(benchmark::State& state, const TimedCandidate& reference, const TimedCandidate& candidate,
                            const char* name) {
    const size_t rounds = std::min(reference.nsPerSample.size(), candidate.nsPerSample.size());
    std::vector<double> ratio(rounds);
    for (size_t round = 0; round < rounds; ++round) {
        ratio[round] = candidate.nsPerSample[round] / reference.nsPerSample[round];
    }
    state.counters[std::string("x_") + name] = Median(ratio);
    state.counters[std::string("ns_") + name] = Median(candidate.nsPerSample);
    state.counters["ns_reference"] = Median(reference.nsPerSample);
    char range[96];
    std::snprintf(range, sizeof range, "%s x %.2f-%.2f", name, *std::min_element(ratio.begin(), ratio.end()),
                  *std::max_element(ratio.begin(), ratio.end()));
    state.SetLabel(range);
}

// A reference and a candidate timed in alternating rounds and reported as
// the candidate's cost ratio (ReportCostRatio).
inline void TimeCostRatio(benchmark::State& state, std::function<void()> reference, std::function<void()> candidate,
                          int n, int rounds, const char* name) {
    std::vector<TimedCandidate> pair;
    pair.push_back(TimedCandidate{std::move(reference), {}});
    pair.push_back(TimedCandidate{std::move(candidate), {}});
    TimeAlternatingRounds(state, pair, n, rounds);
    ReportCostRatio(state, pair[0], pair[1], name);
}

// As TimeCostRatio against the fastest of several references (where the
// strongest fair form of a reference differs between machines or block
// lengths), in two phases of alternating rounds of every form and the
// candidate alike. The first (calibration) chooses the reference: the form
// of least median. The second, `rounds` fresh rounds, measures it: each
// round's candidate over the chosen form's time in the same round.
// Choosing the form and measuring it on the same rounds would set the least
// of several noisy medians against the candidate's one, which reads the
// reference low wherever the forms are alike (a held gain on long blocks,
// where a channel after the other and both in one loop cost the same): a
// bias and not a cost. The second phase runs every form again, as the
// first: timed as a pair alone, a form against its own copy as candidate
// read 1.03 on 61-frame blocks, where in rotation with the others it read
// 1.00. The calibration's figures stay for the record: ns_reference<k>
// (each form's median there), x_<name>_calibration (the candidate over the
// chosen form there) and x_<name>_eachround (over the fastest form of each
// calibration round, the least of several times a round: biased further).
inline void TimeCostRatioOverFastest(benchmark::State& state, std::vector<std::function<void()>> references,
                                     std::function<void()> candidate, int n, int rounds, const char* name) {
    std::vector<TimedCandidate> all;
    for (std::function<void()>& r : references) all.push_back(TimedCandidate{std::move(r), {}});
    all.push_back(TimedCandidate{std::move(candidate), {}});
    const int reps = TimeAlternatingRounds(state, all, n, rounds);
    const size_t forms = all.size() - 1;
    size_t strongest = 0;
    for (size_t k = 0; k < forms; ++k) {
        state.counters["ns_reference" + std::to_string(k)] = Median(all[k].nsPerSample);
        if (Median(all[k].nsPerSample) < Median(all[strongest].nsPerSample)) strongest = k;
    }
    std::vector<double> eachRound(static_cast<size_t>(rounds)), calibration(static_cast<size_t>(rounds));
    for (size_t round = 0; round < size_t(rounds); ++round) {
        double best = all[0].nsPerSample[round];
        for (size_t k = 1; k < forms; ++k) best = std::min(best, all[k].nsPerSample[round]);
        eachRound[round] = all.back().nsPerSample[round] / best;
        calibration[round] = all.back().nsPerSample[round] / all[strongest].nsPerSample[round];
    }
    std::vector<TimedCandidate> fresh;
    for (TimedCandidate& c : all) fresh.push_back(TimedCandidate{std::move(c.run), {}});
    TimeRotatingRounds(fresh, n, rounds, reps);
    const TimedCandidate& reference = fresh[strongest];
    const TimedCandidate& measured = fresh.back();
    ReportCostRatio(state, reference, measured, name);
    state.counters["reference"] = double(strongest);
    state.counters[std::string("x_") + name + "_calibration"] = Median(calibration);
    state.counters[std::string("x_") + name + "_eachround"] = Median(eachRound);
    std::vector<double> ratio(static_cast<size_t>(rounds));
    for (size_t round = 0; round < size_t(rounds); ++round) {
        ratio[round] = measured.nsPerSample[round] / reference.nsPerSample[round];
    }
    char label[128];
    std::snprintf(label, sizeof label, "%s x %.2f-%.2f (reference %zu); each round %.2f-%.2f", name,
                  *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()),
                  strongest, *std::min_element(eachRound.begin(), eachRound.end()),
                  *std::max_element(eachRound.begin(), eachRound.end()));
    state.SetLabel(label);
}

// The machine runs other work: each round is timed on this thread's CPU
// clock, so time spent preempted does not count. Every candidate is warmed
// by one call; each round runs each candidate reps times, in an order that
// rotates from round to round.
inline void TimeOnThreadClock(std::vector<TimedCandidate>& candidates, int n, int rounds, int reps) {
    for (TimedCandidate& c : candidates) c.run();
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < candidates.size(); ++k) {
            TimedCandidate& c = candidates[(k + round) % candidates.size()];
            const double t0 = ThreadNanoseconds();
            for (int r = 0; r < reps; ++r) {
                c.run();
                benchmark::ClobberMemory();
            }
            c.nsPerSample.push_back((ThreadNanoseconds() - t0) / (double(reps) * n));
        }
    }
}
