#pragma once
// Links from a modulation source to plug-in parameters: one link target per
// driven parameter, and the storable list of them that MultiParameters and
// modulators are. A list stores its links as "Parameter" elements, loads
// them as a preset of its own, and can show the items of its first links
// to hosts through proxy parameters.
//
// Threads: the list's links change on the GUI or set-up thread under the
// list lock (and, for preset loads, the plug-in's parameter lock, so blocks
// never see a half-loaded list); host threads reach the proxies, which take
// the list lock.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/concurrency/YCriticalSection.h"
#include "core/containers/YArray.h"
#include "core/strings/YString.h"
#include "dsp/envelope/YEnvelope.h"
#include "dsp/envelope/YEnvelopeSegments.h"
#include "dsp/expressions/YExpression.h"
#include "plugin/parameters/ValueMath.h"
#include "plugin/parameters/YLinkItems.h"
#include "plugin/parameters/YStorable.h"

class YParameterRegistry;
class YParameterLinkList;
class YMultiParameterSet;

// The compiled expression of one link. "x" is the value that enters it,
// "p<n>" the position of link n's target, "mp<n>" the value of
// MultiParameter n (n from 1); a reference without a number reads 0.
class YLinkExpression {
public:
    struct Reference {
        int32_t start = 0;
        int32_t length = 0;
        int32_t index = -1;  // the number in the text minus one
        int32_t multi = 0;   // 1 for "mp"
        double value = 0.0;
    };

    // Compiles text; a text that is "x" (blanks and case aside) or fails to
    // compile leaves the expression inactive, passing values through.
    // set-up thread; allocates.
    void Compile(const YString& text);
    bool IsActive() const { return program_ != nullptr; }
    const YString& GetCompiledText() const { return compiledText_; }
    int32_t GetReferenceCount() const { return references_.GetCount(); }
    const Reference& GetReference(int32_t i) const { return references_[i]; }
    // Fills the references from the list's targets and the MultiParameters.
    // audio thread; allocates nothing; never waits (the caller holds the
    // link's expression lock).
    void FillVariables(const YParameterLinkList& list, const YMultiParameterSet* multis);
    // Whether this program gives what other gives for the same x and the
    // same variables, so that a caller running both on one x may run it
    // once: both compiled from the same text (blanks at the ends and case
    // aside) of at most kShareableLength characters, neither drawing
    // random numbers (each run of those draws anew). Bounded so that a
    // refill on the audio thread compares little. Any thread; allocates
    // nothing; never waits.
    static constexpr int32_t kShareableLength = 256;
    bool GivesWhatOtherGives(const YLinkExpression& other) const {
        return program_ != nullptr && other.program_ != nullptr && draws_ == 0 && other.draws_ == 0 &&
               programText_.Length() <= kShareableLength && programText_ == other.programText_;
    }
    // The program run on x. audio thread; allocates nothing; never waits.
    double Evaluate(double x) {
        x_ = x;
        return flat_.op != YExpressionFlatForm::kNone ? flat_.Evaluate() : program_->Evaluate(table_);
    }

private:
    void Reset();

    YExpression table_;
    YArray<Reference> references_;
    double x_ = 0.0;
    YString compiledText_;
    // The text the program was compiled from (trimmed, lower case), and
    // whether it calls rand.
    YString programText_;
    uint8_t draws_ = 0;
    std::unique_ptr<YExpressionNode> program_;
    // The program as a flat form when it is one operator at most (the
    // common x*x, 1-x, p1): no tree walk per evaluation.
    YExpressionFlatForm flat_;
};

class YLinkTarget {
public:
    // "ValueBackup" absent: no backup.
    static constexpr double kNoBackup = -1.0;
    // Range modes (FullRange); any other value leaves the target at Value.
    enum RangeMode : int32_t { kSymmetric = 0, kCentred = 1, kUpwards = 2, kDownwards = 3, kValueToMax = 4 };
    // Longest expression text a link takes, as the evaluator's own cap.
    static constexpr int32_t kMaxExpressionLength = YExpression::kMaxTextLength;

