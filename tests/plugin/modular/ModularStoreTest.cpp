/*
 * These tests check how a modular host and its slots turn their settings into an XML tree and
 * back. A single Store walk serves both directions, and the flag in the YStoreContext decides
 * whether it writes attributes or reads them. The tests of one slot call that slot's Store on a
 * bare element, while the graph tests go through the host's StoreLock, which also covers buses,
 * placement, events and the load report. Round trips save from one host and load into a second, so
 * that the tree is all the two share. The bank tests set the Bank item's target directly and then
 * call the slot's handler themselves.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "plugin/state/YStateKeys.h"
#include "tests/plugin/modular/ModularHost.h"

namespace {

using lh::test::TestModularHost;

YString Text(const char* text) { return YString::FromCString(text); }
YHashedString Key(const char* text) { return YHashedString(Text(text)); }

// Each character is cut to one char, which keeps ASCII names whole; a character beyond that range
// would lose its upper bits.
template <class Text>
std::string Narrow(const Text& text) {
    std::string out;
    for (int32_t i = 0; i < text.Length(); ++i) {
        out += char(text.CharAt(i));
    }
    return out;
}

// A set drops the order of the attributes, so a comparison fails on a missing or an extra name but
// not on a different writing order.
std::set<std::string> AttributeNames(const YXmlNode& node) {
    std::set<std::string> names;
    for (const YXmlAttribute* a = node.GetAttributes().First(); a != nullptr; a = a->next) {
        names.insert(Narrow(a->name.Text()));
    }
    return names;
}

// Children of the same name fall together here, so count() on the result tells whether a name is
// present, not how often.
std::set<std::string> ChildNames(const YXmlNode& node) {
    std::set<std::string> names;
    for (const YXmlNode* child = node.GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        names.insert(Narrow(child->GetName()));
    }
    return names;
}

// Ties a configured host to a scope: it is initialized before it is configured and shut down on
// leaving. Tests that need the first host gone before the second one loads put it in an inner
// block.
struct Host {
    Host() {
        host.Initialize();
        host.Configure(48000.0, 2, 256);
    }
    ~Host() { host.Shutdown(); }
    // The state walk as hosts and presets run it.
    bool Load(YXmlNode& root) {
        // Flags of 0 make the walk read from the tree; kStoring in Save makes the same walk write
        // to it.
        YStoreContext context{0, &root};
        return host.StoreLock(context);
    }
    void Save(YXmlNode& root) {
        YStoreContext context{YStoreContext::kStoring, &root};
        host.StoreLock(context);
    }
    TestModularHost host;
};

// The position is written unchecked, which lets the load tests pass cells outside the grid. The
// element is returned so that a caller can add attributes to it or take some away.
YXmlNode* AddPlugin(YXmlNode& plugins, int32_t x, int32_t y, const char* name) {
    YXmlNode* element = plugins.AddSubItem(Text("Plugin"));
    element->SetAttribute(Key("X"), YVariant::FromInt(x));
    element->SetAttribute(Key("Y"), YVariant::FromInt(y));
    element->SetAttribute(Key("Name"), YVariant::FromString(Text(name)));
    return element;
}

// --- one slot ---------------------------------------------------------------------

TEST(ModularStore, ASlotAtItsDefaultsStoresOnlyItsNamesBankAndRoutingAwayFromLaneZero) {
    // Lane 0 needs no routing attributes because its values are the defaults. Lane 3 differs from
    // them: its mask is 1 << 3, stored as "8", and its output index is stored as "3".
    for (int32_t lane : {0, 3}) {
        SCOPED_TRACE(lane);
        Host h;
        auto* slot = h.host.Add("Side", lane, 0);
        h.host.RebuildRouting(true);
        YXmlNode element(Text("Plugin"));
        YStoreContext context{YStoreContext::kStoring, &element};
        slot->Store(context);
        std::set<std::string> expected = {"Name", "FullName"};
        if (lane == 3) {
            expected.insert({"MaskIn", "MaskOut", "OutputIndex0"});
            EXPECT_EQ(element.GetAttributeText(Key("MaskIn"), YString()), Text("8"));
            EXPECT_EQ(element.GetAttributeText(Key("OutputIndex0"), YString()), Text("3"));
        }
        // The whole set is compared, so a setting that is written although it stands at its
        // default fails here.
        EXPECT_EQ(AttributeNames(element), expected);
        EXPECT_EQ(ChildNames(element).count("Bank0"), 1u);
        EXPECT_EQ(ChildNames(element).count("Bank1"), 0u);
    }
}

// The module's phase synchronisation index goes with its slot's settings:
// written when set, and a slot element without it reads -1.
TEST(ModularStore, TheModulesPhaseSynchronisationIndexGoesWithItsSlot) {
    // The element outlives the first host, so the 5 read by the second host's module can only have
    // come through the tree.
    YXmlNode element(Text("Plugin"));
    {
        Host h;
        auto* slot = h.host.Add("Pass", 0, 0);
        slot->module->SetSynchronizePhaseIndex(5);
        YStoreContext storing{YStoreContext::kStoring, &element};
        slot->Store(storing);
    }
    EXPECT_EQ(element.GetAttributeText(Key("SynchronizePhaseIndex"), YString()), Text("5"));
    Host h;
    auto* slot = h.host.Add("Pass", 0, 0);
    YStoreContext loading{0, &element};
    slot->Store(loading);
    EXPECT_EQ(slot->module->GetSynchronizePhaseIndex(), 5);
    // The slot that just read 5 is used again on purpose: a fresh one might hold -1 anyway, while
    // this one shows that a missing attribute resets the index instead of leaving it.
    YXmlNode without(Text("Plugin"));
    YStoreContext loadingWithout{0, &without};
    slot->Store(loadingWithout);
    EXPECT_EQ(slot->module->GetSynchronizePhaseIndex(), -1);
}

// Loaded values are outside input: each is cut to its cap or reads as its
// default.
TEST(ModularStore, LoadedSlotSettingsAreCutToTheirCaps) {
    struct Case {
        const char* what;
        const char* module;
        std::vector<std::pair<const char*, const char*>> attributes;
        std::function<void(const YModularSlot&)> check;
    };
    // The text is "0,1,2,...,99,", a hundred numbers with a comma after each. The case below keeps
    // only the pointer from c_str(), so this string has to stay alive and unchanged until the loop
    // is done.
    const std::string manyNumbers = [] {
        std::string text;
        for (int i = 0; i < 100; ++i) {
            text += std::to_string(i) + ",";
        }
        return text;
    }();
    // Some limits are tried from both sides: feedback channel 15 is kept and 16 reads as -1. Where
    // both bank update keys are present, BankUpdateRoot 1 overrides BankUpdateLevel 3 and gives
    // 2147483647, the largest int32_t.
    const Case cases[] = {
        {"no banks", "Pass", {{"BankCount", "0"}}, [](const YModularSlot& s) { EXPECT_EQ(s.bankCount, 1); }},
        {"too many banks",
         "Pass",
         {{"BankCount", "100"}, {"CurrentBank", "80"}},
         [](const YModularSlot& s) {
             // The current bank is cut against the count after that was cut itself: 100 banks
             // become 64, so bank 80 becomes 63, the last index, and the bank list has the same 64
             // entries.
             EXPECT_EQ(s.bankCount, 64);
             EXPECT_EQ(s.currentBank, 63);
             EXPECT_EQ(s.banks.GetCount(), 64);
         }},
        {"the older root key wins",
         "Pass",
         {{"BankUpdateLevel", "3"}, {"BankUpdateRoot", "1"}},
         [](const YModularSlot& s) { EXPECT_EQ(s.bankUpdateLevel, 2147483647); }},
        {"feedback channel 16",
         "Pass",
         {{"FeedbackChannel", "16"}},
         [](const YModularSlot& s) { EXPECT_EQ(s.feedbackChannel, -1); }},
        {"feedback channel 15",
         "Pass",
         {{"FeedbackChannel", "15"}},
         [](const YModularSlot& s) { EXPECT_EQ(s.feedbackChannel, 15); }},
        {"input count beyond the lanes",
         "Any",
         {{"InputCount", "9"}, {"InputIndex5", "4"}},
         [](const YModularSlot& s) {
             // The count of 9 is cut to the six lanes, and the index of the last remaining input,
             // number 5, is still read.
             EXPECT_EQ(s.inputCount, 6);
             EXPECT_EQ(s.inputIndex[5], 4);
         }},
        {"an index at the lane count",
         "Side",
         {{"InputIndex1", "6"}, {"OutputIndex0", "9"}},
         [](const YModularSlot& s) {
             // Lanes run from 0 to 5, so 6 is the first bad index. Bad indices read as -1, not as
             // the nearest lane.
             EXPECT_EQ(s.inputIndex[1], -1);
             EXPECT_EQ(s.outputIndex[0], -1);
         }},
        {"masks beyond the lanes",
         "Any",
         {{"MaskIn", "65535"}, {"MaskInSteal", "65535"}, {"MaskOut", "4096"}},
         [](const YModularSlot& s) {
             // Six lanes leave the bits 0 to 5, which is 63. Higher bits are dropped rather than
             // the whole mask refused: 65535 keeps its low six bits, and 4096 is bit 12 alone, so
             // nothing remains.
             EXPECT_EQ(s.maskIn, 63u);
             EXPECT_EQ(s.maskInSteal, 63u);
             EXPECT_EQ(s.maskOut, 0u);
         }},
        {"velocity source by name in any case",
         "Pass",
         {{"TVOBy", "length"}},
         [](const YModularSlot& s) { EXPECT_EQ(s.tVOBy, 2); }},
        {"an unknown velocity source",
         "Pass",
         {{"TVOBy", "Loudness"}},
         [](const YModularSlot& s) { EXPECT_EQ(s.tVOBy, 0); }},
        {"at most 64 bank update numbers",
         "Pass",
         {{"BankUpdateMP", manyNumbers.c_str()}},
         [](const YModularSlot& s) {
             // Numbers are counted by the commas between them: 64 kept numbers have 63 commas, so
             // a trailing comma or a 65th number would show.
             int32_t commas = 0;
             for (int32_t i = 0; i < s.bankUpdateMP.Length(); ++i) {
                 commas += s.bankUpdateMP.CharAt(i) == u',' ? 1 : 0;
             }
             EXPECT_EQ(commas, 63);
         }},
        {"switched off without a rebuild",
         "Pass",
         {{"Enabled", "0"}},
         [](const YModularSlot& s) { EXPECT_FALSE(const_cast<YModularSlot&>(s).IsEnabled()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new host for each case keeps settings read by one case from passing for the result of
        // the next.
        Host h;
        auto* slot = h.host.Add(c.module, 0, 0);
        YXmlNode element(Text("Plugin"));
        for (const auto& [key, value] : c.attributes) {
            // Numbers go in as text too, so the slot's reads have to convert them.
            element.SetAttribute(Key(key), YVariant::FromString(Text(value)));
        }
        YStoreContext context{0, &element};
        slot->Store(context);
        c.check(*slot);
    }
}

TEST(ModularStore, BanksFollowTheirCountAndSwitchTheModulesState) {
    Host h;
    auto* slot = h.host.Add("Pass", 0, 0);
    // The bank count and current bank set on the slot, then the item's expected maximum and the
    // bank expected after clamping.
    struct Range {
        int32_t count;
        int32_t current;
        int32_t max;
        int32_t clamped;
    };
    // The maximum is the count less one but at least 1, so a single bank still gives a range of 0
    // to 1. With 4 banks, a current bank of 7 becomes 3. The last round leaves four banks, which
    // the steps after the loop rely on when they use bank 2.
    for (const Range& r : {Range{1, 0, 1, 0}, Range{2, 1, 1, 1}, Range{5, 2, 4, 2}, Range{4, 7, 3, 3}}) {
        slot->bankCount = r.count;
        slot->currentBank = r.current;
        slot->UpdateBanks(true);
        EXPECT_EQ(slot->BankItem().Value().GetMax(), r.max) << r.count;
        EXPECT_EQ(slot->currentBank, r.clamped) << r.count;
        EXPECT_EQ(slot->banks.GetCount(), r.count);
    }
    // Bank 2 holds a state of the module; choosing it loads that state, and
    // switching back does not write the module's state into bank 2.
    slot->banks[2]->SetAttribute(Key("Level"), YVariant::FromInt(7));
    slot->currentBank = 0;
    *slot->BankItem().Value().GetTarget() = 2;
    // Writing the target does not run the handler in this test, so it is called by hand; it takes
    // the new bank from the item and not from currentBank, which still says 0.
    slot->OnBankChanged(nullptr);
    EXPECT_EQ(slot->currentBank, 2);
    EXPECT_EQ(h.host.ModuleOf(slot).level, 7);
    // The live level is moved away from the stored 7, so a write on leaving bank 2 would turn its
    // "7" into "3". The 0 expected afterwards shows that the 3 does not follow the module into
    // bank 0 either.
    h.host.ModuleOf(slot).level = 3;
    *slot->BankItem().Value().GetTarget() = 0;
    slot->OnBankChanged(nullptr);
    EXPECT_EQ(h.host.ModuleOf(slot).level, 0);
    EXPECT_EQ(slot->banks[2]->GetAttributeText(Key("Level"), YString()), Text("7"));
}

// The Bank item holds banks from 0 and shows and reads them from 1; a typed
// bank is stored as it is, the bank update before a switch clamps it.
TEST(ModularStore, TheBankItemCountsFromOneInItsTexts) {
    YBankParameterItem bank;
    struct Shown {
        int32_t stored;
        const char* format;
        const char* text;
    };
    // The text is the stored value plus one, negative values included: -3 shows as "-2". A format
    // is filled with the shifted number, so stored 0 under "Bank {0}" reads "Bank 1".
    for (const Shown& c : {Shown{0, "", "1"}, Shown{2, "", "3"}, Shown{-3, "", "-2"}, Shown{0, "Bank {0}", "Bank 1"}}) {
        bank.Value().SetFormat(Text(c.format));
        *bank.Value().GetTarget() = c.stored;
        EXPECT_EQ(bank.GetValueText(), Text(c.text)) << c.stored << " " << c.format;
    }
    bank.Value().SetFormat(YString());
    struct Typed {
        const char* text;
        int32_t bank;
    };
    // Parsing takes the leading number and subtracts one, so "12ab" gives 12 - 1 = 11. Text that
    // does not begin with a number counts as 0 and gives -1.
    for (const Typed& c :
         {Typed{"3", 2}, Typed{"-2", -3}, Typed{"1", 0}, Typed{"12ab", 11}, Typed{"", -1}, Typed{"x4", -1}})
        EXPECT_EQ(YBankParameterItem::ParseBank(Text(c.text)), c.bank) << c.text;
    bank.Value().SetRange(0, 4);
    bank.Value().RangeChanged();
    // With the range 0 to 4, the typed "3" passes through its normalized form and comes out as
    // bank 2. The typed "5" is bank 4, the top of the range, and is shown as "5" again.
    EXPECT_EQ(bank.Value().NormalizedToValue(bank.ParseToNormalized(Text("3"))), 2);
    EXPECT_EQ(bank.FormatNormalized(bank.ParseToNormalized(Text("5"))), Text("5"));
    // Typed directly, no range check.
    EXPECT_TRUE(bank.SetBankText(Text("-2")));
    EXPECT_EQ(bank.Value().Get(), -3);
    // The result tells whether the value changed: the same text a second time finds -3 already
    // stored.
    EXPECT_FALSE(bank.SetBankText(Text("-2")));
}

// After a bank switch the MultiParameters BankUpdateMP names are applied
// again: numbers from 1, an empty piece reading 0, numbers beyond the
// host's MultiParameters skipped, and MultiParameters that control others
// left alone.
TEST(ModularStore, ABankSwitchAppliesTheMultiParametersItNames) {
    struct Case {
        const char* numbers;
        std::vector<int> applied;  // per MultiParameter
    };
    // With four MultiParameters, number n refers to index n - 1. In ",3" the empty piece names
    // none and 3 reaches index 2; in "1,4,-1,5" the ends 1 and 4 are applied while -1 and 5 fall
    // outside. The case "2" names a valid one that controls others, so nothing is applied.
    const Case cases[] = {{",3", {0, 0, 1, 0}},
                          {"0,2,99", {0, 1, 0, 0}},
                          {"1,4,-1,5", {1, 0, 0, 1}},
                          {"2", {0, 0, 0, 0}},
                          {"", {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        Host h;
        // The expected lists have four entries and are indexed up to 3 below, so another count has
        // to end the test here.
        ASSERT_EQ(h.host.GetMultiParameterCount(), 4);
        // The std::string makes this a comparison of characters; comparing the two const char*
        // would compare addresses.
        h.host.Multi(1).controls = std::string(c.numbers) == "2";
        auto* slot = h.host.Add("Pass", 0, 0);
        slot->bankCount = 2;
        // The second bank has to exist before the item is set to 1, since a switch clamps the bank
        // to the count.
        slot->UpdateBanks(true);
        slot->bankUpdateMP = Text(c.numbers);
        *slot->BankItem().Value().GetTarget() = 1;
        slot->OnBankChanged(nullptr);
        for (int32_t m = 0; m < 4; ++m) EXPECT_EQ(h.host.Multi(m).applied, c.applied[m]) << c.numbers << " #" << m + 1;
    }
}

// --- the graph ---------------------------------------------------------------------

TEST(ModularStore, AGraphComesBackWithItsSlotsSettingsAndBuses) {
    YXmlNode root(Text("Lanternhall"));
    {
        Host h;
        // The slot at (1, 2) is added before the one at (0, 0), so the order of adding differs
        // from the order of the cells; the checks after the load therefore find slots by cell.
        auto* late = h.host.Add("Late", 1, 2);
        h.host.Add("Pass", 0, 0);
        late->mute = 1;
        late->feedbackChannel = 3;
        late->fullName = Text("Echo tail");
        h.host.SetBusEnabled(4, false);
        h.Save(root);
        // Only the disabled bus has an element.
        EXPECT_NE(root.FindSubItem(Text("Output4")), nullptr);
        EXPECT_EQ(root.FindSubItem(Text("Output0")), nullptr);
    }
    Host h;
    ASSERT_TRUE(h.Load(root));
    ASSERT_EQ(h.host.GetSlotCount(), 2);
    auto* late = h.host.GetSlotAt(1, 2);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->name, Text("Late"));
    EXPECT_EQ(late->fullName, Text("Echo tail"));
    EXPECT_EQ(late->mute, 1);
    EXPECT_EQ(late->feedbackChannel, 3);
    EXPECT_NE(h.host.GetSlotAt(0, 0), nullptr);
    EXPECT_FALSE(h.host.IsBusEnabled(4));
    EXPECT_TRUE(h.host.IsBusEnabled(3));
    // No block is processed and nothing is set up by hand after Load, so the latency has to be
    // current as soon as the load returns.
    EXPECT_EQ(h.host.GetGraphLatency(), 64);
    EXPECT_TRUE(h.host.GetLoadReport().IsEmpty());
}

// A load, and a slot the editor adds, tell views of the modules first that
// the slots go and then that the new ones are in place; a slot made by a
// load's own walk tells nothing of its own.
TEST(ModularStore, LoadsAndAddedSlotsFireTheSlotEventsAroundTheChange) {
    // Notes the slot count at the moment of each event, which tells whether the handler ran before
    // or after the graph changed.
    struct Recorder : YTrackedObject {
        TestModularHost* host = nullptr;
        std::vector<std::pair<char, int32_t>> seen;  // event, slots at that moment
        void Before(YEventPayload* p) {
            EXPECT_EQ(p->sender, static_cast<void*>(host));
            seen.push_back({'b', host->GetSlotCount()});
        }
        void Changed(YEventPayload*) { seen.push_back({'c', host->GetSlotCount()}); }
    };
    YXmlNode root(Text("Lanternhall"));
    {
        Host h;
        h.host.Add("Pass", 0, 0);
        h.host.Add("Late", 1, 2);
        h.Save(root);
    }
    Host h;
    // This slot's cell is not in the saved tree, and one slot before against two after keeps the
    // old and new graphs apart by count alone. The slot is added before the recorder connects, so
    // it leaves no entry.
    h.host.Add("Pass", 3, 0);
    Recorder recorder;
    recorder.host = &h.host;
    h.host.BeforeLoadEvent().Connect(&recorder, &Recorder::Before);
    h.host.ModulesChangedEvent().Connect(&recorder, &Recorder::Changed);
    ASSERT_TRUE(h.Load(root));
    // One pair for the whole load, although two slots were made: a further 'c' for a slot would
    // make the lists differ.
    const std::vector<std::pair<char, int32_t>> loaded = {{'b', 1}, {'c', 2}};
    EXPECT_EQ(recorder.seen, loaded);
    recorder.seen.clear();
    h.host.Add("Pass", 4, 1, true);
    const std::vector<std::pair<char, int32_t>> added = {{'b', 2}, {'c', 3}};
    EXPECT_EQ(recorder.seen, added);
}

// Load failures never show a box (a load may run on a host's worker
// thread): they go to the load report, and the rest loads where it can. A
// tree whose slot elements cannot be placed leaves the graph as it was (the
// one slot made before the load).
TEST(ModularStore, LoadFailuresGoToTheLoadReport) {
    // The report is compared as a whole text, and slots is the count expected in the graph after
    // the load.
    struct Case {
        const char* what;
        std::function<void(YXmlNode& root)> build;
        const char* report;
        int32_t slots;
    };
    // The builders below capture this lambda by reference, so it has to outlive the loop that runs
    // them.
    const auto plugins = [](YXmlNode& root) { return root.AddSubItem(Text("Plugins")); };
    const Case cases[] = {
        {"an unknown module",
         [&](YXmlNode& root) {
             // The unknown module costs only its own element: the second one still loads, which
             // makes one slot.
             YXmlNode* p = plugins(root);
             AddPlugin(*p, 0, 0, "Flanger");
             AddPlugin(*p, 1, 0, "Pass");
         },
         "Module not found: Flanger", 1},
        {"no slot list", [](YXmlNode&) {}, "Modular with incorrect settings.", 0},
        {"a position outside the grid",
         [&](YXmlNode& root) {
             // Column 6 is just past the six lanes and row -1 is below the first row. Each gives
             // its own message, with a blank line between them, and the slot at (2, 2) still
             // loads.
             YXmlNode* p = plugins(root);
             AddPlugin(*p, 6, 0, "Pass");
             AddPlugin(*p, 0, -1, "Pass");
             AddPlugin(*p, 2, 2, "Pass");
         },
         "Module outside the grid: Pass\n\nModule outside the grid: Pass", 1},
        {"a missing row",
         [&](YXmlNode& root) {
             YXmlNode* p = plugins(root);
             AddPlugin(*p, 0, 0, "Pass");
             AddPlugin(*p, 1, 0, "Pass")->RemoveAttribute(Key("Y"));
         },
         "Could not find required attribute (Y).", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host h;
        // No case uses the cell (3, 3), so if this slot wrongly survived a load it would raise the
        // count and not simply be replaced.
        h.host.Add("Late", 3, 3);
        YXmlNode root(Text("Lanternhall"));
        c.build(root);
        h.Load(root);
        EXPECT_EQ(h.host.TakeLoadReport(), Text(c.report));
        EXPECT_EQ(h.host.GetSlotCount(), c.slots);
    }
}

TEST(ModularStore, LoadingResolvesBusesCellsAndNamesAsTheTreeSays) {
    Host h;
    YXmlNode root(Text("Lanternhall"));
    // The buses and the slot list are put one level down, under a "band0" element, and the load
    // has to find them there.
    YXmlNode* band = root.AddSubItem(Text("band0"));
    band->AddSubItem(Text("Output2"))->SetAttribute(Key("Enabled"), YVariant::FromInt(0));
    YXmlNode* plugins = band->AddSubItem(Text("Plugins"));
    AddPlugin(*plugins, 0, 0, "Late")->SetAttribute(Key("FullName"), YVariant::FromString(Text("Same")));
    AddPlugin(*plugins, 0, 0, "Pass")->SetAttribute(Key("FullName"), YVariant::FromString(Text("Same")));
    AddPlugin(*plugins, 1, 0, "Pass")->SetAttribute(Key("FullName"), YVariant::FromString(Text("Same")));
    ASSERT_TRUE(h.Load(root));
    // The second element at (0, 0) replaced the first; the third's name was
    // taken and is made unique.
    ASSERT_EQ(h.host.GetSlotCount(), 2);
    EXPECT_EQ(h.host.GetSlotAt(0, 0)->name, Text("Pass"));
    EXPECT_EQ(h.host.GetSlotAt(0, 0)->fullName, Text("Same"));
    // The new name is built from the module's name and a number, not from the taken "Same". The
    // slot at (0, 0) could keep "Same" because the first element, which held it, was replaced.
    EXPECT_EQ(h.host.GetSlotAt(1, 0)->fullName, Text("Pass 1"));
    // Buses without an element stay enabled, so bus 2 is the only one off.
    for (int32_t b = 0; b < h.host.GetBusCount(); ++b) {
        EXPECT_EQ(h.host.IsBusEnabled(b), b != 2) << b;
    }
}

}  // namespace
