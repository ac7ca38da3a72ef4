// The ADSR's settings, tempo snapping, curve compilation and settings walk.
#include "dsp/generators/YADSR.h"

#include "core/variant/YRandom.h"
#include "plugin/state/YStateKeys.h"

#include <algorithm>
#include <cmath>

namespace {

// Tolerance for comparing times, and the gap in samples that BuildStages leaves before the sustain
// end.
constexpr double kOff = 1e-10;
constexpr double kSustainStretch = 0.05;  // seconds between the decay's end and the release curve

// The order carries meaning: from 1 on, odd indexes are straight values and the even index after
// each is its triplet. UpdateTempoAndTremolo derives the rate from that parity.
const char* const kTremoloSyncNames[YADSR::kTempoSyncCount] = {
    "Off", "32",    "32 T", "16",    "16 T", "8",     "8 T",  "4",      "4 T",  "2",      "2 T",  "1",     "1 T",
    "1/2", "1/2 T", "1/4",  "1/4 T", "1/8",  "1/8 T", "1/16", "1/16 T", "1/32", "1/32 T", "1/64", "1/64 T"};
// SnapTime branches on these indexes: 1 is straight, 2 to 4 index kTripletBeats after subtracting
// 2, and 5 to 7 index kGridBeats after subtracting 5.
const char* const kADSRSyncNames[YADSR::kADSRSyncCount] = {
    "Off", "Straight", "Straight & Triplets (4)", "Straight & Triplets (8)", "Straight & Triplets (16)", "1/16",
    "1/8", "1/4"};
// Cycles per whole note of the tremolo's sync values, every second one.
constexpr double kCyclesPerWholeNote[12] = {1.0 / 32, 1.0 / 16, 1.0 / 8, 1.0 / 4, 0.5, 1, 2, 4, 8, 16, 32, 64};
// The triplet modes' thresholds in beats.
constexpr double kTripletBeats[3] = {1.3333333333333333, 0.6666666666666666, 0.3333333333333333};
// The grid modes' steps in beats.
constexpr double kGridBeats[3] = {0.25, 0.5, 1.0};

// Halves s while t is below it, then doubles it while t is above it.
double PowerOfTwoFit(double t, double s) {
    while (t < s) s *= 0.5;
    while (t - kOff > s) s *= 2;
    // The result is s times a power of two, rounded up to reach t: t = 0.3 with s = 0.5 halves to
    // 0.25, then doubles back to 0.5. A negative t would never leave the first loop, so callers
    // pass times above zero.
    return s;
}

// The curvature c belongs to the segment that leaves this point, not to the one that arrives at
// it.
YEnvelopePoint StagePoint(double x, double y, double c, double smooth1, double smooth2) {
    YEnvelopePoint p(x, y, c);
    p.Flags &= static_cast<uint8_t>(~(YEnvelopePoint::kLockSides | YEnvelopePoint::kProportional));
    p.SmoothX1 = smooth1;
    p.SmoothX2 = smooth2;
    return p;
}

YHashedString Key(const char* name) { return YHashedString(YString::Literal(name)); }

// Points at 0, the delay, attack, hold and decay ends, twice at the sustain
// end, and the release end.
constexpr int32_t kMaxStagePoints = 8;

// Overwrites the envelope's points in place, adding or removing only what
// the count changed, so that a recompile of the same stages (a new tempo)
// allocates and frees nothing.
void ReplacePoints(YEnvelope& envelope, const YEnvelopePoint* points, int32_t n) {
    while (envelope.GetPointCount() > n) envelope.RemovePoint(envelope.GetPointCount() - 1, false, false);
    for (int32_t i = 0; i < n; ++i) {
        if (i < envelope.GetPointCount()) {
            envelope.Point(i) = points[i];
        } else {
            envelope.AddPoint(points[i]);
        }
    }
}

// Infinite and NaN times become 0, so they can't reach the snapping loops or the stage ends.
double LimitTime(double t) { return std::isfinite(t) ? std::clamp(t, 0.0, YADSR::kMaxTime) : 0.0; }

}  // namespace

const char* GetTremoloSyncName(int32_t index) {
    return index >= 0 && index < YADSR::kTempoSyncCount ? kTremoloSyncNames[index] : kTremoloSyncNames[0];
}

const char* GetADSRSyncName(int32_t index) {
    return index >= 0 && index < YADSR::kADSRSyncCount ? kADSRSyncNames[index] : kADSRSyncNames[0];
}

