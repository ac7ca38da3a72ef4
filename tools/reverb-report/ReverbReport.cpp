/*
 * Reduces an impulse response to a set of figures and prints them as fixed-width table rows.
 * MeasureResponse takes the decay and density figures from the left channel, band-filters that
 * channel through OctaveBand for the per-band times, and takes peak and RMS from all channels. A
 * negative time means that nothing was found, and FormatRow shows it as a dash. FormatHeader and
 * FormatRow share column widths, so a change to one needs the same change in the other.
 */
#include "tools/reverb-report/ReverbReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <span>

#include "io/audio/YSampleBuffer.h"
#include "tools/measures/Measures.h"

namespace lh::report {

namespace {

constexpr double kNoDecay = -1;

// Takes power, not amplitude: 0.25 gives about -6 dB. Zero or less gives -200, as the logarithm
// would not be finite there.
double Decibels(double power) { return power > 0 ? 10.0 * std::log10(power) : -200.0; }

double DecayTime(const measures::DecayFit& fit) { return fit.valid ? fit.seconds : kNoDecay; }

// Early decay time: the line through the curve's first 10 dB.
double EarlyDecayTime(std::span<const float> response, double rate) {
    const std::vector<double> curve = measures::EnergyDecayCurve(response);
    return DecayTime(measures::FitDecay(curve, rate, -1e-9, -10.0));
}

std::string Seconds(double s) {
    char text[16];
    // Seven characters wide like the number format below, so the columns stay aligned.
    if (s < 0) return "      -";
    std::snprintf(text, sizeof text, "%7.3f", s);
    return text;
}

}  // namespace

std::vector<float> OctaveBand(const float* x, int64_t frames, double centre, double rate) {
    std::vector<float> y(x, x + frames);
    // A band too close to half the sample rate comes back silent: at 16 kHz the limit is 7200 Hz,
    // so the 8000 Hz band is zeroed and the 4000 Hz band is filtered.
    if (centre >= rate * 0.45) {
        std::fill(y.begin(), y.end(), 0.0f);
        return y;
    }
    // Band-pass with 0 dB at the centre and a bandwidth of one octave.
    const double w = 2.0 * std::numbers::pi * centre / rate;
    // The 1.0 is the bandwidth in octaves. The factor w / sin(w) makes up for the way the digital
    // filter narrows towards half the sample rate.
    const double alpha = std::sin(w) * std::sinh(std::log(2.0) / 2.0 * 1.0 * w / std::sin(w));
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0;
    const double a1 = -2.0 * std::cos(w) / a0;
    const double a2 = (1.0 - alpha) / a0;
    // The second pass filters the first one's output in place, starting again from zero history.
    // Gain at the centre stays 0 dB while the slopes get twice as steep in dB.
    for (int pass = 0; pass < 2; ++pass) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (float& sample : y) {
            const double in = sample;
            // There is no x1 term because this band-pass has a zero middle coefficient, and the x2
            // coefficient is -b0.
            const double out = b0 * in - b0 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = in;
            y2 = y1;
            y1 = out;
            sample = float(out);
        }
    }
    return y;
}

