/*
 * Turns a late slot's parameter items into the inputs its engine is built from, and gives those
 * items their labels, ids, ranges, defaults and flags. DefineLateSlotParameters has to run first,
 * at set-up; it works through a small helper that carries the owner and the slot's number. From
 * then on the module calls ReadInputs whenever it needs a snapshot, either to request a build or
 * to check whether an existing build still fits. Items such as Volume, Invert and the filters are
 * defined here but stay out of the snapshot, so moving them asks for no new engine.
 */
#include "reverb/YReverbLateSlot.h"

#include <initializer_list>

#include "core/text/NumberText.h"
#include "reverb/YReverbLateHelp.h"
#include "plugin/parameters/YStorable.h"

// ReadInputs hands an order on by its value alone, so position carries the meaning: Random is 0,
// Down is 5. Moving a name relabels an order without changing what is built. A name too few would
// leave a null pointer at the end of the array, as its size is fixed by the constant.
const char* const kReverbOrderNames[kReverbOrderNameCount] = {"Random",       "Up",   "Up (2 sets)",   "Up (3 sets)",
                                                              "Up (4 sets)",  "Down", "Down (2 sets)", "Down (3 sets)",
                                                              "Down (4 sets)"};

YReverbLateSlot::YReverbLateSlot() = default;

// Reads the targets of the continuous items, not values still gliding towards them, so a build is
// made for where the controls will settle. In real time the module may pass the result through
// StepToward before requesting it.
YReverbLateInputs YReverbLateSlot::ReadInputs(double sampleRate, int32_t channelCount) {
    YReverbLateInputs in;
    // The algorithm text is not a parameter item; only its revision number travels with the
    // inputs.
    in.TextRevision = Engine.GetTextRevision();
    in.Complexity = Complexity.Value().Get();
    in.Params[0] = Param1.GetTarget();
    in.Params[1] = Param2.GetTarget();
    in.Params[2] = Param3.GetTarget();
    in.Panic = Panic.Value().Get();
    YReverbBuildRecord& r = in.Record;
    r.ChannelsUnrelated = Unrelated.IsOn();
    r.ChannelSeedsUnrelated = UnrelatedSeed.IsOn();
    r.Nominal48k = false;
    // Copied from the inputs instead of read from the item again, so the two fields cannot
    // disagree.
    r.Complexity = in.Complexity;
    r.Length = Length.GetTarget();
    r.SampleRate = sampleRate;
    r.ChannelCount = channelCount;
    r.Size = Size.GetTarget();
    r.Seed = Seed.Value().Get();
    // The sign flips for all three focuses: the default delay focus of -1 becomes exponent 1, the
    // default input focus of 4 becomes -4.
    r.DelayFocusExponent = -FocusDelay.GetTarget();
    r.InputFocusExponent = -FocusIn.GetTarget();
    r.OutputFocusExponent = -FocusOut.GetTarget();
    r.DelayWidth = WidthDelay.GetTarget();
    r.InputWidth = WidthIn.GetTarget();
    r.OutputWidth = WidthOut.GetTarget();
    r.DelayMin = DelayMin.GetTarget();
    r.DelayMax = DelayMax.GetTarget();
    r.DelayOrder = OrderDelay.Value().Get();
    r.InputOrder = OrderIn.Value().Get();
    r.OutputOrder = OrderOut.Value().Get();
    // A side switched off carries no filter: 0 for its numbers, 1 sparse.
    r.DampLowEnabled = DampLowEnabled.IsOn();
    // The fixed values keep a switched-off side out of comparisons: with the side off, moving its
    // Gain from -3 to -10 leaves the record exactly as it was.
    r.DampLowSparse = r.DampLowEnabled ? DampLowSparse.Value().Get() : 1;
    r.DampLowFrequency = r.DampLowEnabled ? DampLowFrequency.GetTarget() : 0.0;
    r.DampLowQ = r.DampLowEnabled ? DampLowQ.GetTarget() : 0.0;
    r.DampLowGain = r.DampLowEnabled ? DampLow.GetTarget() : 0.0;
    r.DampHighEnabled = DampHighEnabled.IsOn();
    r.DampHighSparse = r.DampHighEnabled ? DampHighSparse.Value().Get() : 1;
    r.DampHighFrequency = r.DampHighEnabled ? DampHighFrequency.GetTarget() : 0.0;
    r.DampHighQ = r.DampHighEnabled ? DampHighQ.GetTarget() : 0.0;
    r.DampHighGain = r.DampHighEnabled ? DampHigh.GetTarget() : 0.0;
    r.PitchShift = PitchShift.GetTarget();
    return in;
}