    explicit YLinkTarget(YParameterRegistry* plugin);
    virtual ~YLinkTarget();
    YLinkTarget(const YLinkTarget&) = delete;
    YLinkTarget& operator=(const YLinkTarget&) = delete;

    // Binds the texts of Value and MaxValue to the plug-in's parameter, the
    // Value item's conversions to the list lock, and the expression to the
    // list's expression section (null: the link's own). Before the link is
    // shown to other threads, or again with the same section.
    void Bind(YParameterRegistry* plugin, YLockable* listLock, std::atomic<uint32_t>* writeClock = nullptr,
              lh::platform::CriticalSection* expressionLock = nullptr);
    // With a stored name: the index it resolves to (-1 when nothing is
    // like it), true. Without: the link is disabled, index 0, false.
    bool ResolveTarget();
    // The link's settings in the context's element; a load resolves the
    // name again. set-up thread; allocates.
    void Store(YStoreContext& context);
    // Store, then the modulator's backup value ("ValueBackup").
    void StoreWithBackup(YStoreContext& context);

    YParameterRegistry* GetOwner() const { return owner_; }
    int32_t GetTargetIndex() const { return index_; }
    void SetTargetIndex(int32_t index) {
        index_ = index;
        TouchSettings();
    }
    // The target's item, or null while the link points at no parameter of
    // its owner. Any thread; allocates nothing.
    YParameterItem* GetTargetItem() const { return ItemAt(owner_, index_); }
    // Entry `index` of `owner`'s records, or null outside them.
    static YParameterItem* ItemAt(YParameterRegistry* owner, int32_t index);
    // The modulated write of entry `index` (a NaN written as 0): the item
    // when the write changed it, else null (also outside the records).
    static YParameterItem* WriteModulatedAt(YParameterRegistry* owner, int32_t index, double c);
    const YString& GetParameterName() const { return parameterName_; }
    void SetParameterName(const YString& name) { parameterName_ = name; }
    const YString& GetName() const { return name_; }
    void SetName(const YString& name) { name_ = name; }
    bool IsEnabled() const { return enabled_ != 0; }
    void SetEnabled(bool on) {
        enabled_ = on ? 1 : 0;
        TouchSettings();
    }
    double GetBackup() const { return backup_; }
    void SetBackup(double backup) { backup_ = backup; }
    YLinkTargetValueItem& ValueItem() { return value_; }
    YLinkTargetValueItem& MaxValueItem() { return maxValue_; }
    YLinkRangeItem& RangeItem() { return range_; }
    const YLinkTargetValueItem& ValueItem() const { return value_; }
    const YLinkTargetValueItem& MaxValueItem() const { return maxValue_; }
    const YLinkRangeItem& RangeItem() const { return range_; }
    // The item a proxy of this kind stands for.
    YParameterItem* GetItemOfKind(int32_t kind);
    // The write stamp of the item of kind (0 past the kinds).
    uint32_t GetWriteStampOfKind(int32_t kind) const;

