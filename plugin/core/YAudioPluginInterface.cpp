#include "plugin/core/YAudioPluginInterface.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "core/errors/YException.h"
#include "io/module/YModule.h"
#include "platform/Clock.h"
#include "plugin/core/YAudioPlugin.h"

namespace {

std::atomic<bool> bitwigHost{false};

uint32_t SystemClock(void*) { return lh::platform::Milliseconds(); }

// Runs one step of the destructor: a failing step must not keep the later
// ones from releasing what they hold.
template <typename Step>
void RunStep([[maybe_unused]] const char* what, Step&& step) noexcept {
    try {
        step();
    } catch (const YException& e) {
        LogMessage(e.Message());
    } catch (...) {
        // "SYSTEM EXCEPTION! " with what goes to the framework's log, which
        // writes nothing.
    }
}

}  // namespace

// --- transport -------------------------------------------------------------------

double YPlaybackInfo::BarLength() const {
    const int32_t beats = numerator > 0 ? numerator : 4;
    const int32_t unit = denominator > 0 ? denominator : 4;
    if ((unit & (unit - 1)) == 0) {
        // 4 / unit is a power of two, made from its exponent: the product is
        // exact, as the division is.
        return beats * std::bit_cast<double>(uint64_t(1023 + 2 - std::countr_zero(uint32_t(unit))) << 52);
    }
    return beats * 4.0 / unit;
}

namespace {

// Whether a bar length is a normal power of two, whose reciprocal is exact.
bool IsPowerOfTwo(double length) {
    const uint64_t bits = std::bit_cast<uint64_t>(length);
    const uint64_t exponent = bits >> 52;
    return (bits & ((uint64_t{1} << 52) - 1)) == 0 && exponent > 0 && exponent < 2046;
}

}  // namespace

double YPlaybackInfo::BarStartOf(double position) const {
    const double length = BarLength();
    // A bar of a power of two quarter notes (4/4, 2/4, 8/8) divides by
    // multiplying with its exact reciprocal; other bars divide.
    const uint64_t exponent = std::bit_cast<uint64_t>(length) >> 52;
    const double bars =
        IsPowerOfTwo(length) ? position * std::bit_cast<double>((uint64_t{2046} - exponent) << 52) : position / length;
    // Every block asks, and the baseline build calls the library for floor;
    // truncation corrected downwards gives the same value where it is exact.
    if (std::fabs(bars) < 0x1p52) {
        const double whole = double(int64_t(bars));
        if (whole == bars) {
            return bars * length;  // keeps the sign of a zero, as floor does
        }
        return (whole > bars ? whole - 1.0 : whole) * length;
    }
    return std::floor(bars) * length;
}

double YBarStartMemo::Compute(const YPlaybackInfo& transport, double position) {
    const double start = transport.BarStartOf(position);
    const double length = transport.BarLength();
    end_ = 0.0;
    // The next bar's start is exact while the bar count fits the mantissa
    // with room to spare; past that nothing is kept.
    if (position > 0.0 && IsPowerOfTwo(length) && start >= 0.0 && start < 0x1p50 * length) {
        numerator_ = transport.numerator;
        denominator_ = transport.denominator;
        start_ = start;
        end_ = start + length;
    }
    return start;
}

void YPlaybackInfo::ShiftByLatency(int32_t latency, double sampleRate) {
    if (!HasPosition() || !(tempo > 0.0) || !(sampleRate > 0.0)) {
        return;
    }
    ppqPosition -= latency * tempo / (60.0 * sampleRate);
    flags |= kPositionValid;
    if (numerator <= 0) {
        numerator = 4;
    }
    if (denominator <= 0) {
        denominator = 4;
    }
    barStartPosition = BarStartOf(ppqPosition);
}

// --- the interface ------------------------------------------------------------------

YAudioPluginInterface::YAudioPluginInterface() : clock_(&SystemClock) {}

YAudioPluginInterface::~YAudioPluginInterface() {
    RunStep("YAudioPluginInterface::~YAudioPluginInterface", [this] {
        if (plugin_ != nullptr) {
            plugin_->Shutdown();
        }
    });
    RunStep("YAudioPluginInterface::~YAudioPluginInterface", [this] { delete std::exchange(plugin_, nullptr); });
    RunStep("YAudioPluginInterface::~YAudioPluginInterface", [this] {
        if (YModule* module = std::exchange(module_, nullptr)) {
            YModuleDecRef(module);
        }
    });
}

void YAudioPluginInterface::TouchAutomation(int32_t index, const YParameterGesturePayload& gesture) {
    if (gesture.kind == kGesturePress) {
        BeginTouch(index);
    } else if (gesture.kind == kGestureRelease) {
        EndTouch(index);
    }
}

