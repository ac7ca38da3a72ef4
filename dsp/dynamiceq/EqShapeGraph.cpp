/*
 * Turns the equaliser's designed filters into a curve that can be drawn. CollectResponse flattens
 * a design into plain coefficient records on the model. Snapshot copies the records its band needs
 * while holding the model's lock, and ResponseAt multiplies their complex responses from that copy
 * alone. A Snapshot must therefore come before ResponseAt, and again after a design change.
 */
#include "dsp/dynamiceq/EqShapeGraph.h"

#include "dsp/dynamiceq/YDynamicEq.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace lh::dsp {

namespace {

constexpr double kSilenceDb = -200.0;
// Keeps log10 away from zero: 20 * log10(1e-10) is -200, so a total null bottoms out at
// kSilenceDb.
constexpr double kFloor = 1e-10;

std::complex<double> Response(const YEqResponseSection& s, std::complex<double> z1, std::complex<double> z2) {
    // The feedback terms c[1] and c[3] are stored negated, hence the minus signs in the
    // denominator.
    const double* c = s.coefficients;
    return (c[0] + c[2] * z1 + c[4] * z2) / (1.0 - c[1] * z1 - c[3] * z2);
}

}  // namespace

double EqFrequencyToPosition(double x) {
    const double p = (x - kEqMinLogFrequency) / (kEqMaxLogFrequency - kEqMinLogFrequency);
    // clamp would pass a NaN through, so non-finite values go to 0 first. With the 20 Hz to 20 kHz
    // axis, 1 kHz (x = 3) lands near 0.566.
    return std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
}

double EqPositionToFrequency(double p) {
    const double q = std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
    return kEqMinLogFrequency + q * (kEqMaxLogFrequency - kEqMinLogFrequency);
}

void YDynamicEq::CollectResponse(const YDynamicEqDesign& design) {
    response_.SetCount(0);
    responsePair_.SetCount(0);
    for (int32_t i = 0; i < design.itemCount; ++i) {
        const YEqBandFilter& item = *design.items[i];
        // Items not split by channel contribute list 0 only, marked -1 below so that it matches
        // every channel.
        const int32_t lists = item.perChannel ? item.GetListCount() : 1;
        for (int32_t l = 0; l < lists; ++l) {
            const YEqSectionList& list = item.List(l);
            for (int32_t s = 0; s < list.usedCount; ++s) {
                YEqResponseSection& r = response_.Append(YEqResponseSection{});
                std::copy_n(list[s].filter.coefficients, 5, r.coefficients);
                r.band = item.bandIndex;
                r.channelList = item.perChannel ? l : -1;
                r.enables[0] = item.enables[0];
                r.enables[1] = item.enables[1];
            }
        }
    }
    for (const YEqCascade* cascade : {&design.highPass, &design.lowPass}) {
        for (int32_t s = 0; cascade->on != 0 && s < cascade->count; ++s) {
            YEqResponseSection& r = responsePair_.Append(YEqResponseSection{});
            std::copy_n(cascade->sections[s].coefficients, 5, r.coefficients);
        }
    }
}

void EqShapeGraph::Snapshot() {
    if (model_->sampleRate < 1.0) return;
    YScopedLock guard(model_->lock);
    if (model_->TakeDesignPending()) model_->DesignFilters();
    sampleRate_ = model_->sampleRate;
    nyquist_ = std::log10(sampleRate_ * 0.5);
    sections_.SetCount(0);
    pair_.SetCount(0);
    const bool shown = band_ < 0 || (band_ < model_->bandList.GetCount() && model_->Band(band_).enabled != 0);
    // The arrays are already empty here, so a disabled or missing band reads as a flat 0 dB.
    if (!shown) return;
    for (const YEqResponseSection& s : model_->GetResponseSections())
        if (band_ < 0 || s.band == band_) sections_.Append(s);
    if (band_ < 0)
        for (const YEqResponseSection& s : model_->GetResponsePair()) pair_.Append(s);
}

double EqShapeGraph::ResponseAt(double x) const {
    if (band_ >= 0 && sections_.IsEmpty()) return 0.0;
    // Until a Snapshot succeeds nyquist_ is 0, so x from 0 up returns before dividing by a zero
    // rate.
    if (x >= nyquist_) return kSilenceDb;
    const double w = 2.0 * std::numbers::pi * std::pow(10.0, x) / sampleRate_;
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2.0 * w);
    std::complex<double> h = 1.0;
    const int32_t side = channel_ & 1;
    for (const YEqResponseSection& s : sections_) {
        // Enables go by channel parity (channel 2 reads enables[0]), own lists by the exact
        // channel. A skipped section leaves h unchanged.
        if (s.enables[side] == 0 || (s.channelList >= 0 && s.channelList != channel_)) continue;
        h *= Response(s, z1, z2);
    }
    for (const YEqResponseSection& s : pair_) h *= Response(s, z1, z2);
    return 20.0 * std::log10(std::max(std::abs(h), kFloor));
}

}  // namespace lh::dsp