    // --- mapping ----------------------------------------------------------
    int32_t GetRangeMode() const { return rangeMode_; }
    void SetRangeMode(int32_t mode) {
        rangeMode_ = mode;
        TouchSettings();
    }
    bool IsInverted() const { return invert_ != 0; }
    void SetInverted(bool on) {
        invert_ = on ? 1 : 0;
        TouchSettings();
    }
    bool UsesFirstRange() const { return useFirstRange_ != 0; }
    void SetUseFirstRange(bool on) {
        useFirstRange_ = on ? 1 : 0;
        TouchSettings();
    }
    bool IsShapeEnabled() const { return shapeEnabled_ != 0; }
    void SetShapeEnabled(bool on) {
        shapeEnabled_ = on ? 1 : 0;
        TouchSettings();
    }
    // The curve; RebuildShape compiles it after a change. set-up thread.
    YEnvelope& Shape() { return shape_; }
    void RebuildShape();
    bool IsExpressionEnabled() const { return expressionEnabled_ != 0; }
    void SetExpressionEnabled(bool on) {
        expressionEnabled_ = on ? 1 : 0;
        TouchSettings();
    }
    bool IsExpressionPostProcess() const { return expressionPost_ != 0; }
    void SetExpressionPostProcess(bool on) {
        expressionPost_ = on ? 1 : 0;
        TouchSettings();
    }
    const YString& GetExpressionText() const { return expressionText_; }
    // Texts longer than kMaxExpressionLength are refused with a YException
    // and leave the link as it was. set-up thread; allocates.
    void SetExpressionText(const YString& text);
    // Compiles the text unless it equals, ignoring the case of A-Z, the
    // text compiled last (accents count: the compiler reads them). A new
    // program is built aside and swapped in under the expression lock, so
    // the audio thread waits at most for the swap.
    // set-up thread; allocates.
    void CompileExpression();
    const YLinkExpression* GetExpression() const { return expression_.get(); }
    // Held while the program is swapped, evaluated or its variables filled.
    // A bound link shares its list's section (Bind), so that an application
    // running many links' programs enters it once and each link's own entry
    // only counts (the section is recursive); one uncontended exchange each
    // way on the audio thread, which only tries it: see RunExpression.
    lh::platform::CriticalSection& ExpressionLock() const { return *expressionLock_; }
    // Enters the expression lock: waits without busy; with busy only tries,
    // and a held lock sets *busy to 1 and answers false (not entered).
    // Any thread; allocates nothing; with busy never waits.
    bool EnterExpressionLock(uint8_t* busy) const { return EnterExpressionLock(busy, ThreadKey()); }
    // The same with the calling thread's key taken before (ThreadKey).
    bool EnterExpressionLock(uint8_t* busy, uint64_t self) const { return EnterSection(*expressionLock_, busy, self); }
    // Enters section by the same rule.
    static bool EnterSection(lh::platform::CriticalSection& section, uint8_t* busy, uint64_t self) {
        if (busy == nullptr) {
            section.Enter(self);
            return true;
        }
        if (section.TryEnter(self)) {
            return true;
        }
        *busy = 1;
        return false;
    }
    // The calling thread's key for the expression locks: a caller running
    // many links' expressions in one go takes it once and hands it on.
    static uint64_t ThreadKey() { return lh::platform::CriticalSection::SelfKey(); }
    // Leaves the expression lock entered before it was made.
    class ExpressionHold {
    public:
        explicit ExpressionHold(const YLinkTarget& link) : section_(*link.expressionLock_) {}
        explicit ExpressionHold(lh::platform::CriticalSection& section) : section_(section) {}
        ~ExpressionHold() { section_.Leave(); }
        ExpressionHold(const ExpressionHold&) = delete;
        ExpressionHold& operator=(const ExpressionHold&) = delete;

    private:
        lh::platform::CriticalSection& section_;
    };
    // Whether the expression is enabled and compiled.
    bool HasActiveExpression() const {
        return expressionEnabled_ != 0 && expression_ != nullptr && expression_->IsActive();
    }

