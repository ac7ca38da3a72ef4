#include "reverb/YReverbLateEngine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "core/errors/YException.h"
#include "core/text/NumberText.h"
#include "dsp/reverbnet/YReverbBuilder.h"
#include "dsp/reverbnet/YReverbGains.h"
#include "dsp/reverbnet/YReverbLimits.h"
#include "reverb/YReverbExpression.h"

namespace {

constexpr double kParamTolerance = 1e-10;
constexpr const char* kOutOfMemoryText = "Not enough memory for the algorithm.";

// The first position at or after start where pattern begins, -1 for none.
int32_t FindText(const YString& text, const char* pattern, int32_t start) {
    const int32_t n = int32_t(std::char_traits<char>::length(pattern));
    for (int32_t i = start < 0 ? 0 : start; i + n <= text.Length(); ++i) {
        int32_t k = 0;
        while (k < n && text.CharAt(i + k) == char16_t(static_cast<unsigned char>(pattern[k]))) ++k;
        if (k == n) return i;
    }
    return -1;
}

// A number as the algorithm text takes it: 4 fixed decimals, magnitudes
// below 1e-6 written as 0.
YString FourDecimals(double value) { return DoubleToText(std::fabs(value) < 1e-6 ? 0.0 : value, 4); }

void ReplaceAll(YString& text, const char* pattern, const YString& value) {
    const int32_t n = int32_t(std::char_traits<char>::length(pattern));
    for (int32_t at = FindText(text, pattern, 0); at >= 0; at = FindText(text, pattern, at + value.Length())) {
        text.Replace(at, n, value);
    }
}

// Whether the delays of record b lie so far from those of a that taking
// the running state over would stretch each line's history by far: another
// order deals the drawn lengths to other lines, and a far move of the range,
// focus or width redraws them. What a stretched history gives out is the
// running sound at another pitch, each line its own, with a bend where its
// new writes take over. Small moves, as automation makes them block by
// block, are taken over.
bool RelaysLines(const YReverbBuildRecord& a, const YReverbBuildRecord& b) {
    constexpr double kFarShare = 0.05;  // of the range, width (0 to 1)
    constexpr double kFarFocus = 0.2;   // of the focus exponent (-4 to 4)
    return a.DelayOrder != b.DelayOrder || std::fabs(a.DelayMin - b.DelayMin) > kFarShare ||
           std::fabs(a.DelayMax - b.DelayMax) > kFarShare || std::fabs(a.DelayWidth - b.DelayWidth) > kFarShare ||
           std::fabs(a.DelayFocusExponent - b.DelayFocusExponent) > kFarFocus;
}

}  // namespace

bool SameLateInputs(const YReverbLateInputs& a, const YReverbLateInputs& b) {
    for (int32_t k = 0; k < 3; ++k) {
        if (!(std::fabs(a.Params[k] - b.Params[k]) < kParamTolerance)) return false;
    }
    return a.TextRevision == b.TextRevision && a.Complexity == b.Complexity && a.Panic == b.Panic &&
           SameReverbBuildRecord(a.Record, b.Record) && a.Record.ChannelCount == b.Record.ChannelCount &&
           a.Record.SampleRate == b.Record.SampleRate;
}

YReverbLateEngine::YReverbLateEngine() : text_(YString::Literal("reverb")) {}

YReverbLateEngine::~YReverbLateEngine() {
    handOver_.Stop();
    delete live_;
    delete carrying_;
    delete waiting_;
    delete leading_;
    if (fadingFrom_ != carrying_) delete fadingFrom_;
    delete fadingOut_;
    delete fadingOutCarried_;
}

void YReverbLateEngine::SetAlgorithm(const YString& text) {
    YScopedLock hold(textLock_);
    text_ = text;
    textRevision_.fetch_add(1, std::memory_order_acq_rel);
}

YString YReverbLateEngine::GetAlgorithm() const {
    YScopedLock hold(textLock_);
    return text_;
}

bool YReverbLateEngine::Request(const YReverbLateInputs& inputs, bool force) {
    if (!force && everRequested_ && SameLateInputs(inputs, lastRequested_)) {
        return false;
    }
    lastRequested_ = inputs;
    everRequested_ = true;
    // Counted first: a pass that finds the request not yet in serves up to
    // what it takes, and the wake below brings it back for this one.
    requested_.Publish(YReverbLateRequest{inputs, handOver_.Count()}, force ? kForced : 0);
    heldBack_ = true;
    WakeHeldBack();
    return true;
}

