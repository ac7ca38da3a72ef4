// The VST3 adapter's block: the host's parameter points and events into the
// plug-in, the transport, the host's bus buffers onto the plug-in's buses,
// and the plug-in's MIDI back out.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/errors/YException.h"
#include "hosts/common/YHostRoad.h"
#include "hosts/vst3/YAudioPluginVST3Adapter.h"
#include "plugin/core/YAudioPlugin.h"
#include "plugin/core/YMIDIRoom.h"

namespace vst = lh::vst3;

namespace {

// A function no caller inlines or looks into (clang, which has no such
// attribute, keeps it out of line only).
#if defined(__clang__)
#define LH_OUT_OF_SIGHT [[gnu::noinline]]
#else
#define LH_OUT_OF_SIGHT [[gnu::noipa]]
#endif

constexpr double kTolerance = 1e-10;

// What goes out and is not a note, apart from the notes' road: controllers
// and pitch bend as the interface's controller output, anything else as a
// data event over the kept message's own bytes (untouched until the next
// take, so they outlive the block as the host may read them).
[[gnu::noinline]] void SendOtherEvent(vst::IEventList& list, YVST3OutgoingMessage& m) {
    vst::Event e{};
    e.sampleOffset = m.offset;
    const uint8_t* bytes = m.bytes;
    const int8_t channel = int8_t(bytes[0] & 0x0F);
    switch (bytes[0] & 0xF0) {
        case 0xB0:
            e.type = vst::Event::kLegacyMIDICCOutEvent;
            e.midiCCOut =
                vst::LegacyMIDICCOutEvent{bytes[1], channel, int8_t(bytes[2] & 0x7F), int8_t(bytes[3] & 0x7F)};
            break;
        case 0xE0:
            e.type = vst::Event::kLegacyMIDICCOutEvent;
            e.midiCCOut = vst::LegacyMIDICCOutEvent{uint8_t(vst::kPitchBend), channel, int8_t(bytes[1] & 0x7F),
                                                    int8_t(bytes[2] & 0x7F)};
            break;
        default:
            e.type = vst::Event::kDataEvent;
            e.data.size = 4;
            e.data.type = vst::DataEvent::kMidiSysEx;
            e.data.bytes = m.bytes;
            break;
    }
    list.addEvent(e);
}

// Where the pieces of a record lie: a note's fields fall into the last
// two, the offset alone into the first.
static_assert(sizeof(vst::Event) == 48 && offsetof(vst::Event, noteOn) == 24);
static_assert(offsetof(vst::Event, type) == 18 && offsetof(vst::NoteOffEvent, velocity) == 4 &&
              offsetof(vst::NoteOffEvent, noteId) == 8 && offsetof(vst::NoteOnEvent, velocity) == 8 &&
              offsetof(vst::NoteOnEvent, noteId) == 16);

// The two note records notes go out in, a note-on and a note-off: a host
// is handed one of them per note. Each note writes every piece of its
// record but the note-off's last (no note id, no tuning), set here.
void ResetNoteRecords(vst::Event* notes) {
    notes[1].noteOff.noteId = -1;
    notes[1].noteOff.tuning = 0.0f;
    std::memset(notes[1].space + sizeof(vst::NoteOffEvent), 0, sizeof notes[1].space - sizeof(vst::NoteOffEvent));
}

// A note written into the record of its kind, which is returned: the
// offset; channel and pitch; the velocity with the fixed fields of its
// piece. The status comes with its top bit flipped (0x00..0x1F for a
// note: the channel, plus 0x10 for a note-on). The bytes come as values,
// read before anything is stored, as a store could change them.
vst::Event& NoteRecord(vst::Event* notes, const YVST3VelocityPieces& velocities, int32_t offset, uint32_t flipped,
                       uint32_t pitch, uint32_t velocityByte) {
#if defined(__SSE2__)
    // Channel and pitch go in as the 16-bit lanes 4 and 5 (bytes 24..27)
    // of the second piece.
    if ((flipped & 0x10) != 0) {
        __m128i* const to = reinterpret_cast<__m128i*>(&notes[0]);
        const __m128i head = _mm_insert_epi16(_mm_setzero_si128(), int(flipped - 0x10), 4);
        _mm_store_si128(to + 1, _mm_insert_epi16(head, int(pitch), 5));
        _mm_store_si128(to + 2, _mm_load_si128(reinterpret_cast<const __m128i*>(velocities.noteOnThird[velocityByte])));
        _mm_store_si128(to, _mm_slli_si128(_mm_cvtsi32_si128(offset), 4));
        return notes[0];
    }
    __m128i* const to = reinterpret_cast<__m128i*>(&notes[1]);
    const __m128i second = _mm_load_si128(reinterpret_cast<const __m128i*>(velocities.noteOffSecond[velocityByte]));
    _mm_store_si128(to + 1, _mm_insert_epi16(_mm_insert_epi16(second, int(flipped), 4), int(pitch), 5));
    _mm_store_si128(to, _mm_slli_si128(_mm_cvtsi32_si128(offset), 4));
    return notes[1];
#else
    const bool on = (flipped & 0x10) != 0;
    vst::Event& e = notes[on ? 0 : 1];
    uint32_t pieces[8] = {0, uint32_t(offset)};
    if (!on) {
        std::memcpy(pieces + 4, velocities.noteOffSecond[velocityByte], 16);
    }
    pieces[6] = (flipped & 0x0F) | pitch << 16;
    std::memcpy(&e, pieces, 32);
    if (on) {
        std::memcpy(reinterpret_cast<unsigned char*>(&e) + 32, velocities.noteOnThird[velocityByte], 16);
    }
    return e;
#endif
}

// The same from a kept note's bytes.
vst::Event& NoteRecord(vst::Event* notes, const YVST3VelocityPieces& velocities, int32_t offset, const uint8_t* bytes) {
    return NoteRecord(notes, velocities, offset, bytes[0] ^ 0x80u, bytes[1], bytes[2]);
}

// A normalised value as 0..127, halves rounded up, without the library
// call every event would pay. value x 127 of a float is exact in a double,
// so adding one half and cutting rounds it as lround would. The limits are
// the processor's own maximum and minimum, one instruction each in place
// of two tests and their branches (the compiler keeps the branches for the
// same limits written as comparisons): the maximum answers its second
// operand, 0, for NaN, and the minimum holds a sum of 127 or more, infinity
// too, at 127.
// The value is read where it lies, so that a caller's own read of it stays
// a floating-point one.
LH_OUT_OF_SIGHT uint32_t HeldToSevenBits(const float* where) {
    const float value = *where;
#if defined(__SSE2__)
    const __m128d scaled = _mm_set_sd(double(value) * 127.0);
    const __m128d above = _mm_max_sd(scaled, _mm_setzero_pd());
    const __m128d held = _mm_min_sd(_mm_add_sd(above, _mm_set_sd(0.5)), _mm_set_sd(127.0));
    return uint32_t(_mm_cvttsd_si32(held));
#else
    const double scaled = double(value) * 127.0;
    const double above = scaled > 0.0 ? scaled : 0.0;
    const double rounded = above + 0.5;
    return uint32_t(int32_t(rounded < 127.0 ? rounded : 127.0));
#endif
}

// The rounded value cut as it is, which for every value within 0..127
// (nearly every velocity) is the answer; anything else, NaN and infinities
// too (which the cut answers with the lowest integer), comes out above 127
// as unsigned, for HeldToSevenBits. The float widens from the whole
// register, which waits on no earlier value of it as a widening of one
// lane does.
inline uint32_t CutToSevenBits(const float* value) {
#if defined(__SSE2__)
    return uint32_t(_mm_cvttsd_si32(_mm_set_sd(double(*value) * 127.0 + 0.5)));
#else
    return HeldToSevenBits(value);
#endif
}

uint32_t ToSevenBits(float value) {
    const uint32_t cut = CutToSevenBits(&value);
    if (cut > 127u) [[unlikely]] {
        return HeldToSevenBits(&value);
    }
    return cut;
}

static_assert(std::endian::native == std::endian::little, "a message is written as one little-endian word");
// Notes and pressure begin alike, channel then pitch: the incoming ones
// are read and the outgoing notes written there as one word.
static_assert(offsetof(vst::NoteOnEvent, channel) == 0 && offsetof(vst::NoteOffEvent, channel) == 0 &&
              offsetof(vst::PolyPressureEvent, channel) == 0);
static_assert(offsetof(vst::NoteOnEvent, pitch) == 2 && offsetof(vst::NoteOffEvent, pitch) == 2 &&
              offsetof(vst::PolyPressureEvent, pitch) == 2);

// The message of a note or pressure record, all three of which begin
// alike, channel then pitch; false for a channel beyond 0..15 or a pitch
// beyond 0..127, which no byte can carry (masked, they would name another
// channel or key).
bool NoteMessage(const vst::Event& e, uint32_t status, float value, uint8_t* message) {
    // Both in range leaves only their low four and seven bits set.
    uint32_t head;
    std::memcpy(&head, &e.noteOff, 4);
    if ((head & 0xFF80FFF0u) != 0) {
        return false;
    }
    const uint32_t word = status | (head & 0x0Fu) | head >> 8 | ToSevenBits(value) << 16 | 1u << 24;
    std::memcpy(message, &word, 4);
    return true;
}

// Pressure, data and the kinds this road does not take, apart from the
// notes' road. A data event is one short message of up to four bytes;
// longer system exclusive data has no four-byte form and is left out.
[[gnu::noinline]] bool OtherEventMessage(const vst::Event& e, uint8_t* message) {
    if (e.type == vst::Event::kPolyPressureEvent) {
        return NoteMessage(e, 0xA0, e.polyPressure.pressure, message);
    }
    if (e.type != vst::Event::kDataEvent || e.data.bytes == nullptr || e.data.size == 0 || e.data.size > 4) {
        return false;
    }
    std::memset(message, 0, 4);
    std::memcpy(message, e.data.bytes, e.data.size);
    return true;
}

// A note-on's status and its velocity's byte moved up two bytes, for a
// velocity outside what the cut answers: 0 (either sign) makes a release.
// The test on the value's bits without its sign needs no floating-point
// compare, and NaN stays a note-on as it compares unequal to 0. Both read
// where the value lies, as HeldToSevenBits does.
LH_OUT_OF_SIGHT uint32_t HeldNoteOn(const float* velocity) {
    uint32_t bits;
    std::memcpy(&bits, velocity, 4);
    return ((bits & 0x7FFFFFFFu) == 0 ? 0x80 : 0x90) | HeldToSevenBits(velocity) << 16;
}

// The message a host event stands for; false for what it cannot be.
// Inside the delivering loop, where its few instructions cost less than a
// call would: one switch on the kind, the notes' velocities cut in line,
// and every other kind out of line.
[[gnu::always_inline]] inline bool HostEventMessage(const vst::Event& e, uint8_t* message) {
    uint32_t head;
    std::memcpy(&head, &e.noteOff, 4);
    // A channel beyond 0..15 or a pitch beyond 0..127, which no byte can
    // carry (masked, they would name another channel or key): both in
    // range leaves only their low four and seven bits set, so the channel
    // is the low byte and the pitch, moved down a byte, the second.
    const auto word = [head](uint32_t status, uint32_t byte) {
        return ((head & 0xFFu) + (head >> 8) + (status | 1u << 24)) | byte << 16;
    };
    // One compare of the kind tells the three roads apart: above a
    // note-off, a note-off, a note-on.
    const uint32_t type = e.type;
    if (type > vst::Event::kNoteOffEvent) [[unlikely]] {
        return OtherEventMessage(e, message);
    }
    uint32_t message32;
    if (type == vst::Event::kNoteOffEvent) {
        uint32_t byte = CutToSevenBits(&e.noteOff.velocity);
        if ((head & 0xFF80FFF0u) != 0) {
            return false;
        }
        if (byte > 127u) [[unlikely]] {
            byte = HeldToSevenBits(&e.noteOff.velocity);
        }
        message32 = word(0x80, byte);
    } else {
        const uint32_t byte = CutToSevenBits(&e.noteOn.velocity);
        if ((head & 0xFF80FFF0u) != 0) {
            return false;
        }
        // A byte of 0 goes this way too: a note-on of velocity 0 (either
        // sign) is a release.
        message32 = byte - 1 > 126u ? word(HeldNoteOn(&e.noteOn.velocity), 0) : word(0x90, byte);
    }
    std::memcpy(message, &message32, 4);
    return true;
}

// A block's pointer table from the host's buses: the first k channels of
// each of the first given buses, nothing for the rest. Plain loops over the
// few entries of a block: the library's fill and copy cost more in their
// set-up than two or four pointers do.
[[gnu::noinline]] void MapBuses(float** table, int32_t buses, int32_t stride, int32_t k,
                                const vst::AudioBusBuffers* host, int32_t given) {
    for (int32_t b = 0; b < buses; ++b, table += stride) {
        int32_t c = 0;
        if (b < given) {
            float* const* from = host[b].channelBuffers32;
            const int32_t taken = from != nullptr ? std::min(host[b].numChannels, k) : 0;
            for (; c < taken; ++c) {
                table[c] = from[c];
            }
        }
        for (; c < stride; ++c) {
            table[c] = nullptr;
        }
    }
}

// The same for stereo buses, by far the usual: both entries of a bus
// written straight, without the loops' set-up, and the general form kept
// out of line so that this road needs few registers.
inline void MapStereoBuses(float** table, int32_t buses, int32_t k, const vst::AudioBusBuffers* host, int32_t given) {
    for (int32_t b = 0; b < buses; ++b, table += 2) {
        float* const* from = b < given ? host[b].channelBuffers32 : nullptr;
        const int32_t taken = from != nullptr ? std::min(host[b].numChannels, k) : 0;
        table[0] = taken > 0 ? from[0] : nullptr;
        table[1] = taken > 1 ? from[1] : nullptr;
    }
}

// One stereo bus, the host's first: what nearly every block is, without
// the loop's set-up and counting.
inline void MapStereoBus(float** table, int32_t k, const vst::AudioBusBuffers* host, int32_t given) {
    float* const* from = given > 0 ? host[0].channelBuffers32 : nullptr;
    const int32_t taken = from != nullptr ? std::min(host[0].numChannels, k) : 0;
    table[0] = taken > 0 ? from[0] : nullptr;
    table[1] = taken > 1 ? from[1] : nullptr;
}

}  // namespace