// Voices take the shared curve through this copy, so a field added to YADSRCurve must be added
// here too or it stays stale in every voice.
void YADSRCurve::CopyFrom(const YADSRCurve& other) {
    DelayEnd = other.DelayEnd;
    AttackEnd = other.AttackEnd;
    HoldEnd = other.HoldEnd;
    DecayEnd = other.DecayEnd;
    SustainEnd = other.SustainEnd;
    ReleaseEnd = other.ReleaseEnd;
    FadeInIncrement = other.FadeInIncrement;
    FadeOutDecrement = other.FadeOutDecrement;
    PhaseIncrement = other.PhaseIncrement;
    Depth = other.Depth;
    Segments.CopyFrom(other.Segments);
    TremoloActive = other.TremoloActive;
}

void YADSRVoice::Reset() {
    InRelease = false;
    Finished = false;
    ReleasePending = false;
    // Must run before FadeLevel is cleared below, since it tests the level the voice had: 0.8
    // gives false, 0.2 gives true.
    FadingIn = FadeLevel < 0.5;
    Position = kResetPosition;
    Countdown = kNoCountdown;
    ReleaseScale = 1;
    TremoloPhase = 0;
    FadeLevel = 0;
}

YADSR::YADSR() {
    ResetCustomEnvelopes();
    PresetManager.SetTarget(this, "YADSR"_ys, nullptr, nullptr);
}

// Posted tempo events carry this object as their sender, so pending ones are cancelled before it
// is destroyed.
YADSR::~YADSR() {
    for (int32_t i = kEventCount - 1; i >= 0; --i) Events[i].CancelPending();
}

// Both default curves span x from 0 to 1, which BuildCustom relies on when it scales them to
// samples. The attack peaks at 1 halfway and ends at 0.5; the release falls from 1 to 0.
void YADSR::ResetCustomEnvelopes() {
    CustomAttack.FreePoints();
    CustomAttack.MinX = 0;
    CustomAttack.MaxX = 1;
    CustomAttack.AddPoint(YEnvelopePoint(0, 0, 0));
    CustomAttack.AddPoint(YEnvelopePoint(0.5, 1, 0));
    CustomAttack.AddPoint(YEnvelopePoint(1, 0.5, 0));
    CustomAttack.AdvanceChangeCounter();
    CustomRelease.FreePoints();
    CustomRelease.MinX = 0;
    CustomRelease.MaxX = 1;
    CustomRelease.SetLine(1, 0);
}

// Reaches a generator that already exists; one made later gets the lock in TremoloShape.
void YADSR::SetOwnerLock(YLockable* lock) {
    OwnerLock = lock;
    if (Tremolo) Tremolo->SetLock(lock);
}

YSignalGenerator& YADSR::TremoloShape() {
    if (!Tremolo) {
        Tremolo = std::make_unique<YSignalGenerator>();
        Tremolo->SetLock(OwnerLock);
    }
    return *Tremolo;
}

// Rounds a time in seconds up to a step of the chosen sync mode. At 120 BPM a beat is 0.5 s, so
// 0.3 s becomes 0.5 s in the straight mode and 0.375 s on the 1/16 grid (three steps of 0.125 s).
double YADSR::SnapTime(double t) const {
    t = std::max(t, 0.0);
    // With sync off the time passes through. A zero time also returns here, so an unused stage
    // stays empty in every mode.
    if (ADSRTempoSync <= 0 || ADSRTempoSync >= kADSRSyncCount || t <= 0) return t;
    const double beat = 60 / Tempo;
    if (ADSRTempoSync >= 5) {
        const double grid = beat * kGridBeats[ADSRTempoSync - 5];
        return std::ceil(t / grid) * grid;
    }
    if (ADSRTempoSync >= 2) {
        const double threshold = beat * kTripletBeats[ADSRTempoSync - 2];
        // Triplet steps apply up to the threshold, straight ones above it. In mode 2 at 120 BPM
        // the threshold is 0.667 s: 0.5 s goes to 0.667 s, 0.3 s to 0.333 s, and 0.7 s falls
        // through to the straight fit and becomes 1 s.
        if (t <= threshold + kOff) return t - kOff > threshold / 2 ? threshold : PowerOfTwoFit(t, threshold / 2);
    }
    return PowerOfTwoFit(t, beat);
}