YReverbLateInputs YReverbLateEngine::StepToward(const YReverbLateInputs& target, double reach, int32_t steps) {
    const YReverbLateBuild* newest = waiting_ != nullptr ? waiting_ : leading_ != nullptr ? leading_ : live_;
    if (newest == nullptr) return target;
    const YReverbLateInputs& from = newest->Inputs;
    // Only a record change is taken over; anything else starts afresh.
    for (int32_t k = 0; k < 3; ++k) {
        if (!(std::fabs(from.Params[k] - target.Params[k]) < kParamTolerance)) return target;
    }
    if (from.TextRevision != target.TextRevision || from.Complexity != target.Complexity ||
        from.Panic != target.Panic || from.Record.ChannelCount != target.Record.ChannelCount ||
        from.Record.SampleRate != target.Record.SampleRate || !(from.Record.Length > 0.0) ||
        !(target.Record.Length > 0.0) || !(reach > 0.0)) {
        return target;
    }
    if (target.Record.Size != walkSize_ || target.Record.Length != walkLength_) {
        walkSize_ = target.Record.Size;
        walkLength_ = target.Record.Length;
        const double count = double(std::max<int32_t>(steps, 1));
        walkSizeStride_ = std::max(kSizeStride * reach, std::fabs(target.Record.Size - from.Record.Size) / count);
        const double ratio = std::fabs(std::log(target.Record.Length / from.Record.Length));
        walkLengthFactor_ = std::exp(std::max(std::log(kLengthStride) * reach, ratio / count));
    }
    YReverbLateInputs step = target;
    step.Record.Size =
        std::clamp(target.Record.Size, from.Record.Size - walkSizeStride_, from.Record.Size + walkSizeStride_);
    step.Record.Length = std::clamp(target.Record.Length, from.Record.Length / walkLengthFactor_,
                                    from.Record.Length * walkLengthFactor_);
    return step;
}

void YReverbLateEngine::ReleaseHeldBack() {
    if (!heldBack_) return;
    heldBack_ = false;
    wokenSerial_ = handOver_.GetRequestSerial();
    handOver_.Wake();
}

void YReverbLateEngine::WakeHeldBack() {
    // A build finished while the live network cannot take it would only
    // be overtaken by the next one: nothing is built until it can.
    if (leading_ == nullptr && carrying_ == nullptr && waiting_ == nullptr && !handOver_.HasReady() &&
        handOver_.IsServed(wokenSerial_)) {
        ReleaseHeldBack();
    }
}

bool YReverbLateEngine::TakesOverLive(const YReverbLateBuild& build) const {
    return build.TakesOver && live_ != nullptr && live_->Tree == build.Tree;
}

void YReverbLateEngine::CarryOn(int64_t budget) {
    if (carrying_ != nullptr && live_->Network.CarryHistory(budget) == 0) {
        // A network still fading out goes when its fade ends.
        if (carrying_ != fadingFrom_) handOver_.Retire(carrying_);
        carrying_ = nullptr;
    }
}

void YReverbLateEngine::StartLead(YReverbLateBuild* build, int32_t frames) {
    // The first boundary at or after kLeadBlocks blocks where the pending
    // ring block will be short, else the one where it is shortest.
    const int64_t first = int64_t{kLeadBlocks} * frames;
    int64_t ahead = first;
    double share = live_->Network.GetPendingBlockShare(first);
    for (int32_t k = 1; k <= kMaxDeferredBlocks && share > kSwapBlockShare; ++k) {
        const double later = live_->Network.GetPendingBlockShare(first + k * int64_t{frames});
        if (later < share) {
            share = later;
            ahead = first + k * int64_t{frames};
        }
    }
    leading_ = build;
    leadFrames_ = ahead;
    led_ = 0;
    leadBlocks_ = 0;
}