    // The curve at x, through the link's cursor.
    // audio thread; allocates nothing; never waits.
    double EvaluateShape(double x) { return shapeSegments_.ValueAt(x); }
    // The compiled curve, as RebuildShape left it.
    const YEnvelopeSegments& ShapeSegments() const { return shapeSegments_; }
    // The target position for b in [-1, 1] (inverted already) by the range
    // mode of range (this link, or the list's first one), clamped to
    // [0, 1]. audio thread; allocates nothing; never waits.
    static double MapRange(const YLinkTarget& range, double b) {
        return MapRange(range.rangeMode_, range.value_.Value().Get(), range.range_.Value().Get(),
                        range.maxValue_.Value().Get(), b);
    }
    // The same from the range's numbers: mode, Value, Range and MaxValue.
    static double MapRange(int32_t mode, double v, double r, double max, double b) {
        switch (mode) {
            case kSymmetric: return MapRangeAs<kSymmetric>(v, r, max, b);
            case kCentred: return MapRangeAs<kCentred>(v, r, max, b);
            case kUpwards: return MapRangeAs<kUpwards>(v, r, max, b);
            case kDownwards: return MapRangeAs<kDownwards>(v, r, max, b);
            case kValueToMax: return MapRangeAs<kValueToMax>(v, r, max, b);
            default: return MapRangeAs<kValueOnly>(v, r, max, b);
        }
    }
    // Any mode outside the table: the target stays at Value.
    static constexpr int32_t kValueOnly = kValueToMax + 1;
    // One mode's mapping (kValueOnly for any mode outside the table), for a
    // caller that knows the mode of many links before it maps them.
    template <int32_t Mode>
    static double MapRangeAs(double v, double r, double max, double b) {
        return MapRangeIn<Mode>(v, r, max, b);
    }
    // The same on any number kind with the operators of double, lane by
    // lane (YLinkLanes: two links at once, the same operations in the same
    // order, so the same bits as one by one).
    template <int32_t Mode, class T>
    static T MapRangeIn(T v, T r, T max, T b) {
        using lh::parameters::LaneMax;
        using lh::parameters::LaneMin;
        const T one = lh::parameters::Lanes<T>(1.0);
        const T half = lh::parameters::Lanes<T>(0.5);
        T c = v;
        if constexpr (Mode == kSymmetric) {
            c = v + b * LaneMin(LaneMin(v, one - v), half * r);
        } else if constexpr (Mode == kCentred) {
            c = LaneMax(half * r, LaneMin(v, one - half * r)) + b * half * r;
        } else if constexpr (Mode == kUpwards) {
            c = v + (half * b + half) * LaneMin(r, one - v);
        } else if constexpr (Mode == kDownwards) {
            c = v - (half * b + half) * LaneMin(r, v);
        } else if constexpr (Mode == kValueToMax) {
            c = v + (half * b + half) * (max - v);
        }
        return lh::parameters::LaneClamp01(c);
    }
    // A MultiParameter value s in [0, 1] to the target position: shape,
    // expression, range mode, expression after. first is the list's first
    // link. With busy, the expression lock is only tried (see RunExpression).
    // Any thread; allocates nothing; with busy never waits.
    double MapUnipolar(double s, const YLinkTarget& first, uint8_t* busy = nullptr) {
        double v = shapeEnabled_ != 0 ? EvaluateShape(s) : s;
        if (expressionPost_ == 0) {
            v = RunExpression(v, busy);
        } else {
            v = lh::parameters::Clamp01(v);
        }
        const double b = invert_ != 0 ? 1.0 - 2.0 * v : 2.0 * v - 1.0;
        const double c = MapRange(RangeSource(first), b);
        return expressionPost_ != 0 ? RunExpression(c, busy) : c;
    }
    // A modulator value b in [-1, 1] to the target position: shape,
    // inversion, range mode; no expression.
    // audio thread; allocates nothing; never waits.
    double MapBipolar(double b, const YLinkTarget& first);
    // Fills the expression's variables when it is active; with busy, as
    // RunExpression. Any thread; allocates nothing; with busy never waits.
    void FillVariables(const YParameterLinkList& list, const YMultiParameterSet* multis, uint8_t* busy = nullptr) {
        if (expressionEnabled_ != 0 && expression_ != nullptr) {
            FillActiveVariables(list, multis, busy, ThreadKey());
        }
    }
    // The same with the calling thread's key taken before (ThreadKey).
    void FillVariables(const YParameterLinkList& list, const YMultiParameterSet* multis, uint8_t* busy, uint64_t self) {
        if (expressionEnabled_ != 0 && expression_ != nullptr) {
            FillActiveVariables(list, multis, busy, self);
        }
    }
    // The target's modulated write, its owner marked when that changed it;
    // true when the target owes the tick its part (OwesTick: its GUI change
    // event, or more in targets whose setters do more than set), which the
    // caller delivers or leaves to the tick. Nothing for a target outside
    // the plug-in's records. A NaN never reaches the target (it is written
    // as 0). audio thread; allocates nothing; never waits.
    bool WriteTarget(double c);
    // The normalised value of the target, 0 outside the records.
    double ReadTarget() const;
    // Set when a write left the target's GUI change event owed; cleared
    // when it is posted (both under the list lock).
    uint8_t changeOwed = 0;
    // v through the expression under its lock, clamped to [0, 1]. Without
    // busy the lock is waited for (a swap holds it a moment; set-up and GUI
    // threads). With busy it is only tried, as the audio thread must: held,
    // *busy is set to 1 and v comes back only clamped, a result the caller
    // writes nowhere. Any thread; allocates nothing; with busy never waits.
    double RunExpression(double v, uint8_t* busy = nullptr) {
        return lh::parameters::Clamp01(expressionEnabled_ != 0 ? RunActiveExpression(v, busy, ThreadKey()) : v);
    }
    // The same with the calling thread's key taken before (ThreadKey).
    double RunExpression(double v, uint8_t* busy, uint64_t self) {
        return lh::parameters::Clamp01(expressionEnabled_ != 0 ? RunActiveExpression(v, busy, self) : v);
    }
    // FillVariables and RunExpression for a caller that holds the
    // expression lock already (EnterExpressionLock, then an
    // ExpressionHold), so that a link's variables and its run take one
    // hold. audio thread; allocates nothing; never waits.
    void FillVariablesHeld(const YParameterLinkList& list, const YMultiParameterSet* multis) {
        if (expressionEnabled_ != 0 && expression_ != nullptr && expression_->IsActive() &&
            expression_->GetReferenceCount() > 0) {
            expression_->FillVariables(list, multis);
        }
    }
    // Both in one go: the variables filled, then the program run on v
    // (clamped as RunExpression clamps), the program looked up once.
    double FillAndRunHeld(const YParameterLinkList& list, const YMultiParameterSet* multis, double v) {
        return RunProgramHeld(ProgramHeld(), list, multis, v);
    }
    // The program a run takes (enabled and compiled), or null: it stays
    // while the settings version does (a swap moves it inside the lock).
    // Under the expression lock.
    YLinkExpression* ProgramHeld() const {
        return expressionEnabled_ != 0 && expression_ != nullptr && expression_->IsActive() ? expression_.get()
                                                                                            : nullptr;
    }
    // FillAndRunHeld with the program ProgramHeld gave (null: v only
    // clamped). Under the expression lock.
    static double RunProgramHeld(YLinkExpression* program, const YParameterLinkList& list,
                                 const YMultiParameterSet* multis, double v) {
        if (program != nullptr) {
            if (program->GetReferenceCount() > 0) {
                program->FillVariables(list, multis);
            }
            v = program->Evaluate(v);
        }
        return lh::parameters::Clamp01(v);
    }