// Applies the sync modes to the fixed 0.05 s stretch, again rounding up. In the straight mode at
// 120 BPM the beat of 0.5 s is halved to 0.03125 s, then doubled once to 0.0625 s.
double YADSR::SnapSustainStretch() const {
    if (ADSRTempoSync <= 0 || ADSRTempoSync >= kADSRSyncCount) return kSustainStretch;
    const double beat = 60 / Tempo;
    if (ADSRTempoSync >= 5) {
        const double grid = beat * kGridBeats[ADSRTempoSync - 5];
        return std::ceil(kSustainStretch / grid) * grid;
    }
    const auto straight = [](double s) {
        while (s > kSustainStretch) s *= 0.5;
        while (s < 0.0499999999) s *= 2;
        return s;
    };
    if (ADSRTempoSync >= 2) {
        const double threshold = beat * kTripletBeats[ADSRTempoSync - 2];
        if (threshold + kOff >= kSustainStretch) {
            const double half = threshold / 2;
            // Half the threshold is tried first because it can be halved further. If it is already
            // too short, the threshold itself is the smallest triplet step that covers the
            // stretch.
            return half >= 0.0499999999 ? straight(half) : threshold;
        }
    }
    return straight(beat);
}

void YADSR::Update() {
    YScopedLock lock;
    lock.AcquireOptional(OwnerLock);
    TremoloShape();
    // BuildCurve takes the owner's lock again while it is held here, so that lock has to allow
    // nested use.
    BuildCurve(Curve, CurveEnvelope, Active);
    Curve.Segments.Build(CurveEnvelope, true, true);
    // Comes last because it reads the TremoloActive flag that BuildCurve sets and replaces the
    // fade steps when the tremolo is off. Passing the current Tempo makes it skip its tempo
    // branch, so the two methods don't call each other endlessly.
    UpdateTempoAndTremolo(Curve, Tempo);
}

void YADSR::BuildCurve(YADSRCurve& curve, YEnvelope& envelope, const YADSRSettings& s) {
    YScopedLock lock;
    lock.AcquireOptional(OwnerLock);
    // Times are limited and snapped in seconds first, then turned into samples; snapping needs
    // seconds because the beat length is in seconds.
    const double attack = SnapTime(LimitTime(s.Attack)) * SampleRate;
    const double release = SnapTime(LimitTime(s.Release)) * SampleRate;
    if (CustomShape) {
        BuildCustom(curve, envelope, attack, release);
    } else {
        BuildStages(curve, envelope, s, attack, release);
    }
    curve.TremoloActive = s.Tremolo > 1e-5;
    // The fade-out lasts as long as the release, and the lower bound of one sample avoids a
    // division by zero for a release of 0.
    curve.FadeOutDecrement = 1 / std::max(release, 1.0);
    envelope.AdvanceChangeCounter();
}