void YReverbLateEngine::Lead(int32_t frames) {
    // Planned again at every block: what the old lines wrote since no
    // longer changes before the boundary either, so the plans reach
    // further (each keeps what it made).
    const int32_t listed = live_->Network.CollectLines(live_->Lines.Data(), live_->Lines.GetCount());
    leading_->Network.PlanTakeOver(
        live_->Lines.Data(), listed < live_->Lines.GetCount() ? listed : live_->Lines.GetCount(), leadFrames_ - led_);
    // A block's worth per line at a time: the oldest values, those the swap
    // block reads first; none yet in the block the build came in.
    if (leadBlocks_ > 0) leading_->Network.MakePlanned(int64_t{frames} * kLeadPerFrame, frames);
}

bool YReverbLateEngine::SwapIn(int32_t frames, bool finish, bool fade) {
    handOver_.SetLinger(!finish);
    const bool swapped = TakeNewest(frames, finish, fade && frames > 0);
    WakeHeldBack();
    return swapped;
}

bool YReverbLateEngine::TakeNewest(int32_t frames, bool finish, bool fade) {
    const int64_t budget = finish ? INT64_MAX : int64_t{frames > 0 ? frames : 0} * kCarryPerFrame;
    if (finish) CarryOn(budget);
    bool take = true;
    if (const int32_t late = lateLanding_.load(std::memory_order_relaxed); late > 0 && !finish && frames > 0) {
        take = handOver_.HasReady() && ++heldLanding_ > late;
        if (take || !handOver_.HasReady()) heldLanding_ = 0;
    }
    if (YReverbLateBuild* newest = take ? handOver_.Take() : nullptr) {
        if (newest->Serial < freshFrom_.load(std::memory_order_relaxed)) {
            handOver_.Retire(newest);
        } else {
            handOver_.Retire(waiting_);
            waiting_ = newest;
        }
    }
    // A set-up runs no audio through a fade, nor does a block that left
    // the slot out; an offline block takes what it asked for at once,
    // unless it takes over from a network fading in, or the network the
    // live one replaced still fades out and the build is no Panic or forced
    // build (those stop it at once): cut off, its tail would step. Other
    // blocks let the fade end first.
    if (frames <= 0 || (IsFading() && (fadeDone_ == fadeSeen_ || (finish && waiting_ != nullptr &&
                                                                  !(IsCrossFading() && TakesOverLive(*waiting_)) &&
                                                                  !(fadingOut_ != nullptr && waiting_->FadesOut))))) {
        EndFade();
    }
    if (IsFading()) {
        fadeSeen_ = fadeDone_;
        return false;
    }
    if (leading_ != nullptr) {
        if (waiting_ != nullptr && !TakesOverLive(*waiting_)) {
            // A build starting afresh replaces both.
            handOver_.Retire(leading_);
            leading_ = nullptr;
        } else if (const bool boundary = led_ == leadFrames_;
                   boundary || finish || led_ + frames > leadFrames_ || ++leadBlocks_ > kMaxLeadBlocks) {
            // At the boundary, or it falls inside this block (or the network
            // has stopped running through blocks): take over now. Offline,
            // all of the carry, wherever the boundary fell.
            YReverbLateBuild* build = leading_;
            leading_ = nullptr;
            Swap(build, boundary, fade);
            if (finish) CarryOn(budget);
            return true;
        } else {
            Lead(frames);
            return false;
        }
    }
    YReverbLateBuild* build = waiting_;
    if (build == nullptr || (carrying_ != nullptr && TakesOverLive(*build))) {
        // A build taking over from a network still carrying waits for it.
        if (!finish) CarryOn(budget);
        return false;
    }
    waiting_ = nullptr;
    if (!finish && TakesOverLive(*build) && frames > 0) {
        StartLead(build, frames);
        Lead(frames);
        return false;
    }
    Swap(build, false, fade);
    // Offline, all of the carry; in real time the block reaches its own.
    if (finish) CarryOn(budget);
    return true;
}