vst::tresult YAudioPluginVST3Adapter::process(vst::ProcessData& data) {
    GuardedCall("YAudioPluginVST3Adapter::process", [&] {
        // A block of no samples is how hosts flush parameter changes: its
        // changes are taken as any block's, its audio and events left alone.
        const bool flush = data.numSamples < 1;
        if (vst::IParameterChanges* changes = data.inputParameterChanges) {
            const int32_t queues = changes->getParameterCount();
            for (int32_t q = 0; q < queues; ++q) {
                vst::IParamValueQueue* queue = changes->getParameterData(q);
                if (queue == nullptr) {
                    continue;
                }
                const vst::ParamID id = queue->getParameterId();
                const int32_t points = queue->getPointCount();
                for (int32_t p = 0; p < points; ++p) {
                    int32_t offset = 0;
                    double value = 0.0;
                    if (queue->getPoint(p, offset, value) != vst::kResultOk) {
                        continue;
                    }
                    // A point on the block's last sample belongs to its end;
                    // a flush's points are all for the next block's start.
                    if (flush) {
                        offset = 0;
                    } else if (offset == data.numSamples - 1) {
                        offset = data.numSamples;
                    }
                    TakeParameterChange(id, offset, value);
                }
            }
        }
        if (bypassWanted_.load(std::memory_order_relaxed) >= 0) [[unlikely]] {
            ApplyBypassSwitch();
        }
        // A value set after the count was read waits for the next block,
        // as it would had it come just after this block's clearing.
        if (pendingCount_.load(std::memory_order_acquire) != 0) {
            YScopedLock hold(valueLock_);
            pendingValues_.Clear(false);
            pendingCount_.store(0, std::memory_order_release);
        }
        // The points' values under one try of the locks (busy, the plug-in
        // keeps them for its next block).
        incoming_.FlushValues(*GetPlugin());
        if (flush) {
            // Messages the points stand for wait for the next block's hold.
            return;
        }
        ReadTransport(data.processContext);
        const int32_t events = data.inputEvents != nullptr ? data.inputEvents->getEventCount() : 0;
        if (events > 0 || late_.count != 0 || incoming_.GetMessageCount() != 0) {
            if (!ProcessHolding(data, events)) {
                return;
            }
        } else if (data.numInputs <= 0 && data.numOutputs <= 0) {
            return;
        } else if (cache_.IsRefreshWanted()) [[unlikely]] {
            // The cache is refreshed under the hold the block ran in, so it
            // takes the values that block made final (a load's, applied by
            // the first block after it), never those before.
            ProcessHolding(data, 0);
        } else {
            // Nothing to hand over: the block takes its own hold and passes
            // its input through while a set-up holds the plug-in.
            MapAndProcess(data);
        }
        // Tested here, so that a block with nothing to send saves no
        // registers for the sending loop.
        if (data.outputEvents != nullptr && !outgoing_.LooksEmpty()) {
            SendOutgoingEvents(*data.outputEvents);
        }
    });
    return vst::kResultOk;
}

