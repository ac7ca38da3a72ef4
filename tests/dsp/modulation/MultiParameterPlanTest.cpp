// A MultiParameter writes its links' targets through a plan made when the
// links change (the targets' cells and bounds, the numbers each mapping
// reads, the runs of one mark and one owner). Against the copies' loops
// the plan replaces, every target must hold the same numbers bit for bit,
// the same changed flags, the same change bits and owner marks, and owe
// the same change events, for every mode and every kind of target; lists
// the plan does not cover go the old way and must agree all the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/FloatingPoint.h"
#include "tests/dsp/modulation/ModulationRig.h"
#include "tests/support/GuiEventWatch.h"

namespace {

using lh::test::MarkCountingOwner;
using lh::test::ModulationRig;
using lh::test::SeenListener;

enum Kind {
    kPlain,       // 0 to 1
    kWide,        // -2 to 6
    kEmpty,       // 0.5 to 0.5
    kUpsideDown,  // 1 to -3
    kOvershot,    // -2.19 to 2.05: min + 1 * (max - min) lands above max
    kGain,
    kPercent,
    kLogFrequency,
    kTiny,      // from -2^-1023, a number too small to be normal, to 2^-1021
    kTinyTop,   // from -2^-1021 to -2^-1023, a number too small to be normal
    kLogValue,  // curved: written through the item
    kInteger,
    kChoice,
    kApplied,   // plain, with value-applied handlers
    kUnlisted,  // the link's parameter is not in the list
};

bool IsKept(Kind kind) { return kind <= kTinyTop || kind == kOvershot || kind == kUnlisted; }

struct PlannedTarget {
    Kind kind;
    int owner;  // 0 or 1; -1 none
    int mark;   // 0 or 1; -1 none
    bool marksOwner;
    bool watched;  // change handlers: the change is owed to the tick
    bool enabled;
    // Before each application its value cell is set (behind the item's
    // back, as a torn or foreign write could leave it) to NaN, below the
    // minimum, -0 or above the maximum in turn: the write must clamp
    // whatever it finds as the item's own write does.
    bool odd = false;
    // The index of the list's target this one's link writes (its own: -1).
    int to = -1;
    // Its value's number (1), its processing number (2) or both (3) bound
    // to numbers of the side's, among guard numbers; its value's number
    // bound to its own processing number (4), or that to its value's (5).
    int bound = 0;
    // The index of the list's link whose settings (range numbers, banks)
    // this one's link takes (its own: -1), so that both map alike.
    int as = -1;
};

PlannedTarget Plain(int owner = 0, int mark = 0, bool marksOwner = true) {
    return {kPlain, owner, mark, marksOwner, false, true};
}

// An owner that also keeps what the change marks held at each of its
// marks: a target's bit is set before its owner is marked (the owner reads
// the bits when it finds the mark), and both sides must mark as often.
class MarkWatchingOwner : public MarkCountingOwner {
public:
    void MarkItemChanged(bool noted) override {
        MarkCountingOwner::MarkItemChanged(noted);
        held.push_back({watched[0]->load(), watched[1]->load()});
    }
    const std::atomic<uint32_t>* watched[2] = {nullptr, nullptr};
    std::vector<std::array<uint32_t, 2>> held;
};

class AppliedCounter : public YTrackedObject {
public:
    void OnApplied(YEventPayload*) { ++runs; }
    int runs = 0;
};

std::unique_ptr<YParameterItem> MakeItem(Kind kind) {
    static const char* const kChoices[] = {"A", "B", "C", "D", "E"};
    switch (kind) {
        case kWide: return std::make_unique<YDoubleParameterItem>(YRange{0.5, -2.0, 6.0});
        case kEmpty: return std::make_unique<YDoubleParameterItem>(YRange{0.5, 0.5, 0.5});
        case kUpsideDown: return std::make_unique<YDoubleParameterItem>(YRange{0.0, 1.0, -3.0});
        case kOvershot: return std::make_unique<YDoubleParameterItem>(YRange{0.0, -2.19, 2.05});
        case kGain: return std::make_unique<YGainParameterItem>(YRange{0.0, -24.0, 12.0});
        case kPercent: return std::make_unique<YPercentParameterItem>(YRange{50.0, 0.0, 100.0});
        case kLogFrequency: return std::make_unique<YLogFrequencyParameterItem>(YRange{3.0, 1.3, 4.3});
        case kTiny: return std::make_unique<YDoubleParameterItem>(YRange{0.0, -0x1p-1023, 0x1p-1021});
        case kTinyTop: return std::make_unique<YDoubleParameterItem>(YRange{-0x1p-1022, -0x1p-1021, -0x1p-1023});
        case kLogValue: return std::make_unique<YRangedItem<YLogValue>>(YRange{1000.0, 20.0, 20000.0});
        case kInteger: return std::make_unique<YIntParameterItem>(3, -5, 20);
        case kChoice: return std::make_unique<YEnumParameterItem>(5, kChoices);
        default: return std::make_unique<YDoubleParameterItem>(YRange{0.0, 0.0, 1.0});
    }
}

// How the MultiParameter maps: its mode and what each link does.
struct Mapping {
    const char* what;
    int32_t mode = YMultiParameter::kNormal;
    int32_t rangeMode = YLinkTarget::kValueToMax;
    bool invert = false;
    int shape = 0;            // 0 none, 1 the plain line, 2 another line, 3 a curve
    bool mixed = false;       // the second link differs (inverted, or another line)
    bool firstRange = false;  // links after the first use its range
    // The links' programs: none; x*x on the first link; on every link x*x
    // and x/2+1/4 in turn, 1-x after the mapping, or one reading the
    // second link's target and the second MultiParameter.
    enum Programs { kNoPrograms, kFirstSquares, kAllSquare, kAllAfter, kAllRead };
    int expression = kNoPrograms;
    int32_t banks = 4;
    bool pad = false;
    bool cyclic = false;
    bool nearest = false;    // the second link takes its nearest bank
    bool stepped = false;    // steps switch the banks' interpolation off
    bool oddBanks = false;   // NaN, -0, 1.5, -0.5 and 5e-324 among the bank values
    bool boundLink = false;  // the second link's Value number bound to a number of the side's
};

// One side of the comparison: a plug-in stand-in with the list's targets,
// their owners, marks and listeners, driving them with or without the plan.
class Side : public ModulationRig {
public:
    Side(const std::vector<PlannedTarget>& list, const Mapping& m, bool plan) : ModulationRig(0, 3), list_(list) {
        for (size_t p = 0; p < list.size(); ++p) {
            auto item = MakeItem(list[p].kind);
            const std::string name = list[p].kind == kUnlisted ? "Unlisted" : "P" + std::to_string(p + 1);
            item->Define(list[p].kind == kUnlisted ? nullptr : this, YString::FromCString(name.c_str()), YString(),
                         YTinyString());
            targets.push_back(std::move(item));
        }
        ClearParameters();
        UpdateParameterList();
        seen.resize(list.size());
        // Made before any binding: the numbers never move.
        numbers.assign(list.size(), {kGuard, kGuard, kGuard, kGuard, kGuard, kGuard, kGuard, kGuard});
        for (size_t p = 0; p < list.size(); ++p) {
            if (auto* typed = dynamic_cast<YTypedParameterItem*>(targets[p].get()); typed != nullptr) {
                // Both bound: a changed flag's distance from its number
                // lands on the other number or a guard.
                if (list[p].bound == 1 || list[p].bound == 3) {
                    numbers[p][kValueAt] = typed->Value().Get();
                    typed->Value().BindNumber(&numbers[p][kValueAt]);
                }
                if (list[p].bound == 2 || list[p].bound == 3) {
                    numbers[p][kTargetAt] = typed->GetTarget();
                    typed->BindTarget(&numbers[p][kTargetAt]);
                }
                // One number for both: every target lies at the same
                // distance (none) from its value, but one of the changed
                // flags is not where a cell holding its own number keeps it.
                YLinearTargetCells cells;
                typed->GetLinearCells(cells);
                if (list[p].bound == 4) {
                    typed->Value().BindNumber(cells.target);
                } else if (list[p].bound == 5) {
                    typed->BindTarget(cells.value);
                }
            }
        }
        applied.resize(list.size());
        for (MarkWatchingOwner& owner : owners) {
            owner.watched[0] = &marks[0];
            owner.watched[1] = &marks[1];
        }
        YMultiParameter& multi = Multi(0);
        multi.SetApplyPlan(plan);
        multi.SetMode(m.mode);
        multi.SetBankCount(m.banks);
        multi.SetXYPad(m.pad);
        multi.SetCyclic(m.cyclic);
        if (m.stepped) {
            multi.SetAllowSteppedContinuous(true);
        }
        Multi(1).SetValue(0.3);
        for (size_t p = 0; p < list.size(); ++p) {
            const PlannedTarget& t = list[p];
            YParameterItem& item = *targets[p];
            if (t.owner >= 0) {
                item.SetOwner(&owners[t.owner]);
            } else {
                item.SetOwner(nullptr);
            }
            item.SetChangeMark(t.mark >= 0 ? &marks[t.mark] : nullptr, t.mark >= 0 ? 1u << ((3 * p + 1) % 32) : 0u);
            item.ChangeFlags(0, t.marksOwner ? YParameterItem::kMarksOwner : 0,
                             t.marksOwner ? 0 : YParameterItem::kMarksOwner);
            seen[p] = std::make_unique<SeenListener>(item);
            if (t.watched) {
                item.ChangeEvent().Connect(seen[p].get(), &SeenListener::OnChange);
            }
            applied[p] = std::make_unique<AppliedCounter>();
            if (t.kind == kApplied) {
                item.ValueAppliedEvent().Connect(applied[p].get(), &AppliedCounter::OnApplied);
            }
            auto* link = static_cast<YMultiParameterLink*>(multi.NewLink());
            link->SetParameterName(YString::FromCString(
                t.kind == kUnlisted ? "Nowhere" : ("P" + std::to_string((t.to >= 0 ? size_t(t.to) : p) + 1)).c_str()));
            link->ResolveTarget();
            multi.AddLink(link);
            const double k = double(t.as >= 0 ? size_t(t.as) : p);
            if (m.boundLink && p == 1) {
                link->ValueItem().Value().BindNumber(&linkNumber);
            }
            link->ValueItem().Value().SetValue(0.1 + 0.05 * k);
            link->MaxValueItem().Value().SetValue(size_t(k) % 3 == 2 ? 0.05 : 0.9 - 0.07 * k);
            link->RangeItem().Value().SetValue(0.3 + 0.1 * k);
            const bool other = m.mixed && p == 1;
            link->SetRangeMode(m.rangeMode);
            link->SetInverted(m.invert != (other && m.shape == 0));
            link->SetUseFirstRange(m.firstRange);
            link->SetEnabled(t.enabled);
            if (m.shape != 0) {
                link->SetShapeEnabled(true);
                if (m.shape == 2 || (m.shape == 1 && other)) {
                    link->Shape().SetLine(0.8, 0.15);
                } else if (m.shape == 3) {
                    link->Shape().SetLine(0.0, 1.0);
                    link->Shape().AddPoint(YEnvelopePoint(0.5, 0.9, 0.3));
                    link->Shape().SortPoints();
                }
                link->RebuildShape();
            }
            if (m.expression == Mapping::kFirstSquares ? p == 0 : m.expression != Mapping::kNoPrograms) {
                link->SetExpressionEnabled(true);
                link->SetExpressionPostProcess(m.expression == Mapping::kAllAfter);
                link->SetExpressionText(YString::Literal(m.expression == Mapping::kAllAfter  ? "1-x"
                                                         : m.expression == Mapping::kAllRead ? "x*p2+mp2*(1-x)"
                                                         : p % 2 == 1                        ? "x*0.5+0.25"
                                                                                             : "x*x"));
                link->CompileExpression();
            }
            for (int32_t b = 0; b < YMultiParameterLink::kBankValues; ++b) {
                link->SetBank(b, 0.5 + 0.45 * std::sin(0.37 * b + 0.11 * k));
            }
            if (m.oddBanks) {
                const double odd[] = {std::numeric_limits<double>::quiet_NaN(), -0.0, 1.5, -0.5, 5e-324};
                for (int32_t b = 0; b < 5; ++b) {
                    link->SetBank((b + p) % 5, odd[b]);
                }
            }
            link->SetInterpolate(!(m.nearest && p == 1));
        }
        if (m.stepped) {
            multi.StepCountItem().Value().SetValue(1);
        }
    }