void YADSR::BuildStages(YADSRCurve& curve, YEnvelope& envelope, const YADSRSettings& s, double attack, double release) {
    const double c = SampleRate;
    curve.DelayEnd = SnapTime(LimitTime(s.Delay)) * c;
    curve.AttackEnd = curve.DelayEnd + attack;
    // A hold that is switched on lasts at least a thousandth of the attack: with an attack of 5000
    // samples, no less than 5.
    const double hold = s.Hold > kOff ? std::max(0.001 * attack, SnapTime(LimitTime(s.Hold)) * c) : 0.0;
    curve.HoldEnd = curve.AttackEnd + hold;
    // At least one sample, even when all stages are zero.
    curve.DecayEnd = std::max(1.0, curve.HoldEnd + SnapTime(LimitTime(s.Decay)) * c);
    // StepValue holds a sustaining voice once it reaches DecayEnd and jumps to SustainEnd when the
    // release begins. The stretch keeps those two positions apart on the curve.
    curve.SustainEnd = curve.DecayEnd + SnapSustainStretch() * c;
    curve.ReleaseEnd = curve.SustainEnd + release;

    // With every optional point present the count is exactly kMaxStagePoints, so another stage
    // point needs a larger constant.
    YEnvelopePoint points[kMaxStagePoints];
    int32_t n = 0;
    const double smooth = s.Smoothing;
    points[n++] = StagePoint(0, 0, -s.AttackShape, 0, 0);
    // A second point at level 0 keeps the delay flat. Without a delay the first point already
    // starts the attack.
    if (curve.DelayEnd > 0) points[n++] = StagePoint(curve.DelayEnd, 0, -s.AttackShape, smooth, smooth);
    points[n++] = StagePoint(curve.AttackEnd, 1, s.DecayShape, smooth, smooth);
    // Skipped for an empty hold, which would put two points at the same x. Otherwise the level
    // moves from 1 to HoldLevel during the hold.
    if (curve.AttackEnd < curve.HoldEnd - kOff) {
        points[n++] = StagePoint(curve.HoldEnd, s.HoldLevel, s.DecayShape, smooth, smooth);
    }
    // When sustain and hold level are both 1 the curve is flat up to the sustain end, and the
    // decay point would add nothing.
    if (std::fabs(s.Sustain - 1) >= kOff || std::fabs(s.HoldLevel - 1) >= kOff) {
        points[n++] = StagePoint(curve.DecayEnd, s.Sustain, 0, smooth, 0);
    }
    // Stands just before SustainEnd so that the next point can take SustainEnd itself. With a
    // sustain of 0, StepValue then reads 0.5 there, and a voice released at level 0.8 gets the
    // scale 0.8 / 0.5 = 1.6.
    points[n++] = StagePoint(curve.SustainEnd - kOff, s.Sustain, s.ReleaseShape, 0, 0);
    // A release from nothing keeps a shape that the release scale can stretch.
    if (s.Sustain < 1e-5) points[n++] = StagePoint(curve.SustainEnd, 0.5, s.ReleaseShape, 0, 0);
    points[n++] = StagePoint(curve.ReleaseEnd, 0, 0, 0, 0);
    ReplacePoints(envelope, points, n);
    envelope.MinX = 0;
    envelope.MaxX = curve.ReleaseEnd;
}

void YADSR::BuildCustom(YADSRCurve& curve, YEnvelope& envelope, double attack, double release) {
    curve.DelayEnd = 0;
    // Drawn curves have no delay, hold or decay: these ends coincide, so a voice sustains as soon
    // as the drawn attack is over.
    curve.AttackEnd = curve.HoldEnd = curve.DecayEnd = std::max(attack, 1.0);
    curve.SustainEnd = curve.DecayEnd + kSustainStretch * SampleRate;
    curve.ReleaseEnd = curve.SustainEnd + release;
    envelope.CopyFrom(CustomAttack);
    envelope.ScaleX(curve.AttackEnd, true);
    envelope.MinX = 0;
    envelope.MaxX = curve.ReleaseEnd;
    YEnvelope tail;
    tail.CopyFrom(CustomRelease);
    tail.ScaleX(release, true);
    // The tail is stretched to the release length first and moved second; the other order would
    // scale its start position as well.
    tail.Offset(curve.SustainEnd, 0, true);
    const int32_t n = envelope.GetPointCount();
    if (n > 0 && tail.GetPointCount() > 0) {
        const double first = tail.Point(0).y;
        const double last = envelope.Point(n - 1).y;
        // Scales the release to start at the level where the attack ends: the default curves give
        // 0.5 / 1, so the release falls from 0.5. Near-zero levels are left alone, as they would
        // divide by zero or flatten the tail.
        if (first >= 1e-5 && last >= 1e-5) tail.ScaleY(last / first, true);
    }
    tail.FitY(true);
    for (int32_t i = 0; i < tail.GetPointCount(); ++i) envelope.AddPoint(tail.Point(i));
    envelope.Update();
}

