#pragma once
// What the host adapters ask of the plug-in core in one place: the block
// entry, the host chunk, a host parameter change, and the plug-in's MIDI
// abilities, so the adapters are written once against these calls.
#include <cstdint>

#include "core/strings/YString.h"

class YAudioPlugin;
class YParameterItem;
class YAudioPluginInterface;
class YMemoryStream;

namespace lh::hosts {

// One host block: channel pointer arrays of the plug-in's channel count per
// bus, null for channels the host did not give. Runs the plug-in's block
// under its block locks; a plug-in busy with a set-up passes the block
// through (or silences outputs without input). A bypassed plug-in passes
// its inputs through. audio thread; allocates nothing; never waits for a
// set-up.
void RunHostBlock(YAudioPluginInterface& host, float** inputs, float** outputs, int32_t frames);

// Where a host's event lands in a block of frames (0 or more): an offset
// before the block or past its end, which a host must not send, is held to
// its first or last frame, and a block of no frames holds every offset to
// 0. Passed on as it came, one far ahead would hold back every later
// message until its time, since the plug-in plays its schedule in order.
// One unsigned test finds both sides. audio thread; allocates nothing;
// never waits.
inline int32_t EventOffsetInBlock(int32_t offset, int32_t frames) {
    if (uint32_t(offset) >= uint32_t(frames)) [[unlikely]] {
        return offset < 0 || frames <= 0 ? 0 : frames - 1;
    }
    return offset;
}

// Empties an adapter's pointer table of count entries before it maps a
// block. Kept out of line so that the size is not a constant: a constant
// clear of a whole table compiles to a string store whose start-up cost
// alone is a large part of a short block's adapter overhead, where the
// library's vector stores take a few cycles. audio thread; allocates
// nothing; never waits.
void ClearBlockPointers(float** table, int32_t count);

// Writes the plug-in's state as the host chunk into stream (emptied
// first; left empty when the save failed). set-up or GUI thread;
// allocates.
void SaveHostChunk(YAudioPlugin& plugin, YMemoryStream& stream);

// Loads a host chunk; false (logged, no box) when it is malformed, too
// large or not a state, and then nothing has changed.
// set-up or GUI thread; allocates.
bool LoadHostChunk(YAudioPlugin& plugin, const void* data, int64_t size);
// Chunks beyond this are refused before anything is read.
constexpr int64_t kMaxChunkBytes = int64_t(64) << 20;

// A host change of a parameter at a sample offset of the current block;
// kNoOffset when the host gives none. A value that finds a set-up running
// is kept and lands at the next block. taken: as the plug-in's own
// SetParameterFromHost gives it. Any host thread; allocates nothing;
// never waits for a set-up.
constexpr int32_t kNoOffset = 2147483647;
void SetParameterFromHost(YAudioPlugin& plugin, int32_t offset, int32_t index, double value, double* taken = nullptr);

// Whether the plug-in is sending a value to the host right now on this
// thread, so that a host change arriving on it is its echo; a change on
// another thread meanwhile is the host's own and takes its normal way.
// Any thread; never waits.
bool EchoSuppressed(YAudioPlugin& plugin);

// The unit shown beside a parameter's value; empty where the item has none.
YString ParameterUnitLabel(const YParameterItem& item);

bool PluginReceivesMIDI(const YAudioPlugin& plugin);
bool PluginSendsMIDI(const YAudioPlugin& plugin);
// Whether the configuration lets buses carry more than two channels.
bool SurroundConfigured(const YAudioPlugin& plugin);

}  // namespace lh::hosts
