// The plug-in's MIDI handling: its processor's handler overrides, which
// drive the controller and note links and hand notes to the arpeggiator,
// the links' part of the state walk and their parameters.
#include <algorithm>
#include <cmath>

#include "core/errors/YException.h"
#include "core/text/NumberText.h"
#include "io/xml/YXmlNode.h"
#include "plugin/core/YAudioPlugin.h"
#include "plugin/core/YAudioPluginPiece.inl"

namespace {

// Routes incoming MIDI to the arpeggiator and turns it into parameter changes through two lists of
// links. Handlers pass an event to the base class where it applies, then compare it with
// controllerLinks_ or noteLinks_ by source, channel and enabled state; a match is mapped to a
// normalized value and written to the link's target parameter. A controller link that needs
// letting go later gets either a scheduled controller message or a countdown that
// ProcessTriggerReleases runs down. lastNoteChannel_, heldNotes_ and lastKeyNote_ carry what notes
// did over to later controller and bend events. StoreControllers saves and loads both lists, with
// a missing node or attribute standing for the default.
constexpr int32_t kControllerMessage = 0xB0;

// Sections are fetched with GetOrAddSubItem before it is known whether anything will be written to
// them, so a section that ends up with no attributes and no children is taken out again here.
void RemoveIfEmpty(YXmlNode* node) {
    if (node != nullptr && node->GetAttributeCount() == 0 && node->GetChildCount() == 0) {
        node->Remove();
    }
}

// One function serves both directions, so the default used for leaving a flag out and for filling
// it in cannot drift apart. With a default of true, a flag of 1 writes no attribute and loads back
// as 1, while a flag of 0 is written.
void StoreFlag(YStoreContext& context, YXmlNode& node, const YHashedString& key, uint8_t& value, bool defaultValue) {
    if (context.IsStoring()) {
        if ((value != 0) != defaultValue) {
            YVariant v;
            v.SetInt8(value != 0 ? 1 : 0);
            node.SetAttribute(key, v);
        }
        return;
    }
    // GetAttribute() takes no key and relies on the HasAttribute(key) call just before it, so the
    // two must stay together in this order.
    value = (node.HasAttribute(key) ? node.GetAttribute().ToBool() : defaultValue) ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Messages in

void YAudioPlugin::ProcessMIDIEvent(const uint8_t bytes[4]) {
    SyncMIDITransport();
    YMIDIProcessor::ProcessMIDIEvent(0, bytes);
}

void YAudioPlugin::ProcessNotePerform(YMIDINoteEvent& event, bool perform) {
    // An event with perform false goes to the base class even while the arpeggiator takes notes.
    if (!perform || !ArpTakesNotes()) {
        YMIDIProcessor::ProcessNotePerform(event, perform);
        return;
    }
    // With a channel of its own the arpeggiator lets the played notes pass.
    if (arp_->Get().channel > 0) {
        YMIDIProcessor::ProcessNotePerform(event, perform);
    }
    // With channel 0 this is the one call made, so the base class does not perform the played
    // note.
    arp_->MIDIPart().ProcessNotePerformCore(event, perform);
}

void YAudioPlugin::ProcessSustainPedal(int32_t offset, double beat, int32_t channel, bool down, double value) {
    if (!ArpTakesNotes()) {
        YMIDIProcessor::ProcessSustainPedal(offset, beat, channel, down, value);
        return;
    }
    if (arp_->Get().channel > 0) {
        YMIDIProcessor::ProcessSustainPedal(offset, beat, channel, down, value);
        arp_->MIDIPart().ProcessSustain(offset, beat, channel, down, value);
        return;
    }
    // The arpeggiator holds the notes: the children see the pedal up.
    ForwardSustain(offset, beat, channel, false, value);
    arp_->MIDIPart().ProcessSustain(offset, beat, channel, down, value);
    // The base class's ProcessSustainPedal is not called on this path, so the plug-in's own
    // ProcessSustain is called directly, with the real pedal position and not the raised one the
    // children were given.
    ProcessSustain(offset, beat, channel, down, value);
}

// ---------------------------------------------------------------------------
// Controller links

bool YAudioPlugin::ControllerLinkChannelMatches(const YMIDIControllerLink& link, int32_t channel,
                                                bool singleChannelRule) const {
    // Link channels count from 1 with 0 for all channels, while event channels count from 0: a
    // link set to 3 matches an event on channel 2.
    const int32_t wanted = link.GetChannel();
    if (wanted == channel + 1) {
        return true;
    }
    if (wanted != 0) {
        return false;
    }
    // Reached by links open to all channels. Under the single-channel rule they follow the channel
    // of the latest note-on: after a note on channel 4, a controller on channel 5 is refused.
    // Until a first note has set lastNoteChannel_, all channels pass.
    return !(singleChannelRule && controllersSingleChannel_ != 0 && lastNoteChannel_ >= 0 &&
             lastNoteChannel_ != channel);
}

bool YAudioPlugin::ControllerLinkMatches(const YMIDIControllerLink& link, int32_t source, int32_t channel,
                                         bool singleChannelRule) const {
    return ControllerLinkSource(link) == source && ControllerLinkChannelMatches(link, channel, singleChannelRule);
}

// Maps the value, arranges a later release if the link asks for one, then writes the target. The
// controller argument is the number a release message would carry; one outside 0 to 127 selects
// the countdown instead.
void YAudioPlugin::ApplyControllerLink(YMIDIControllerLink& link, double value, int32_t channel, int32_t controller) {
    double r = 0.0;
    bool interpolate = false;
    bool release = false;
    // When Map returns false the event has no effect at all: no release is arranged and the target
    // keeps its value.
    if (!link.Map(value, r, interpolate, release)) {
        return;
    }
    // The release is arranged before the target is checked, so a link without a valid target is
    // still let go.
    if (release) {
        if (controller >= 0 && controller < 128) {
            // Comes back as value 0 and lets the link go.
            const uint8_t bytes[4] = {uint8_t(kControllerMessage | (channel & 0x0F)), uint8_t(controller), 0, 1};
            ScheduleMIDIEvent(YMIDIControllerLink::kTriggerReleaseSamples, bytes);
        } else {
            // Pressure, bend and note sources have no message that would
            // come back to this link alone: a controller message with their
            // number would reach controllers 0 to 127 (volume, sustain, all
            // notes off) instead. They are released from here.
            link.releaseCountdown = YMIDIControllerLink::kTriggerReleaseSamples * std::max(factorInUse_, 1);
            // Without this flag ProcessTriggerReleases would return early and the countdown would
            // not run.
            releasesPending_ = true;
        }
    }
    if (!link.HasValidTarget()) {
        return;
    }
    const int32_t target = link.GetTargetIndex();
    YParameterItem& item = *GetParameter(target).item;
    // An interpolated value is handed to SetParameterFromController and the item is then set
    // quietly. Otherwise the value is set directly, and SetNormalized follows if the quiet set
    // returned true.
    if (interpolate) {
        SetParameterFromController(target, r);
        item.SetNormalizedQuiet(r);
    } else if (item.SetNormalizedQuiet(r)) {
        item.SetNormalized(r);
    }
    SetParameterAutomated(target, r);
}

// Counts waiting links down by the frames of the piece and applies value 0 to those that run out.
// A countdown of 100 with pieces of 64 frames goes to 36, then to -28, so the release comes with
// the second piece and not at an exact sample.
void YAudioPlugin::ProcessTriggerReleases(int32_t frames) {
    // Runs on every piece of every block: most of the time no link waits.
    if (!releasesPending_) {
        return;
    }
    // Cleared before the loop and built up again inside it. ApplyControllerLink may raise the flag
    // for a new release, and clearing it afterwards would lose that.
    releasesPending_ = false;
    for (YMIDIControllerLink* link : controllerLinks_) {
        // A negative countdown marks a link that is not waiting.
        if (link->releaseCountdown < 0) {
            continue;
        }
        link->releaseCountdown -= frames;
        if (link->releaseCountdown <= 0) {
            // The link goes back to idle before value 0 is applied: if Map asks for another
            // release, ApplyControllerLink sets a fresh countdown, which a later reset would wipe
            // out.
            link->releaseCountdown = -1;
            // The link is addressed directly, without channel matching, so channel 0 here need not
            // agree with the link's own channel.
            ApplyControllerLink(*link, 0.0, 0, link->GetSource());
        }
        releasesPending_ = releasesPending_ || link->releaseCountdown >= 0;
    }
}

bool YAudioPlugin::ProcessMIDIController(int32_t offset, double beat, int32_t channel, int32_t controller,
                                         double value) {
    YMIDIProcessor::ProcessMIDIController(offset, beat, channel, controller, value);
    GuardedCall("YAudioPlugin::ProcessMIDIController", [&] {
        if (controllersEnabled_ == 0) {
            return;
        }
        for (YMIDIControllerLink* link : controllerLinks_) {
            if (ControllerLinkMatches(*link, controller, channel, true) && link->IsEnabled()) {
                ApplyControllerLink(*link, value, channel, controller);
            }
        }
    });
    // The result is true whether or not a link matched, and also when controllers are switched
    // off.
    return true;
}

void YAudioPlugin::ProcessProgramChange(int32_t offset, double beat, int32_t channel, uint8_t program) {
    YMIDIProcessor::ProcessProgramChange(offset, beat, channel, program);
    if (programChangeNotification_ == 0) {
        return;
    }
    YPairEventPayload payload;
    payload.sender = this;
    payload.value1 = 0;
    // Program and channel share one number: program 5 on channel 2 gives 5 + 256 * 2 = 517. As the
    // program is below 256, a receiver can take the two apart again.
    payload.value2 = int64_t(program) + 256 * int64_t(channel);
    programChangeEvent_.PostPending(&GetGuiEventQueue(), payload);
}

void YAudioPlugin::ProcessAftertouch(YMIDINoteEvent& event) {
    YMIDIProcessor::ProcessAftertouch(event);
    GuardedCall("YAudioPlugin::ProcessAftertouch", [&] {
        if (controllersEnabled_ == 0) {
            return;
        }
        for (YMIDIControllerLink* link : controllerLinks_) {
            if (ControllerLinkMatches(*link, YMIDIControllerLink::kAftertouch, event.channel, true) &&
                link->IsEnabled()) {
                ApplyControllerLink(*link, event.value, event.channel, YMIDIControllerLink::kAftertouch);
            }
        }
    });
}

void YAudioPlugin::ProcessPitchBend(int32_t offset, double beat, int32_t channel, double value) {
    YMIDIProcessor::ProcessPitchBend(offset, beat, channel, value);
    GuardedCall("YAudioPlugin::ProcessPitchBend", [&] {
        if (controllersEnabled_ != 0) {
            for (YMIDIControllerLink* link : controllerLinks_) {
                if (ControllerLinkMatches(*link, YMIDIControllerLink::kPitchBend, channel, true) && link->IsEnabled()) {
                    // Bend runs from -1 to 1 and links expect 0 to 1, so a wheel at rest gives
                    // 0.5.
                    ApplyControllerLink(*link, value * 0.5 + 0.5, channel, YMIDIControllerLink::kPitchBend);
                }
            }
        }
        // Key-mode note links follow the bend while a note is held; with no key down there is
        // nothing to re-map.
        if (noteControllersEnabled_ == 0 || heldNotes_ <= 0) {
            return;
        }
        for (YMIDINoteLink* link : noteLinks_) {
            const int32_t wanted = link->GetChannel();
            double r = 0.0;
            // The latest key is mapped again with the current bend, so the target moves with the
            // wheel without a new note. lastKeyNote_ comes from DispatchNoteLinks.
            if (link->IsEnabled() && (wanted == 0 || wanted == channel + 1) && link->IsKeyMode() &&
                link->MapNote(lastKeyNote_, GetPitchBend(), r)) {
                ApplyNoteLink(*link, r);
            }
        }
    });
}

// ---------------------------------------------------------------------------
// Notes

void YAudioPlugin::ProcessNote(YMIDINoteEvent& event) {
    GuardedCall("YAudioPlugin::ProcessNote", [&] {
        // Recorded even when both link switches are off, so the single-channel rule knows the
        // current channel once controllers are enabled. Note-offs do not count, as a late one
        // would hand the rule back to an older channel.
        if (event.IsOn()) {
            lastNoteChannel_ = event.channel;
        }
        if (controllersEnabled_ != 0) {
            DispatchNoteControllerLinks(event);
        }
        // Notes are counted while this switch is on, so a key pressed before it was turned on is
        // missing from heldNotes_.
        if (noteControllersEnabled_ != 0) {
            // A stray note-off must not leave the count below zero: pitch
            // bend would re-map nothing until the next set-up.
            heldNotes_ = std::max(heldNotes_ + (event.IsOn() ? 1 : -1), 0);
            DispatchNoteLinks(event);
        }
    });
}

void YAudioPlugin::DispatchNoteControllerLinks(const YMIDINoteEvent& event) {
    const bool on = event.IsOn();
    for (YMIDIControllerLink* link : controllerLinks_) {
        // Source and channel first: they are plain fields, the switch is a parameter value.
        const int32_t source = ControllerLinkSource(*link);
        // The range test needs the note sources to stay numbered without a gap from kVelocity to
        // kNoteIndexOn. The single-channel rule is left out (false): with it, a note-off on one
        // channel after a note-on on another would be refused, and an all-channel kNoteOnOff link
        // would stay at 1.
        if (source < YMIDIControllerLink::kVelocity || source > YMIDIControllerLink::kNoteIndexOn ||
            !ControllerLinkChannelMatches(*link, event.channel, false) || !link->IsEnabled()) {
            continue;
        }
        double value = 0.0;
        switch (source) {
            case YMIDIControllerLink::kVelocity: value = event.value; break;
            case YMIDIControllerLink::kVelocityOn:
                // Inside the switch, continue moves on to the next link, so a note-off leaves the
                // value set by the note-on in place.
                if (!on) continue;
                value = event.value;
                break;
            case YMIDIControllerLink::kNoteOnOff: value = on ? 1.0 : 0.0; break;
            case YMIDIControllerLink::kNoteIndex: value = event.note / 127.0; break;
            case YMIDIControllerLink::kNoteIndexOn:
                if (!on) continue;
                value = event.note / 127.0;
                break;
            default: continue;
        }
        ApplyControllerLink(*link, value, event.channel, link->GetTargetIndex());
    }
}

// Takes a value already in the target's normalized range. Unlike ApplyControllerLink it has no
// direct path: each value goes through SetParameterFromController.
void YAudioPlugin::ApplyNoteLink(YMIDINoteLink& link, double value) {
    if (!link.HasValidTarget()) {
        return;
    }
    const int32_t target = link.GetTargetIndex();
    SetParameterFromController(target, value);
    GetParameter(target).item->SetNormalizedQuiet(value);
    SetParameterAutomated(target, value);
}

void YAudioPlugin::DispatchNoteLinks(const YMIDINoteEvent& event) {
    const bool on = event.IsOn();
    const int32_t n = event.note;
    for (YMIDINoteLink* link : noteLinks_) {
        const int32_t wanted = link->GetChannel();
        if (!link->IsEnabled() || (wanted != 0 && wanted != event.channel + 1)) {
            continue;
        }
        const bool sameKey = n == link->note;
        // The link's note may be negative, and % keeps the sign, so it is brought into 0 to 11
        // first: -1 becomes 11 and matches notes 11, 23 and so on.
        const bool sameClass = n % 12 == ((link->note % 12) + 12) % 12;
        const double v = link->GetValue();
        const double m = link->GetMaxValue();
        switch (link->mode) {
            case YMIDINoteLink::kOnOff:
            case YMIDINoteLink::kOnOffAllOctaves:
                if (link->mode == YMIDINoteLink::kOnOff ? sameKey : sameClass) {
                    ApplyNoteLink(*link, on ? m : v);
                }
                break;
            case YMIDINoteLink::kSwitch:
            case YMIDINoteLink::kSwitchAllOctaves:
                if (on && (link->mode == YMIDINoteLink::kSwitch ? sameKey : sameClass)) {
                    // Toggles by where the target stands now, not by a remembered state, so a
                    // change made elsewhere is respected. With values 0 and 1, a target at 0.7
                    // goes to 0 and the next press takes it to 1.
                    ApplyNoteLink(*link, link->GetTargetValue(0.0) >= 0.5 ? v : m);
                }
                break;
            case YMIDINoteLink::kVelocity:
            case YMIDINoteLink::kVelocityOn:
            case YMIDINoteLink::kVelocityOff: {
                // kVelocity takes both kinds of event. For the other two the comparison does the
                // work: kVelocityOn needs on to be true, and kVelocityOff gives false == false on
                // a note-off.
                const bool wantedKind =
                    link->mode == YMIDINoteLink::kVelocity || (link->mode == YMIDINoteLink::kVelocityOn) == on;
                if (wantedKind && n >= link->noteMin && n <= link->noteMax) {
                    // Velocity moves between the two values: 0.2 and 0.8 at velocity 0.5 give 0.5.
                    // A maximum below the value turns the direction round.
                    ApplyNoteLink(*link, v + (m - v) * event.value);
                }
                break;
            }
            default:
                // Note-offs are ignored in the remaining modes, so the target stays where the last
                // key put it.
                if (on) {
                    double r = 0.0;
                    if (link->MapNote(n, GetPitchBend(), r)) {
                        ApplyNoteLink(*link, r);
                    }
                    // Kept even when MapNote refused the note. The field is shared by all note
                    // links, and ProcessPitchBend maps from it.
                    lastKeyNote_ = uint8_t(n);
                }
                break;
        }
    }
}

void YAudioPlugin::RestartArpModulators() {
    for (YLFO* modulator : modulators_) {
        modulator->RestartFromArp();
    }
}

// ---------------------------------------------------------------------------
// Settings and parameters

void YAudioPlugin::StoreLinkList(YStoreContext& context, YXmlNode& element, const char* stem, bool controllers) {
    const int32_t count = controllers ? controllerLinks_.GetCount() : noteLinks_.GetCount();
    const YString base = YString::Literal(stem);
    for (int32_t i = 0; i < count; ++i) {
        YMIDILink& link = controllers ? static_cast<YMIDILink&>(*controllerLinks_[i]) : *noteLinks_[i];
        YString name = base;
        // Nodes are named by position, counted from 0, so a link's place in the list decides which
        // stored settings it gets back.
        name += IntToText(i, 10, 0, u' ');
        if (context.IsStoring()) {
            // A link without a parameter name is not written; on load its missing node leads to
            // Reset, which gives the same empty link.
            if (!link.GetParameterName().IsEmpty()) {
                YStoreContext child = context.ForChild(element.GetOrAddSubItem(name));
                link.Store(child);
            }
        } else if (YXmlNode* child = element.FindSubItem(name)) {
            YStoreContext section = context.ForChild(child);
            link.Store(section);
        } else {
            link.Reset();
        }
    }
}

void YAudioPlugin::StoreControllers(YStoreContext& context) {
    YXmlNode& node = *context.node;
    const bool storing = context.IsStoring();
    const bool hasLinks = controllerLinks_.GetCount() > 0;
    StoreFlag(context, node, "NoteControllersEnabled"_yh, noteControllersEnabled_, false);
    // This path also leaves ControllersEnabled and the DoNotLoadFromPresets flag as they are, so a
    // preset cannot lift the protection itself. Note links and their switch are still loaded from
    // it.
    if (!storing && context.IsPresetTree() && controllersOutOfPresets_ != 0) {
        // Presets leave the controller links alone; only their targets
        // are found again in the parameter list as it is now.
        for (YMIDIControllerLink* link : controllerLinks_) {
            link->ResolveTarget();
        }
    } else {
        StoreFlag(context, node, "ControllersEnabled"_yh, controllersEnabled_, true);
        if (hasLinks) {
            // On load a missing section is added empty: StoreLinkList then finds no children and
            // resets the links, the flags take their defaults, and RemoveIfEmpty removes the node
            // again.
            YXmlNode* element = node.GetOrAddSubItem("Controllers"_ys);
            YStoreContext section = context.ForChild(element);
            StoreLinkList(section, *element, "Controller", true);
            StoreFlag(section, *element, "DoNotLoadFromPresets"_yh, controllersOutOfPresets_, false);
            StoreFlag(section, *element, "SingleChannel"_yh, controllersSingleChannel_, true);
            RemoveIfEmpty(element);
        }
    }
    if (noteLinks_.GetCount() > 0) {
        YXmlNode* element = node.GetOrAddSubItem("NoteControllers"_ys);
        YStoreContext section = context.ForChild(element);
        StoreLinkList(section, *element, "NoteController", false);
        RemoveIfEmpty(element);
    }
}

// The limit applies to each list separately. Links beyond it get no parameters here, yet they stay
// in the lists that the handlers walk.
void YAudioPlugin::AddMIDIControllerParameters() {
    const int32_t controllers = std::min(controllerLinks_.GetCount(), kMaxLinkParameters);
    for (int32_t i = 0; i < controllers; ++i) {
        controllerLinks_[i]->AddParameters(*this);
    }
    const int32_t notes = std::min(noteLinks_.GetCount(), kMaxLinkParameters);
    for (int32_t i = 0; i < notes; ++i) {
        noteLinks_[i]->AddParameters(*this);
    }
}