namespace {

// Defines the items of one slot with its number text appended to every id.
class SlotDefiner {
public:
    // Slots count from 0 but are numbered from 1 in ids and labels: index 0 gives "1".
    SlotDefiner(YStorable* owner, int32_t index) : owner_(owner), number_(IntToText(index + 1, 10, 0, u'0')) {}

    // Keeps the ids of the slots apart: "LengthL" in the slot of index 2 becomes "LengthL3". Help
    // is looked up by the bare base, so all slots share one text.
    YString Id(const char* base) const {
        YString id = YString::Literal(base);
        id += number_;
        return id;
    }
    const YString& Number() const { return number_; }
    // The help text of an item, a library text where the table names one.
    static YString Help(const char* base) { return ExpandSlotHelp(FindLateHelp(base)); }

    // Range, default and current value first, then the item: the range
    // change derives the steps the definition copies.
    template <class Item>
    void Continuous(Item& item, const char* base, const char* label, double min, double max, double def) {
        item.Value().SetRange(min, max);
        item.Value().SetDefault(def);
        item.Value().MarkChanged();
        // The header constructs the items with these same defaults, so a first definition normally
        // writes nothing here; a value that has moved since is put back.
        if (item.Value().Get() != def) {
            item.Value().SetValue(def);
        }
        item.DefineParameter(owner_, YString::Literal(label), Id(base), Help(base));
    }
    // A continuous item the block road reads directly: its changes need no
    // update pass.
    template <class Item>
    void Direct(Item& item, const char* base, const char* label, double min, double max, double def) {
        Continuous(item, base, label, min, max, def);
        // The last argument takes flags away. It comes after the definition, so that it acts on
        // the flags the item ends up with.
        item.ChangeFlags(0, 0, YParameterItem::kMarksOwner);
    }
    template <class Item>
    void Immediate(Item& item, const char* base, const char* label, double min, double max, double def) {
        Continuous(item, base, label, min, max, def);
        // Adds a flag and leaves kMarksOwner alone: the items defined this way are read by
        // ReadInputs, so a change must still reach UpdateLateSlot through the update pass.
        item.ChangeFlags(0, YParameterItem::kImmediate, 0);
    }
    // The range is set before Define, which here takes the default itself.
    void Integer(YIntParameterItem& item, const char* base, const char* label, int32_t min, int32_t max, int32_t def) {
        item.Value().SetRange(min, max);
        item.Define(owner_, YString::Literal(label), Id(base), Help(base), def);
    }
    // Pass false for marksOwner only when no build depends on the switch, as with Invert.
    // Unrelated and UnrelatedSeed go into the build record and need the update pass.
    void Switch(YSwitchParameterItem& item, const char* base, const char* label, bool marksOwner) {
        item.Define(owner_, YString::Literal(label), Id(base), Help(base), false, 0, true);
        if (!marksOwner) item.ChangeFlags(0, 0, YParameterItem::kMarksOwner);
    }
    // The label is a YString because the Late panel's is put together at run time with the slot
    // number.
    void Panel(YGroupParameterItem& item, const char* base, const YString& label, bool on) {
        item.Define(owner_, label, Id(base), Help(base), true, on);
    }
    void Order(YEnumParameterItem& item, const char* base, const char* label) {
        item.Define(owner_, YString::Literal(label), Id(base), Help(base), 0);
    }
    YStorable* Owner() const { return owner_; }

private:
    // Borrowed, and passed on to each item as it is defined.
    YStorable* owner_;
    YString number_;
};

}  // namespace