namespace {

// The bar's start, rounded to the beat (a quarter of the denominator's
// beats, at least 1); out of line, as the last step of the transport, so
// that the common road calls nothing and saves no registers.
[[gnu::noinline]] void ReadBarStart(YPlaybackInfo& info, double barPosition, int32_t denominator) {
    const int32_t q = denominator / 4 < 2 ? 1 : denominator / 4;
    info.barStartPosition = std::round(barPosition * q) / q;
}

}  // namespace

[[gnu::always_inline]] inline void YAudioPluginVST3Adapter::ReadTransport(const vst::ProcessContext* context) {
    YPlaybackInfo& info = PlaybackInfo();
    // Rebuilt from scratch every block; only the flags this road does not
    // own are kept.
    const uint8_t kept = uint8_t(info.flags & ~0x07);
    info.Reset();
    info.flags = kept;
    if (context == nullptr) {
        return;
    }
    const uint32_t state = context->state;
    info.samplePosition = context->projectTimeSamples;
    if ((state & vst::ProcessContext::kTempoValid) != 0 && context->tempo > 1.0) {
        info.tempo = context->tempo;
    }
    if ((state & vst::ProcessContext::kProjectTimeMusicValid) != 0) {
        info.ppqPosition = context->projectTimeMusic;
    }
    int32_t denominator = 4;
    if ((state & vst::ProcessContext::kTimeSigValid) != 0) {
        info.numerator = context->timeSigNumerator < 2 ? 1 : context->timeSigNumerator;
        info.denominator = context->timeSigDenominator < 2 ? 1 : context->timeSigDenominator;
        denominator = info.denominator;
    }
    if ((state & vst::ProcessContext::kCycleActive) != 0 &&
        context->cycleStartMusic < context->cycleEndMusic - kTolerance) {
        info.cycleStart = context->cycleStartMusic;
        info.cycleEnd = context->cycleEndMusic;
    }
    if ((state & vst::ProcessContext::kPlaying) != 0) {
        info.flags |= YPlaybackInfo::kPlaying;
    }
    if ((state & vst::ProcessContext::kBarPositionValid) != 0) {
        ReadBarStart(info, context->barPositionMusic, denominator);
    }
}

