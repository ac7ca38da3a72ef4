// The generator object: construction, reset, the staged/active commit, the
// lock and the regeneration request.
#include "dsp/generators/YSignalGenerator.h"

#include "core/variant/YRandom.h"
#include "dsp/generators/YSignalGeneratorWork.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Sets up a waveform generator and moves its settings from what the user edits to what rendering
// reads. Construction prepares the shared tables and work buffers, resets every curve and record,
// and renders once. Afterwards CommitSettings copies staged over active, and RequestRegeneration
// raises flags and queues an event so that the owner performs the rebuild. Curves, active records
// and table share one lock, reached through LockPtr, while event posting is serialised by the
// global lock.
std::atomic<bool> YSignalGenerator::ShowHighlightPosition{true};

namespace {

constexpr double kMaxSkew = 2.0;  // 3^2: the skew cubic still stays inside the period
constexpr double kMaxHalve = 1.0;

// std::clamp hands NaN back unchanged, so NaN is caught first. Infinities do clamp: +inf with
// limits 0 and 1 gives 1.
double LimitOr(double v, double lo, double hi, double fallback) {
    return std::isnan(v) ? fallback : std::clamp(v, lo, hi);
}

// A value that is not a number means nothing to rendering: its default.
double FiniteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

YGeneratorShape::YGeneratorShape() {
    for (int32_t i = 0; i < kGeneratorSteps; ++i) Item[i] = (i & 1) == 0 ? 1.0 : -1.0;
}

void YGeneratorShape::Limit() {
    value = LimitOr(value, 0.0, kShapeCount - 1, kShapeSine);
    Smoothness = LimitOr(Smoothness, 0.0, 1.0, 0.0);
    Skew = LimitOr(Skew, -kMaxSkew, kMaxSkew, 0.0);
    Halve = LimitOr(Halve, -kMaxHalve, kMaxHalve, 0.0);
    for (double* v : {&EnvelopeDepth, &StepDepth, &Depth, &PostAdd})
        *v = LimitOr(*v, -kGeneratorMaxLevel, kGeneratorMaxLevel, 0.0);
    PostScale = LimitOr(PostScale, -kGeneratorMaxLevel, kGeneratorMaxLevel, 1.0);
    // Phase and FullSkew have no range to clamp to, so an infinity falls back to 0 here just as
    // NaN does.
    Phase = FiniteOr(Phase, 0.0);
    FullSkew = FiniteOr(FullSkew, 0.0);
    for (int32_t h = 0; h < kGeneratorCopies; ++h) {
        Harmonic[h] = LimitOr(Harmonic[h], -kGeneratorMaxLevel, kGeneratorMaxLevel, 0.0);
        HarmonicPhase[h] = FiniteOr(HarmonicPhase[h], 0.0);
    }
    for (double& item : Item) item = LimitOr(item, -kGeneratorMaxLevel, kGeneratorMaxLevel, 0.0);
}

void YSignalGeneratorSettings::LimitSettings() {
    Fundamental = LimitOr(Fundamental, -kGeneratorMaxLevel, kGeneratorMaxLevel, 1.0);
    // The integer limits keep loops and table lookups inside their arrays: a stored StepItemCount
    // of 0 becomes 1, and one of 40 becomes 32.
    StepItemCount = std::clamp(StepItemCount, 1, kGeneratorSteps);
    for (int32_t& type : Types) type = std::clamp(type, 0, kStepShapeCount - 1);
    Count = std::clamp(Count, 1, kGeneratorHarmonics);
}

void YSignalGenerator::BuildTables() {
    GetShapeTables();
    BuildGeneratorFFT();
}

YSignalGenerator::YSignalGenerator() : smoothing_(0), work_(std::make_unique<YSignalGeneratorWork>()) {
    // The tables must exist before Reset(true) below, which ends by rendering.
    BuildTables();
    // Table points one sample into the storage, which makes Table[-1] a valid guard sample.
    Table = tableStorage_ + kGeneratorGuardBefore;
    // Everything a rebuild needs is made here, so that a rebuild served on
    // the audio thread allocates nothing: the widest smoothing kernel's
    // buffers and FFT, and the FFT work buffer of the locked paths.
    smoothing_.Reserve(kGeneratorTableSize, kMaxSmoothingWidth);
    // Borrowed from work_, which owns the buffer and must live as long as this pointer is used.
    fftWork_ = work_->FFTWork;
    Reset(true);
    PresetManager.SetTarget(this, "YSignalGenerator"_ys, nullptr, nullptr);
    PresetManager.PresetApplied.Connect(this, &YSignalGenerator::OnPresetApplied);
    // LockPtr stays null until this call, so the Reset above runs before a lock has been chosen.
    SetLock(nullptr);
}

YSignalGenerator::~YSignalGenerator() {
    // A payload queued by PostOnce carries this object as its sender, so waiting ones are
    // withdrawn before the object goes away.
    for (int32_t i = kEventCount - 1; i >= 0; --i) Events[i].CancelPending();
}

// The lock is kept as a plain pointer and not owned. The three curves get the same one, so holding
// it covers the curves together with the table.
void YSignalGenerator::SetLock(YLockable* lock) {
    LockPtr = lock != nullptr ? lock : &OwnLock;
    Envelope.Lock = LockPtr;
    Transform.Lock = LockPtr;
    AmplitudeTransform.Lock = LockPtr;
}

void YSignalGenerator::Reset(bool commit) {
    // Active records and curves change: a rebuild must not read them halfway.
    YScopedLock lock;
    // Held to the end of the method, while CommitSettings takes the same lock again. The lock must
    // therefore allow re-entry by the thread that holds it.
    lock.AcquireOptional(LockPtr);
    Mode = kModeNormal;
    ResetShapeSources();
    ActiveShape = YGeneratorShape();
    StagedShape = YGeneratorShape();
    Count = 32;
    const uint32_t draw = DrawRandom();
    // The top draw is folded to 0, which leaves Seed in 0 to 0xFFFFFFFE.
    Seed = draw == 0xFFFFFFFFu ? 0 : draw;
    SamplePosition = 0.2;
    SampleAveraging = 1.0;
    DetectionMode = 2;
    SampleAvailable = false;
    LoadedSample.Clear();
    ExtractedPeriod.Clear();
    std::fill(std::begin(SampleMagnitudes), std::end(SampleMagnitudes), 0.0f);
    std::fill(std::begin(SamplePhases), std::end(SamplePhases), 0.0f);
    ActiveHarmonics = YGeneratorHarmonics();
    StagedHarmonics = YGeneratorHarmonics();
    work_->PrepareCurves(*this);
    if (commit) {
        CommitSettings();
        Regenerate();
    }
}

// Takes no lock of its own; Reset already holds it around this call.
void YSignalGenerator::ResetShapeSources() {
    ResetCustomShape();
    CustomSample = false;
    std::fill(std::begin(CustomTable), std::end(CustomTable), 0.0f);
    StepItemCount = 8;
    StepBaseLowest = true;
    StepQuantization = 1;
    std::fill(std::begin(Types), std::end(Types), 0);
    Fundamental = 1.0;
    TransformEnable = false;
    AmplitudeTransformEnable = false;
    Transform.FreePoints();
    Transform.AdvanceChangeCounter();
    Transform.SetLine(0, 1);
    AmplitudeTransform.FreePoints();
    AmplitudeTransform.AdvanceChangeCounter();
    AmplitudeTransform.MinX = -1;
    AmplitudeTransform.MinY = -1;
    AmplitudeTransform.SetLine(-1, 1);
}

void YSignalGenerator::ResetCustomShape() {
    Envelope.FreePoints();
    Envelope.AdvanceChangeCounter();
    Envelope.SetLine(0, 0);
    // Flagged before the inner points are added, so that just the line's end points are fixed.
    for (int32_t i = 0; i < Envelope.GetPointCount(); ++i) Envelope.Point(i).Flags |= YEnvelopePoint::kFixed;
    Envelope.MinY = -1;
    Envelope.AddPoint(YEnvelopePoint(0.25, 1, 0));
    Envelope.AddPoint(YEnvelopePoint(0.75, -1, 0));
    // IsDefaultCustomShape compares points by index, so they have to end up in x order.
    Envelope.SortPoints();
    Envelope.RefreshModulatedPoints();
    Envelope.AdvanceChangeCounter();
}

// Only the count and the x and y of each point decide; flags and other point attributes are not
// compared.
bool IsDefaultCustomShape(const YEnvelope& envelope) {
    static constexpr double kPoints[4][2] = {{0, 0}, {0.25, 1}, {0.75, -1}, {1, 0}};
    if (envelope.GetPointCount() != 4) return false;
    for (int32_t i = 0; i < 4; ++i) {
        const YEnvelopePoint& p = envelope.Point(i);
        if (std::fabs(p.x - kPoints[i][0]) >= 1e-10 || std::fabs(p.y - kPoints[i][1]) >= 1e-10) return false;
    }
    return true;
}

void YSignalGenerator::CommitSettings() {
    YScopedLock lock;
    lock.AcquireOptional(LockPtr);
    // Overwrites whatever modulation wrote into the active record. The table is not redrawn here,
    // so callers that need it follow with Regenerate.
    ActiveShape = StagedShape;
    ActiveHarmonics = StagedHarmonics;
}

void YSignalGenerator::RequestRegeneration(bool recomputeHarmonics) {
    // The stale flag is set first, so that an owner that sees the request
    // also sees what it asks for.
    HarmonicsStale.store(recomputeHarmonics, std::memory_order_release);
    RegenerationPending.store(true, std::memory_order_release);
    PostOnce(Events[kRegenerationRequested]);
}

void YSignalGenerator::PostOnce(YValueEvent& event) {
    // The global lock spans both the check and the post; otherwise two threads could each see
    // nothing pending and queue twice. Several requests made before the queue is served thus share
    // one payload.
    YGlobalLockGuard global;
    if (event.HandlerCount() == 0 || event.PendingCount() > 0) return;
    YValueEventPayload payload;
    payload.sender = this;
    event.PostPending(&GetGuiEventQueue(), payload);
}

void YSignalGenerator::OnPresetApplied(YValueEventPayload*) { RequestRegeneration(true); }

void YSignalGenerator::OnPresetRandomized() {
    if (Mode != kModeHarmonics) return;
    Randomize(1.0);
    // Randomize changes only the staged settings, so the levels are computed from them before the
    // commit copies both.
    ComputeHarmonics(StagedHarmonics);
    CommitSettings();
}