void YAudioPluginInterface::ReportLatency(int32_t latency) {
    reportedLatency_.store(latency, std::memory_order_relaxed);
    if (latency != 0) {
        latencyReported_.store(1, std::memory_order_relaxed);
    }
}

void YAudioPluginInterface::AttachPlugin(YAudioPlugin* plugin, const YString& name) {
    YModule* module = plugin->GetCreateInfo().module;
    if (module != nullptr) {
        module->AddRef();
    }
    plugin_ = plugin;
    module_ = module;
    plugin->SetHostInterface(this);
    moduleName_ = name;
    try {
        plugin->Initialize();
    } catch (...) {
        // A half-initialised plug-in must not reach the host as a working
        // one: the creator learns of the failure and deletes the plug-in.
        plugin->SetHostInterface(nullptr);
        plugin_ = nullptr;
        module_ = nullptr;
        if (module != nullptr) {
            YModuleDecRef(module);
        }
        throw;
    }
    const int32_t channels = plugin->Options().maxChannels;
    inputChannels_ = channels;
    outputChannels_ = channels;
    plugin->SetChannelCount(channels);
}

void YAudioPluginInterface::DetectHost() {
    static const YString bitwig = YString::Literal("Bitwig");
    if (hostName_.Length() >= bitwig.Length() && hostName_.CompareNoCase(0, bitwig, 0, bitwig.Length()) == 0) {
        bitwigHost.store(true, std::memory_order_relaxed);
    }
}

bool YAudioPluginInterface::IsBitwigHost() { return bitwigHost.load(std::memory_order_relaxed); }

bool YAudioPluginInterface::UpdateHostText(int32_t which, const YString& text) {
    YString& current = adapterTexts_[which];
    if (text.Length() == current.Length() && text.CompareNoCase(0, current, 0, text.Length()) == 0) {
        return false;
    }
    current = text;
    return true;
}

bool YAudioPluginInterface::UpdateTrackColour(int32_t colour) {
    if (colour == trackColour_) {
        return false;
    }
    trackColour_ = colour;
    return true;
}

void YAudioPluginInterface::NotifyTrackInfoChanged() {
    if (plugin_ != nullptr) {
        plugin_->OnTrackInfoChanged();
    }
}

bool YAudioPluginInterface::IsUsableSampleRate(double rate) {
    // Written so that NaN fails both comparisons.
    return rate > kMinSampleRate && rate <= kMaxSampleRate;
}

bool YAudioPluginInterface::SetSampleRate(double rate) {
    if (!IsUsableSampleRate(rate) || std::fabs(rate - plugin_->GetSampleRate()) < 1e-10) {
        return false;
    }
    plugin_->SetSampleRate(rate);
    return true;
}

bool YAudioPluginInterface::SetChannelCounts(int32_t inputs, int32_t outputs) {
    const bool changed = inputs != inputChannels_ || outputs != outputChannels_;
    // Whole: the block's entry looks at them before it takes the plug-in.
    StoreUntorn(inputChannels_, inputs);
    StoreUntorn(outputChannels_, outputs);
    return changed;
}

bool YAudioPluginInterface::SetOffline(bool offline) {
    if (plugin_->IsOffline() == offline) {
        return false;
    }
    plugin_->SetOffline(offline);
    return true;
}

void YAudioPluginInterface::SetOfflineAndApply(bool offline) {
    // Some adapters tell it with every block, on the audio thread: only
    // noted here; the tick switches and sets up.
    plugin_->NoteOfflineState(offline);
}

void YAudioPluginInterface::ApplyConfiguration(bool onlyIfChanged) {
    const int32_t count =
        plugin_->AdjustChannelCount(inputChannels_ > outputChannels_ ? inputChannels_ : outputChannels_);
    if (onlyIfChanged && count == plugin_->GetChannelCount()) {
        return;
    }
    plugin_->SetChannelCount(count);
    ReserveBlockBuffers(std::max(plugin_->hostMaxBlockSize_, plugin_->internalMaxBlockSize_));
    plugin_->Setup();
    const int32_t reported = plugin_->SettleTotalLatency();
    if (YAudioPluginInterface* host = plugin_->GetHostInterface()) {
        host->ReportLatency(reported);
    }
    RequestLatencyCheck(kLatencyCheckChanged);
}

// --- gestures ----------------------------------------------------------------------

int32_t YAudioPluginInterface::FindTouch(int32_t index) const {
    for (int32_t i = 0; i < touched_.GetCount(); ++i) {
        if (touched_[i].index == index) {
            return i;
        }
    }
    return -1;
}

void YAudioPluginInterface::BeginTouch(int32_t index) {
    YScopedLock lock(touchLock_);
    const uint64_t now = Now();
    const int32_t at = FindTouch(index);
    if (at >= 0) {
        touched_[at].time = now;
        return;
    }
    touched_.Append(TouchEntry{index, now});
    BeginEdit(index);
}

