/*
 * Turns the values of modulation sources into offsets for one parameter's position. Entries form
 * chains: the first entry sets a chain's value, later ones combine into it, and the chains' sum
 * passes through the output curve and depth before drift is added. ChainSum and SumContributions
 * do this for one sample, ChainSumBlock and SumBlock for a run of samples, so a change to the
 * arithmetic of one belongs in the other. Curves are swapped by pointer while audio runs: block
 * code claims them, reads them and leaves them, and Rebuild waits for that before it frees the old
 * form.
 */
#include "dsp/modulation/YModulationMatrix.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <thread>

#include "core/errors/YException.h"
#include "core/variant/YRandom.h"

namespace {

// Unit value of one 32-bit draw, as the shared generator's: the double
// nearest to 1 / (2^32 - 1).
constexpr double kUnitOfDraw = 1.0 / 4294967296.0 + 1.0 / 18446744073709551616.0;

// One drift step of a voice's generator state: scale x (u - 0.5) for the
// unit value u it draws.
inline double DriftStep(uint64_t& state, double scale) {
    // The state advances before it is read, once per step, so per-sample and block evaluation draw
    // the same sequence from the same starting state.
    state = AdvanceRandomState(state);
    const uint32_t r = RandomValueOf(state);
    // The largest draw would give exactly 1.0, so it is turned into 0. That keeps u in [0, 1) and
    // the step in [-scale / 2, scale / 2).
    const double u = r == 0xFFFFFFFFu ? 0.0 : r * kUnitOfDraw;
    return scale * (u - 0.5);
}

const char* const kDepthInfo =
    "<name>Depth</name> controls the overall modulation depth. You may think of it as the output volume for the "
    "modulator. It is processing the overall output after all sources and output transformation.";
const char* const kDriftInfo =
    "<name>Analog drift</name> controls the analog drift amount applied to this parameter. This feature randomly "
    "modulates the target parameter, each voice differently, making things unpredictable and moving, the same way "
    "the analog devices work. It's controlled mainly by the global amount available directly from the main plugin, "
    "but each parameter has it's own depth as well. Note that this feature will require additional CPU power.";

}  // namespace

// ---------------------------------------------------------------------------
// Sources and host

void YModulationSource::GetBlock(const YModulationVoice& voice, void* voiceState, int32_t sampleIndex, int32_t count,
                                 double* out) {
    // Fallback that asks for each sample in rising order. A source that can fill a whole block
    // faster overrides it.
    for (int32_t i = 0; i < count; ++i) {
        out[i] = GetValue(voice, voiceState, sampleIndex + i);
    }
}