    // Flags, marks and counts cleared, value s applied, the GUI queue run.
    void ApplyAt(double s) {
        for (size_t p = 0; p < targets.size(); ++p) {
            if (auto* typed = dynamic_cast<YTypedParameterItem*>(targets[p].get())) {
                typed->Value().ClearChanged();
                typed->ClearTargetChanged();
                if (list_[p].odd) {
                    const double lo = typed->Value().GetMin(), hi = typed->Value().GetMax();
                    const double held[] = {std::numeric_limits<double>::quiet_NaN(), std::min(lo, hi) - 1.0, -0.0,
                                           std::max(lo, hi) + 1.0};
                    *typed->Value().GetTarget() = held[(applications_ + p) % 4];
                }
            }
        }
        ++applications_;
        for (int i = 0; i < 2; ++i) {
            marks[i] = 0;
            owners[i].marks = 0;
            owners[i].held.clear();
        }
        Multi(0).SetValue(s);
        applies = Multi(0).Apply(false, true);
        GetGuiEventQueue().ExecuteAll();
    }

    std::vector<std::unique_ptr<YParameterItem>> targets;
    std::vector<std::unique_ptr<SeenListener>> seen;
    std::vector<std::unique_ptr<AppliedCounter>> applied;
    // Bound numbers at kValueAt and kTargetAt among guards that no write
    // may touch.
    static constexpr double kGuard = 7.25;
    static constexpr size_t kValueAt = 2, kTargetAt = 4;
    std::vector<std::array<double, 8>> numbers;
    double linkNumber = 0.0;
    MarkWatchingOwner owners[2];
    std::atomic<uint32_t> marks[2] = {0, 0};
    bool applies = false;

private:
    std::vector<PlannedTarget> list_;
    size_t applications_ = 0;
};

uint64_t Bits(double x) { return std::bit_cast<uint64_t>(x); }

// Everything a write leaves, on the two sides alike.
void ExpectSame(Side& old, Side& plan, const std::vector<PlannedTarget>& list) {
    EXPECT_EQ(old.applies, plan.applies);
    for (size_t p = 0; p < list.size(); ++p) {
        SCOPED_TRACE(testing::Message() << "target " << p);
        YParameterItem& a = *old.targets[p];
        YParameterItem& b = *plan.targets[p];
        EXPECT_EQ(Bits(a.GetNormalized()), Bits(b.GetNormalized()));
        EXPECT_EQ(Bits(a.GetTargetNormalized()), Bits(b.GetTargetNormalized()));
        if (auto* typed = dynamic_cast<YTypedParameterItem*>(&a)) {
            auto& other = static_cast<YTypedParameterItem&>(b);
            EXPECT_EQ(Bits(typed->Value().Get()), Bits(other.Value().Get()));
            EXPECT_EQ(Bits(typed->GetTarget()), Bits(other.GetTarget()));
            EXPECT_EQ(typed->Value().IsChanged(), other.Value().IsChanged());
            EXPECT_EQ(typed->IsTargetChanged(), other.IsTargetChanged());
        }
        EXPECT_EQ(old.seen[p]->changes, plan.seen[p]->changes) << "change events";
        EXPECT_EQ(Bits(old.seen[p]->seen), Bits(plan.seen[p]->seen));
        EXPECT_EQ(old.applied[p]->runs, plan.applied[p]->runs);
        EXPECT_EQ(old.Multi(0).GetBankLink(int32_t(p)).changeOwed, plan.Multi(0).GetBankLink(int32_t(p)).changeOwed);
        for (size_t k = 0; k < plan.numbers[p].size(); ++k) {
            if (k != Side::kValueAt && k != Side::kTargetAt) {
                EXPECT_EQ(Bits(plan.numbers[p][k]), Bits(Side::kGuard)) << "guard " << k;
            }
        }
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(old.marks[i].load(), plan.marks[i].load()) << "mark " << i;
        EXPECT_EQ(old.owners[i].marks, plan.owners[i].marks) << "owner " << i;
        if (old.owners[i].marks > 0) {
            EXPECT_EQ(old.owners[i].lastNoted, plan.owners[i].lastNoted) << "owner " << i;
        }
        EXPECT_EQ(old.owners[i].held, plan.owners[i].held) << "the marks' bits when owner " << i << " was marked";
    }
}

}  // namespace

