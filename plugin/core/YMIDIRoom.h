#pragma once
// Room in a full list of MIDI messages still to be played, made so that no
// note is left sounding: the plug-in's schedule and an adapter's store of
// messages kept for a later block share the rule.
#include <algorithm>
#include <climits>
#include <cstdint>

namespace lh::midi {

constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kSustain = 64;
constexpr uint8_t kAllSoundOff = 120;
constexpr uint8_t kAllNotesOff = 123;

// Messages whose loss leaves a note sounding.
inline bool IsRelease(const uint8_t bytes[4]) {
    const uint8_t status = bytes[0] & 0xF0;
    if (status == kNoteOff || (status == kNoteOn && bytes[2] == 0)) {
        return true;
    }
    return status == kControlChange &&
           (bytes[1] == kAllSoundOff || bytes[1] == kAllNotesOff || (bytes[1] == kSustain && bytes[2] < 64));
}

// Frees one place in list (full) for the message bytes. Newer messages win
// over earlier ones, as long as no release is lost: the oldest message that
// is no release goes. When only releases are left, the channel with the
// most of them has its releases folded into one all-notes-off (after a
// sustain release when one was among them) at the latest of their
// positions: 16 channels share the full list, so that frees dozens of
// places. false: the new message is no release and must go itself. List
// has GetCount, operator[], RemoveAt and Append of records with offset and
// bytes, and never allocates while it shrinks. allocates nothing.
template <class List>
bool MakeRoomKeepingReleases(List& list, const uint8_t bytes[4]) {
    const int32_t n = list.GetCount();
    for (int32_t i = 0; i < n; ++i) {
        if (!IsRelease(list[i].bytes)) {
            list.RemoveAt(i);
            return true;
        }
    }
    if (!IsRelease(bytes)) {
        return false;
    }
    int32_t perChannel[16] = {};
    for (int32_t i = 0; i < n; ++i) {
        ++perChannel[list[i].bytes[0] & 0x0F];
    }
    const auto channel = uint8_t(std::max_element(perChannel, perChannel + 16) - perChannel);
    int32_t latest = INT32_MIN;
    bool sustain = false;
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i) {
        const auto each = list[i];
        if ((each.bytes[0] & 0x0F) == channel) {
            latest = std::max(latest, each.offset);
            sustain = sustain || ((each.bytes[0] & 0xF0) == kControlChange && each.bytes[1] == kSustain);
        } else {
            list[kept++] = each;
        }
    }
    while (list.GetCount() > kept) {
        list.RemoveAt(list.GetCount() - 1);
    }
    if (sustain) {
        list.Append({latest, {uint8_t(kControlChange | channel), kSustain, 0, 0}});
    }
    list.Append({latest, {uint8_t(kControlChange | channel), kAllNotesOff, 0, 0}});
    return true;
}

}  // namespace lh::midi