bool YAudioPluginVST3Adapter::ProcessHolding(vst::ProcessData& data, int32_t events) {
    // The messages and the block under the block's own hold (a block that
    // maps channels takes it once more; it never waits for a set-up): a
    // set-up on another thread clears the plug-in's event list and moves its
    // offsets.
    // While one holds the plug-in the messages are kept for the next block
    // and the input passes through.
    YPluginBlockLock hold(*GetPlugin());
    const bool held = hold.Acquired();
    // While the block holds the plug-in, nobody else sends: the notes it
    // sends go straight to the host's list. Not while messages wait in the
    // ring: those go first, after the block, in the one take a block makes
    // (a second would free places whose bytes a host may still read). Nor
    // in a block without buses, which sends nothing: what the plug-in sends
    // in it waits in the ring for the next block.
    struct LiveList {
        YAudioPluginVST3Adapter& adapter;
        bool live = false;
        ~LiveList() {
            // Written only by a block that sent live, which holds the
            // plug-in: one that did not may meet a set-up sending.
            if (live) {
                adapter.liveList_.store(nullptr, std::memory_order_relaxed);
                adapter.liveRoomLeft_ = kNotLive;
                adapter.sentLive_ = 0;
            }
        }
    } live{*this};
    const bool sends = data.outputEvents != nullptr && (data.numInputs > 0 || data.numOutputs > 0);
    if (held && sends && outgoing_.LooksEmpty()) [[likely]] {
        ResetNoteRecords(noteRecords_);
        liveList_.store(data.outputEvents, std::memory_order_relaxed);
        liveRoomLeft_ = kLiveRoom;
        live.live = true;
    }
    if (late_.count != 0 || incoming_.GetMessageCount() != 0) {
        HandOverMessages(held);
    }
    if (events > 0) {
        DeliverEventList(*data.inputEvents, events, data.numSamples, held);
    }
    if (data.numInputs <= 0 && data.numOutputs <= 0) {
        return false;
    }
    if (held) [[likely]] {
        cache_.TakeKeptBeforeBlock(*GetPlugin());
        MapAndProcess(data, true);
        cache_.RefreshInBlock(*GetPlugin());
    } else {
        PassThrough(data);
    }
    return true;
}

