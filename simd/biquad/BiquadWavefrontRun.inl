// The wavefront's dispatch by shape, its passes over chunks and its entries,
// the same source for every build (included after BiquadWavefront.inl, and in
// the build that compiles its shapes apart after their declarations,
// simd/biquad/BiquadWavefrontShapes.inl).

namespace {

template <int V, int C, int L, int E = 0, typename TIn, typename TOut>
bool WavefrontRunShape(const BiquadLanePass* w, BiquadLanePassHistory* h, const TIn* const* in, TOut* const* out,
                       int32_t n, bool limited) {
    return wavefront::RunShape<V, C, L, E>(w, h, in, out, n, limited);
}

// Three vectors of one channel (9 to 12 sections), the input entering the
// first section directly in the builds that tune their shapes; the others
// compile one set of steps with the pass-through lanes in the plan.
template <typename TIn, typename TOut>
bool WavefrontRunThreeMono(const BiquadLanePass* w, BiquadLanePassHistory* h, const TIn* const* in, TOut* const* out,
                           int32_t n, bool limited) {
    if constexpr (kWavefrontTuned) switch (w->passThroughCount) {
            case 1: return WavefrontRunShape<3, 1, 1, 1>(w, h, in, out, n, limited);
            case 2: return WavefrontRunShape<3, 1, 1, 2>(w, h, in, out, n, limited);
            case 3: return WavefrontRunShape<3, 1, 1, 3>(w, h, in, out, n, limited);
            default: break;
        }
    return WavefrontRunShape<3, 1, 1>(w, h, in, out, n, limited);
}

// The shorter lag below `from` samples, the longer from there on, in the
// builds that tune their shapes (kWavefrontTuned, set by the build before
// including this file: they choose the lag by length); the others keep the
// shorter lag and compile no second set of steps.
template <int V, int C, int Short, int Long, typename TIn, typename TOut>
bool WavefrontRunLag(const BiquadLanePass* w, BiquadLanePassHistory* h, const TIn* const* in, TOut* const* out,
                     int32_t n, bool limited, int32_t from) {
    if constexpr (kWavefrontTuned)
        if (n >= from) return WavefrontRunShape<V, C, Long>(w, h, in, out, n, limited);
    return WavefrontRunShape<V, C, Short>(w, h, in, out, n, limited);
}

// The wavefront over chunks of kWavefrontChunk samples in double, in passes
// of as many sections as the lanes hold, each pass ping-ponging between two
// buffers. passAt(p) names pass p and its histories (laying them out if need
// be), done(p) ends its run; run(pass, history, in, out, n, limited) is the
// arithmetic, rerun limited when the unlimited run reports the limits.
constexpr int32_t kWavefrontChunk = 256;

template <int C, typename T, typename Run, typename PassAt, typename Done>
void WavefrontChunks(Run run, int32_t passCount, PassAt passAt, Done done, const T* const* in, T* const* out,
                     int32_t count) {
    alignas(32) double buffers[2][C][kWavefrontChunk];
    for (int32_t start = 0; start < count; start += kWavefrontChunk) {
        const int32_t n = count - start < kWavefrontChunk ? count - start : kWavefrontChunk;
        for (int ch = 0; ch < C; ++ch)
            for (int32_t i = 0; i < n; ++i) buffers[0][ch][i] = double(in[ch][start + i]);
        int cur = 0;
        for (int32_t p = 0; p < passCount; ++p, cur ^= 1) {
            const double* src[C];
            double* dst[C];
            for (int ch = 0; ch < C; ++ch) src[ch] = buffers[cur][ch], dst[ch] = buffers[cur ^ 1][ch];
            const auto [lanes, history] = passAt(p);
            if (!run(lanes, history, src, dst, n, false)) run(lanes, history, src, dst, n, true);
            done(p);
        }
        // (Reading the last outputs, or writing the first inputs, one at a
        // time, as the steps store and load them, measured no faster.)
        for (int ch = 0; ch < C; ++ch)
            for (int32_t i = 0; i < n; ++i) out[ch][start + i] = T(buffers[cur][ch][i]);
    }
}

// True when no channel's output block overlaps another's input block: a run
// that reads a chunk it writes would rerun, limited, on its own outputs.
template <int C, typename T>
bool WavefrontApart(const T* const* in, T* const* out, int32_t count) {
    const uintptr_t bytes = sizeof(T) * uintptr_t(count);
    for (int a = 0; a < C; ++a)
        for (int b = 0; b < C; ++b) {
            const uintptr_t to = uintptr_t(out[a]), from = uintptr_t(in[b]);
            if (to < from + bytes && from < to + bytes) return false;
        }
    return true;
}

// The same passes for a caller's float blocks, with the first pass reading
// the caller's samples and the last one writing them, each converting as it
// steps: the blocks converted on their own, before and after, took a sixth
// of a 32-sample call with four sections. A single pass on blocks that
// overlap reads a copy in double, as above.
template <int C, typename Run, typename PassAt>
void WavefrontChunksFloat(Run run, int32_t passCount, PassAt passAt, const float* const* in, float* const* out,
                          int32_t count) {
    if (passCount == 1 && !WavefrontApart<C>(in, out, count)) {
        WavefrontChunks<C>(
            run, passCount, passAt, [](int32_t) {}, in, out, count);
        return;
    }
    alignas(32) double buffers[2][C][kWavefrontChunk];
    for (int32_t start = 0; start < count; start += kWavefrontChunk) {
        const int32_t n = count - start < kWavefrontChunk ? count - start : kWavefrontChunk;
        const float* first[C];
        float* last[C];
        const double* src[C];
        double* dst[C];
        for (int ch = 0; ch < C; ++ch) first[ch] = in[ch] + start, last[ch] = out[ch] + start;
        const auto pass = [&](int32_t p, auto from, auto to) {
            const auto [lanes, history] = passAt(p);
            if (!run(lanes, history, from, to, n, false)) run(lanes, history, from, to, n, true);
        };
        if (passCount == 1) {
            pass(0, first, last);
            continue;
        }
        for (int ch = 0; ch < C; ++ch) dst[ch] = buffers[0][ch];
        pass(0, first, dst);
        int cur = 0;
        for (int32_t p = 1; p + 1 < passCount; ++p, cur ^= 1) {
            for (int ch = 0; ch < C; ++ch) src[ch] = buffers[cur][ch], dst[ch] = buffers[cur ^ 1][ch];
            pass(p, src, dst);
        }
        for (int ch = 0; ch < C; ++ch) src[ch] = buffers[cur][ch];
        pass(passCount - 1, src, last);
    }
}

template <typename TIn, typename TOut>
bool WavefrontRun(const BiquadLanePass* lanes, BiquadLanePassHistory* history, const TIn* const* in, TOut* const* out,
                  int32_t count, bool limited) {
    if (count <= 0) return true;
    // The lag per shape and length, the fastest measured (AVX2 build, Zen 4,
    // alternating rounds; in the wide builds a lag of one, one of two and one
    // of three or more each round in their own order, see compute in
    // BiquadWavefront.inl; the baseline's lags of one and two give the same
    // bits). A sample moves on to the next section once its products are
    // out, so a longer lag leaves more chains per step to fill that wait, but
    // lengthens the fill by one step per lane-section. With one vector a lag
    // of three beats two from 32 samples (4-7%), with two vectors a lag of
    // two beats one from 80 samples (10-30%); with three vectors the chains
    // of the others fill the wait.
    // A wavefront kept in registers for short blocks (the same lane layout,
    // a lag of one to three, fill and drain unrolled with every lane's step
    // known when compiled, no ring or records in memory; each lane the
    // transposed form's first value with its value a step before, one
    // multiply-add on its own chain; the same watch, the lane wavefront
    // rerunning a block that trips it) measured no faster in alternating
    // whole-process runs: one channel of four and ten sections the same at
    // 32, 128 and 512 samples, two channels 0-4% faster at 32 but 11-17%
    // slower at 128 in one series and 2-5% faster in another. It does the
    // same multiply-adds a step over a fill as long; what it saves (masks
    // and records) is not where a short block's time goes.
    switch (lanes->vectors * 2 + (lanes->channels - 1)) {
        case 2: return WavefrontRunLag<1, 1, 2, 3>(lanes, history, in, out, count, limited, 32);
        case 3: return WavefrontRunLag<1, 2, 2, 3>(lanes, history, in, out, count, limited, 32);
        case 4: return WavefrontRunLag<2, 1, 1, 2>(lanes, history, in, out, count, limited, 80);
        case 5: return WavefrontRunLag<2, 2, 1, 2>(lanes, history, in, out, count, limited, 80);
        case 6: return WavefrontRunThreeMono(lanes, history, in, out, count, limited);
        default: return WavefrontRunShape<3, 2, 1>(lanes, history, in, out, count, limited);
    }
}

}  // namespace