void YReverbLateEngine::Swap(YReverbLateBuild* build, bool planned, bool sounding) {
    const bool takesOver = TakesOverLive(*build);
    // A network not taking over ends whatever carry was going on, unless
    // the network it replaces fades out beside it: that one still reads
    // its histories from the one they come from.
    YReverbLateBuild* carried = carrying_;
    carrying_ = nullptr;
    if (takesOver) {
        if (!planned) build->Network.DropPlans();
        build->Network.TakeStateFrom(live_->Network);
        build->Network.DropPlans();
        const int32_t length = ReverbTakeOverFrames(build->Inputs.Record.SampleRate);
        if (sounding && build->Network.GetRoot() != nullptr &&
            build->FadeScratch.GetCount() >= int64_t{length} * build->Network.GetChannelCount()) {
            // The old network runs on while its sound fades out, writing
            // over the oldest values of its lines: what the new ones take
            // from those comes over now, the rest as blocks reach it.
            build->Network.ProtectHistory(length);
            fadingFrom_ = live_;
            fadeLength_ = length;
            fadeDone_ = 0;
            fadeSeen_ = -1;
        }
        carrying_ = live_;
    } else {
        // A new parse, a Panic, a forced build and lines laid out anew start
        // from empty lines. Joining a running sound, what a new parse or lines
        // laid out anew replace fades out beside them where it can run on
        // (same channels, room for its output): a tail cut off between two
        // samples would step. A Panic and a forced build stop it here.
        YReverbLateBuild* replaced = live_;
        const int32_t channels = build->Network.GetChannelCount();
        if (const int32_t length = int32_t(std::lround(kFadeSeconds * build->Inputs.Record.SampleRate));
            sounding && length > 0 && build->Network.GetRoot() != nullptr &&
            build->FadeScratch.GetCount() >= kFadePiece * channels) {
            fadeLength_ = length;
            fadeDone_ = 0;
            fadeSeen_ = -1;
            if (build->FadesOut && replaced != nullptr && replaced->Network.GetRoot() != nullptr &&
                replaced->Network.GetChannelCount() == channels &&
                build->FadeScratch.GetCount() >= 2 * kFadePiece * channels) {
                fadingOut_ = replaced;
                fadingOutCarried_ = carried;
                replaced = nullptr;
                carried = nullptr;
            }
        }
        handOver_.Retire(replaced);
    }
    handOver_.Retire(carried);
    live_ = build;
    unplayed_ = !takesOver;
    CarryOn(0);
}

void YReverbLateEngine::EndFade() {
    fadeLength_ = 0;
    fadeDone_ = 0;
    // A network still carrying its histories over goes when they are.
    if (fadingFrom_ != carrying_) handOver_.Retire(fadingFrom_);
    fadingFrom_ = nullptr;
    handOver_.Retire(fadingOut_);
    fadingOut_ = nullptr;
    handOver_.Retire(fadingOutCarried_);
    fadingOutCarried_ = nullptr;
}

void YReverbLateEngine::ProcessCrossing(const float* const* inputs, float* const* outputs, int32_t frames) {
    const int32_t channels = live_->Network.GetChannelCount();
    const int32_t n = std::min(frames, fadeLength_ - fadeDone_);
    float* old[kReverbMaxChannels] = {};
    for (int32_t c = 0; c < channels; ++c) old[c] = live_->FadeScratch.Data() + size_t(c) * size_t(fadeLength_);
    // The old network first: the new one may write over its input.
    fadingFrom_->Network.Process(inputs, old, n);
    live_->Network.Process(inputs, outputs, frames);
    for (int32_t c = 0; c < channels; ++c) {
        float* y = outputs[c];
        const float* x = old[c];
        for (int32_t i = 0; i < n; ++i) y[i] = x[i] + (y[i] - x[i]) * ReverbFadeWeight(fadeDone_ + i + 1, fadeLength_);
    }
    fadeDone_ += n;
    if (fadeDone_ >= fadeLength_) EndFade();
}

