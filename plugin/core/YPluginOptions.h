#pragma once
// The records every plug-in class is built from and shares: the creation
// record handed to each constructor, the state a plug-in tree shares, and
// the options record derived constructors set before Initialize.
#include <cmath>
#include <cstdint>

#include "core/strings/YString.h"

class YModule;
class YMIDIEventSink;

struct YPluginCreateInfo {
    YModule* module = nullptr;
    YString typeName;  // compared with product type names
    YString category;  // "Reverb"
};

// Shared by a plug-in tree through its top plug-in's copy.
struct YPluginSharedState {
    static constexpr int32_t kPhaseSyncGroups = 4;

    // One modulator phase-sync group (YAudioPlugin::SyncModulatorPhase).
    struct PhaseSyncEntry {
        uint8_t claimed = 0;
        int32_t calls = 0;
        int32_t claimMark = 0;
        double phase = 0.0;
        double endPhase = 0.0;
        double rate = 0.0;
    };

    uint8_t flag0 = 0;
    PhaseSyncEntry phaseSync[kPhaseSyncGroups];
    // Set by every group step (YAudioPlugin::SyncModulatorPhase), the one
    // writer of the groups besides their reset, and cleared by the reset:
    // while clear, the groups hold what the last reset left, and every
    // piece of a plug-in without phase-synced modulators skips the reset on
    // one load. Set at first, so that the first reset runs.
    uint8_t phaseSyncTouched = 1;
    uint8_t flag1 = 0;
    void* sharedBufferBank = nullptr;  // created by the buffer helpers
    uint8_t bytes[3] = {0, 0, 0};      // bytes[1]: the host shows the editor
    int32_t loadedStateVersion = 0;
    YMIDIEventSink* midiSink = nullptr;
    YString texts[3];  // texts[2]: the parameter replacement log
    // The product sets both to its "smartinterpolation" definition value.
    int32_t modulationBlockSize = 32;
    int32_t offlineModulationBlockSize = 2048;
    uint8_t switches6[6] = {1, 1, 1, 1, 1, 1};
    int32_t nestedModulatorCount = 4;
    int32_t nestedMultiParameterCount = 32;
    uint8_t switches8[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    int32_t values[2] = {8, 8};
    uint8_t switches3[3] = {1, 1, 1};
    // The top plug-in's ChannelMode works on mid and side; the editor reads it.
    uint8_t midSide = 0;

    bool IsEditorOpen() const { return bytes[1] != 0; }

    // --- processing switches kept by the state ----------------------------
    uint8_t sinc = 0;
    uint8_t synchronizePhase = 0;
};

// The settings record every plug-in points at: one per process, which the
// editor's settings fill. A record whose fourth word is not 0 is in use of
// its own, and then a child keeps its own shared state.
struct YPluginSettingsRecord {
    uint64_t words[4] = {0, 0, 0, 0};

    bool HasOwnUse() const { return words[3] != 0; }
    // The process-wide record.
    static YPluginSettingsRecord& Process() {
        static YPluginSettingsRecord record;
        return record;
    }

    // --- process-wide defaults of the plug-in core ------------------------------
    // The equal-tempered frequency of each MIDI note, 440 x 2^((n - 69) / 12).
    static constexpr int32_t kNoteCount = 128;
    double noteFrequencies[kNoteCount] = {};
    YPluginSettingsRecord() {
        for (int32_t n = 0; n < kNoteCount; ++n) {
            noteFrequencies[n] = 440.0 * std::exp2((n - 69) / 12.0);
        }
    }
};

// Set by the YAudioPlugin constructor; derived constructors and
// CreateParameters overrides change them before Initialize. The option bit
// bytes are numbered as in the rest of the framework ("option bits 5 bit 3").
struct YPluginOptions {
    static constexpr int32_t kOptionBytes = 15;

    int32_t minChannels = 1;
    int32_t maxChannels = 8;
    // bits[0]: 0 nested module, 1 modulation objects made, 2 arpeggiator
    // made, 7 oversampling items stay out of the list. bits[1]: 0
    // initialised. bits[2]: 0/1 many MultiParameters, 3 a child. bits[5]:
    // copied to children (3, 5, 7; 4 when the child has it). bits[6]: 2
    // children's parameters collected, 3 children's MIDI registered, 4
    // children keep their input buses. bits[7]: 4 "Parallelization", 5
    // lock list. bits[8]: 1 MultiParameters made, 5, 6 compact store.
    // bits[10]: 4 Bypass, 5 "AGC", 6 "Limiter", 7 "AuditionDifference".
    // bits[11]: 3, 5 arpeggiator, 7 lock list. bits[12]: 0 oversampling
    // items are parameters, 3, 5 process-wide flag, 6, 7 "Sinc". bits[13]:
    // 1, 2 side-chain modulators, 3 MultiParameters to the host, 6, 7.
    // bits[14]: 1 replacement log, 2 may sleep, 3 sleep capable, 4 sleeps as
    // a child, 5 output ceiling.
    uint8_t bits[kOptionBytes] = {0x08, 0x30, 0x30, 0x05, 0x00, 0x14, 0x1e, 0x28,
                                  0x15, 0x00, 0x78, 0x9d, 0x0b, 0x37, 0x0e};
    uint8_t byte9a = 0x1e;
    uint8_t byte9b = 0x04;
    int32_t reserved1[4] = {-1, 0, 2, 16};
    int32_t reserved2[4] = {2, 600, 200, 110000};
    int32_t reserved3 = 0;
    int32_t multiParameterCount = 4;          // definition key "multi"
    int32_t multiParameterCountOverride = 0;  // used by top plug-ins when above 0
    int32_t reserved4[3] = {0, 0, 0};
    int32_t reserved5 = 2147483647;
    int32_t modulatorCount = 0;           // definition key "mod"
    int32_t modulatorLimit = 2147483647;  // at or above: option value 90000
    int32_t midiControllerCount = 32;     // definition key "midi"
    // Whether the first 32 links of each kind show their items to hosts as
    // parameters (six and four items a link). Off until the products ask
    // for them: on, every host's parameter list grows by 320 entries.
    bool midiLinkParameters = false;
    int32_t reserved6[4] = {-48, 48, 12, 8};
    int32_t oversamplingFactor = 1;
    int32_t maxOversamplingFactor = 1024;

    bool Has(int32_t byte, int32_t bit) const { return (bits[byte] & (1u << bit)) != 0; }
    void Set(int32_t byte, int32_t bit, bool on) {
        bits[byte] = uint8_t(on ? bits[byte] | (1u << bit) : bits[byte] & ~(1u << bit));
    }
};