TEST(MultiParameterPlan, EveryModeAndTargetKindWritesTheBitsOfTheCopiesLoops) {
    const struct {
        const char* what;
        std::vector<PlannedTarget> targets;
    } lists[] = {
        {"one plain target", {Plain()}},
        {"kept kinds of one owner and mark",
         {Plain(),
          {kWide, 0, 0, true, false, true},
          {kEmpty, 0, 0, true, false, true},
          {kUpsideDown, 0, 0, true, false, true},
          {kGain, 0, 0, true, false, true},
          {kPercent, 0, 0, true, false, true},
          {kLogFrequency, 0, 0, true, false, true}}},
        {"owners and marks interleaved",
         {Plain(0, 0, false), Plain(0, 0, true), Plain(1, 0, true), Plain(1, 1, true), Plain(0, 1, true),
          Plain(0, -1, true), Plain(-1, 0, true), Plain(1, 1, false)}},
        {"only a later target marks its owner", {Plain(0, 0, false), Plain(0, 0, false), Plain(0, 0, true)}},
        {"watched targets", {Plain(), {kPlain, 0, 0, true, true, true}, {kWide, 1, 1, true, true, true}, Plain(1, 1)}},
        {"watched targets written two at a time",
         {Plain(),
          {kPlain, 0, 0, true, true, true},
          {kPlain, 0, 0, true, true, true},
          Plain(),
          {kWide, 0, 0, true, true, true},
          Plain()}},
        {"an unlisted target and a switched-off link",
         {{kUnlisted, 0, 0, true, false, true}, Plain(), {kPlain, 0, 0, true, false, false}, Plain(1, 0)}},
        {"a curved kind among kept ones", {Plain(), {kLogValue, 0, 0, true, false, true}, Plain()}},
        {"an integer and a choice", {{kInteger, 0, 0, true, false, true}, Plain(), {kChoice, 0, 0, true, true, true}}},
        {"value-applied handlers on one", {Plain(), {kApplied, 0, 0, true, false, true}, Plain()}},
        {"cells holding what no write leaves",
         {{kPlain, 0, 0, true, false, true, true},
          {kWide, 0, 0, true, false, true, true},
          {kEmpty, 0, 0, true, false, true, true},
          {kGain, 0, 0, true, false, true, true}}},
        {"the same with a range upside down",
         {{kPlain, 0, 0, true, false, true, true}, {kUpsideDown, 0, 0, true, false, true, true}}},
        {"ranges whose top the arithmetic overshoots",
         {Plain(),
          {kOvershot, 0, 0, true, false, true},
          {kOvershot, 0, 0, true, false, true, true},
          Plain(),
          {kOvershot, 0, 0, true, false, true}}},
        {"two links to one target", {Plain(), Plain(), {kPlain, 0, 0, true, false, true, false, 1}, Plain(), Plain()}},
        // Four steps are written at once where no two of them share a
        // cell: links to one target two and three steps apart go one pair
        // after the other, which reads what the earlier pair wrote.
        // The later link maps as the earlier one, so that it changes
        // nothing and owes no event for the watched target.
        {"two links to one target two steps apart",
         {Plain(),
          {kPlain, 0, 0, true, true, true},
          Plain(),
          {kPlain, 0, 0, true, false, true, false, 1, 0, 1},
          Plain(),
          Plain(),
          Plain()}},
        {"two links to one target three steps apart",
         {Plain(),
          {kPlain, 0, 0, true, true, true},
          Plain(),
          Plain(),
          {kPlain, 0, 0, true, false, true, false, 1, 0, 1},
          Plain(),
          Plain()}},
        // Runs of four with one cell holding what no write leaves in each
        // place of the four, watched targets among them.
        {"odd cells among runs of four",
         {Plain(),
          {kPlain, 0, 0, true, false, true, true},
          Plain(),
          Plain(),
          Plain(),
          Plain(),
          {kPlain, 0, 0, true, false, true, true},
          Plain(),
          Plain(),
          Plain(),
          Plain(),
          {kPlain, 0, 0, true, true, true, true},
          Plain(),
          Plain(),
          Plain(),
          Plain(),
          {kWide, 0, 0, true, true, true, true},
          Plain()}},
        // Every range kept and none passes its top, so that only the cells'
        // places tell the lists apart.
        {"kept kinds that never pass their tops",
         {Plain(),
          {kGain, 0, 0, true, false, true},
          {kPercent, 0, 0, true, false, true},
          Plain(),
          {kLogFrequency, 0, 0, true, false, true},
          {kWide, 0, 0, true, false, true},
          {kEmpty, 0, 0, true, false, true},
          Plain()}},
        {"a value's number bound elsewhere",
         {Plain(), Plain(), {kPlain, 0, 0, true, false, true, false, -1, 1}, Plain(), Plain()}},
        {"a processing number bound elsewhere",
         {Plain(), {kPlain, 0, 0, true, false, true, false, -1, 2}, Plain(), Plain()}},
        {"every number bound elsewhere",
         {{kPlain, 0, 0, true, false, true, false, -1, 3},
          {kPlain, 0, 0, true, false, true, false, -1, 3},
          {kPlain, 0, 0, true, false, true, false, -1, 3},
          {kPlain, 0, 0, true, false, true, false, -1, 3}}},
        {"every value's number bound to its processing number",
         {{kPlain, 0, 0, true, false, true, false, -1, 4},
          {kWide, 0, 0, true, false, true, false, -1, 4},
          {kPlain, 0, 0, true, false, true, false, -1, 4},
          {kPlain, 0, 0, true, false, true, false, -1, 4}}},
        {"every processing number bound to its value's number",
         {{kPlain, 0, 0, true, false, true, false, -1, 5},
          {kWide, 0, 0, true, false, true, false, -1, 5},
          {kPlain, 0, 0, true, false, true, false, -1, 5},
          {kPlain, 0, 0, true, false, true, false, -1, 5}}},
    };
    std::vector<Mapping> mappings;
    for (int32_t rangeMode : {0, 1, 2, 3, 4, 9}) {
        for (bool invert : {false, true}) {
            for (int shape : {0, 1, 2}) {
                Mapping m;
                m.what = "Normal";
                m.rangeMode = rangeMode;
                m.invert = invert;
                m.shape = shape;
                mappings.push_back(m);
                // Every link's program, before or after the mapping.
                for (int programs : {Mapping::kAllSquare, Mapping::kAllAfter}) {
                    m.what = "Normal, every link's program";
                    m.expression = programs;
                    mappings.push_back(m);
                }
                m.expression = Mapping::kNoPrograms;
            }
        }
    }
    {
        const size_t firstOdd = mappings.size();
        Mapping m;
        m.what = "Normal, one link inverted";
        m.mixed = true;
        mappings.push_back(m);
        m.what = "Normal, one link on another line";
        m.shape = 1;
        mappings.push_back(m);
        m.what = "Normal, a curve";
        m.mixed = false;
        m.shape = 3;
        mappings.push_back(m);
        m.what = "Normal, the first link's range";
        m.shape = 0;
        m.rangeMode = YLinkTarget::kSymmetric;
        m.firstRange = true;
        mappings.push_back(m);
        // The same with every link's program.
        for (const auto& [at, what] : {std::pair{0, "Normal, every link's program, one link inverted"},
                                       std::pair{2, "Normal, every link's program on a curve"},
                                       std::pair{3, "Normal, every link's program, the first link's range"}}) {
            Mapping e = mappings[firstOdd + size_t(at)];
            e.what = what;
            e.expression = Mapping::kAllSquare;
            mappings.push_back(e);
        }
        m.what = "Normal, an expression";
        m.firstRange = false;
        m.expression = Mapping::kFirstSquares;
        mappings.push_back(m);
        m.what = "Normal, every link's program reading a target and a MultiParameter";
        m.expression = Mapping::kAllRead;
        mappings.push_back(m);
        m.what = "Normal, a link's Value number bound elsewhere";
        m.expression = Mapping::kNoPrograms;
        m.boundLink = true;
        mappings.push_back(m);
    }
    const struct {
        const char* what;
        int32_t banks;
        bool pad, cyclic, nearest, stepped, oddBanks;
        int shape;
    } bankCases[] = {
        {"Banks, 2", 2, false, false, false, false, false, 0},
        {"Banks, 4", 4, false, false, false, false, false, 0},
        {"Banks, 128", 128, false, false, false, false, false, 0},
        {"Banks, 5 cyclic", 5, false, true, false, false, false, 0},
        {"Banks, a link takes its nearest", 4, false, false, true, false, false, 0},
        {"Banks, odd bank values", 4, false, false, false, false, true, 0},
        {"Banks, stepped", 4, false, false, false, true, false, 0},
        {"Banks, shaped", 4, false, false, false, false, false, 1},
        {"pad", 4, true, false, false, false, false, 0},
        {"pad, odd bank values", 4, true, false, false, false, true, 0},
        {"pad, a link takes its nearest", 4, true, false, true, false, false, 0},
        {"pad, 5 banks", 5, true, false, false, false, false, 0},
    };
    for (const auto& b : bankCases) {
        Mapping m;
        m.what = b.what;
        m.mode = YMultiParameter::kBanks;
        m.banks = b.banks;
        m.pad = b.pad;
        m.cyclic = b.cyclic;
        m.nearest = b.nearest;
        m.stepped = b.stepped;
        m.oddBanks = b.oddBanks;
        m.shape = b.shape;
        mappings.push_back(m);
    }
    // The ends, values between and on banks, one again, and back. 1, 1
    // and 0.9 leave the link of odd bank values whose top is 1.5 on its
    // top while its neighbours move: an overshooting range's value at its
    // maximum already, which stays unchanged.
    const double values[] = {0.0, 1.0, 1.0, 0.9, 0.37, 0.37, 0.81, 0.5, 0.875, 0.2, 0.0};
    for (const auto& l : lists) {
        SCOPED_TRACE(l.what);
        bool kept = true;
        bool listed = true;
        for (const PlannedTarget& t : l.targets) {
            kept = kept && IsKept(t.kind);
            listed = listed && t.kind != kUnlisted;
        }
        for (const Mapping& m : mappings) {
            SCOPED_TRACE(testing::Message() << m.what << ", range mode " << m.rangeMode
                                            << (m.invert ? ", inverted" : "") << ", shape " << m.shape);
            Side old(l.targets, m, false);
            Side plan(l.targets, m, true);
            for (double s : values) {
                SCOPED_TRACE(s);
                old.ApplyAt(s);
                plan.ApplyAt(s);
                ExpectSame(old, plan, l.targets);
            }
            // The plan is made where it covers the targets (and in Normal
            // mode the mapping).
            EXPECT_EQ(plan.Multi(0).HasWritePlan(), kept);
            EXPECT_FALSE(old.Multi(0).HasWritePlan());
            if (m.mode == YMultiParameter::kNormal) {
                const bool oneMapping = kept && !(m.mixed && l.targets.size() > 1) && m.shape != 3;
                EXPECT_EQ(plan.Multi(0).HasNormalPlan(), oneMapping && m.expression == Mapping::kNoPrograms);
                // Programs on every link, each link's target in the list.
                EXPECT_EQ(plan.Multi(0).HasExpressionPlan(),
                          oneMapping && listed &&
                              (m.expression > Mapping::kFirstSquares ||
                               (m.expression == Mapping::kFirstSquares && l.targets.size() == 1)));
            }
        }
    }
}