void YReverbLateEngine::ProcessRamping(const float* const* inputs, float* const* outputs, int32_t frames) {
    YReverbNetwork& network = live_->Network;
    const int32_t channels = network.GetChannelCount();
    float* ramped[kReverbMaxChannels];
    const float* in[kReverbMaxChannels];
    float* out[kReverbMaxChannels];
    float* scratch = live_->FadeScratch.Data();
    float* faded[kReverbMaxChannels];
    for (int32_t c = 0; c < channels; ++c) {
        ramped[c] = scratch + size_t(c) * kFadePiece;
        faded[c] = scratch + size_t(channels + c) * kFadePiece;
    }
    const float step = 1.0f / float(fadeLength_);
    for (int32_t at = 0; at < frames;) {
        if (!IsFading()) {
            for (int32_t c = 0; c < channels; ++c) {
                in[c] = inputs[c] + at;
                out[c] = outputs[c] + at;
            }
            network.Process(in, out, frames - at);
            return;
        }
        const int32_t n = std::min({kFadePiece, frames - at, fadeLength_ - fadeDone_});
        for (int32_t c = 0; c < channels; ++c) {
            in[c] = inputs[c] + at;
            out[c] = outputs[c] + at;
        }
        // The replaced network first: the new one may write over its input.
        if (fadingOut_ != nullptr) fadingOut_->Network.Process(in, faded, n);
        for (int32_t c = 0; c < channels; ++c) RampIn(in[c], ramped[c], fadeDone_, n, step);
        network.Process(ramped, out, n);
        if (fadingOut_ != nullptr) {
            for (int32_t c = 0; c < channels; ++c) {
                float* y = out[c];
                const float* x = faded[c];
                for (int32_t i = 0; i < n; ++i)
                    y[i] += x[i] * (1.0f - ReverbFadeWeight(fadeDone_ + i + 1, fadeLength_));
            }
        }
        fadeDone_ += n;
        at += n;
        if (fadeDone_ >= fadeLength_) EndFade();
    }
}

bool YReverbLateEngine::IsSettledOn(const YReverbLateInputs& inputs) const {
    return live_ != nullptr && carrying_ == nullptr && waiting_ == nullptr && leading_ == nullptr && !heldBack_ &&
           !handOver_.IsPending() && !handOver_.HasReady() && SameLateInputs(inputs, live_->Inputs);
}

bool YReverbLateEngine::IsUnplayedBuildOf(const YReverbLateInputs& inputs) const {
    return unplayed_ && live_ != nullptr && carrying_ == nullptr && waiting_ == nullptr && leading_ == nullptr &&
           !handOver_.IsPending() && everRequested_ && SameLateInputs(inputs, lastRequested_);
}

void YReverbLateEngine::RetireLive() {
    freshFrom_.store(handOver_.GetRequestSerial() + 1, std::memory_order_release);
    handOver_.Retire(live_);
    handOver_.Retire(carrying_);
    handOver_.Retire(leading_);
    handOver_.Retire(waiting_);
    handOver_.Retire(handOver_.Take());
    EndFade();
    live_ = nullptr;
    carrying_ = nullptr;
    leading_ = nullptr;
    waiting_ = nullptr;
}

void YReverbLateEngine::WaitForBuild() { handOver_.Wait(); }

YString YReverbLateEngine::GetStatusText() const {
    YScopedLock hold(statusLock_);
    return status_;
}

void YReverbLateEngine::SetStatus(const YString& text) {
    {
        YScopedLock hold(statusLock_);
        status_ = text;
    }
    statusChanged_.store(true, std::memory_order_release);
}

YString YReverbLateEngine::PrepareText(const YString& text, const double params[3]) {
    static const char* const kMarks[3] = {"$1", "$2", "$3"};
    YString prepared = text;
    for (int32_t k = 0; k < 3; ++k) {
        ReplaceAll(prepared, kMarks[k], FourDecimals(params[k]));
    }
    for (int32_t open = FindText(prepared, "{", 0); open >= 0; open = FindText(prepared, "{", open)) {
        const int32_t close = FindText(prepared, "}", open + 1);
        // An unclosed brace holds an empty expression, which is an error.
        const YString inner = close < 0 ? YString() : prepared.Mid(open + 1, close - open - 1);
        const YString value = FourDecimals(EvaluateAlgorithmExpression(inner));
        prepared.Replace(open, (close < 0 ? prepared.Length() : close + 1) - open, value);
        open += value.Length();
    }
    return prepared;
}

bool YReverbLateEngine::NeedsPreparation(const YString& text, const YReverbLateInputs& inputs) const {
    if (!prepared_ || !(text == preparedFrom_) || inputs.Complexity != preparedInputs_.Complexity) {
        return true;
    }
    for (int32_t k = 0; k < 3; ++k) {
        if (!(std::fabs(inputs.Params[k] - preparedInputs_.Params[k]) < kParamTolerance)) return true;
    }
    return false;
}

