#pragma once
// Rendering a signal through a plug-in as a host adapter drives it: the
// plug-in is attached to a host interface, told its block size, sample
// rate, channel counts and offline state, set up, given its parameter
// values as host values, then fed blocks through the interface's audio
// entry until the input is used up and the tail has died away.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

class YAudioPlugin;
class YAudioPluginInterface;
class YSampleBuffer;

// A problem with what the user asked for (a parameter, a value, a size):
// the tool's message and exit status 2.
class RenderUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Caps on what a render may ask for.
inline constexpr int32_t kMinRenderBlock = 1;
inline constexpr int32_t kMaxRenderBlock = 8192;
inline constexpr double kMinRenderRate = 8000.0;
inline constexpr double kMaxRenderRate = 384000.0;
inline constexpr double kMaxRenderTailSeconds = 600.0;
inline constexpr int32_t kMaxRenderChannels = 8;

struct RenderSettings {
    struct NamedValue {
        std::string name;      // the parameter's id, as FindParameter takes it
        std::string text;      // in the parameter's own units or entry names
        std::string fallback;  // the id tried when name finds nothing (may be empty)
    };
    struct IndexedValue {
        int32_t index = 0;
        double normalized = 0.0;  // the host's position, 0 to 1
    };
    double sampleRate = 48000.0;
    int32_t blockSize = 512;
    // The tail ends once the output has stayed below silenceDb for
    // quietSeconds, or at maxTailSeconds after the input, whichever first.
    double maxTailSeconds = 30.0;
    double silenceDb = -100.0;
    double quietSeconds = 0.25;
    std::vector<NamedValue> named;
    std::vector<IndexedValue> indexed;
};

// What the progress display is told after each block: frames rendered so
// far and the most there can be (input, latency and the longest tail).
using RenderProgress = std::function<void(int64_t done, int64_t most)>;

// A plug-in hosted the way an adapter hosts it, for one render. Throws
// RenderUsageError for a setting the plug-in refuses and YException for a
// plug-in that cannot be set up.
class RenderSession {
public:
    // Takes the plug-in (deleted with the session, also on a throw).
    // set-up thread; allocates.
    RenderSession(YAudioPlugin* plugin, const RenderSettings& settings, int32_t channels);
    ~RenderSession();
    RenderSession(const RenderSession&) = delete;
    RenderSession& operator=(const RenderSession&) = delete;

    YAudioPlugin& Plugin() const;
    // The host index of a parameter id; -1 when there is none.
    int32_t FindParameter(const std::string& name) const;
    // The value texts of a stepped parameter, in step order; empty for a
    // continuous one.
    std::vector<std::string> StepTexts(int32_t index) const;
    // Index, id and current value text of each host parameter, one a line.
    std::string ListParameters() const;

    // Renders input (its rate must be the settings' rate) into output,
    // latency removed, the quiet end trimmed. set-up thread; allocates.
    void Render(const YSampleBuffer& input, YSampleBuffer& output, const RenderProgress& progress);

private:
    void ApplySettings();
    double ResolveNamedValue(int32_t index, const RenderSettings::NamedValue& value) const;

    YAudioPluginInterface* host_;
    RenderSettings settings_;
    int32_t channels_;
};