// Banks and the pad read a copy of their links' bank values made with the
// plan. Every way a bank value, a link's interpolation or the bank count
// changes after an application must reach the targets at the next one,
// bit for bit as the copies' loops (which read the links) give them.
TEST(MultiParameterPlan, BankWritesAfterAnApplicationReachTheTargets) {
    // Enough links for the pad to read the copy.
    std::vector<PlannedTarget> targets = {Plain(), Plain(), Plain(0, 0, false), Plain(1, 1)};
    targets.resize(18, Plain(1, 1));
    const struct {
        const char* what;
        int32_t banks;
        bool pad;
    } modes[] = {{"Banks, 4", 4, false}, {"Banks, 128", 128, false}, {"Banks, 5 cyclic", 5, false}, {"pad", 4, true}};
    using Write = void (*)(YMultiParameter&);
    const struct {
        const char* what;
        Write write;
    } writes[] = {
        {"one bank value of one link",
         [](YMultiParameter& m) {
             for (int32_t b = 0; b < m.GetBankCount(); ++b) {
                 m.GetBankLink(2).SetBank(b, 0.9 - 0.001 * b);
             }
         }},
        {"every bank value of every link",
         [](YMultiParameter& m) {
             for (int32_t i = 0; i < m.GetLinkCount(); ++i) {
                 double values[YMultiParameterLink::kBankValues];
                 for (int32_t b = 0; b < YMultiParameterLink::kBankValues; ++b) {
                     values[b] = 0.2 + 0.003 * b + 0.01 * i;
                 }
                 m.GetBankLink(i).SetBanks(values, YMultiParameterLink::kBankValues);
             }
         }},
        {"a link's interpolation switched off", [](YMultiParameter& m) { m.GetBankLink(1).SetInterpolate(false); }},
        {"a link's banks reset", [](YMultiParameter& m) { m.GetBankLink(3).ResetBanks(); }},
        {"the bank count raised", [](YMultiParameter& m) { m.SetBankCount(m.GetBankCount() + 3); }},
        {"the bank count lowered", [](YMultiParameter& m) { m.SetBankCount(2); }},
    };
    const double values[] = {0.37, 0.81, 0.5};
    for (const auto& mode : modes) {
        for (const auto& w : writes) {
            SCOPED_TRACE(testing::Message() << mode.what << ", " << w.what);
            Mapping m;
            m.mode = YMultiParameter::kBanks;
            m.banks = mode.banks;
            m.pad = mode.pad;
            m.cyclic = mode.banks == 5;
            Side old(targets, m, false);
            Side plan(targets, m, true);
            for (double s : values) {
                old.ApplyAt(s);
                plan.ApplyAt(s);
            }
            w.write(old.Multi(0));
            w.write(plan.Multi(0));
            for (double s : values) {
                SCOPED_TRACE(s);
                old.ApplyAt(s);
                plan.ApplyAt(s);
                ExpectSame(old, plan, targets);
            }
            EXPECT_TRUE(plan.Multi(0).HasWritePlan());
        }
    }
}