    // Moves whenever a link's mapping settings or a list's links change (any
    // link of any list), so that a list keeping a flat copy of its links
    // knows to refill it. Any thread; allocates nothing; never waits.
    static uint32_t GetSettingsVersion() { return settingsVersion_.load(std::memory_order_acquire); }
    static void TouchSettings() { settingsVersion_.fetch_add(1, std::memory_order_acq_rel); }

private:
    // The range source of this link: the first link when UseFirstRange is
    // set on a link other than the first.
    const YLinkTarget& RangeSource(const YLinkTarget& first) const {
        return useFirstRange_ != 0 && &first != this ? first : *this;
    }
    double RunActiveExpression(double v, uint8_t* busy, uint64_t self) {
        if (!EnterExpressionLock(busy, self)) {
            return v;
        }
        ExpressionHold hold(*this);
        return RunProgramHeld(v);
    }
    double RunProgramHeld(double v) const {
        return expression_ != nullptr && expression_->IsActive() ? expression_->Evaluate(v) : v;
    }

    inline static std::atomic<uint32_t> settingsVersion_{0};
    void FillActiveVariables(const YParameterLinkList& list, const YMultiParameterSet* multis, uint8_t* busy,
                             uint64_t self);

    YParameterRegistry* owner_;
    int32_t index_ = -1;
    YLinkTargetValueItem value_{0.0};
    YLinkTargetValueItem maxValue_{1.0};
    YLinkRangeItem range_{YRange{1.0, 0.0, 1.0}};
    int32_t rangeMode_ = kValueToMax;
    uint8_t enabled_ = 1;
    uint8_t invert_ = 0;
    uint8_t useFirstRange_ = 0;
    uint8_t shapeEnabled_ = 0;
    uint8_t expressionEnabled_ = 0;
    uint8_t expressionPost_ = 0;
    YString parameterName_;
    YString name_;
    double backup_ = kNoBackup;
    YEnvelope shape_;
    YEnvelopeSegments shapeSegments_;
    YString expressionText_;
    std::unique_ptr<YLinkExpression> expression_;
    // The section of an unbound link; a bound one takes its list's.
    mutable lh::platform::CriticalSection ownExpressionLock_;
    lh::platform::CriticalSection* expressionLock_ = &ownExpressionLock_;
};