void YAudioPluginVST3Adapter::DeliverEventList(vst::IEventList& events, int32_t count, int32_t frames, bool held) {
    if (!held) [[unlikely]] {
        KeepEventList(events, count);
        return;
    }
    // Straight into the schedule: it takes no lock. The view checks once
    // what each message would (room, rate factor, bounds).
    YAudioPlugin::MIDIScheduleView schedule(*GetPlugin(), count, frames);
    // The host's records are read a piece of the list at a time before any
    // message is made of them: a record the host has just copied is read
    // only after its copy is done, and the copies of a piece overlap. A
    // record the host refused is marked with an output kind, which this
    // road never takes.
    // Pieces are counted from what is left, so a count near the largest
    // int never overflows the arithmetic.
    for (int32_t first = 0, last = 0; first < count; first = last) {
        last = first + std::min<int32_t>(count - first, kHostEventPiece);
        vst::Event* read = hostEvents_;
        for (int32_t i = first; i < last; ++i, ++read) {
            if (events.getEvent(i, *read) != vst::kResultOk) [[unlikely]] {
                read->type = vst::Event::kLegacyMIDICCOutEvent;
            }
        }
        for (const vst::Event* e = hostEvents_; e != read; ++e) {
            uint8_t message[4];
            if (HostEventMessage(*e, message)) [[likely]] {
                schedule.Add(lh::hosts::EventOffsetInBlock(e->sampleOffset, frames), message);
            }
        }
    }
}