void YAudioPluginInterface::EndTouch(int32_t index) {
    YScopedLock lock(touchLock_);
    const int32_t at = FindTouch(index);
    if (at >= 0) {
        EndEdit(index);
        touched_.RemoveAt(at, true);
    }
}

void YAudioPluginInterface::EndAllTouches() {
    YScopedLock lock(touchLock_);
    while (touched_.GetCount() > 0) {
        const int32_t last = touched_.GetCount() - 1;
        EndEdit(touched_[last].index);
        touched_.RemoveAt(last, true);
    }
}

int32_t YAudioPluginInterface::GetTouchCount() const {
    YScopedLock lock(touchLock_);
    return touched_.GetCount();
}

bool YAudioPluginInterface::IsTouched(int32_t index) const {
    YScopedLock lock(touchLock_);
    return FindTouch(index) >= 0;
}

// --- the tick and latency -----------------------------------------------------------

void YAudioPluginInterface::OnTimer() {
    if (GetTouchCount() > 0) {
        const uint64_t now = Now();
        YScopedLock lock(touchLock_);
        for (int32_t i = 0; i < touched_.GetCount();) {
            const uint64_t then = touched_[i].time;
            if ((now > then ? now - then : then - now) > kTouchTimeoutMs) {
                EndEdit(touched_[i].index);
                touched_.RemoveAt(i, true);
            } else {
                ++i;
            }
        }
    }
    if (plugin_ == nullptr) {
        return;
    }
    plugin_->ApplyNotedOfflineState();
    // The one latency path: blocks and set-ups only ask, here or through
    // the plug-in's re-check flag; the re-check re-measures, rebuilds the
    // compensation and reports. Taken as a whole, so a request that arrives
    // while this tick reports waits for the next tick instead of being
    // cleared unseen.
    const uint8_t pending = latencyCheckPending_.exchange(0);
    if (pending != 0) {
        plugin_->latencyRecheckPending_.store(1);
    }
    plugin_->RunLatencyRecheck(pending == kLatencyCheckForce);
    plugin_->DeliverPackedCommands();
    plugin_->DeliverMeterPosts();
    plugin_->DeliverAudioThreadEdits();
    plugin_->ApplyModulatorChanges();
    plugin_->DeliverMultiParameterNotifications();
    if (!plugin_->IsAudioRunning()) {
        plugin_->ApplyDeferredHostValues();
    }
    plugin_->DeliverOwedChangePosts();
}

void YAudioPluginInterface::RequestLatencyCheck(uint8_t level) {
    uint8_t current = latencyCheckPending_.load(std::memory_order_relaxed);
    while (current < level && !latencyCheckPending_.compare_exchange_weak(current, level)) {
    }
}

void YAudioPluginInterface::SetClock(Clock clock, void* context) {
    clock_ = clock != nullptr ? clock : &SystemClock;
    clockContext_ = context;
}

// --- the plug-in's side -------------------------------------------------------------

int32_t YAudioPlugin::RefreshTotalLatency() {
    int32_t total = 0;
    {
        // Any adapter's set-up thread gets here while the tick may be
        // re-checking the latency: both compute and store it under the
        // set-up locks (the computation may prepare the oversampler).
        YPluginSetupLock lock(*this, false);
        total = ComputeTotalLatency();
        reportedTotalLatency_.store(total, std::memory_order_relaxed);
    }
    return GetGlobals().enableLatencyReporting != 0 ? total : 0;
}

int32_t YAudioPlugin::SettleTotalLatency() {
    // Blocks count the re-check down under the block lock, which the
    // set-up locks exclude.
    YPluginSetupLock lock(*this, false);
    const int32_t reported = RefreshTotalLatency();
    CancelPendingLatencyUpdate();
    return reported;
}

bool YAudioPlugin::UpdateLatency(bool recheckFirst, bool force) {
    if (recheckFirst && !CanUpdateLatency()) {
        return false;
    }
    bool changed = force;
    int32_t reported = 0;
    {
        YPluginSetupLock lock(*this, false);
        // Computed once: the computation may prepare the oversampler.
        const int32_t total = ComputeTotalLatency();
        changed = changed || total != reportedTotalLatency_.load(std::memory_order_relaxed);
        if (changed) {
            reportedTotalLatency_.store(total, std::memory_order_relaxed);
            reported = GetGlobals().enableLatencyReporting != 0 ? total : 0;
            if (recheckFirst) {
                UpdateLatencyCompensation();
            }
        }
        CancelPendingLatencyUpdate();
    }
    // Told outside the locks: a host may call back in.
    if (changed && host_ != nullptr) {
        host_->ReportLatency(reported);
    }
    return true;
}