// The audio thread reads numbers too small to be normal as zero, and the
// plan may have been made on a thread that does not, or the other way
// round: a bound of such a number then lies elsewhere for the write than
// for the plan. The value must still stay within its range, as the
// item's own write keeps it.
TEST(MultiParameterPlan, AValueStaysWithinItsRangeWhereDenormalsAreZero) {
    const struct {
        const char* what;
        Kind kind;
        bool planWhereZero;  // else written where zero
    } cases[] = {
        {"a minimum too small to be normal, written where it is zero", kTiny, false},
        {"a maximum too small to be normal, planned where it is zero", kTinyTop, true},
    };
    Mapping m;
    m.what = "Normal";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<PlannedTarget> list = {Plain(), {c.kind, 0, 0, true, false, true}, Plain(), Plain()};
        Side plan(list, m, true);
        {
            lh::platform::FloatState saved = lh::platform::SaveFloatState();
            lh::platform::SetDenormalsAreZero(c.planWhereZero);
            lh::platform::SetFlushToZero(c.planWhereZero);
            plan.ApplyAt(0.0);
            lh::platform::SetDenormalsAreZero(!c.planWhereZero);
            lh::platform::SetFlushToZero(!c.planWhereZero);
            plan.ApplyAt(1.0);
            lh::platform::RestoreFloatState(saved);
        }
        ASSERT_TRUE(plan.Multi(0).HasWritePlan());
        for (size_t p = 0; p < list.size(); ++p) {
            SCOPED_TRACE(testing::Message() << "target " << p);
            const YValue& value = static_cast<YTypedParameterItem&>(*plan.targets[p]).Value();
            EXPECT_LE(value.Get(), value.GetMax());
            EXPECT_GE(value.Get(), value.GetMin());
        }
    }
}