ResponseMeasures MeasureResponse(const YSampleBuffer& response, const std::string& name) {
    ResponseMeasures m;
    m.name = name;
    const double rate = response.SampleRate;
    const int64_t frames = response.Frames;
    m.seconds = double(frames) / rate;
    // Leaves before channel 0 is read and before the RMS divides by the sample count.
    if (frames == 0 || response.ChannelCount == 0) return m;
    const std::span<const float> left(response.GetChannel(0), size_t(frames));

    m.t30 = DecayTime(measures::ReverbTimeT30(left, rate));
    m.edt = EarlyDecayTime(left, rate);
    for (size_t b = 0; b < kOctaveCentres.size(); ++b) {
        const std::vector<float> band = OctaveBand(left.data(), frames, kOctaveCentres[b], rate);
        m.octaveT30[b] = DecayTime(measures::ReverbTimeT30(band, rate));
    }

    const int32_t hop = 32;
    const std::vector<double> density = measures::EchoDensityProfile(left, rate, 0.02, hop);
    for (size_t i = 0; i < density.size(); ++i) {
        if (density[i] >= kDenseEchoDensity) {
            // Entry i stands for sample i * hop: at 48 kHz, entry 150 is sample 4800, or 0.1 s.
            // Only the first crossing counts; without one the field stays -1.
            m.denseSeconds = double(i) * hop / rate;
            break;
        }
    }
    const measures::LeastDensity least = measures::LeastEchoDensity(density, rate, hop, kLeastDensityFromSeconds,
                                                                    measures::DecayPoint(left, rate, -60.0));
    m.leastDensity = least.value;
    m.leastDensityAt = least.at;

    // Both values are clamped to the response. At 48 kHz the late part starts at sample 3840; a
    // response of 2400 frames gives start 2400 and length 0, an empty but valid span.
    const int64_t lateStart = std::min<int64_t>(frames, int64_t(kLateStartSeconds * rate));
    const int64_t lateLength = std::min<int64_t>(frames - lateStart, int64_t(kFlatnessSeconds * rate));
    m.flatness = measures::DetrendedSpectralFlatness(left.subspan(size_t(lateStart), size_t(lateLength)));
    if (response.ChannelCount >= 2) {
        // Unlike the flatness, this takes everything after the late start, with no one-second
        // limit.
        const std::span<const float> l(response.GetChannel(0) + lateStart, size_t(frames - lateStart));
        const std::span<const float> r(response.GetChannel(1) + lateStart, size_t(frames - lateStart));
        m.iacc = measures::InterauralCrossCorrelation(l, r, rate).coefficient;
    }

    double peak = 0, energy = 0;
    for (int32_t c = 0; c < response.ChannelCount; ++c) {
        for (int64_t i = 0; i < frames; ++i) {
            const double v = response.GetChannel(c)[i];
            peak = std::max(peak, std::fabs(v));
            energy += v * v;
        }
    }
    // Squared because Decibels expects power.
    m.peakDb = Decibels(peak * peak);
    m.rmsDb = Decibels(energy / double(frames * response.ChannelCount));

    const std::vector<double> curve = measures::EnergyDecayCurve(left);
    // At 48 kHz every 48th value is kept; the minimum of 1 keeps the loop below moving at very low
    // rates.
    const int64_t step = std::max<int64_t>(1, int64_t(rate / 1000.0));
    for (size_t i = 0; i < curve.size(); i += size_t(step)) m.decayDb.push_back(curve[i]);
    return m;
}

std::string FormatHeader() {
    std::string header = "response                   length     T30     EDT";
    for (double c : kOctaveCentres) {
        char text[16];
        std::snprintf(text, sizeof text, " %6s",
                      c >= 1000 ? (std::to_string(int(c / 1000)) + "k").c_str() : std::to_string(int(c)).c_str());
        header += text;
    }
    return header + "  dense@0.9  least@time     flat   IACC   peak    RMS\n";
}

std::string FormatRow(const ResponseMeasures& m) {
    char head[96];
    // The name is padded or cut to 24 characters, so a long one can't shift the columns.
    std::snprintf(head, sizeof head, "%-24.24s %7.2fs %s %s", m.name.c_str(), m.seconds, Seconds(m.t30).c_str(),
                  Seconds(m.edt).c_str());
    std::string row = head;
    for (double t : m.octaveT30) {
        char text[16];
        if (t < 0) {
            std::snprintf(text, sizeof text, " %6s", "-");
        } else {
            std::snprintf(text, sizeof text, " %6.2f", t);
        }
        row += text;
    }
    char least[32];
    if (m.leastDensityAt < 0) {
        std::snprintf(least, sizeof least, "%12s", "-");
    } else {
        char text[24];
        std::snprintf(text, sizeof text, "%.2f@%.3f", m.leastDensity, m.leastDensityAt);
        std::snprintf(least, sizeof least, "%12s", text);
    }
    char tail[128];
    std::snprintf(tail, sizeof tail, "  %s  %s  %5.3f %6.3f %6.1f %6.1f\n", Seconds(m.denseSeconds).c_str(), least,
                  m.flatness, m.iacc, m.peakDb, m.rmsDb);
    return row + tail;
}

}  // namespace lh::report