class YParameterLinkList : public YStorable, public YLinkProxySource {
public:
    // Links a stored list may hold; a longer one is refused whole.
    static constexpr int32_t kMaxLinks = 4096;

    explicit YParameterLinkList(YParameterRegistry* plugin) : owner_(plugin) {}
    ~YParameterLinkList() override;

    YParameterRegistry* GetOwner() const { return owner_; }
    void SetOwner(YParameterRegistry* owner) { owner_ = owner; }
    int32_t GetLinkCount() const { return links_.GetCount(); }
    YLinkTarget& GetLink(int32_t index) const { return *links_[index]; }
    // Takes the link, bound to this list. set-up or GUI thread; allocates.
    void AddLink(YLinkTarget* link);
    // A new link of this list's flavour. set-up thread; allocates.
    virtual YLinkTarget* NewLink() { return new YLinkTarget(owner_); }
    // Destroys every link under the list lock; the state walk calls it
    // before it loads links.
    virtual void ClearLinks();
    // Whether some link is enabled: only then a modulator's links are kept
    // in the state.
    virtual bool HasEnabledTarget() const;
    // The links in the state walk: StoreLinks.
    virtual void StoreTargets(YStoreContext& context) { StoreLinks(context); }
    YCriticalSection& ListLock() { return lock_; }
    // The section every bound link's expression shares (YLinkTarget::
    // ExpressionLock).
    lh::platform::CriticalSection& ExpressionLock() const { return expressionLock_; }
    // Re-resolves every link's target by its id, under the list lock.
    void ResolveTargets();

    // Storing writes a "Parameter" child per link; loading reads the
    // "Parameter" children into a new array built aside (at most kMaxLinks,
    // else a YException and the list stays), then swaps it in under the
    // list lock, so a block never waits for the parsing. set-up or GUI
    // thread; allocates.
    virtual void StoreLinks(YStoreContext& context);
    // Binds every link to the owner and the list lock; the MultiParameter
    // adds its own steps.
    virtual void BindLinks();
    // One link's settings; modulators add the backup value.
    virtual void StoreLink(YLinkTarget& link, YStoreContext& context) { link.Store(context); }
    // The links as a preset of their own: false (nothing written) when
    // no name was given, the user having cancelled.
    bool SavePreset(YXmlNode& node, const YString* name);
    // Replaces the links under the plug-in's parameter lock, then shows the
    // replacement log; never fails towards the caller. GUI thread.
    bool LoadPreset(YXmlNode& node) override;

