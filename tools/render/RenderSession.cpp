#include "tools/render/RenderSession.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "dsp/modulation/YMultiParameter.h"
#include "io/audio/YSampleBuffer.h"
#include "io/streams/YFileStream.h"
#include "plugin/core/YAudioPlugin.h"
#include "plugin/core/YAudioPluginInterface.h"
#include "plugin/parameters/YParameterItem.h"
#include "plugin/parameters/YValue.h"

namespace {

std::string Narrow(const YString& text) { return ToSystemPath(text); }

// The whole text as a number, or false (units and trailing words are not
// numbers here: a value is given in the parameter's own units).
bool ParseWholeNumber(const std::string& text, double& number) {
    char* end = nullptr;
    number = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && std::isfinite(number);
}

std::string FormatNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

RenderSession::RenderSession(YAudioPlugin* plugin, const RenderSettings& settings, int32_t channels)
    : host_(new YAudioPluginInterface), settings_(settings), channels_(channels) {
    std::unique_ptr<YAudioPluginInterface> host(host_);
    std::unique_ptr<YAudioPlugin> owned(plugin);
    if (settings.blockSize < kMinRenderBlock || settings.blockSize > kMaxRenderBlock) {
        throw RenderUsageError("block size " + std::to_string(settings.blockSize) + " is outside " +
                               std::to_string(kMinRenderBlock) + " to " + std::to_string(kMaxRenderBlock));
    }
    if (!(settings.sampleRate >= kMinRenderRate && settings.sampleRate <= kMaxRenderRate)) {
        throw RenderUsageError("sample rate " + FormatNumber(settings.sampleRate) + " is outside " +
                               FormatNumber(kMinRenderRate) + " to " + FormatNumber(kMaxRenderRate));
    }
    if (!(settings.maxTailSeconds >= 0.0 && settings.maxTailSeconds <= kMaxRenderTailSeconds)) {
        throw RenderUsageError("tail limit " + FormatNumber(settings.maxTailSeconds) + " s is outside 0 to " +
                               FormatNumber(kMaxRenderTailSeconds) + " s");
    }
    if (channels < 1 || channels > kMaxRenderChannels) {
        throw RenderUsageError(std::to_string(channels) + " channels: the render takes 1 to " +
                               std::to_string(kMaxRenderChannels));
    }
    // The adapters' order: attach (Initialize runs), the host's block size,
    // rate and channel counts, offline, then one set-up for all of it. The
    // settings come before the set-up, as a state a host loads before it
    // starts the plug-in: they hold from the first sample instead of gliding
    // there from the defaults over the first block.
    host_->AttachPlugin(owned.get(), YString::Literal("Lanternhall Render"));
    owned.release();
    YAudioPlugin& p = Plugin();
    p.SetHostMaxBlockSize(settings.blockSize);
    host_->SetSampleRate(settings.sampleRate);
    host_->SetChannelCounts(channels, channels);
    host_->SetOffline(true);
    ApplySettings();
    host_->ApplyConfiguration(false);
    host.release();
}

RenderSession::~RenderSession() { delete host_; }

YAudioPlugin& RenderSession::Plugin() const { return *host_->GetPlugin(); }

int32_t RenderSession::FindParameter(const std::string& name) const {
    const YString wanted = FromSystemText(name);
    const int32_t index = Plugin().FindParameter(wanted);
    if (index >= 0 && index < Plugin().GetHostParameterCount()) return index;
    // The product's controls are known by their names ("Mode"), their ids
    // being "Param 1" onward.
    for (int32_t i = 0; i < Plugin().GetHostParameterCount(); ++i) {
        if (Plugin().GetParameterName(i, false) == wanted) return i;
    }
    return -1;
}

std::vector<std::string> RenderSession::StepTexts(int32_t index) const {
    std::vector<std::string> texts;
    const YParameterItem& item = *Plugin().GetParameter(index).item;
    int32_t steps = item.GetStepCount();
    if (steps < 2) {
        // A continuous MultiParameter that blends banks (the product's Mode)
        // is named at its banks.
        for (int32_t m = 0; m < Plugin().GetMultiParameterCount(); ++m) {
            const YMultiParameter* multi = Plugin().GetMultiParameter(m);
            if (multi != nullptr && &multi->ValueItem() == &item && multi->GetMode() == YMultiParameter::kBanks) {
                steps = multi->GetBankCount();
            }
        }
    }
    for (int32_t s = 0; s < steps && steps > 1; ++s) {
        texts.push_back(Narrow(item.FormatNormalized(double(s) / double(steps - 1))));
    }
    return texts;
}

std::string RenderSession::ListParameters() const {
    std::string list;
    for (int32_t i = 0; i < Plugin().GetHostParameterCount(); ++i) {
        const YParameterItem& item = *Plugin().GetParameter(i).item;
        list +=
            std::to_string(i) + "\t" + Narrow(Plugin().GetParameterID(i)) + "\t" + Narrow(item.GetValueText()) + "\n";
    }
    return list;
}

double RenderSession::ResolveNamedValue(int32_t index, const RenderSettings::NamedValue& value) const {
    YParameterItem& item = *Plugin().GetParameter(index).item;
    const YString text = FromSystemText(value.text);
    // A step named by its text ("Hall"), whatever the value behind it.
    const std::vector<std::string> named = StepTexts(index);
    for (size_t s = 0; s < named.size(); ++s) {
        if (named[s] == value.text) return double(s) / double(named.size() - 1);
    }
    if (auto* number = dynamic_cast<YValue*>(item.GetValueObject())) {
        double x = 0.0;
        if (!ParseWholeNumber(value.text, x)) {
            throw RenderUsageError(value.name + ": '" + value.text + "' is not a number");
        }
        if (x < number->GetMin() || x > number->GetMax()) {
            throw RenderUsageError(value.name + ": " + value.text + " is outside " + FormatNumber(number->GetMin()) +
                                   " to " + FormatNumber(number->GetMax()));
        }
        // The value's own units (seconds for a time shown in ms), as the
        // range above says, not the display text's.
        return number->ValueToNormalized(x);
    }
    // A stepped value: the text must name one of its steps.
    const std::vector<std::string> steps = StepTexts(index);
    for (size_t s = 0; s < steps.size(); ++s) {
        if (steps[s] == value.text) {
            return double(s) / double(steps.size() - 1);
        }
    }
    const double position = item.ParseToNormalized(text);
    if (steps.empty() && position >= 0.0 && position <= 1.0) {
        return position;
    }
    std::string known;
    for (const std::string& s : steps) known += (known.empty() ? "" : ", ") + s;
    throw RenderUsageError(value.name + ": '" + value.text + "' is not one of its values" +
                           (known.empty() ? std::string() : " (" + known + ")"));
}

void RenderSession::ApplySettings() {
    // Resolve every value first, so that a bad one changes nothing.
    std::vector<RenderSettings::IndexedValue> values;
    for (RenderSettings::NamedValue named : settings_.named) {
        int32_t index = FindParameter(named.name);
        if (index < 0 && !named.fallback.empty() && FindParameter(named.fallback) >= 0) {
            named.name = named.fallback;
            index = FindParameter(named.name);
        }
        if (index < 0) {
            throw RenderUsageError("no parameter named '" + named.name + "' (--list shows them)");
        }
        values.push_back({index, ResolveNamedValue(index, named)});
    }
    for (const RenderSettings::IndexedValue& indexed : settings_.indexed) {
        if (indexed.index < 0 || indexed.index >= Plugin().GetHostParameterCount()) {
            throw RenderUsageError("parameter index " + std::to_string(indexed.index) + " is outside 0 to " +
                                   std::to_string(Plugin().GetHostParameterCount() - 1));
        }
        if (!(indexed.normalized >= 0.0 && indexed.normalized <= 1.0)) {
            throw RenderUsageError("parameter " + std::to_string(indexed.index) + ": " +
                                   FormatNumber(indexed.normalized) + " is outside 0 to 1");
        }
        values.push_back(indexed);
    }
    for (const RenderSettings::IndexedValue& v : values) {
        Plugin().SetParameterFromHost(0, v.index, v.normalized);
    }
}

void RenderSession::Render(const YSampleBuffer& input, YSampleBuffer& output, const RenderProgress& progress) {
    const int32_t block = settings_.blockSize;
    const int32_t latency = std::max(0, host_->GetReportedLatency());
    const int64_t inputFrames = input.Frames;
    const int64_t maxTail = int64_t(std::llround(settings_.maxTailSeconds * settings_.sampleRate));
    const int64_t most = inputFrames + latency + maxTail;
    const int64_t quietFrames = std::max<int64_t>(1, std::llround(settings_.quietSeconds * settings_.sampleRate));
    const float silence = float(std::pow(10.0, settings_.silenceDb / 20.0));

    const size_t count = static_cast<size_t>(channels_);
    const size_t blockSize = static_cast<size_t>(block);
    std::vector<std::vector<float>> in(count, std::vector<float>(blockSize));
    std::vector<std::vector<float>> out(count, std::vector<float>(blockSize));
    std::vector<std::vector<float>> rendered(count);
    for (auto& channel : rendered) channel.reserve(size_t(std::min<int64_t>(most, inputFrames + latency + block)));
    // The audio entry reads a pointer for every channel of every bus at the
    // plug-in's bus stride; those the render does not feed stay null, and
    // the entry gives them silence or scratch.
    const YAudioPlugin& p = Plugin();
    const size_t slots = std::max(count, static_cast<size_t>(std::max(p.GetInputBusCount(), p.GetOutputBusCount()) *
                                                             std::max(p.GetBusStride(), 1)));
    std::vector<float*> inputs(slots);
    std::vector<float*> outputs(slots);

    int64_t done = 0;
    int64_t lastLoud = -1;  // the last frame at or above the silence level
    while (done < most) {
        const int32_t frames = int32_t(std::min<int64_t>(block, most - done));
        // The audio entry may complete the arrays in place: rebuilt each call.
        std::fill(inputs.begin(), inputs.end(), nullptr);
        std::fill(outputs.begin(), outputs.end(), nullptr);
        for (int32_t c = 0; c < channels_; ++c) {
            float* to = in[size_t(c)].data();
            const int32_t source = std::min(c, input.ChannelCount - 1);
            // The input's frames of this block, then silence after its end.
            const int32_t given = int32_t(std::clamp<int64_t>(inputFrames - done, 0, frames));
            if (given > 0) std::copy_n(input.GetChannel(source) + done, given, to);
            std::fill(to + given, to + frames, 0.0f);
            inputs[size_t(c)] = to;
            outputs[size_t(c)] = out[size_t(c)].data();
        }
        host_->ProcessAudio(inputs.data(), outputs.data(), frames);
        for (int32_t c = 0; c < channels_; ++c) {
            const float* from = out[size_t(c)].data();
            rendered[size_t(c)].insert(rendered[size_t(c)].end(), from, from + frames);
            for (int32_t i = frames - 1; i >= 0; --i) {
                if (!(std::fabs(from[i]) < silence)) {
                    lastLoud = std::max(lastLoud, done + i);
                    break;
                }
            }
        }
        done += frames;
        if (progress) progress(done, most);
        if (done >= inputFrames + latency && done - (lastLoud + 1) >= quietFrames) {
            break;
        }
    }
    // The latency's first frames are the plug-in's delay, not the signal;
    // the quiet run at the end is dropped, keeping at least the input's length.
    const int64_t end = std::min(done, std::max(lastLoud + 1, inputFrames + latency));
    const int64_t kept = std::max<int64_t>(0, end - latency);
    output.Setup(channels_, settings_.sampleRate, int32_t(kept), false);
    for (int32_t c = 0; c < channels_; ++c) {
        std::copy_n(rendered[size_t(c)].begin() + latency, kept, output.GetChannel(c));
    }
}
