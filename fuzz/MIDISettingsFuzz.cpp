// The MIDI settings sections of a state ("Arp", "Controllers",
// "NoteControllers", "MIDIReset") in any bytes, in every tree form the
// loader takes (text, YBX, compressed). A section either loads, and then
// every value the engines use lies within its range, a block of the
// arpeggiator and a pass of the links run, and a save loads back to itself;
// or the tree is refused. Anything else (a crash, a sanitizer report, an
// exception other than a refusal) is a fault.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "core/errors/YException.h"
#include "dsp/midi/YArp.h"
#include "dsp/midi/YMIDILinks.h"
#include "dsp/midi/YMIDITriggerProcessor.h"
#include "io/streams/YMemoryStream.h"
#include "io/xml/YXmlNode.h"
#include "plugin/parameters/YStoreContext.h"

namespace {

constexpr int32_t kLinks = 40;

class Owner : public YArpOwner {
public:
    Owner() {
        processor.SetTransport(120.0, 0.0, false);
        processor.SetMIDISampleRate(48000.0);
    }
    YMIDIProcessor& GetArpProcessor() override { return processor; }
    YMIDIProcessor processor;
};

class NullTrigger : public YMIDITriggerProcessor {
public:
    void Trigger() override {}
};

// The section under name (or the root itself when it is named so).
YXmlNode* Section(YXmlNode& root, const char* name) {
    const YString key = YString::Literal(name);
    if (root.GetName().CompareNoCase(0, key, 0, key.Length() + 1) == 0) return &root;
    return root.FindSubItem(key);
}

std::string Text(YXmlNode& node) {
    YMemoryStream out;
    node.WriteText(out, false, false);
    return std::string(reinterpret_cast<const char*>(out.GetData()), size_t(out.GetSize()));
}

void RunArp(YXmlNode& section) {
    Owner owner;
    YArp arp(&owner);
    YStoreContext read{0, &section};
    arp.Store(read, true);
    const YArp::Settings& s = arp.Get();
    if (s.steps < 1 || s.steps > 32 || s.octaves < 1 || s.octaves > 5 || s.sequenceLength < 1 ||
        s.sequenceLength > 32 || s.bank < 1 || s.bank > 64 || s.channel < 0 || s.channel > 16 || s.rate < 0 ||
        s.rate > 9 || !(s.tempo >= YArp::kTempoOff && s.tempo <= YArp::kTempoMax))
        std::abort();
    // The items show what was loaded: positions within [0, 1], texts made.
    for (int32_t i = 0; i < arp.GetChildItemCount(); ++i) {
        YParameterItem& item = *arp.GetChildItem(i);
        const double position = item.GetNormalized();
        if (!(position >= 0.0 && position <= 1.0)) std::abort();
        item.GetValueText();
    }
    arp.Edit().enabled = true;
    YMIDINoteEvent e;
    e.kind = YMIDINoteEvent::kNoteOn;
    e.value = 1.0;
    for (uint8_t n : {0, 60, 64, 127}) {
        e.note = n;
        arp.MIDIPart().ProcessNotePerformCore(e, true);
    }
    arp.Process(4096);
    // A save loads back to itself.
    YXmlNode first(YString::Literal("Arp"));
    YStoreContext write{YStoreContext::kStoring, &first};
    arp.Store(write, true);
    Owner other;
    YArp loaded(&other);
    YStoreContext readBack{0, &first};
    loaded.Store(readBack, true);
    YXmlNode second(YString::Literal("Arp"));
    YStoreContext writeAgain{YStoreContext::kStoring, &second};
    loaded.Store(writeAgain, true);
    if (Text(first) != Text(second)) std::abort();
}

template <class Link>
void RunLinks(YXmlNode& section, const char* stem) {
    for (int32_t i = 0; i < kLinks; ++i) {
        YString name = YString::Literal(stem);
        name += YString::Literal(std::to_string(i).c_str());
        YXmlNode* child = section.FindSubItem(name);
        if (child == nullptr) continue;
        Link link(nullptr, i);
        YStoreContext read{0, child};
        link.Store(read);
        if (link.GetChannel() < 0 || link.GetChannel() > 16) std::abort();
        if constexpr (std::is_same_v<Link, YMIDINoteLink>) {
            if (link.note < 0 || link.note > 127 || link.noteMin < 0 || link.noteMax > 127 || link.mode < 0 ||
                link.mode > 10 || link.GetShift() < -48 || link.GetShift() > 48)
                std::abort();
            for (int32_t n = 0; n < 128; n += 7) {
                double r = 0.0;
                if (link.MapNote(n, 1.0, r) && !(r >= 0.0 && r <= 1.0)) std::abort();
            }
        } else {
            if (link.GetSource() < 0 || link.GetSource() >= YMIDIControllerLink::kSourceCount) std::abort();
            double r = 0.0;
            bool interpolate = false;
            bool release = false;
            for (double x : {0.0, 0.5, 1.0}) {
                if (link.Map(x, r, interpolate, release) && !(r >= 0.0 && r <= 1.0)) std::abort();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    YMemoryStream input;
    input.Attach(data, static_cast<int64_t>(size));
    YXmlNode tree;
    try {
        tree.LoadFromStream(input);
    } catch (const YException&) {
        return 0;
    }
    try {
        if (YXmlNode* arp = Section(tree, "Arp")) RunArp(*arp);
        if (YXmlNode* c = Section(tree, "Controllers")) RunLinks<YMIDIControllerLink>(*c, "Controller");
        if (YXmlNode* n = Section(tree, "NoteControllers")) RunLinks<YMIDINoteLink>(*n, "NoteController");
        if (YXmlNode* reset = Section(tree, "MIDIReset")) {
            NullTrigger trigger;
            YStoreContext read{0, reset};
            trigger.Store(read);
            if (trigger.channel < 0 || trigger.channel > 16 || trigger.minNote < 0 || trigger.maxNote > 127)
                std::abort();
        }
    } catch (const YException&) {
        // A value the tree cannot give (a malformed attribute) is a refusal.
    }
    return 0;
}