// A block leaves the events its writes owe on the links for the tick: a
// link whose write found its target at its value already (an earlier link
// of the list wrote the same number there) owes none. Four steps are
// written at once only where no two of them share a target, so that each
// step finds what the steps before it wrote.
TEST(MultiParameterPlan, ABlockLeavesEventsOwedOnlyByTheLinksThatChangedTheirTargets) {
    // A later link writes the target of link 1 or 2 with that link's
    // settings, one, two and three steps after it. The first step marks the
    // owner and goes alone, so that the fours start at step 1: the earlier
    // link is the first or the second of its four.
    for (int32_t first : {1, 2}) {
        for (int apart : {2, 3, 1}) {
            SCOPED_TRACE(testing::Message() << "link " << first << ", " << apart << " steps apart");
            std::vector<std::vector<uint8_t>> owed[2];
            for (bool plan : {false, true}) {
                ModulationRig rig(8, 4);
                SeenListener seen(*rig.items[first]);
                rig.items[first]->ChangeEvent().Connect(&seen, &SeenListener::OnChange);
                YMultiParameter& multi = rig.Multi(0);
                multi.SetApplyPlan(plan);
                const int32_t twin = first + apart;
                for (int32_t p = 0; p < 8; ++p) {
                    const int32_t as = p == twin ? first : p;
                    YMultiParameterLink& link = rig.Link(0, as);
                    link.ValueItem().Value().SetValue(0.1 + 0.05 * as);
                    link.MaxValueItem().Value().SetValue(0.9 - 0.07 * as);
                }
                // Events from blocks go to the tick from here on.
                rig.DeliverMultiParameterNotifications();
                rig.inBlock = true;
                for (double s : {0.2, 0.7, 0.7, 0.4}) {
                    multi.SetValue(s);
                    multi.ProcessBlock(480);
                    std::vector<uint8_t> links;
                    for (int32_t p = 0; p < 8; ++p) {
                        links.push_back(multi.GetBankLink(p).changeOwed);
                    }
                    owed[plan ? 1 : 0].push_back(links);
                    rig.DeliverMultiParameterNotifications();
                    GetGuiEventQueue().ExecuteAll();
                }
                rig.inBlock = false;
                EXPECT_EQ(seen.changes, 3) << (plan ? "planned" : "copies' loops");
            }
            EXPECT_EQ(owed[0], owed[1]);
            EXPECT_EQ(owed[1][0][first], 1);
            EXPECT_EQ(owed[1][0][first + apart], 0);
        }
    }
}