void YADSR::UpdateTempoAndTremolo(YADSRCurve& curve, double tempo) {
    // Zero, negative, infinite and NaN tempos leave the last valid one in place.
    if (std::isfinite(tempo) && tempo > 0 && std::fabs(tempo - Tempo) >= kOff) {
        // Stored before Update, which snaps with it and calls back into this method; the nested
        // call then sees no change.
        Tempo = tempo;
        if (ADSRTempoSync != 0) Update();
        YGlobalLockGuard global;
        YValueEvent& changed = Events[kTempoChangedEvent];
        // One pending event is enough, so a tempo that changes on each block doesn't fill the
        // queue.
        if (changed.HandlerCount() > 0 && changed.PendingCount() == 0) {
            YValueEventPayload payload;
            payload.sender = this;
            changed.PostPending(&GetGuiEventQueue(), payload);
        }
    }
    const double c = SampleRate;
    // Also catches a sample rate that is zero or NaN, before the divisions by c below.
    if (!curve.TremoloActive || !(c > 0)) {
        curve.PhaseIncrement = 0;
        curve.Depth = 0;
        curve.FadeInIncrement = 1;
        curve.FadeOutDecrement = 1;
        return;
    }
    if (TremoloTempoSync > 0 && TremoloTempoSync < kTempoSyncCount) {
        const int32_t d = TremoloTempoSync;
        // Setting 15, "1/4", gives index 7 and 4 cycles per whole note; 16, "1/4 T", gives 6. A
        // whole note lasts 240 / Tempo seconds, so at 120 BPM these run at 2 Hz and 3 Hz.
        const double f = kCyclesPerWholeNote[(d - 1) / 2] * ((d % 2) == 0 ? 1.5 : 1.0);
        curve.PhaseIncrement = f * Tempo / (240 * c);
    } else {
        // The free rate is stored as log10 of hertz; the default of about 0.778 gives 6 Hz.
        curve.PhaseIncrement = std::pow(10.0, Active.TremoloRate) / c;
    }
    curve.Depth = Active.Tremolo * (TremoloBySustain ? Active.Sustain : 1.0);
    double fadeIn = LimitTime(Active.TremoloFadeIn);
    // A random phase can start anywhere in the waveform, so a fade of at least 20 ms keeps the
    // tremolo from setting in with a jump.
    if (TremoloRandomPhase && fadeIn <= 0.02) fadeIn = 0.02;
    // No fade-in gives an increment of 1, which ProcessStep takes as a start at full level.
    curve.FadeInIncrement = 1 / std::max(1.0, c * fadeIn);
}

void YADSR::OnPresetRandomized() {
    if (DrawRandom() % 3 != 0) {
        // Both copies of the settings and the compiled flag are cleared, so the next trigger plays
        // without tremolo even before a recompile.
        Staged.Tremolo = 0;
        Active.Tremolo = 0;
        Curve.TremoloActive = false;
    }
}

// The same calls read and write, so these key names are part of the stored format.
void YADSR::StoreStages(YStoreContext& context) {
    YADSRSettings& s = Staged;
    const YADSRSettings d;
    StoreDoubleKey(context, Key("Delay"), s.Delay, d.Delay);
    StoreDoubleKey(context, Key("Hold"), s.Hold, d.Hold);
    StoreDoubleKey(context, Key("HoldLevel"), s.HoldLevel, d.HoldLevel);
    StoreDoubleKey(context, Key("Decay"), s.Decay, d.Decay);
    StoreDoubleKey(context, Key("AttackShape"), s.AttackShape, d.AttackShape);
    StoreDoubleKey(context, Key("DecayShape"), s.DecayShape, d.DecayShape);
    StoreDoubleKey(context, Key("ReleaseShape"), s.ReleaseShape, d.ReleaseShape);
    StoreDoubleKey(context, Key("Sustain"), s.Sustain, d.Sustain);
    StoreDoubleKey(context, Key("Smoothing"), s.Smoothing, d.Smoothing);
}

namespace {

// What a failed read of the ADSR's own settings puts back.
struct ADSRSnapshot {
    // Any setting added to StoreSettings must also be captured here and put back in Restore, or a
    // failed read leaves it half changed.
    explicit ADSRSnapshot(const YADSR& a)
        : staged(a.Staged),
          custom(a.CustomShape),
          immediate(a.ImmediateRelease),
          inDecay(a.TremoloInDecayStage),
          inRelease(a.TremoloInReleaseStage),
          randomPhase(a.TremoloRandomPhase),
          bySustain(a.TremoloBySustain),
          tremoloSync(a.TremoloTempoSync),
          stageSync(a.ADSRTempoSync),
          current(a.PresetManager.Current) {
        attack.CopyFrom(a.CustomAttack);
        release.CopyFrom(a.CustomRelease);
    }
    void Restore(YADSR& a) const {
        a.Staged = staged;
        a.CustomShape = custom;
        a.ImmediateRelease = immediate;
        a.TremoloInDecayStage = inDecay;
        a.TremoloInReleaseStage = inRelease;
        a.TremoloRandomPhase = randomPhase;
        a.TremoloBySustain = bySustain;
        a.TremoloTempoSync = tremoloSync;
        a.ADSRTempoSync = stageSync;
        a.PresetManager.Current = current;
        a.CustomAttack.CopyFrom(attack);
        a.CustomRelease.CopyFrom(release);
    }
    YADSRSettings staged;
    bool custom, immediate, inDecay, inRelease, randomPhase, bySustain;
    int32_t tremoloSync, stageSync;
    YCurrentPreset current;
    YEnvelope attack, release;
};

}  // namespace