void YAudioPluginVST3Adapter::KeepEventList(vst::IEventList& events, int32_t count) {
    vst::Event e{};
    for (int32_t i = 0; i < count; ++i) {
        YAudioPlugin::ScheduledMIDIEvent late{0, {}};
        if (events.getEvent(i, e) == vst::kResultOk && HostEventMessage(e, late.bytes)) {
            KeepLate(&late, 1);
        }
    }
}

void YAudioPluginVST3Adapter::HandOverMessages(bool held) {
    if (!held) {
        KeepLate(incoming_.Messages(), incoming_.GetMessageCount());
        incoming_.DropMessages();
        return;
    }
    if (late_.count > 0) {
        GetPlugin()->ScheduleMIDIEvents(late_.events, late_.count);
        late_.count = 0;
    }
    incoming_.FlushMessages(*GetPlugin());
}

void YAudioPluginVST3Adapter::KeepLate(const YAudioPlugin::ScheduledMIDIEvent* events, int32_t count) {
    // At the next block's start, in the order sent. A full store loses the
    // oldest message that is no release (releases of one channel fold into
    // an all-notes-off when nothing else is left), counted: a lost note-off
    // would leave its note sounding.
    for (int32_t i = 0; i < count; ++i) {
        if (late_.count == LateStore::kCapacity) {
            lateDropped_.fetch_add(1, std::memory_order_relaxed);
            if (!lh::midi::MakeRoomKeepingReleases(late_, events[i].bytes)) {
                continue;
            }
        }
        late_.Append({0, {events[i].bytes[0], events[i].bytes[1], events[i].bytes[2], events[i].bytes[3]}});
    }
}