bool BiquadWavefrontRun(const BiquadLanePass* lanes, BiquadLanePassHistory* history, const double* const* in,
                        double* const* out, int32_t count, bool limited) {
    return WavefrontRun(lanes, history, in, out, count, limited);
}

void BiquadWavefrontLanesFloat(const YBiquadLaneCascade* cascade, YBiquadLaneHistory* history, const float* const* in,
                               float* const* out, int32_t count) {
    if (cascade->sectionCount <= 0) {
        CopyChannels(in, out, cascade->channels, count);
        return;
    }
    // One pass over one chunk between blocks apart (a mono cascade's short
    // block) runs the steps straight on the caller's samples.
    if (cascade->passCount == 1 && count <= kWavefrontChunk) {
        const bool apart =
            cascade->channels == 2 ? WavefrontApart<2>(in, out, count) : WavefrontApart<1>(in, out, count);
        if (apart) {
            if (!WavefrontRun(&cascade->passes[0], &history->passes[0], in, out, count, false))
                WavefrontRun(&cascade->passes[0], &history->passes[0], in, out, count, true);
            return;
        }
    }
    struct Pass {
        const BiquadLanePass* lanes;
        BiquadLanePassHistory* history;
    };
    const auto passAt = [&](int32_t p) { return Pass{&cascade->passes[p], &history->passes[p]}; };
    // In this build, so that the steps are called directly.
    const auto run = [](const BiquadLanePass* lanes, BiquadLanePassHistory* history, auto from, auto to, int32_t n,
                        bool limited) { return WavefrontRun(lanes, history, from, to, n, limited); };
    if (cascade->channels == 2)
        WavefrontChunksFloat<2>(run, cascade->passCount, passAt, in, out, count);
    else
        WavefrontChunksFloat<1>(run, cascade->passCount, passAt, in, out, count);
}