void DefineLateSlotParameters(YReverbLateSlot& s, int32_t index, YStorable* owner) {
    SlotDefiner d(owner, index);
    YString section = "LR "_ys;
    section += d.Number();
    s.Section.DefineSection(owner, section);
    YString panel = "Late reflections "_ys;
    panel += d.Number();
    // Only the first slot starts switched on; UpdateLateSlot requests no engine for a slot that is
    // off.
    d.Panel(s.Enabled, "Late", panel, index == 0);
    d.Switch(s.Early, "EarlyL", "Early", true);
    d.Immediate(s.Length, "LengthL", "Length", 0.1, 60.0, 2.0);
    d.Integer(s.Complexity, "ComplexityL", "Complexity", 1, 64, 8);
    d.Immediate(s.Size, "SizeL", "Size", 0.0, 1.0, 0.5);
    d.Continuous(s.Predelay, "PredelayL", "Predelay", 0.0, 1.0, 0.0);
    d.Direct(s.Volume, "VolumeL", "Volume", 0.0, 2.0, 1.0);
    d.Direct(s.Panorama, "PanoramaL", "Panorama", -1.0, 1.0, 0.0);
    d.Direct(s.Widening, "WideningL", "Widening", -1.0, 2.0, 0.0);
    d.Direct(s.Cross, "CrossL", "Cross", 0.0, 2.0, 0.0);
    d.Direct(s.Input, "InputL", "Input", 0.0, 2.0, 0.0);
    d.Direct(s.Output, "OutputL", "Output", 0.0, 2.0, 1.0);
    d.Switch(s.Invert, "InvertL", "Invert", false);
    d.Panel(s.Modulation, "ModulationL", "Modulation"_ys, false);
    d.Direct(s.ModulationDepth, "ModulationDepthL", "Depth", 0.0, 1.0, 0.5);
    d.Direct(s.ModulationRate, "ModulationRateL", "Rate", 0.01, 10.0, 0.2);
    d.Panel(s.HighPass, "HPL", "High-pass"_ys, false);
    // These limits are base-10 logarithms: 10 to the power 1.30103 is 20, and to the power 4.30103
    // is 20000. The dampening frequencies further down cover the same span but are given plainly.
    // The high-pass starts at the bottom and the low-pass at the top, where each cuts least.
    d.Direct(s.HighPassFrequency, "HPLF", "Frequency", 1.3010299956639813, 4.301029995663981, 1.3010299956639813);
    d.Continuous(s.HighPassQ, "HPLQ", "Q", 0.05, 100.0, 0.7071067811865476);
    d.Panel(s.LowPass, "LPL", "Low-pass"_ys, false);
    d.Direct(s.LowPassFrequency, "LPLF", "Frequency", 1.3010299956639813, 4.301029995663981, 4.301029995663981);
    d.Continuous(s.LowPassQ, "LPLQ", "Q", 0.05, 100.0, 0.7071067811865476);
    // These switches are not part of ReadInputs, so they need no update pass. The dampening panels
    // are left out of this loop because their state does enter the build record.
    for (YGroupParameterItem* item : {&s.Modulation, &s.HighPass, &s.LowPass}) {
        item->ChangeFlags(0, 0, YParameterItem::kMarksOwner);
    }

    d.Panel(s.DampLowEnabled, "DampLowEnabledL", "Dampening Low"_ys, true);
    d.Continuous(s.DampLow, "DampLowL", "Gain", -20.0, 0.0, -3.0);
    d.Continuous(s.DampLowFrequency, "DampLowFL", "Frequency", 20.0, 20000.0, 200.0);
    d.Continuous(s.DampLowQ, "DampLowQL", "Q", 0.05, 0.7071067811865476, 0.4);
    d.Integer(s.DampLowSparse, "DampLowSparseL", "Sparse", 1, 8, 4);
    d.Panel(s.DampHighEnabled, "DampHighEnabledL", "Dampening High"_ys, true);
    d.Continuous(s.DampHigh, "DampHighL", "Gain", -20.0, 0.0, -3.0);
    d.Continuous(s.DampHighFrequency, "DampHighFL", "Frequency", 20.0, 20000.0, 8000.0);
    d.Continuous(s.DampHighQ, "DampHighQL", "Q", 0.05, 0.7071067811865476, 0.4);
    d.Integer(s.DampHighSparse, "DampHighSparseL", "Sparse", 1, 8, 2);

    // DefineSection takes neither id nor help, so both are set by hand. The title is the same in
    // every slot; only the id, "Designer1" for the first, tells them apart.
    s.Designer.DefineSection(owner, "Designer"_ys);
    s.Designer.SetId(d.Id("Designer"));
    s.Designer.SetInfo(SlotDefiner::Help("Designer"));
    d.Integer(s.Seed, "SeedL", "Seed", 0, 2147483647, 12345678);
    d.Immediate(s.Param1, "Param1L", "Param 1", -1.0, 1.0, 1.0);
    d.Immediate(s.Param2, "Param2L", "Param 2", -1.0, 1.0, 1.0);
    d.Immediate(s.Param3, "Param3L", "Param 3", -1.0, 1.0, 1.0);
    d.Immediate(s.DelayMin, "DelayMinL", "Delay min", 0.0, 1.0, 0.05);
    d.Immediate(s.DelayMax, "DelayMaxL", "Delay max", 0.0, 1.0, 0.5);
    d.Immediate(s.PitchShift, "PitchShiftL", "Pitch shift", -12.0, 12.0, 0.0);
    d.Order(s.OrderDelay, "OrderDelayL", "Delay order");
    d.Immediate(s.FocusDelay, "FocusDelayL", "Delay focus", -4.0, 4.0, -1.0);
    d.Immediate(s.WidthDelay, "WidthDelayL", "Delay width", 0.0, 1.0, 0.2);
    d.Order(s.OrderIn, "OrderInL", "Input order");
    d.Immediate(s.FocusIn, "FocusInL", "Input focus", -4.0, 4.0, 4.0);
    d.Immediate(s.WidthIn, "WidthInL", "Input width", 0.0, 1.0, 0.0);
    d.Order(s.OrderOut, "OrderOutL", "Output order");
    d.Immediate(s.FocusOut, "FocusOutL", "Output focus", -4.0, 4.0, 4.0);
    d.Immediate(s.WidthOut, "WidthOutL", "Output width", 0.0, 1.0, 0.0);
    d.Integer(s.Panic, "PanicL", "Panic", 0, 2147483647, 12345678);
    d.Switch(s.Unrelated, "UnrelatedL", "Channels unrelated", true);
    d.Switch(s.UnrelatedSeed, "UnrelatedSeedL", "Channel seeds unrelated", true);
    for (YIntParameterItem* item : {&s.Seed, &s.Panic}) {
        // Or-ed in after Integer has defined the items, so flags they already carry survive.
        item->SetIntFlags(uint8_t(item->GetIntFlags() | YIntParameterItem::kRandomised));
    }
    // The panels after the Late panel belong to its group: its group
    // preset, and the names hosts see, run on to the next slot's section.
    for (YParameterItem* item : std::initializer_list<YParameterItem*>{
             &s.Modulation, &s.HighPass, &s.LowPass, &s.DampLowEnabled, &s.DampHighEnabled, &s.Designer}) {
        // Clears this one bit and must run after the definitions above. Section and Enabled are
        // not in the list and keep their flags, so the slot still has its own start.
        item->SetItemFlags(uint8_t(item->GetItemFlags() & ~YParameterItem::kSection));
    }
}