void YAudioPluginVST3Adapter::PassThrough(vst::ProcessData& data) {
    const bool floats = data.symbolicSampleSize == vst::kSample32;
    if (!floats || data.outputs == nullptr) {
        return;
    }
    const size_t bytes = size_t(data.numSamples) * sizeof(float);
    for (int32_t b = 0; b < data.numOutputs; ++b) {
        const vst::AudioBusBuffers& out = data.outputs[b];
        const vst::AudioBusBuffers* in =
            data.inputs != nullptr && b < data.numInputs && data.inputs[b].channelBuffers32 != nullptr ? &data.inputs[b]
                                                                                                       : nullptr;
        for (int32_t c = 0; out.channelBuffers32 != nullptr && c < out.numChannels; ++c) {
            float* to = out.channelBuffers32[c];
            const float* from = in != nullptr && c < in->numChannels ? in->channelBuffers32[c] : nullptr;
            if (to == nullptr || to == from) {
                continue;
            }
            if (from != nullptr) {
                std::memmove(to, from, bytes);
            } else {
                std::memset(to, 0, bytes);
            }
        }
    }
}

[[gnu::always_inline]] inline void YAudioPluginVST3Adapter::MapAndProcess(vst::ProcessData& data, bool held) {
    YAudioPlugin& plugin = *GetPlugin();
    // One read of the published layout sizes both arrays; the core checks
    // it under its block lock, so only the entries of its buses are
    // written here, not whole tables. The copy kept from earlier blocks
    // is read (unpacked again only after a set-up changed it): a layout
    // unpacked now would reach the block entry, which needs it in memory,
    // through stores just made.
    const YRoadLayout& layout = plugin.GetRoadLayout(keptLayout_);
    const int32_t stride = layout.stride;
    // The count as the last set-up call left it: read here without the
    // plug-in held, and the block passes through a layout changed since.
    const int32_t k = std::min(channelCount_.load(std::memory_order_relaxed), stride);
    // The layout's fields are never negative. A layout beyond this road's
    // tables is beyond the block's as well, so the block's own cut to its
    // tables never changes a count this road goes on with.
    static_assert(kMaxPointers <= YAudioPlugin::kMaxBlockPointers);
    const int32_t inputBuses = layout.inputBuses;
    const int32_t outputBuses = layout.outputBuses;
    if (k <= 0 || outputBuses <= 0 || inputBuses * stride > kMaxPointers || outputBuses * stride > kMaxPointers) {
        return;
    }
    float* inputs[kMaxPointers];
    float* outputs[kMaxPointers];
    // Only 32-bit buffers are read; a bus the host did not give, or gave
    // without a channel array, arrives as nothing.
    const bool floats = data.symbolicSampleSize == vst::kSample32;
    const int32_t givenInputs = floats && data.inputs != nullptr ? std::min(data.numInputs, inputBuses) : 0;
    const int32_t givenOutputs = floats && data.outputs != nullptr ? std::min(data.numOutputs, outputBuses) : 0;
    if (stride == 2 && inputBuses == 1 && outputBuses == 1) [[likely]] {
        MapStereoBus(inputs, k, data.inputs, givenInputs);
        MapStereoBus(outputs, k, data.outputs, givenOutputs);
    } else if (stride == 2) {
        MapStereoBuses(inputs, inputBuses, k, data.inputs, givenInputs);
        MapStereoBuses(outputs, outputBuses, k, data.outputs, givenOutputs);
    } else {
        MapBuses(inputs, inputBuses, stride, k, data.inputs, givenInputs);
        MapBuses(outputs, outputBuses, stride, k, data.outputs, givenOutputs);
    }
    ProcessAudio(inputs, outputs, data.numSamples, layout, held);
}