void YReverbLateEngine::RunBuild() {
    handOver_.Serve([this] { RunBuildPass(); }, kLingerMilliseconds);
}

void YReverbLateEngine::RunBuildPass() {
    YReverbLateInputs inputs;
    uint64_t serial = 0;
    bool forced = false;
    {
        YReverbLateRequest request;
        uint32_t flags = 0;
        if (!requested_.Take(request, flags)) {
            return;
        }
        inputs = request.Inputs;
        serial = request.Serial;
        forced = (flags & kForced) != 0;
    }
    try {
        RunBuildSteps(inputs, forced, serial);
    } catch (...) {
        SetStatus(YString::Literal(kOutOfMemoryText));
        handOver_.MarkServed(serial);
    }
}

void YReverbLateEngine::RunBuildSteps(const YReverbLateInputs& inputs, bool forced, uint64_t serial) {
    FreeRetired();
    if (serial < freshFrom_.load(std::memory_order_acquire)) {
        // Retired before it was made; the request after that comes next.
        handOver_.MarkServed(serial);
        return;
    }
    const YString text = GetAlgorithm();
    const bool prepare = NeedsPreparation(text, inputs);
    if (!prepare && !forced && built_ && inputs.Panic == builtInputs_.Panic &&
        SameReverbBuildRecord(inputs.Record, builtInputs_.Record) &&
        inputs.Record.ChannelCount == builtInputs_.Record.ChannelCount &&
        inputs.Record.SampleRate == builtInputs_.Record.SampleRate) {
        // Nothing the engine depends on changed (an equal text set again).
        handOver_.MarkServed(serial);
        return;
    }
    // Only a new build record keeps the sound going: a new parse, a forced
    // build, a Panic reset and lines laid out anew start from empty lines.
    const bool panic = built_ && inputs.Panic != builtInputs_.Panic;
    const bool relaid = built_ && RelaysLines(builtInputs_.Record, inputs.Record);
    builtInputs_ = inputs;
    built_ = true;
    auto build = std::make_unique<YReverbLateBuild>();
    build->Serial = serial;
    if (prepare) {
        ++tree_;
        // The inputs count as prepared whatever the outcome: a text that
        // failed stays silent until it, Complexity or a Param changes.
        preparedFrom_ = text;
        preparedInputs_ = inputs;
        prepared_ = true;
        preparedText_ = YString();
        try {
            preparedText_ = PrepareText(text, inputs.Params);
            build->Network.SetAlgorithm(preparedText_, inputs.Complexity);
            SetStatus(YString());
        } catch (const YException& error) {
            preparedText_ = YString();
            SetStatus(error.Message());
        } catch (const std::bad_alloc&) {
            preparedText_ = YString();
            SetStatus(YString::Literal(kOutOfMemoryText));
        }
    } else if (!preparedText_.IsEmpty()) {
        // Same tree (a Panic reset or a build-record change): parsed anew.
        try {
            build->Network.SetAlgorithm(preparedText_, inputs.Complexity);
        } catch (const YException& error) {
            SetStatus(error.Message());
        }
    }
    preparedInputs_.Panic = inputs.Panic;
    build->Inputs = inputs;
    build->Tree = tree_;
    build->TakesOver = !prepare && !forced && !panic && !relaid;
    build->FadesOut = !forced && !panic;
    if (build->Network.GetRoot() != nullptr) {
        try {
            build->Network.SetTakeOverGlide(ReverbTakeOverFrames(inputs.Record.SampleRate));
            build->Network.Build(inputs.Record);
            build->Lines.SetCount(build->Network.CountLines());
            // A ramp's pieces of the input and of the replaced network's
            // output, or a take-over's old output.
            build->FadeScratch.SetCount(std::max(2 * kFadePiece, ReverbTakeOverFrames(inputs.Record.SampleRate)) *
                                        build->Network.GetChannelCount());
        } catch (const YException& error) {
            build->Network.SetRoot(nullptr);
            SetStatus(error.Message());
        } catch (const std::bad_alloc&) {
            build->Network.SetRoot(nullptr);
            SetStatus(YString::Literal(kOutOfMemoryText));
        }
    }
    buildCount_.fetch_add(1, std::memory_order_acq_rel);
    handOver_.Publish(build.release(), serial);
}