void YADSR::Store(YStoreContext& context) {
    if (context.IsStoring()) {
        StoreSettings(context);
        return;
    }
    // The tremolo generator undoes its own part of a failed read.
    TremoloShape();
    const auto before = std::make_unique<ADSRSnapshot>(*this);
    try {
        StoreSettings(context);
    } catch (...) {
        // The caller still gets the exception, but finds the staged settings, flags and drawn
        // curves as they were before the read.
        before->Restore(*this);
        throw;
    }
}

void YADSR::StoreSettings(YStoreContext& context) {
    const bool storing = context.IsStoring();
    YXmlNode& node = *context.node;
    YADSRSettings& s = Staged;
    const YADSRSettings d;
    StoreDoubleKey(context, Key("Attack"), s.Attack, d.Attack);
    StoreDoubleKey(context, Key("Release"), s.Release, d.Release);
    StoreFlagKey(context, Key("CustomShape"), CustomShape, false);
    StoreFlagKey(context, Key("ImmediateRelease"), ImmediateRelease, true);
    // When reading, this tests the flag just loaded above, so the flag must come before the parts
    // that depend on it.
    if (CustomShape) {
        const auto curve = [&](const char* name, YEnvelope& envelope) {
            // Checked first because GetOrAddSubItem would create the missing node; a curve that is
            // absent keeps its default shape.
            if (!storing && !node.HasSubItem(YString::Literal(name))) return;
            YStoreContext child = context.ForChild(node.GetOrAddSubItem(YString::Literal(name)));
            envelope.Store(child, true);
        };
        if (!storing) ResetCustomEnvelopes();
        curve("EnvelopeAttack", CustomAttack);
        curve("EnvelopeRelease", CustomRelease);
    } else {
        StoreStages(context);
        // The drawn curves are not stored in this mode, so a read returns them to their defaults.
        if (!storing) ResetCustomEnvelopes();
    }
    StoreDoubleKey(context, Key("Tremolo"), s.Tremolo, d.Tremolo);
    StoreDoubleKey(context, Key("TremoloRate"), s.TremoloRate, d.TremoloRate);
    StoreDoubleKey(context, Key("TremoloFadeIn"), s.TremoloFadeIn, d.TremoloFadeIn);
    StoreFlagKey(context, Key("TremoloInDecayStage"), TremoloInDecayStage, false);
    StoreFlagKey(context, Key("TremoloInReleaseStage"), TremoloInReleaseStage, false);
    StoreFlagKey(context, Key("TremoloRandomPhase"), TremoloRandomPhase, false);
    StoreFlagKey(context, Key("TremoloBySustain"), TremoloBySustain, false);
    const auto named = [&](const char* key, int32_t& value, const char* const* names, int32_t count) {
        StoreNamedKey(context, Key(key), value, 0, 0, names, count, [&](const YString& text) {
            const int32_t found = FindNameNoCase(text, names, count);
            // An unknown name falls back to 0, "Off".
            return found >= 1 ? found : 0;
        });
    };
    named("TempoSync", TremoloTempoSync, kTremoloSyncNames, kTempoSyncCount);
    named("ADSRTempoSync", ADSRTempoSync, kADSRSyncNames, kADSRSyncCount);
    YSignalGenerator& shape = TremoloShape();
    YXmlNode* child = node.GetOrAddSubItem("TremoloShape"_ys);
    YStoreContext shapeContext = context.ForChild(child);
    shape.Store(shapeContext);
    // A generator that wrote nothing leaves an empty node, which is dropped from the stored tree.
    if (storing && child->GetAttributeCount() == 0 && child->GetChildCount() == 0) child->Remove();
    {
        YScopedLock lock;
        lock.AcquireOptional(OwnerLock);
        // Done in one step under the lock, so code that holds it never sees half of a new set. It
        // runs after a store as well as a read.
        Active = Staged;
    }
    PresetManager.Current.Store(context);
    if (!storing) {
        ReloadFlag.store(true);
        // Has to follow the copy above, because Update compiles Active and not Staged.
        Update();
    }
}
