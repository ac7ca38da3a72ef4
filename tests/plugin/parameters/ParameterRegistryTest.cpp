/*
 * Drives a parameter registry through a recording host and checks the list it builds and what it
 * does with that list. Items are defined on a registry first, then UpdateParameterList or
 * RelistParameters turns them into indexed records, and the look-ups, sends, names and id
 * resolution work on those records. An item and its record are tied together both by the index and
 * by event handlers, so several tests count handlers to find leftover or missing connections.
 * Registries start without a host interface; tests that need one switch it on, and most of them do
 * so before listing.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/errors/YException.h"
#include "plugin/parameters/YParameterRegistry.h"
#include "tests/plugin/parameters/TestText.h"
#include "tests/support/AllocationCounter.h"

using lh::test::Narrow;
using lh::test::Text;

namespace {

// A plug-in's registry with a recording host.
class Registry : public YParameterRegistry {
public:
    bool HasHostInterface() const override { return host; }
    // Sends are kept in order, so a suppressed send shows as an unchanged size.
    void SendAutomation(int32_t index, double value) override { sent.push_back({index, value}); }
    // Only the number of undo steps is kept; the index and the previous value are dropped, so
    // these tests cannot tell what an undo would restore.
    void UndoStore(int32_t index, double previous) override { ++undoSteps; }
    // The name reappears as the module in the registry's message about an id it cannot find.
    YString GetModulePath() const override { return "Reverb"_ys; }
    int32_t GetInputBusCount() const override { return inputs; }
    int32_t GetOutputBusCount() const override { return outputs; }

    // Read by the registry at listing time as well as when it sends: a list built while this is
    // false has no handlers on the items' edit events.
    bool host = false;
    std::vector<std::pair<int32_t, double>> sent;
    int undoSteps = 0;
    int32_t inputs = 1;
    int32_t outputs = 1;
};

// Items owned by the test, defined on a registry.
class Items {
public:
    explicit Items(YParameterRegistry& owner) : owner_(owner) {}

    // Defines an item whose name is its id as long as no group is open. The order of the Add and
    // Group calls is the order in which the registry meets the items.
    YDoubleParameterItem& Add(const char* id, bool automatable = true) {
        auto item = std::make_unique<YDoubleParameterItem>(YRange{0.0, 0.0, 1.0});
        item->Define(&owner_, Text(id), Text(""), Text(""));
        // The second argument sets bits and the third clears them, so the automation bit ends in
        // the wanted state whatever Define left there.
        item->ChangeFlags(0, automatable ? YParameterItem::kHostAutomation : 0,
                          automatable ? 0 : YParameterItem::kHostAutomation);
        // Growing the vector moves only the pointers, so references handed out earlier stay valid.
        items_.push_back(std::move(item));
        return *items_.back();
    }
    // A group is defined on the registry like an item, but kNoParameter keeps it from getting a
    // record of its own; it only shapes the ids of the items after it.
    YGroupParameterItem& Group(const char* name, bool section, bool end = false) {
        auto group = std::make_unique<YGroupParameterItem>();
        group->Define(&owner_, Text(name), Text(""), Text(""), false, true);
        group->ChangeFlags(0, YParameterItem::kNoParameter, 0);
        // Items start with the section bit; nested groups clear it.
        const uint8_t flags = group->GetItemFlags();
        // Bit operations on uint8_t promote to int, hence the casts back to a byte.
        group->SetItemFlags(section ? uint8_t(flags | YParameterItem::kSection)
                                    : uint8_t(flags & ~YParameterItem::kSection));
        group->SetGroupEnd(end);
        groups_.push_back(std::move(group));
        return *groups_.back();
    }

private:
    // Each test declares the registry before its Items, so the items are destroyed first, while
    // the registry they refer to still exists.
    YParameterRegistry& owner_;
    std::vector<std::unique_ptr<YDoubleParameterItem>> items_;
    std::vector<std::unique_ptr<YGroupParameterItem>> groups_;
};

std::vector<std::string> Ids(const YParameterRegistry& registry) {
    std::vector<std::string> ids;
    for (int32_t i = 0; i < registry.GetParameterCount(); ++i) {
        ids.push_back(Narrow(registry.GetParameterID(i)));
    }
    return ids;
}

// A parameter that names itself to hosts.
class NamedItem : public YDoubleParameterItem {
public:
    NamedItem() : YDoubleParameterItem(YRange{0.0, 0.0, 1.0}) {}
    bool HasHostName() const override { return true; }
    // The argument is ignored, so a difference between the short and the long name of this item
    // comes from the registry alone.
    YString GetHostName(bool) const override { return "Cutoff"_ys; }
};

}  // namespace

// ---------------------------------------------------------------------------
// Building the list

TEST(ParameterRegistryList, HostParametersComeFirst) {
    const struct {
        std::vector<bool> automatable;
        std::vector<std::string> order;
    } cases[] = {
        {{false, true, false}, {"u0", "f1", "u2"}},
        {{false, false, true}, {"u0", "u1", "f2"}},
    };
    // The second row shows an exchange, not a stable sort: f2 takes place 0 and u0, which stood
    // there, goes to f2's old place 2. Moving f2 up while keeping the rest in order would give f2,
    // u0, u1.
    const std::vector<std::vector<std::string>> expected = {{"f1", "u0", "u2"}, {"f2", "u1", "u0"}};
    for (size_t c = 0; c < 2; ++c) {
        Registry registry;
        Items items(registry);
        for (size_t i = 0; i < cases[c].order.size(); ++i) {
            items.Add(cases[c].order[i].c_str(), cases[c].automatable[i]);
        }
        registry.UpdateParameterList();
        EXPECT_EQ(Ids(registry), expected[c]);
        EXPECT_EQ(registry.GetHostParameterCount(), 1);
        // Reordering has to update the index in the record and the one in the item together, or an
        // item's events would speak for another parameter.
        for (int32_t i = 0; i < registry.GetParameterCount(); ++i) {
            EXPECT_EQ(registry.GetParameter(i).index, i);
            EXPECT_EQ(registry.GetParameter(i).item->GetParameterIndex(), i);
        }
    }
}

TEST(ParameterRegistryList, GroupPrefixes) {
    Registry registry;
    Items items(registry);
    items.Add("Mix");
    items.Group("Early", true);
    items.Add("Size");
    // Without the section bit the group goes below the open one, so Count gets both names in
    // front: "Early - Taps - Count".
    items.Group("Taps", false);
    items.Add("Count");
    // The closing section ends both open levels at once: Out has no prefix, and the name "End"
    // turns up in no id.
    items.Group("End", true, true);
    items.Add("Out");
    registry.UpdateParameterList();
    EXPECT_EQ(Ids(registry), (std::vector<std::string>{"Mix", "Early - Size", "Early - Taps - Count", "Out"}));
    // A second update of a full list does nothing; a rebuild does it again.
    registry.UpdateParameterList();
    EXPECT_EQ(registry.GetParameterCount(), 4);
    // Clearing drops the records but not the items defined on the registry, which is why the next
    // update can list them again.
    registry.ClearParameters();
    EXPECT_EQ(registry.GetParameterCount(), 0);
    EXPECT_EQ(registry.FindParameter(Text("Mix")), -1);
    registry.UpdateParameterList();
    EXPECT_EQ(registry.FindParameter(Text("Early - Taps - Count")), 2);
}

TEST(ParameterRegistryList, OptionsAndOversizedIds) {
    Registry registry;
    YDoubleParameterItem item(YRange{0.0, 0.0, 1.0});
    // Defined without an owner, so adding it by hand is what makes the registry its owner, as
    // checked below.
    item.Define(nullptr, Text("Rate"), Text(""), Text(""));
    item.SetOptionValue(100500);
    // After each of the two adds the item holds the larger of its own option value and the one
    // passed: 80501 leaves 100500 alone, 110000 replaces it. The argument after it decides on
    // automation: with -1 the bit is set afterwards, with 0 it is clear.
    registry.AddParameterWithOptions(&item, Text("Arpeggiator"), 80501, -1, true);
    EXPECT_EQ(item.GetOptionValue(), 100500);
    EXPECT_NE(item.GetFlags(0) & YParameterItem::kHostAutomation, 0);
    registry.AddParameterWithOptions(&item, Text("Arpeggiator"), 110000, 0, true);
    EXPECT_EQ(item.GetOptionValue(), 110000);
    EXPECT_EQ(item.GetFlags(0) & YParameterItem::kHostAutomation, 0);
    EXPECT_EQ(item.GetOwner(), &registry);

    YDoubleParameterItem huge(YRange{0.0, 0.0, 1.0});
    huge.Define(nullptr, YString::FromCString(std::string(9000, 'x').c_str()), Text(""), Text(""));
    // The refused id must not leave a half-made record behind, so the count is taken before the
    // throwing call and compared after it.
    const int32_t before = registry.GetParameterCount();
    EXPECT_THROW(registry.AddParameter(&huge, Text("")), YException);
    EXPECT_EQ(registry.GetParameterCount(), before);
}

TEST(ParameterRegistryList, AFailedAddLeavesTheListAsItWas) {
    // Lives outside the lambda, so one item serves every run and outlasts each registry made
    // there.
    YDoubleParameterItem item(YRange{0.0, 0.0, 1.0});
    item.Define(nullptr, Text("A rather long parameter name"), Text(""), Text(""));
    const YString group = Text("Some group");
    constexpr int32_t kAdds = 40;  // enough to make the record array grow
    const int64_t failures = lh::test::ForEachAllocationFailure([&](int64_t) {
        // The failure may hit the registry's own set-up; then nothing is judged.
        std::unique_ptr<Registry> registry;
        try {
            registry = std::make_unique<Registry>();
        } catch (const std::bad_alloc&) {
            return;
        }
        // The same item is added over and over; the list takes duplicates, so each successful add
        // raises the count by one.
        for (int32_t k = 0; k < kAdds; ++k) {
            try {
                registry->AddParameter(&item, group);
            } catch (const std::bad_alloc&) {
                // Adds 0 to k - 1 have gone through when add k throws, so the count must be
                // exactly k; a failure in the first add leaves 0.
                EXPECT_EQ(registry->GetParameterCount(), k);
                return;
            }
            ASSERT_EQ(registry->GetParameterCount(), k + 1);
            EXPECT_STREQ(registry->GetParameter(k).id, "Some group - A rather long parameter name");
        }
    });
    // Guards against an empty pass: without failures that were really provoked, the checks inside
    // the lambda would show nothing.
    EXPECT_GT(failures, kAdds);
}

// Listing again: an unchanged list keeps its connected records, a changed
// one is built afresh; either way every item reaches exactly its one record
// and the values sent are taken from the items again.
TEST(ParameterRegistryList, RelistingKeepsOnlyAnUnchangedList) {
    enum class Change { None, ItemAdded, HostFlagFlipped, HostInterfaceOn };
    const struct {
        Change change;
        bool kept;
        std::vector<std::string> ids;
    } cases[] = {
        {Change::None, true, {"Mix", "Size", "Meter"}},
        {Change::ItemAdded, false, {"Mix", "Size", "Meter", "Tone"}},
        {Change::HostFlagFlipped, false, {"Mix", "Meter", "Size"}},
        {Change::HostInterfaceOn, false, {"Mix", "Size", "Meter"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.change));
        Registry registry;
        Items items(registry);
        // The elements of a braced list are evaluated from left to right, so the items are
        // registered as Mix, Size, Meter.
        std::vector<YDoubleParameterItem*> all = {&items.Add("Mix"), &items.Add("Size"), &items.Add("Meter", false)};
        registry.UpdateParameterList();
        // Addresses of the first list's records. After a rebuild they may point to freed memory,
        // so they are compared only when the list is kept, and never followed.
        std::vector<const YParameterRegistry::Parameter*> before;
        for (int32_t i = 0; i < registry.GetParameterCount(); ++i) {
            before.push_back(&registry.GetParameter(i));
        }
        switch (c.change) {
            case Change::None: break;
            case Change::ItemAdded: all.push_back(&items.Add("Tone", false)); break;
            case Change::HostFlagFlipped:
                // One item loses the bit as another gains it, so the host count stays 2 and cannot
                // reveal the change. Only the order does: Meter moves up to 1 and Size down to 2.
                all[1]->ChangeFlags(0, 0, YParameterItem::kHostAutomation);
                all[2]->ChangeFlags(0, YParameterItem::kHostAutomation, 0);
                break;
            // Ids and order stay the same here, yet the list must be rebuilt, because the edit
            // events are connected only when a host interface is present.
            case Change::HostInterfaceOn: registry.host = true; break;
        }
        all[1]->Value().SetValue(0.375);  // not announced: only the relisting takes it

        EXPECT_EQ(registry.RelistParameters(false), c.kept);
        EXPECT_EQ(Ids(registry), c.ids);
        EXPECT_EQ(registry.GetHostParameterCount(), 2);
        for (int32_t i = 0; i < registry.GetParameterCount(); ++i) {
            const YParameterRegistry::Parameter& record = registry.GetParameter(i);
            EXPECT_EQ(record.index, i);
            EXPECT_EQ(record.item->GetParameterIndex(), i);
            // Size was set to 0.375 without an announcement, so a kept list that did not take the
            // values again would still hold the old one.
            EXPECT_EQ(registry.GetLastSentValue(i), record.item->GetNormalized());
            if (c.kept) {
                EXPECT_EQ(&record, before[size_t(i)]);
            }
        }
        EXPECT_EQ(registry.FindParameter(Text("Size")), c.change == Change::HostFlagFlipped ? 2 : 1);
        for (YDoubleParameterItem* item : all) {
            // A count of 2 would mean that a connection of the earlier list was left behind, and 0
            // that the item lost its record.
            EXPECT_EQ(item->AutomationEvent().HandlerCount(), 1);
            EXPECT_EQ(item->GestureEvent().HandlerCount(), 1);
            EXPECT_EQ(item->ApplyEvent().HandlerCount(), 1);
            // Has to be checked before the host is switched on below, since the expected count
            // follows the state in which the list was made.
            EXPECT_EQ(item->EditEvent().HandlerCount(), registry.host ? 1 : 0);
        }
        // An edit reaches the host through the one record of its item.
        registry.host = true;
        all[0]->Value().SetValue(0.5);
        all[0]->AnnounceValue(true, false, false);
        ASSERT_EQ(registry.sent.size(), 1u);
        EXPECT_EQ(registry.sent[0].first, 0);
    }
}

TEST(ParameterRegistryList, AFailedRelistingLeavesNoList) {
    Registry registry;
    Items items(registry);
    YDoubleParameterItem& mix = items.Add("Mix");
    registry.UpdateParameterList();
    YDoubleParameterItem huge(YRange{0.0, 0.0, 1.0});
    // Defined on the registry rather than added by hand, so the relisting itself meets the
    // oversized id and throws midway.
    huge.Define(&registry, YString::FromCString(std::string(9000, 'x').c_str()), Text(""), Text(""));
    EXPECT_THROW(registry.RelistParameters(false), YException);
    EXPECT_EQ(registry.GetParameterCount(), 0);
    // Mix was connected by the first list. Its handler must go with the records, or its next event
    // would reach a record that no longer exists.
    EXPECT_EQ(mix.AutomationEvent().HandlerCount(), 0);
    EXPECT_EQ(registry.FindParameter(Text("Mix")), -1);
}

// ---------------------------------------------------------------------------
// Look-ups

TEST(ParameterRegistryFind, ExactIdsAndFallbacks) {
    Registry registry;
    EXPECT_EQ(registry.FindParameter(Text("")), -1);
    Items items(registry);
    items.Add("Gain");
    items.Group("Band 1", true);
    items.Add("Freq");
    registry.UpdateParameterList();

    EXPECT_EQ(registry.FindParameter(Text("")), -1);
    EXPECT_EQ(registry.FindParameter(Text("Gain")), 0);
    // Speaks for the look-ups above too: a hit writes nothing to the log, and neither does a miss
    // on the empty text.
    EXPECT_TRUE(registry.ReplacementLog().IsEmpty());
    EXPECT_EQ(registry.FindParameter(Text("gain")), -1);  // ids are case-sensitive
    EXPECT_EQ(Narrow(registry.ReplacementLog()), "Parameter doesn't exist! Module 'Reverb', parameter 'gain'\n");
    EXPECT_EQ(registry.FindParameter(Text("- Freq")), 1);  // "Band 1 " + "- Freq"
    EXPECT_EQ(registry.FindParameterOfItem(registry.GetParameter(1).item), 1);
    YDoubleParameterItem stranger(YRange{0.0, 0.0, 1.0});
    EXPECT_EQ(registry.FindParameterOfItem(&stranger), -1);
}

// Lists around and far beyond the smallest index: every record is found by
// its id and by its item; ids that differ only in case share a bucket and
// stay apart; of two records with one id the first registered is found.
TEST(ParameterRegistryFind, EveryRecordOfALongListIsFoundByIdAndItem) {
    // Two more records are added below, so the lists really hold 3, 33, 34, 35 and 702 records.
    for (const int count : {1, 31, 32, 33, 700}) {
        SCOPED_TRACE(count);
        Registry registry;
        Items items(registry);
        for (int i = 0; i < count; ++i) {
            // 7919 has no factor in common with 1000, so up to 1000 items get different numbers in
            // scattered order: Tap 0, Tap 919, Tap 838 and so on. Index 0 always gives "Tap 0",
            // which the last item repeats.
            items.Add(("Tap " + std::to_string(i * 7919 % 1000)).c_str());
        }
        items.Add("tap 0");
        items.Add("Tap 0");
        registry.UpdateParameterList();
        ASSERT_EQ(registry.GetParameterCount(), count + 2);
        for (int32_t r = 0; r < registry.GetParameterCount(); ++r) {
            const std::string id = Narrow(registry.GetParameterID(r));
            int32_t first = 0;
            // A plain linear search supplies the expected answer independently of the registry's
            // index. It ends at r at the latest, because that record carries the id.
            while (Narrow(registry.GetParameterID(first)) != id) {
                ++first;
            }
            EXPECT_EQ(registry.FindParameter(Text(id.c_str())), first) << id;
            // Unlike the id, the item is unique, so even the second "Tap 0" must lead to its own
            // record.
            EXPECT_EQ(registry.FindParameterOfItem(registry.GetParameter(r).item), r);
        }
        EXPECT_NE(registry.FindParameter(Text("tap 0")), registry.FindParameter(Text("Tap 0")));
        // The remainders end at 999, so this id is never in the list.
        EXPECT_EQ(registry.FindParameter(Text("Tap 1000")), -1);
    }
}

// ---------------------------------------------------------------------------
// Values to the host

TEST(ParameterRegistryAutomation, ChangedValuesReachHostAndUndo) {
    Registry registry;
    // Set before the update, so that the items' edit events are connected as well.
    registry.host = true;
    Items items(registry);
    YDoubleParameterItem& hosted = items.Add("Mix");
    YDoubleParameterItem& hidden = items.Add("Meter", false);
    registry.UpdateParameterList();

    hosted.Value().SetValue(0.5);
    hosted.AnnounceValue(true, false, false);  // edit: the record sends it
    ASSERT_EQ(registry.sent.size(), 1u);
    EXPECT_EQ(registry.sent[0].first, 0);
    EXPECT_EQ(registry.sent[0].second, 0.5);
    EXPECT_EQ(registry.undoSteps, 1);

    registry.SetParameterAutomated(0, 0.5 + 5e-9);  // within 1e-8
    registry.BeginNoEcho();
    registry.SetParameterAutomated(0, 0.9);
    registry.EndNoEcho();
    // Covers both calls above: the change of 5e-9 is too small to count, and 0.9 arrives while the
    // echo guard is raised. Neither may produce a send or an undo step.
    EXPECT_EQ(registry.sent.size(), 1u);
    EXPECT_EQ(registry.undoSteps, 1);

    hidden.Value().SetValue(1.0);
    hidden.AnnounceValue(true, false, false);  // above the host count: undo only
    EXPECT_EQ(registry.sent.size(), 1u);
    EXPECT_EQ(registry.undoSteps, 2);
    // The last value is recorded even for a parameter that the host does not get to see.
    EXPECT_EQ(registry.GetLastSentValue(1), 1.0);

    // Connected and not immediate: the apply event hands the value on.
    hosted.Value().SetValue(0.25);
    hosted.AnnounceValue(false, false, false);
    EXPECT_EQ(hosted.GetTarget(), 0.25);

    // After a clear the items no longer reach the dead records.
    registry.ClearParameters();
    hosted.Value().SetValue(0.75);
    hosted.AnnounceValue(true, false, false);
    EXPECT_EQ(registry.sent.size(), 1u);
}

// ---------------------------------------------------------------------------
// Names

// A host answers a send on the thread that sent it: only there is a host
// change an echo. Raises nest, one registry's end leaves another's raise
// standing, and an end without its begin on this thread takes no other.
TEST(ParameterRegistryAutomation, EchoesBelongToTheThreadThatSends) {
    Registry a;
    Registry b;
    EXPECT_FALSE(a.IsEchoOnThisThread());
    a.BeginNoEcho();
    b.BeginNoEcho();
    a.BeginNoEcho();
    EXPECT_TRUE(a.IsEchoOnThisThread());
    EXPECT_TRUE(b.IsEchoOnThisThread());
    // Starts as true, so the check below can pass only if the thread has run and written false;
    // join makes its write visible here.
    bool elsewhere = true;
    std::thread([&] { elsewhere = a.IsEchoOnThisThread() || b.IsEchoOnThisThread(); }).join();
    EXPECT_FALSE(elsewhere) << "another thread's host changes read as echoes";
    // The return value is the number of raises left on that registry: a was raised twice, so its
    // first end returns 1, while b's single raise goes to 0.
    EXPECT_EQ(a.EndNoEcho(), 1);
    EXPECT_TRUE(a.IsEchoOnThisThread());
    EXPECT_EQ(b.EndNoEcho(), 0);
    EXPECT_FALSE(b.IsEchoOnThisThread());
    EXPECT_TRUE(a.IsEchoOnThisThread());
    // An end on another thread lowers the count but leaves this thread's.
    std::thread([&] { b.EndNoEcho(); }).join();
    EXPECT_TRUE(a.IsEchoOnThisThread());
    EXPECT_EQ(a.EndNoEcho(), 0);
    EXPECT_FALSE(a.IsEchoOnThisThread());
    EXPECT_EQ(a.EndNoEcho(), 0);  // one too many: the count restarts at 0
}

TEST(ParameterRegistryNames, HostNamesAndBuses) {
    Registry registry;
    Items items(registry);
    items.Group("Reverb", true);
    items.Add("Size");
    items.Group("End", true, true);
    items.Add("Mix");
    NamedItem named;
    named.Define(nullptr, Text("Depth"), Text(""), Text(""));
    registry.UpdateParameterList();
    Registry::Parameter child;
    // Filled in by hand as a record from another registry would be; the item is called Depth but
    // gives hosts the name Cutoff.
    child.item = &named;
    child.id = "Filter - Depth";
    registry.SetNeedsRelisting(true);
    registry.AddChildParameter(child, Text("Synth"));

    // With false the group follows in parentheses, with true it stands in front as in the id.
    EXPECT_EQ(Narrow(registry.GetParameterName(0, false)), "Size (Reverb)");
    EXPECT_EQ(Narrow(registry.GetParameterName(0, true)), "Reverb - Size");
    EXPECT_EQ(Narrow(registry.GetParameterName(1, false)), "Mix");
    // Made of the prefix "Synth", the group part "Filter" of the child's id and the item's own
    // host name in place of "Depth". The true form below gives the host name alone.
    EXPECT_EQ(Narrow(registry.GetParameterName(2, false)), "Synth Filter Cutoff");
    EXPECT_EQ(Narrow(registry.GetParameterName(2, true)), "Cutoff");
    // Three records exist, so 3 is just past the end; an index outside the list gives an empty
    // name.
    EXPECT_TRUE(registry.GetParameterName(3, false).IsEmpty());
    EXPECT_TRUE(registry.GetParameterName(-1, false).IsEmpty());

    const struct {
        int32_t count;
        std::vector<std::string> names;
    } inputs[] = {{1, {"In", "In"}}, {2, {"In", "Sidechain"}}, {3, {"In 1", "In 2", "In 3"}}};
    for (const auto& c : inputs) {
        registry.inputs = c.count;
        for (size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(Narrow(registry.GetInputBusName(int32_t(i))), c.names[i]);
        }
    }
    registry.outputs = 1;
    EXPECT_EQ(Narrow(registry.GetOutputBusName(0)), "Out");
    // Outputs have no side-chain case, so two of them are already numbered.
    registry.outputs = 2;
    EXPECT_EQ(Narrow(registry.GetOutputBusName(1)), "Out 2");
}

TEST(ParameterRegistryNames, DigestSeparatesNames) {
    // Builds a fresh registry for each call, so equal digests come from equal names and not from a
    // shared object.
    auto digestOf = [](std::vector<const char*> ids) {
        Registry registry;
        registry.host = true;
        Items items(registry);
        for (const char* id : ids) {
            items.Add(id);
        }
        registry.UpdateParameterList();
        return Narrow(registry.ComputeParameterDigest());
    };
    const std::string ab = digestOf({"ab", "c"});
    EXPECT_EQ(ab.size(), 32u);
    // Run together, both lists read "abc", so the digest has to take in where each name ends.
    EXPECT_NE(ab, digestOf({"a", "bc"}));
    EXPECT_EQ(ab, digestOf({"ab", "c"}));
    Registry hostless;
    EXPECT_TRUE(hostless.ComputeParameterDigest().IsEmpty());
}

// ---------------------------------------------------------------------------
// Resolution of stored ids

TEST(ParameterRegistryResolve, RewriteRulesOfEarlierVersions) {
    const char* const ids[] = {"Legato - Start",
                               "EQ 2 Low Gain",
                               "Note - Enable",
                               "Modulators - Mod 3 - Parameter 1 Value",
                               "Modulators - Mod 12 - Rate",
                               "MultiParameters - Param 5 - Parameter 1 Value",
                               "MIDI controllers - 4 - Value",
                               "Decay time"};
    Registry registry;
    Items items(registry);
    for (const char* id : ids) {
        items.Add(id);
    }
    registry.UpdateParameterList();
    // The rules differ in what they keep. "LFO 3 - Value" has its last part rewritten to
    // "Parameter 1 Value", while "LFO 12 - Rate" keeps Rate and changes only the front; in the
    // equalizer case the bracketed "Low" moves ahead of "Gain".
    const struct {
        const char* stored;
        const char* found;
        // False only skips the checks on the log and the resolved text; it does not demand that
        // the log stay empty.
        bool logged;
    } cases[] = {
        {"Region selection - Start", "Legato - Start", false},
        {"Equalizer band 2 Gain (Low)", "EQ 2 Low Gain", true},
        {"Note - Velocity max", "Note - Enable", true},
        {"LFO 3 - Value", "Modulators - Mod 3 - Parameter 1 Value", true},
        {"LFO 12 - Rate", "Modulators - Mod 12 - Rate", true},
        {"MultiParameter 5 - Value", "MultiParameters - Param 5 - Parameter 1 Value", true},
        {"MIDI controllers - Controller 4 - Value", "MIDI controllers - 4 - Value", true},
        {"decay", "Decay time", true},  // containment, ignoring case
    };
    for (const auto& c : cases) {
        // Emptied for each case, so a line logged by an earlier one cannot satisfy the search
        // below.
        registry.ReplacementLog() = YString();
        YString resolved;
        const YString stored = Text(c.stored);
        const int32_t index = registry.ResolveParameterId(stored, &resolved);
        EXPECT_EQ(Narrow(registry.GetParameterID(index)), c.found) << c.stored;
        // The rewriting must work on its own copy: the caller's text has to come out unchanged.
        EXPECT_EQ(Narrow(stored), c.stored);
        if (c.logged) {
            EXPECT_NE(Narrow(registry.ReplacementLog()).find(std::string(c.stored) + "   >>>>   " + c.found),
                      std::string::npos)
                << c.stored;
            EXPECT_EQ(Narrow(resolved), c.found);
        }
    }
}

TEST(ParameterRegistryResolve, SimilarityNeverFallsBackToTheFirstParameter) {
    Registry registry;
    Items items(registry);
    items.Add("Reverb - Size");
    items.Add("Early - Pre delay");
    registry.UpdateParameterList();

    // Filled beforehand to show that a failed resolution empties the output instead of leaving old
    // text in it.
    YString resolved = Text("stale");
    EXPECT_EQ(registry.ResolveParameterId(Text("Chorus speed"), &resolved), -1);
    EXPECT_TRUE(resolved.IsEmpty());
    // The similarity search leaves its mark in the log even when it finds nothing good enough.
    EXPECT_NE(Narrow(registry.ReplacementLog()).find("   (similarity!)"), std::string::npos);

    // The words "pre delay" carry the match although "Late" differs from "Early". The output
    // pointer may be null.
    EXPECT_EQ(registry.ResolveParameterId(Text("Late pre delay"), nullptr), 1);
}

TEST(ParameterRegistryResolve, IdsStartingWithAParenthesisEnd) {
    Registry registry;
    Items items(registry);
    items.Add("Gain");
    registry.UpdateParameterList();
    // Texts that open with a parenthesis, nest, repeat or reverse them. A rewriting loop that made
    // no progress on one of these would hang the test instead of failing it.
    const char* const stored[] = {"(Low) Gain", "((x)", "(a)(b)(c)", ")(", "Band (Low) (High)"};
    for (const char* id : stored) {
        registry.ResolveParameterId(Text(id), nullptr);  // returns at all
    }
    EXPECT_EQ(registry.ResolveParameterId(Text("(Low) Gain"), nullptr), 0);
}

TEST(ParameterRegistryResolve, SplitWordsJoinsNumbers) {
    // Joining ties a number to the word before it, so "LFO 2" stays whole; "2x" is not a pure
    // number and stands alone. A closing parenthesis at the end leaves an empty last word, while
    // an empty text gives no words at all.
    const struct {
        const char* text;
        bool join;
        std::vector<std::string> words;
    } cases[] = {
        {"LFO 2 - Depth (Env 3)", true, {"LFO 2", "Depth", "Env 3", ""}},
        {"LFO 2 - Depth (Env 3)", false, {"LFO", "2", "Depth", "Env", "3", ""}},
        {"Band 1 2x", true, {"Band 1", "2x"}},
        {"", true, {}},
    };
    for (const auto& c : cases) {
        YStringArray words;
        SplitWords(Text(c.text), c.join, words);
        std::vector<std::string> got;
        for (const YString& w : words) {
            got.push_back(Narrow(w));
        }
        EXPECT_EQ(got, c.words) << c.text;
    }
}