// The first match wins when names repeat, and empty slots are skipped. The -1 for no match is also
// the index that SourceOf treats as no source.
int32_t YModulationHost::FindSource(const YString& name) const {
    const int32_t count = GetSourceCount();
    for (int32_t i = 0; i < count; ++i) {
        const YModulationSource* source = GetSource(i);
        if (source != nullptr && source->GetName() == name) {
            return i;
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Curves

YModulationCurve::YModulationCurve() {
    // The output range is bipolar, while the starting shape is the same 0 to 1 line that DropCurve
    // restores.
    envelope_.MinY = -1.0;
    envelope_.MaxY = 1.0;
    envelope_.SetLine(0.0, 1.0);
    live_.store(new Form(envelope_));
}

// There is no wait on busy_ here, so evaluation must have ended before a curve is destroyed.
YModulationCurve::~YModulationCurve() { delete live_.load(); }

// The new form is complete before the exchange, so a reader gets either the old shape or the new
// one, never a half-built one. The lock keeps two editors from overlapping. A thread that holds a
// claim on this curve must not call this: the loop would wait for itself.
void YModulationCurve::Rebuild() {
    YScopedLock hold(editLock_);
    auto fresh = std::make_unique<Form>(envelope_);
    Form* old = live_.exchange(fresh.release(), std::memory_order_seq_cst);
    // The audio thread marks itself busy before it reads the pointer: once
    // it is seen idle after the exchange, no evaluation holds the old form.
    while (busy_.load(std::memory_order_seq_cst)) {
        std::this_thread::yield();
    }
    delete old;
}

// Besides the segments, this keeps the straight line around the middle of the input range, if
// there is one, so that FoldClaimed can replace the curve by two coefficients.
YModulationCurve::Form::Form(const YEnvelope& envelope) {
    segments.Build(envelope, true, true);
    const int32_t last = segments.GetSegmentCount() - 1;
    if (last < 0) {
        return;
    }
    constexpr double kMiddle = 0.5;
    const int32_t k = segments.Seek(kMiddle);
    const YEnvelopeSegment& segment = segments.Segment(k);
    if (segment.Class == YSegmentClass::Linear) {
        line = segment.linear;
        // The line is valid from the previous segment's end, inclusive, to its own end, exclusive.
        // With ends at 0.25, 0.75 and 1, the middle segment gives [0.25, 0.75). The outer segments
        // extend to infinity because they also serve inputs beyond the envelope.
        lineLow = k > 0 ? segments.Segment(k - 1).End : -HUGE_VAL;
        lineHigh = k < last ? segment.End : HUGE_VAL;
    }
}

namespace {

// Whether every value, taken as offset + scale x (scale 1 or -1), lies in
// [low, high). The map is monotonic, so the least and greatest value
// decide; a NaN counts as outside. Two at a time: the compiler does not
// vectorise this test on its own.
bool AllWithin(const double* values, int32_t count, YAffine map, double low, double high) {
    // Two sets of running extremes, so each step waits on the one two
    // steps back instead of the one before.
    __m128d least = _mm_set1_pd(HUGE_VAL);
    __m128d most = _mm_set1_pd(-HUGE_VAL);
    // The minimum and maximum instructions return their second operand when either is NaN, so the
    // next step would drop a NaN together with the extremes found before it. This mask remembers
    // that one was seen.
    __m128d nan = _mm_setzero_pd();
    __m128d least2 = least;
    __m128d most2 = most;
    __m128d nan2 = nan;
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128d x = _mm_loadu_pd(values + i);
        const __m128d y = _mm_loadu_pd(values + i + 2);
        least = _mm_min_pd(least, x);
        most = _mm_max_pd(most, x);
        nan = _mm_or_pd(nan, _mm_cmpunord_pd(x, x));
        least2 = _mm_min_pd(least2, y);
        most2 = _mm_max_pd(most2, y);
        nan2 = _mm_or_pd(nan2, _mm_cmpunord_pd(y, y));
    }
    // Takes a pair left over from the steps of four; the scalar loop below takes a last odd value.
    // Seven values are handled as four, two and one.
    for (; i + 2 <= count; i += 2) {
        const __m128d x = _mm_loadu_pd(values + i);
        least = _mm_min_pd(least, x);
        most = _mm_max_pd(most, x);
        nan = _mm_or_pd(nan, _mm_cmpunord_pd(x, x));
    }
    least = _mm_min_pd(least, least2);
    most = _mm_max_pd(most, most2);
    nan = _mm_or_pd(nan, nan2);
    double lo = std::min(_mm_cvtsd_f64(least), _mm_cvtsd_f64(_mm_unpackhi_pd(least, least)));
    double hi = std::max(_mm_cvtsd_f64(most), _mm_cvtsd_f64(_mm_unpackhi_pd(most, most)));
    bool number = _mm_movemask_pd(nan) == 0;
    for (; i < count; ++i) {
        // A NaN is the one value that differs from itself.
        number = number && values[i] == values[i];
        lo = std::min(lo, values[i]);
        hi = std::max(hi, values[i]);
    }
    // With scale -1 the least input gives the greatest result, so the ends are sorted again below.
    // Inputs from 0.2 to 0.7 under 1 - x give a = 0.8 and b = 0.3, and the range tested is 0.3 to
    // 0.8.
    const double a = map.offset + map.scale * lo;
    const double b = map.offset + map.scale * hi;
    return number && std::min(a, b) >= low && std::max(a, b) < high;
}

// The segment serving x and the bounds of the values it serves.
int32_t SegmentOf(YEnvelopeSegments& segments, double x, double& low, double& high) {
    // Needs at least one segment; the caller has ruled out an empty list. The range is half-open,
    // so a value equal to a segment's end belongs to the next one.
    const int32_t last = segments.GetSegmentCount() - 1;
    const int32_t k = segments.Seek(x);
    low = k > 0 ? segments.Segment(k - 1).End : -HUGE_VAL;
    high = k < last ? segments.Segment(k).End : HUGE_VAL;
    return k;
}

}  // namespace

// Maps in place. The caller must hold a claim on the curve from before this call until after it,
// since the loaded form could otherwise be deleted by Rebuild during the pass.
void YModulationCurve::MapClaimed(double* values, int32_t count) {
    YEnvelopeSegments& segments = live_.load(std::memory_order_seq_cst)->segments;
    const int32_t last = segments.GetSegmentCount() - 1;
    // Without any segment the values stay as they are.
    if (last <= 0) {
        // One segment (the line most curves are) serves every value.
        if (last == 0) {
            segments.Segment(0).MapDouble(values, values, count);
        }
        return;
    }
    // Runs of values that fall into one segment are mapped in one vector
    // pass; modulation sources move slowly, so runs are long, and most
    // often the whole piece lies in the first value's segment: one
    // branch-free test finds that.
    if (count > 0) {
        double low = 0.0, high = 0.0;
        const int32_t k = SegmentOf(segments, values[0], low, high);
        if (AllWithin(values, count, YAffine{1.0, 0.0}, low, high)) {
            segments.Segment(k).MapDouble(values, values, count);
            return;
        }
    }
    for (int32_t i = 0; i < count;) {
        double low = 0.0, high = 0.0;
        const int32_t k = SegmentOf(segments, values[i], low, high);
        // The run starts with its first value already accepted, so the loop advances even for a
        // NaN, which fails both comparisons. With segments ending at 0.5 and 1, the values 0.2,
        // 0.4, 0.6, 0.3 make three runs: two values, one and one.
        int32_t j = i + 1;
        while (j < count && values[j] >= low && values[j] < high) {
            ++j;
        }
        segments.Segment(k).MapDouble(values + i, values + i, j - i);
        i = j;
    }
}

// Tries to absorb the curve into the caller's affine map instead of writing values. It needs the
// same claim as MapClaimed. On false the map is untouched, and the caller has to run the curve
// itself.
bool YModulationCurve::FoldClaimed(const double* values, int32_t count, YAffine& map) {
    const Form& form = *live_.load(std::memory_order_seq_cst);
    // The range is tested on the mapped values, because the curve is applied after the inversion.
    // An empty line range means there is no line to fold.
    if (count < 1 || !(form.lineLow < form.lineHigh) || !AllWithin(values, count, map, form.lineLow, form.lineHigh)) {
        return false;
    }
    map = YAffine{form.line.a1 * map.scale, form.line.a1 * map.offset + form.line.a0};
    return true;
}

// ---------------------------------------------------------------------------
// Entries

YModulationEntry::YModulationEntry(bool first) : amount(YRange{1.0, first ? -1.0 : 0.0, 1.0}) {
    // A chain's first entry can also weigh negatively, so its range is twice as wide. Its
    // increments become 0.0005 and 0.005, against 0.00025 and 0.0025 for the others.
    const double span = amount.Value().GetMax() - amount.Value().GetMin();
    amount.Value().SetIncrements(span * 0.00025, span * 0.0025);
}

// An entry reset while its chain still counts it has no source, and that silences the offset of
// the whole matrix, not just its chain.
void YModulationEntry::Reset() {
    source = -1;
    invert = 0;
    combine = kMul;
    amount.Value().SetValue(std::clamp(1.0, amount.Value().GetMin(), amount.Value().GetMax()));
    DropCurve();
}

// An existing curve object is reused, never replaced. This does not switch the curve on: curveOn
// may be set only once the object exists, since evaluation uses the pointer without a null test.
void YModulationEntry::CreateCurve() {
    if (curve == nullptr) {
        curve = std::make_unique<YModulationCurve>();
    }
    hasCurve_ = 1;
}

void YModulationEntry::DropCurve() {
    // Switched off first, so that new evaluations stop using the curve. The object is kept and
    // only flattened, because an evaluation that saw the flag earlier may still be reading it.
    curveOn.store(false, std::memory_order_release);
    if (curve != nullptr && hasCurve_ != 0) {
        curve->Envelope().SetLine(0.0, 1.0);
        curve->Rebuild();
    }
    hasCurve_ = 0;
}

// ---------------------------------------------------------------------------
// The matrix

YModulationMatrix::YModulationMatrix(YModulationHost* host, YParameterItem* item) : host_(host), item_(item) {
    // Entries lie chain after chain, at index c * kEntries + e. The claim bits use the same index.
    for (int32_t i = 0; i < kChains * kEntries; ++i) {
        entries_[i] = std::make_unique<YModulationEntry>(i % kEntries == 0);
    }
    depth_.Value().SetIncrements(0.0005, 0.005);
    drift_.Value().SetIncrements(0.00025, 0.0025);
    DefineItems(item != nullptr ? item->GetName(false) : YString());
}

YModulationMatrix::~YModulationMatrix() = default;

void YModulationMatrix::DefineItems(const YString& parameterName) {
    YString prefix = parameterName;
    prefix += " mod  - "_ys;
    const char letters[kChains] = {'A', 'B', 'C', 'D'};
    for (int32_t c = 0; c < kChains; ++c) {
        for (int32_t e = 0; e < kEntries; ++e) {
            // One letter, one digit and the terminator, such as A1 or B3, so the label has room
            // for entry numbers up to 9.
            char label[3] = {letters[c], char('1' + e), 0};
            YString name = prefix;
            name += YString::FromCString(label);
            Entry(c, e).amount.Define(nullptr, name, "~"_ys, YString());
        }
    }
    depth_.Define(nullptr, JoinWithDash(prefix, "Depth"_ys), "Depth"_ys, YString::Literal(kDepthInfo));
    drift_.Define(nullptr, JoinWithDash(prefix, "Analog drift"_ys), "Analog"_ys, YString::Literal(kDriftInfo));
    // Their values live in the modulator's own element, and hosts do not
    // automate them.
    for (YDoubleParameterItem* own : {&depth_, &drift_}) {
        own->ChangeFlags(1, 0, YParameterItem::kStorable);
        own->ChangeFlags(0, 0, YParameterItem::kHostAutomation);
    }
}

// The evaluation loops use the counts as array bounds without testing them again, so they are
// clamped here and in SetEntryCount.
void YModulationMatrix::SetChainCount(int32_t count) { chainCount_ = std::clamp(count, 0, kChains); }

void YModulationMatrix::SetEntryCount(int32_t chain, int32_t count) {
    // The chain index must lie in 0 to kChains - 1; only the count is clamped. Entries beyond a
    // lowered count keep their settings.
    entryCounts_[chain] = std::clamp(count, 0, kEntries);
}

bool YModulationMatrix::IsActive() const {
    // Covers drift alone, which moves the parameter even with no chains or with the matrix
    // disabled. SumContributions and SumBlock apply the same condition.
    return host_ != nullptr && host_->IsRunning() && drift_.Value().Get() > kDriftFloor;
}

// Idle means that drift is off and each counted entry's source is switched off or skips when idle.
// An entry without a source counts as not idle; no entries at all count as idle.
bool YModulationMatrix::IsIdle() const {
    if (IsActive()) {
        return false;
    }
    for (int32_t c = 0; c < chainCount_; ++c) {
        for (int32_t e = 0; e < entryCounts_[c]; ++e) {
            const YModulationSource* source = SourceOf(Entry(c, e));
            if (source == nullptr) {
                return false;
            }
            if (!source->SkipsWhenIdle() && !source->IsSwitchedOff()) {
                return false;
            }
        }
    }
    return true;
}

YModulationSource* YModulationMatrix::SourceOf(const YModulationEntry& entry) const {
    // Catches both the unset index -1 and one beyond the host's present list. The slot itself may
    // also hold null, so callers test the result.
    if (host_ == nullptr || entry.source < 0 || entry.source >= host_->GetSourceCount()) {
        return nullptr;
    }
    return host_->GetSource(entry.source);
}

void* YModulationMatrix::VoiceStateOf(const YModulationVoice& voice, int32_t source) const {
    // The index has no lower test here: callers have already resolved the source through SourceOf,
    // which rejects negative ones.
    return voice.sourceStates != nullptr && source < voice.sourceStateCount ? voice.sourceStates[source] : nullptr;
}

double YModulationMatrix::EntryValue(YModulationEntry& entry, YModulationSource& source, const YModulationVoice& voice,
                                     int32_t sampleIndex) {
    double v = source.GetValue(voice, VoiceStateOf(voice, entry.source), sampleIndex);
    // The inversion comes before the curve, so the curve sees 1 - v. EntryBlock keeps the same
    // order.
    if (entry.invert != 0) {
        v = 1.0 - v;
    }
    if (entry.curveOn.load(std::memory_order_acquire)) {
        v = entry.curve->Evaluate(v);
    }
    return v;
}

namespace {

// o combined with an entry's value b at weight w.
inline double Combine(int32_t type, double o, double b, double w) {
    switch (type) {
        case YModulationEntry::kMul: return o + w * (b * o - o);
        case YModulationEntry::kAdd: return o + w * b;
        case YModulationEntry::kSub: return o - w * b;
        case YModulationEntry::kMax: return o + w * (std::max(b, o) - o);
        case YModulationEntry::kMin: return o + w * (std::min(b, o) - o);
        default: return o;
    }
}

}  // namespace

// Returns false as soon as a counted entry has no source. The sum may then hold only some chains
// and must be discarded.
bool YModulationMatrix::ChainSum(YModulationVoice& voice, int32_t sampleIndex, double& sum) {
    sum = 0.0;
    const int32_t chains = chainCount_;
    for (int32_t c = 0; c < chains; ++c) {
        const int32_t count = entryCounts_[c];
        if (count < 1) {
            continue;
        }
        YModulationEntry& first = Entry(c, 0);
        YModulationSource* source = SourceOf(first);
        if (source == nullptr) {
            return false;
        }
        double o = 0.0;
        const bool chainOn = !source->IsSwitchedOff();
        if (chainOn) {
            const double v = EntryValue(first, *source, voice, sampleIndex);
            // Only the first entry is made bipolar: 0.75 becomes 0.5, and an amount of 0.5 makes
            // that 0.25.
            o = (bipolar_[c] != 0 ? 2.0 * v - 1.0 : v) * first.amount.Value().Get();
        }
        for (int32_t e = 1; e < count; ++e) {
            YModulationEntry& entry = Entry(c, e);
            YModulationSource* further = SourceOf(entry);
            if (further == nullptr) {
                return false;
            }
            // A switched-off first source mutes its whole chain, a later one only its own entry.
            // The loop still runs for a muted chain, because a missing source further on must be
            // found.
            if (!chainOn || further->IsSwitchedOff()) {
                continue;
            }
            const double b = EntryValue(entry, *further, voice, sampleIndex);
            o = Combine(entry.combine, o, b, entry.amount.Value().Get());
        }
        sum += o;
    }
    return true;
}

double YModulationMatrix::SumContributions(YModulationVoice& voice, int32_t sampleIndex) {
    const bool running = host_ != nullptr && host_->IsRunning();
    double m = 0.0;
    if (enabled_ != 0 && chainCount_ >= 1) {
        if (!ChainSum(voice, sampleIndex, m)) {
            // Leaves before the drift step, so the voice's random state does not advance for this
            // sample.
            return 0.0;
        }
        if (outputCurveOn_.load(std::memory_order_acquire)) {
            m = outputCurve_.Evaluate(m);
        }
        m *= depth_.Value().Get();
    }
    const double a = drift_.Value().Get();
    if (running && a > kDriftFloor) {
        // Drift is added after depth and is not scaled by it. With a = 0.5 and a global amount of
        // 0.2 the scale is 0.2, so the step lies within 0.1 either side of zero.
        m += DriftStep(voice.randomState, a * 2.0 * host_->GetAnalogDrift());
    }
    return std::isfinite(m) ? m : 0.0;
}

// Claims each curve that is switched on and returns which ones as bits. Every call needs a
// matching LeaveCurves soon after, because Rebuild spins while a claim is held.
uint32_t YModulationMatrix::ClaimCurves() {
    uint32_t claimed = 0;
    for (int32_t i = 0; i < kChains * kEntries; ++i) {
        YModulationEntry& entry = *entries_[i];
        if (entry.curveOn.load(std::memory_order_acquire)) {
            entry.curve->Claim();
            claimed |= 1u << i;
        }
    }
    if (outputCurveOn_.load(std::memory_order_acquire)) {
        outputCurve_.Claim();
        claimed |= 1u << kOutputCurveBit;
    }
    // One fence orders every claim before the curve pointers are read.
    if constexpr (YModulationCurve::kClaimsNeedFence) {
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
    return claimed;
}

// Goes by the mask and not by curveOn: the flag may have changed since the claim, and a claim left
// behind would block Rebuild for good.
void YModulationMatrix::LeaveCurves(uint32_t claimed) {
    for (int32_t i = 0; i < kChains * kEntries; ++i) {
        if ((claimed >> i & 1u) != 0) {
            entries_[i]->curve->Leave();
        }
    }
    if ((claimed >> kOutputCurveBit & 1u) != 0) {
        outputCurve_.Leave();
    }
}

// Delivers the entry's values as an array plus a map still to be applied: value i is offset +
// scale * values[i]. The array is either the source's own block, which must not be written, or
// out, which needs room for count values.
YAffine YModulationMatrix::EntryBlock(YModulationEntry& entry, YModulationSource& source, const YModulationVoice& voice,
                                      int32_t sampleIndex, int32_t count, double* out, bool claimed,
                                      const double*& values) {
    void* state = VoiceStateOf(voice, entry.source);
    // A source that keeps its block is read where it stands: no copy.
    values = source.PeekBlock(voice, state, sampleIndex, count);
    if (values == nullptr) {
        source.GetBlock(voice, state, sampleIndex, count, out);
        values = out;
    }
    // The inversion and a curve that is one line over the piece fold into
    // the caller's pass; only other curves map the values here.
    YAffine map = entry.invert != 0 ? YAffine{-1.0, 1.0} : YAffine{1.0, 0.0};
    // Without a claimed curve the map holds just the inversion. If the curve folds, the map
    // already includes it.
    if (!claimed || entry.curve->FoldClaimed(values, count, map)) {
        return map;
    }
    const double p = map.offset;
    const double q = map.scale;
    for (int32_t i = 0; i < count; ++i) {
        // The inversion has to be applied before the curve here, so the returned map is the
        // identity. Reading and writing the same index keeps this correct when values already
        // points to out.
        out[i] = p + q * values[i];
    }
    entry.curve->MapClaimed(out, count);
    values = out;
    return YAffine{1.0, 0.0};
}

namespace {

// o combined with b = p + q x by type and weight w, one fused pass.
void CombineBlock(int32_t type, double* __restrict o, const double* __restrict x, int32_t count, double w, double p,
                  double q) {
    // Each case must match its counterpart in Combine. The arrays o and x must not overlap: o is
    // the chain's running value, x the source's block or the separate scratch array b.
    switch (type) {
        case YModulationEntry::kMul:
            for (int32_t i = 0; i < count; ++i) o[i] += w * ((p + q * x[i]) * o[i] - o[i]);
            break;
        case YModulationEntry::kAdd:
            for (int32_t i = 0; i < count; ++i) o[i] += w * (p + q * x[i]);
            break;
        case YModulationEntry::kSub:
            for (int32_t i = 0; i < count; ++i) o[i] -= w * (p + q * x[i]);
            break;
        case YModulationEntry::kMax:
            for (int32_t i = 0; i < count; ++i) o[i] += w * (std::max(p + q * x[i], o[i]) - o[i]);
            break;
        case YModulationEntry::kMin:
            for (int32_t i = 0; i < count; ++i) o[i] += w * (std::min(p + q * x[i], o[i]) - o[i]);
            break;
        default: break;
    }
}

}  // namespace

bool YModulationMatrix::ChainSumBlock(YModulationVoice& voice, int32_t sampleIndex, int32_t count, double* sum,
                                      uint32_t claimed) {
    // The first chain that runs writes the sum itself; later ones add.
    bool written = false;
    // Both scratch arrays hold one piece, so count must not exceed kBlockPiece.
    double chain[kBlockPiece];
    double b[kBlockPiece];
    const int32_t chains = chainCount_;
    for (int32_t c = 0; c < chains; ++c) {
        const int32_t entries = entryCounts_[c];
        if (entries < 1) {
            continue;
        }
        YModulationSource* sources[kEntries];
        // All sources are resolved before the switched-off test, so a missing one fails the call
        // even in a muted chain, as in ChainSum.
        for (int32_t e = 0; e < entries; ++e) {
            sources[e] = SourceOf(Entry(c, e));
            if (sources[e] == nullptr) {
                return false;
            }
        }
        double* o = written ? chain : sum;
        YModulationEntry& first = Entry(c, 0);
        YModulationSource* source = sources[0];
        // Skipping leaves written unchanged, so the next chain that runs can still write straight
        // into sum.
        if (source->IsSwitchedOff()) {
            continue;
        }
        // The first entry, made bipolar and weighted, is one more affine map.
        const double* x = nullptr;
        const YAffine f =
            EntryBlock(first, *source, voice, sampleIndex, count, o, (claimed >> (c * kEntries) & 1u) != 0, x);
        const double scale = bipolar_[c] != 0 ? 2.0 : 1.0;
        const double shift = bipolar_[c] != 0 ? -1.0 : 0.0;
        const double amount = first.amount.Value().Get();
        // Folds inversion or line, bipolar step and amount into one pass. An inverted bipolar
        // entry at amount 0.5 has p = (2 - 1) 0.5 = 0.5 and q = -1; x = 0.25 gives 0.25, the same
        // as 1 - x, 2v - 1 and the amount in turn.
        const double p = (scale * f.offset + shift) * amount;
        const double q = scale * f.scale * amount;
        for (int32_t i = 0; i < count; ++i) {
            // x may be o itself, which works because each element is read before it is
            // overwritten.
            o[i] = p + q * x[i];
        }
        for (int32_t e = 1; e < entries; ++e) {
            YModulationEntry& entry = Entry(c, e);
            YModulationSource* further = sources[e];
            if (further->IsSwitchedOff()) {
                continue;
            }
            const bool curve = (claimed >> (c * kEntries + e) & 1u) != 0;
            const double* y = nullptr;
            const YAffine g = EntryBlock(entry, *further, voice, sampleIndex, count, b, curve, y);
            CombineBlock(entry.combine, o, y, count, entry.amount.Value().Get(), g.offset, g.scale);
        }
        if (written) {
            for (int32_t i = 0; i < count; ++i) {
                sum[i] += o[i];
            }
        }
        written = true;
    }
    if (!written) {
        // With no chain run, sum has not been written yet. The zeros still go through the output
        // curve, as in the per-sample path.
        std::fill(sum, sum + count, 0.0);
    }
    return true;
}

void YModulationMatrix::FinishPiece(YModulationVoice& voice, double* m, int32_t n, double depth, bool drifting,
                                    double driftScale) {
    // x - x is 0 exactly for finite x: a test the compiler vectorises.
    if (!drifting) {
        for (int32_t i = 0; i < n; ++i) {
            const double x = m[i] * depth;
            // For an infinity or a NaN, x - x is NaN, so the comparison fails and 0 is stored.
            // Compiler options that assume finite numbers would remove this test.
            m[i] = x - x == 0.0 ? x : 0.0;
        }
        return;
    }
    // A local state: the outputs cannot alias it. The generator is serial,
    // so depth and the finite test ride along in its loop.
    uint64_t state = voice.randomState;
    for (int32_t i = 0; i < n; ++i) {
        const double x = m[i] * depth + DriftStep(state, driftScale);
        m[i] = x - x == 0.0 ? x : 0.0;
    }
    // Without this the next piece would repeat the same random steps.
    voice.randomState = state;
}

void YModulationMatrix::SumBlock(YModulationVoice& voice, int32_t sampleIndex, int32_t count, double* out) {
    const bool running = host_ != nullptr && host_->IsRunning();
    const double a = drift_.Value().Get();
    const bool drifting = running && a > kDriftFloor;
    // Drift settings are read once per call, depth and curves once per piece.
    const double driftScale = drifting ? a * 2.0 * host_->GetAnalogDrift() : 0.0;
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(count - done, kBlockPiece);
        double* m = out + done;
        if (enabled_ != 0 && chainCount_ >= 1) {
            // Claiming for each piece, not for the whole block, limits how long an editor waits in
            // Rebuild.
            const uint32_t claimed = ClaimCurves();
            const bool sourced = ChainSumBlock(voice, sampleIndex + done, n, m, claimed);
            if (sourced && (claimed >> kOutputCurveBit & 1u) != 0) {
                outputCurve_.MapClaimed(m, n);
            }
            // Comes before the test of sourced, so the claims are released on the failing path
            // too.
            LeaveCurves(claimed);
            if (!sourced) {
                // An entry without a source silences the whole offset, as
                // the per-sample form does; the drift state stays put.
                std::fill(m, m + n, 0.0);
                done += n;
                continue;
            }
            FinishPiece(voice, m, n, depth_.Value().Get(), drifting, driftScale);
        } else {
            std::fill(m, m + n, 0.0);
            // A matrix that is disabled or has no chains still drifts: zeros at depth 0 leave just
            // the random step.
            FinishPiece(voice, m, n, 0.0, drifting, driftScale);
        }
        done += n;
    }
}

double YModulationMatrix::ApplyOffset(double x, double m) const {
    // An offset that is no number moves nothing.
    m = std::isfinite(m) ? m : 0.0;
    double y = x + m;
    if (domain_ == kDomainLinearFrequency) {
        double f = std::exp(x * kLnThousand + kLnTwenty);
        // The offset is added in hertz, not in position, so the same m moves a low frequency much
        // further along the position scale than a high one. The floor applied below also keeps
        // zero and negative values out of the logarithm.
        f = std::min(f + m * kHertzPerOffset, kHighestHertz);
        y = (std::log(std::max(f, kLowestHertz)) - kLnTwenty) / kLnThousand;
    }
    if (circular_ != 0) {
        // Wraps into [0, 1): 1.25 becomes 0.25 and -0.25 becomes 0.75. An infinite y gives NaN
        // here, which the next line turns into 0.
        const double wrapped = (y + 10.0) - std::floor(y + 10.0);
        return std::isfinite(wrapped) ? wrapped : 0.0;
    }
    // NaN needs its own test because clamp would pass it through.
    return std::isnan(y) ? 0.0 : std::clamp(y, 0.0, 1.0);
}

void YModulationMatrix::AddToBlock(const YProcessingContext* context, float* positions, int32_t count) {
    // Without a voice for this context the positions stay as they were.
    YModulationVoice* voice = host_ != nullptr ? host_->GetVoice(context) : nullptr;
    if (voice == nullptr) {
        return;
    }
    double m[kBlockPiece];
    for (int32_t done = 0; done < count; done += kBlockPiece) {
        const int32_t n = std::min(count - done, kBlockPiece);
        // The piece's offset into the block serves as the sample index, so positions[0] belongs to
        // sample 0.
        SumBlock(*voice, done, n, m);
        for (int32_t i = 0; i < n; ++i) {
            positions[done + i] = float(ApplyOffset(positions[done + i], m[i]));
        }
    }
}

double YModulationMatrix::SumContributions(const YProcessingContext* context, int32_t sampleIndex) {
    YModulationVoice* voice = host_ != nullptr ? host_->GetVoice(context) : nullptr;
    return voice != nullptr ? SumContributions(*voice, sampleIndex) : 0.0;
}