void YAudioPluginVST3Adapter::SendOutgoingEvents(vst::IEventList& list) {
    ResetNoteRecords(noteRecords_);
    outgoing_.TakeAll([&](YVST3OutgoingMessage& m) {
        // One test takes both kinds of note.
        if ((m.bytes[0] & 0xE0) != 0x80) [[unlikely]] {
            SendOtherEvent(list, m);
            return;
        }
        list.addEvent(NoteRecord(noteRecords_, velocityPieces_, m.offset, m.bytes));
    });
}

inline void YAudioPluginVST3Adapter::QueueMessage(int32_t offset, const uint8_t* bytes) {
    // Kept as sent: the host's record is made as the block hands it over.
    outgoing_.Append(
        [offset, bytes](YVST3OutgoingMessage& m) {
            m.offset = offset;
            std::memcpy(m.bytes, bytes, 4);
        },
        [bytes] { return lh::midi::IsRelease(bytes); });
}

void YAudioPluginVST3Adapter::SendNearTheLimit(vst::IEventList* live, int32_t offset, const uint8_t* bytes) {
    // The notes sent live so far (a live note has taken its place in the
    // count already) and what waits in the ring: it was empty when the
    // block began sending live, so all of that came after them.
    const int32_t sentLive = live != nullptr ? kLiveRoom - liveRoomLeft_ - 1 : sentLive_;
    if (!YVST3EventQueue::HasRoomFor(sentLive + outgoing_.GetQueuedCount(), lh::midi::IsRelease(bytes))) {
        if (live != nullptr) {
            ++liveRoomLeft_;
        }
        outgoing_.CountDropped();
        return;
    }
    if (live != nullptr) {
        live->addEvent(NoteRecord(noteRecords_, velocityPieces_, offset, bytes));
    } else {
        QueueMessage(offset, bytes);
    }
}

void YAudioPluginVST3Adapter::SendIntoTheRing(int32_t offset, const uint8_t* bytes) {
    if (sentLive_ != 0) [[unlikely]] {
        SendNearTheLimit(nullptr, offset, bytes);
        return;
    }
    QueueMessage(offset, bytes);
}

void YAudioPluginVST3Adapter::SendNoteOffTheLiveRoad(int32_t offset, const uint8_t* bytes) {
    if (vst::IEventList* const live = liveList_.load(std::memory_order_relaxed)) {
        SendNearTheLimit(live, offset, bytes);
        return;
    }
    // No block sends live: the count goes back to the value that says so.
    liveRoomLeft_ = kNotLive;
    SendIntoTheRing(offset, bytes);
}

void YAudioPluginVST3Adapter::SendOtherMessage(int32_t offset, const uint8_t* bytes) {
    // It waits in the ring, and so does every message after it, so that
    // they all leave in the order sent.
    if (liveList_.load(std::memory_order_relaxed) != nullptr) {
        liveList_.store(nullptr, std::memory_order_relaxed);
        sentLive_ = kLiveRoom - liveRoomLeft_;
        liveRoomLeft_ = kNotLive;
    }
    SendIntoTheRing(offset, bytes);
}

void YAudioPluginVST3Adapter::GenerateMIDIEvent(int32_t offset, const uint8_t* bytes) {
    // A note the block sends goes to the host at once, within the ring's
    // limits: a block never hands the host more than the ring would have
    // (releases keep their reserve). Anything else, a note near the limits
    // or one no block sends live goes out of line, as a tail call, so the
    // common road saves no registers.
    // Less 0x80, the status of a note is its flipped form and anything
    // else is above 0x1F.
    const uint32_t flipped = bytes[0] - 0x80u;
    if (flipped < 0x20u) [[likely]] {
        if (--liveRoomLeft_ >= 0) [[likely]] {
            vst::Event& record = NoteRecord(noteRecords_, velocityPieces_, offset, flipped, bytes[1], bytes[2]);
            liveList_.load(std::memory_order_relaxed)->addEvent(record);
            return;
        }
        SendNoteOffTheLiveRoad(offset, bytes);
        return;
    }
    SendOtherMessage(offset, bytes);
}
