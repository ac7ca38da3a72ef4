#pragma once
// The stand-in with names for a few MIDI keys (one of them longer than any
// host field) that counts how often it is told of the host track's name or
// colour: for the adapters' pitch-name and track-info paths.
#include <string>

#include "hosts/common/YStandInPlugin.h"

namespace lh::test {

class NamingPlugin : public YStandInPlugin {
public:
    static constexpr int32_t kKick = 36;
    static constexpr int32_t kLongWords = 37;  // many words, beyond 63 characters
    static constexpr int32_t kLongWord = 38;   // one word of 200 characters
    static constexpr const char* kLongWordsName =
        "Open hi hat with a long release on the second stroke of the pedal, left foot";

    explicit NamingPlugin(const YPluginCreationContext& context) : YStandInPlugin(context) {}
    bool GetMIDIKeyName(int32_t channel, int32_t key, YString& name) const override {
        if (channel == -1 && key == -1) {
            return true;
        }
        if (channel != 0) {
            return false;
        }
        switch (key) {
            case kKick: name = YString::Literal("Kick"); return true;
            case kLongWords: name = YString::Literal(kLongWordsName); return true;
            case kLongWord: name = YString::FromCString(std::string(200, 'x').c_str()); return true;
            default: return false;
        }
    }
    void OnTrackInfoChanged() override { ++trackInfoChanges; }

    int trackInfoChanges = 0;
};

inline YAudioPlugin* MakeNamingPlugin(const YPluginCreationContext& context) { return new NamingPlugin(context); }

}  // namespace lh::test