    // Shows the items of the first links to hosts through proxies, or
    // stops. set-up thread; allocates.
    void SetExposed(bool exposed);
    bool IsExposed() const { return proxies_ != nullptr; }
    YLinkProxyBlock* GetProxies() const { return proxies_.get(); }
    YParameterItem* GetProxyTarget(int32_t link, int32_t kind) override;
    YLockable* GetProxyLock() override { return &lock_; }
    // Not while the owner's blocks run on this thread or a host's value
    // sent on it meets them (YMultiParameterSet::IsOnBlockThread).
    bool MayWaitForLock() const override;
    void OnProxyValueLeft() override;
    uint32_t GetLinksVersion() const override { return linksVersion_.load(std::memory_order_acquire); }
    uint32_t GetItemWriteClock() const override { return itemWrites_.load(std::memory_order_acquire); }
    uint32_t GetProxyTargetStamp(int32_t link, int32_t kind) const override;
    // The owner's tick: positions the proxies left while the list was busy
    // land on their links (a list still busy keeps them for the next tick).
    // GUI thread; waits for the global event lock.
    void DeliverOwedProxyValues();
    // The list's own wish to publish its link parameters.
    bool AreRangesEnabled() const { return rangesEnabled_ != 0; }
    void SetRangesEnabled(bool on) { rangesEnabled_ = on ? 1 : 0; }
    // Publishes the link parameters while the list wants them or acm (the
    // configuration's switch) is on, else drops them; true when that
    // created or destroyed the block. set-up thread; allocates.
    virtual bool UpdateLinkParameters(bool acm);
    // Turns the wish off unless linked(item) says some link targets one
    // of the published parameters. set-up thread.
    template <class Linked>
    void CheckLinkParametersInUse(Linked&& linked) {
        if (rangesEnabled_ == 0 || proxies_ == nullptr) {
            return;
        }
        rangesEnabled_ = 0;
        for (int32_t link = 0; link < YLinkProxyParameter::kLinks && rangesEnabled_ == 0; ++link) {
            for (int32_t kind = 0; kind < YLinkProxyParameter::kKinds; ++kind) {
                if (linked(&proxies_->Get(link, kind))) {
                    rangesEnabled_ = 1;
                    break;
                }
            }
        }
    }

    // The owner's tick: posts the GUI change events that link writes left
    // owed, each once. Once it has been called, writes leave those events
    // to it instead of taking the global event lock themselves; a list held
    // by a loader keeps them for the next tick. GUI thread; waits for the
    // global event lock.
    void DeliverOwedChanges();

protected:
    // link (one of this list's; the caller holds the list lock) writes c to
    // its target; what it owes goes to the tick, or is delivered here while
    // the owner has none and the global lock is free (what is owed from
    // earlier writes too).
    // audio thread; allocates nothing once ticked; never waits.
    void WriteLinkTarget(YLinkTarget& link, double c);
    // Delivers what the write of each link left owed (the target's
    // DeliverOwed: its GUI change event once, and the rest some targets
    // owe) and clears the link's flag; a target that could not deliver all
    // keeps it. True when one did: the caller asks again at its next tick.
    // The caller holds the list lock and the global event lock. Any thread;
    // allocates when the GUI queue grows.
    bool PostOwedLinkChanges();
    // Called under the list lock whenever the links were replaced or one was
    // added, with their new count: a list keeping a copy of its links sizes
    // it here, off the audio thread. set-up or GUI thread; allocates.
    virtual void ReserveLinkCopies(int32_t count) {}
    // Reads the "Parameter" children into links aside; the caller swaps.
    void ReadLinks(YStoreContext& context, YArray<YLinkTarget*>& loaded);
    // Swaps loaded in under the list lock and deletes the old links after.
    void SwapLinks(YArray<YLinkTarget*>& loaded);
    static void DeleteLinkArray(YArray<YLinkTarget*>& links) noexcept;

private:
    void DeleteLinks() noexcept;

    YParameterRegistry* owner_;
    YArray<YLinkTarget*> links_;  // owned
    YCriticalSection lock_;
    // Declared before the links' owner goes: the links are deleted in the
    // destructor's body, while it still stands.
    mutable lh::platform::CriticalSection expressionLock_;
    std::unique_ptr<YLinkProxyBlock> proxies_;
    uint8_t rangesEnabled_ = 0;
    std::atomic<uint8_t> changesOwed_{0};
    std::atomic<uint8_t> changesOnTick_{0};
    std::atomic<uint8_t> proxiesOwed_{0};
    // Moved under the list lock by every swap of the links.
    std::atomic<uint32_t> linksVersion_{0};
    // Moved by every write to an item of the links (YLinkStampedItem).
    std::atomic<uint32_t> itemWrites_{0};
};
