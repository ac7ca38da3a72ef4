#pragma once
// A MultiParameter: one control whose value drives its links. Normal mode
// maps the value through each link (with a glide at "Speed"), Switch and
// Trigger ramp over "Switch time", Banks blends per-link values kept for
// up to 128 banks (or on a pad with the next MultiParameter), and Meter
// follows the first link's target instead of driving anything.
//
// Threads: Apply runs on the audio thread (ProcessBlock) and on any thread
// that sets the value; one guard lets one run at a time. Lock order: the
// plug-in's parameter lock, the list lock, a link's expression lock; the
// global lock (posting) and the dependants lock are taken only after those
// are released. The audio thread never waits for the list lock: a busy
// list makes the block retry in the next one.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "core/concurrency/YUntorn.h"
#include "core/containers/YArray.h"
#include "core/strings/YString.h"
#include "dsp/modulation/YMultiParameterSet.h"
#include "dsp/modulation/YParameterLinks.h"
#include "plugin/parameters/YMultiParameterValues.h"

// A MultiParameter's link: the link and its bank values.
class YMultiParameterLink : public YLinkTarget {
public:
    static constexpr int32_t kBankValues = 129;

    explicit YMultiParameterLink(YParameterRegistry* plugin);
    // Every bank value 0.5, interpolation on.
    void ResetBanks();

    // The bank values and whether the link interpolates between banks.
    // Every write goes through the setters, which move the banks' version,
    // so that a list keeping a copy of its links' bank values knows to make
    // it again. set-up thread (or the editor's); allocates nothing.
    const double* Banks() const { return banks_; }
    double GetBank(int32_t bank) const { return banks_[bank]; }
    void SetBank(int32_t bank, double value) {
        banks_[bank] = value;
        TouchBanks();
    }
    // The first count bank values from values (count at most kBankValues).
    void SetBanks(const double* values, int32_t count);
    bool Interpolates() const { return interpolate_ != 0; }
    void SetInterpolate(bool on) {
        interpolate_ = on ? 1 : 0;
        TouchBanks();
    }
    // Moves whenever a bank value or an interpolation switch of any link
    // is written. Any thread; allocates nothing; never waits.
    static uint32_t GetBanksVersion() { return banksVersion_.load(std::memory_order_acquire); }

private:
    static void TouchBanks() { banksVersion_.fetch_add(1, std::memory_order_acq_rel); }
    inline static std::atomic<uint32_t> banksVersion_{0};

    double banks_[kBankValues];
    uint8_t interpolate_ = 1;
};

class YValueTextExpression;
struct YValueTextExpressionDeleter {
    void operator()(YValueTextExpression* expression) const;
};

class YMultiParameter : public YParameterLinkList, public YMultiParameterTexts {
public:
    enum Mode : int32_t { kNormal = 0, kSwitch = 1, kTrigger = 2, kBanks = 3, kMeter = 4 };
    static constexpr int32_t kModeCount = 5;
    static constexpr int32_t kStyleSpacer = 22;
    static constexpr int32_t kStyleTitleEnable = 17;
    // One bank fewer than the values a link keeps: interpolation reads the
    // bank after the last.
    static constexpr int32_t kMaxBanks = YMultiParameterLink::kBankValues - 1;
    static constexpr int32_t kDefaultBankCount = 4;
    static constexpr uint32_t kNoColor = 0x00808080;

    explicit YMultiParameter(YParameterRegistry* plugin);
    ~YMultiParameter() override;

    int32_t GetNumber() const { return number_; }
    // Sets the index and names the value "Param <index + 1>".
    void SetNumber(int32_t number);
    void SetMultiParameterSet(YMultiParameterSet* set) { set_ = set; }
    YMultiParameterSet* GetMultiParameterSet() const { return set_; }

    YLinkTarget* NewLink() override { return new YMultiParameterLink(GetOwner()); }
    YMultiParameterLink& GetBankLink(int32_t index) const { return static_cast<YMultiParameterLink&>(GetLink(index)); }

    // --- what the plug-in's state walk calls -------------------------------
    virtual void StoreSettings(YStoreContext& context);
    // Links in the MultiParameter form, then (loading) AttachTargets and
    // the processing state from the value.
    void StoreTargets(YStoreContext& context) override;
    void StoreLink(YLinkTarget& link, YStoreContext& context) override;
    // Back to the defaults: links dropped, items and members reset.
    virtual void CreateParameters() { ResetToDefaults(); }
    void ResetToDefaults();
    void ClearLinks() override { ResetToDefaults(); }
    // The dependants rebuilt after a load: cleared for all, then
    // registered again for every link with an expression.
    virtual void ClearControllers() { ClearDependants(); }
    virtual void RegisterControllers();
    // The compact state form: the current value, and taking a stored one
    // (false when the MultiParameter's options keep it out of this tree).
    virtual double GetCompactValue() const { return value_.Value().Get(); }
    virtual bool ApplyCompactValue(double value, bool presetTree);
    // Whether it drives other MultiParameters: bulk re-applications skip it.
    virtual bool ControlsMultiParameters() const { return controlsMPs_ != 0; }
    // Worth storing: a spacer, a meter, named, with dependants, or with an
    // enabled link.
    virtual bool IsInUse() const;
    // The list's binding, then the value item's immediate and modulation
    // flags from the targets.
    void BindLinks() override;
    // The base's publishing, then every published link parameter's change
    // applies this MultiParameter again. set-up thread; allocates.
    bool UpdateLinkParameters(bool acm) override;
    // A link parameter the tick wrote: applied again at the next block, as
    // a busy block's application is.
    void OnProxyWrittenAtTick() override { LeaveToNextBlock(); }

    // --- application ----------------------------------------------------------
    // Applies the value to the links; false when busy (the next block
    // applies it then), disabled or a meter.
    // announce re-announces the value after, once the parameter lock is
    // given back and in turn with other announcements (AnnounceInOrder);
    // immediate skips a glide. Any thread but the audio thread (which uses
    // ProcessBlock); waits for the parameter and list locks.
    virtual bool Apply(bool announce, bool immediate);
    // The glide and ramp state reset to the value, and the steps to the
    // range, under the owner's parameter lock (a settings load holds it
    // throughout). Any thread; waits for that lock but on the audio
    // thread, which only tries it and leaves the reset owed when busy.
    void ResetProcessingState();
    void SyncValue() { ResetProcessingState(); }
    // Set-up: the processing state is reset, and links that a glide or a
    // Switch ramp had left short of the value take it now, so a value set
    // before processing starts is heard from the first block. Set-up thread,
    // under the plug-in lock; waits for the list lock.
    void FinishAtTarget();
    // Sets target and current value to v clamped into the range; a NaN is
    // refused (nothing changes). Any thread; allocates nothing.
    void SetValue(double v);

    // Longest value-text template a setting may hold.
    static constexpr int32_t kMaxTemplateLength = 4096;
    static constexpr int32_t kValueModeCount = 10;
    static constexpr int32_t kPanelTypeCount = 19;
    static const char* const kModeNames[kModeCount];
    static const char* const kValueModeNames[kValueModeCount];
    static const char* const kPanelTypeNames[kPanelTypeCount];
    int32_t GetValueMode() const { return valueMode_; }
    const YString& GetGroup() const { return group_; }
    uint32_t GetColor() const { return color_; }
    int32_t GetSelectedTab() const { return selectedTab_; }

    // --- value texts ----------------------------------------------------------
    // The text of the value x by the value mode. Any thread but the audio
    // thread; a re-entered call gets the plain percent text.
    YString FormatValueText(double x);
    // The value a typed text stands for, not limited to the range (the
    // value item clamps it). A re-entered call gets 0.
    double ParseValueText(const YString& text);
    // The value item's texts and clamp: NaN refused, typed values clamped.
    double ClampValue(double value) const override;
    YString FormatPosition(double position) const override;
    double ParseText(const YString& text) const override;
    // 2 for Switch and Trigger; the bank positions for a bank selector;
    // else "Step count" when it is 3 or more, 0 below.
    int32_t GetValueStepCount() const override;
    // Name, with its group first ("Group -> Name") or after it ("Name
    // (Group)"; none for a name starting with '*'); empty without a name.
    YString GetValueDisplayName(bool groupFirst) const override;
    // Without a switch time the ramp position follows the value at once.
    void OnQuietValue(double position) override;
    int32_t GetBankSpan() const;
    // Bank name index modulo the count; empty without names.
    YString GetBankName(int32_t index) const;
    void SetValueMode(int32_t mode) { valueMode_ = mode >= 0 && mode < kValueModeCount ? mode : 0; }
    void SetOffTexts(bool minIsOff, bool maxIsOff, bool originIsOff) {
        minIsOff_ = minIsOff ? 1 : 0;
        maxIsOff_ = maxIsOff ? 1 : 0;
        originIsOff_ = originIsOff ? 1 : 0;
    }
    // Texts longer than kMaxTemplateLength are refused with a YException.
    void SetValueTemplates(const YString& format, const YString& toValue);

    // --- presets and the editor's commands ------------------------------------
    // The value as attribute "<index + 1>" of a preset's node, ten
    // significant digits; nothing when the value stays out of presets.
    void SaveValueToPreset(YXmlNode& node, bool preset) const;
    // The value from a preset: a number (NaN refused, clamped) through the
    // notifying setter, or the default when absent; then applied past any
    // glide. snapshot (may be null) takes the loaded value at the index.
    void LoadValueFromPreset(YXmlNode& node, double* snapshot, bool preset);
    // A new random value applied at once; small moves it by at most 0.1.
    void Randomize(bool small);
    // The editor's button: a toggle (Trigger: 1), or the instant
    // randomizer's whole burst as one undo step under the processing and
    // parameter locks. The locks and the undo suspension are released on
    // every way out; the event queue runs after the locks are gone.
    // GUI thread; allocates.
    void Press();
    // The help mark-up: Info (its mark-up part for order lists; "#name"
    // from the text library), line breaks made paragraphs.
    YString GetHelpText() const;
    // Group without the part up to its first "#".
    YString GetGroupDisplayName() const;
    void SetInfo(const YString& info) { info_ = info; }
    void SetGroup(const YString& group) { group_ = group; }
    void SetPresetLock(const uint8_t* lock) { presetLock_ = lock; }
    void SetActLikeRandomizer(bool on) { StoreUntorn(actLikeRandomizer_, uint8_t(on ? 1 : 0)); }
    void SetStorable(bool storable, bool inPresets) {
        storable_ = storable ? 1 : 0;
        storableInPresets_ = inPresets ? 1 : 0;
    }

    // --- per block (the set runs these) ---------------------------------------
    // audio thread; allocates nothing; never waits.
    bool NeedsProcessing();
    // audio thread; allocates nothing; never waits for a lock a loader or
    // the editor holds.
    void ProcessBlock(int32_t frames);
    // A glide or a Switch ramp that the block's flags found due goes to
    // its end in the block's step (as FinishAtTarget ends it) instead of
    // moving on at its speed. audio thread; allocates nothing; never waits.
    void FinishGlideInNextBlock();
    // audio thread; allocates nothing; waits only for an expression swap.
    void UpdateMeterSources();
    // The GUI change events (of the targets and of the value) that blocks
    // left owed, posted here; a list busy with a loader leaves them for the
    // next call. The plug-in's tick; waits for the global event lock.
    void DeliverOwedNotifications();

    // --- banks -------------------------------------------------------------
    // Where a value x falls among the banks: the banks below and above it
    // and the nearest one (each wrapped or held to the banks), the fraction
    // between the two, and whether links may interpolate at all.
    struct BankPosition {
        int32_t lower = 0;
        int32_t upper = 0;
        int32_t nearest = 0;
        double fraction = 0.0;
        bool interpolating = true;
    };
    BankPosition GetBankPosition(double x) const;
    // A link's value at a bank position: interpolated or the nearest bank,
    // raised to the bank value power, through the link's shape.
    // audio thread; allocates nothing; never waits.
    double GetBankValue(YMultiParameterLink& link, const BankPosition& at) const;
    double GetLinkValueAt(YMultiParameterLink& link, double x) const { return GetBankValue(link, GetBankPosition(x)); }
    // x through the first link's shape and range mode; x itself in Banks
    // mode. The list must have a link.
    double GetFirstLinkValue(double x);
    int32_t GetBankCount() const { return LoadUntorn(bankCount_); }
    // Into 1..128; anything else (0, negative, a text read as 0) gives the
    // default 4. Bank names follow.
    void SetBankCount(int32_t count);
    void ResetBanks();
    void ResizeBankNames();
    YArray<YString>& BankNames() { return bankNames_; }
    YArray<YString>& BankCheckNames() { return bankCheckNames_; }

    // --- dependants ---------------------------------------------------------
    bool AddDependant(int32_t index);
    void RemoveDependant(int32_t index);
    void ClearDependants();
    int32_t GetDependantCount() const;
    // Held by AddDependant, RemoveDependant and ClearDependants; a block
    // only tries it.
    lh::platform::SlimRWLock& DependantsLock() const { return dependantsLock_; }
    // For one link of MultiParameter m: (un)registers m with the
    // MultiParameters its value relies on ("mp" references, or a target
    // that is a MultiParameter's value). set-up thread; allocates.
    void UpdateDependants(YLinkTarget& link, int32_t m, bool add);

    // --- members ------------------------------------------------------------
    YMultiParameterValueItem& ValueItem() { return value_; }
    const YMultiParameterValueItem& ValueItem() const { return value_; }
    YSwitchParameterItem& EnabledItem() { return enabled_; }
    YSwitchParameterItem& VisibleItem() { return visible_; }
    YDoubleParameterItem& SpeedItem() { return speed_; }
    YDoubleParameterItem& SwitchTimeItem() { return switchTime_; }
    YIntParameterItem& StepCountItem() { return stepCount_; }
    // A settings load or reset writes the mode while blocks and other
    // threads' applications read it: each access is whole. Any thread.
    int32_t GetMode() const { return LoadUntorn(mode_); }
    void SetMode(int32_t mode) { StoreUntorn(mode_, mode >= 0 && mode < kModeCount ? mode : kNormal); }
    int32_t GetStyleIndex() const { return editorMode_; }
    void SetStyleIndex(int32_t index) { editorMode_ = index; }
    const YString& GetMultiName() const { return name_; }
    void SetMultiName(const YString& name) { name_ = name; }
    // The randomiser options, the pad switch and the bank count: a settings
    // load writes them under the set-up's locks while the editor's press
    // and another MultiParameter's application (the pad's Y axis) read them
    // before taking those locks, so each access is whole. Any thread.
    bool IsRandomizer() const { return LoadUntorn(randomizer_) != 0; }
    void SetRandomizer(bool on) { StoreUntorn(randomizer_, uint8_t(on ? 1 : 0)); }
    void SetXYPad(bool on) { StoreUntorn(xyPad_, uint8_t(on ? 1 : 0)); }
    void SetXYRatioPower(double power) { xyRatioPower_ = power; }
    void SetBankValuePower(double power) { bankValuePower_ = power; }
    void SetCyclic(bool on) { cyclic_ = on ? 1 : 0; }
    void SetAllowSteppedContinuous(bool on) { allowSteppedContinuous_ = on ? 1 : 0; }
    // As the mode: each access whole. Any thread.
    bool IsFuncDisabled() const { return LoadUntorn(funcDisabled_) != 0; }
    void SetFuncDisabled(bool on) { StoreUntorn(funcDisabled_, uint8_t(on ? 1 : 0)); }
    void SetControlsMPs(bool on) { controlsMPs_ = on ? 1 : 0; }
    double GetLastApplied() const { return LoadUntorn(lastApplied_); }
    bool IsRampActive() const { return LoadUntorn(rampActive_) != 0; }
    // Whether applications may write through the plan made at each refill
    // of the link copies (on by default; off, they take the copies' loops,
    // which give the same bits). Set-up thread; under the list lock, as
    // the copies are.
    void SetApplyPlan(bool on);
    // What the last refill planned: every target's write, and Normal
    // mode's mapping.
    bool HasWritePlan() const { return planWrites_ != 0; }
    bool HasNormalPlan() const { return planNormal_ != 0; }
    // Normal mode's mapping through the plan around every link's program.
    bool HasExpressionPlan() const { return planExpressions_ != 0; }
    double GetRampPosition() const { return LoadUntorn(rampPosition_); }

protected:
    void ReserveLinkCopies(int32_t count) override;

private:
    // Normal or Banks, and the links not yet at the value (a glide).
    bool IsGliding() const;
    // Switch or Trigger: the value lies on the other side of where the
    // ramp stands or heads.
    bool SwitchCrossed() const;
    // Switch or Trigger: the ramp heads for the value's side, the value
    // set to that end. Under the apply guard.
    void StartRamp();
    // One enabled link as an application reads it, refilled from the links
    // whenever a link setting, the owner's parameter list, a target's
    // layout or an event's handlers moved: the range source's numbers
    // through their cells, a curve that is one line over [0, 1] as that
    // line, and the target item found once.
    struct LinkCopy {
        YMultiParameterLink* link;
        // The target, null outside the list; linear when its modulated write
        // is the plain linear value's, which is then called directly, or
        // (flat) written through its cells without reading the item.
        YParameterItem* item;
        YTypedItem<YValue>* linear;
        YLinearTargetCells cells;
        uint8_t flat;
        const double* value;
        const double* range;
        const double* maxValue;
        int32_t rangeMode;
        int32_t target;
        uint8_t shape;       // kNoShape, kLineShape or kCurveShape
        uint8_t expression;  // kNoExpression, kExpressionFirst or kExpressionAfter
        uint8_t invert;
        // Shape, inversion and range mode as one number (FormOf), which picks
        // the mapping loop made for exactly these.
        uint8_t form;
        // The link's program as the plan found it (planPrograms_), or null.
        YLinkExpression* program;
        // How many of the copies right after this one have programs that
        // each give what the one before gives (YLinkExpression::
        // GivesWhatOtherGives): on one value, this run is theirs too.
        int32_t sharedAfter;
        // The line: before lineStart, before; from lineEnd, after.
        double lineStart, lineEnd, before, after, slope, offset;
    };
    // One copy's target write with everything that stays between refills
    // decided: the kept cells and bounds of its target (a plain linear
    // value without value-applied handlers), the numbers its mapping reads
    // (Normal: the range source's Value cell and the Range or MaxValue cell
    // its mode reads; Banks and the pad read the link's bank table), and
    // what a change owes. Steps follow the copies' order, without the
    // copies whose target is outside the list.
    // The target's changed flag is not kept per step: it lies at the same
    // distance from the value's changed flag in every item (both are the
    // item's own; the numbers may live elsewhere), which the plan checks
    // when it is made (planTargetFlag_).
    struct PlanStep {
        double* value;
        uint8_t* valueChanged;
        double* target;
        double min, span, max;  // span: max - min, finite and not negative
        const double* source;
        const double* other;
        YMultiParameterLink* link;
        YParameterItem* item;
        uint32_t bit;
        uint8_t owes;
    };
    // Consecutive steps whose targets share one change mark and one owner:
    // their bits are set together, the owner is marked once.
    struct PlanRun {
        int32_t end;
        std::atomic<uint32_t>* mark;
        YStorable* owner;
    };
    // Steps i and i + 1 side by side, kept at i (any two consecutive steps
    // of a run may be written together), for the flat road: every step's
    // cells hold their own numbers (each changed flag kCellFlagAt bytes on
    // from its number), its processing number lies planTargetAt_ bytes on
    // from its value's, and its top is never passed (planFlat_), so that a
    // pair's write reads nothing but this entry and the two numbers.
    struct alignas(16) PlanPair {
        double min[2];
        double span[2];
        double* cells[2];  // each step's value number
        // Normal mode: each step's source; its other number planOtherAt_
        // bytes on, when that is the same for every step.
        const double* source[2];
        const PlanStep* step;  // step i
        uint32_t bits;
        // The bits of steps i to i + 3 (this pair's and the one two steps
        // on), where that one exists.
        uint32_t quadBits;
    };
    static constexpr ptrdiff_t kCellFlagAt = kValueCellFlagAt;
    static constexpr uint8_t kNoShape = 0, kLineShape = 1, kCurveShape = 2;
    static constexpr uint8_t kNoExpression = 0, kExpressionFirst = 1, kExpressionAfter = 2;
    // The mapping forms: every shape kind, inverted or not, every range mode
    // (kValueOnly standing for a mode outside the table).
    static constexpr int32_t kRangeForms = YLinkTarget::kValueOnly + 1;
    static constexpr int32_t kForms = 3 * 2 * kRangeForms;
    static constexpr uint8_t kMixedForms = 0xff;
    static constexpr uint8_t FormOf(uint8_t shape, uint8_t invert, int32_t rangeMode) {
        const int32_t mode =
            rangeMode >= 0 && rangeMode < YLinkTarget::kValueOnly ? rangeMode : YLinkTarget::kValueOnly;
        return uint8_t(shape + 3 * (invert + 2 * mode));
    }
    // Maps l through n copies that all have the form of the template's
    // arguments into out: MapCopy after CopyShape and the clamp, with the
    // form's branches decided before the loop.
    template <uint8_t Shape, uint8_t Invert, int32_t Mode>
    static void MapRun(const LinkCopy* copies, int32_t n, double l, double* out) {
        for (int32_t i = 0; i < n; ++i) {
            const LinkCopy& copy = copies[i];
            double v = l;
            if constexpr (Shape == kLineShape) {
                v = l < copy.lineStart ? copy.before : l < copy.lineEnd ? copy.slope * l + copy.offset : copy.after;
            } else if constexpr (Shape == kCurveShape) {
                v = copy.link->EvaluateShape(l);
            }
            v = lh::parameters::Clamp01(v);
            const double b = Invert != 0 ? 1.0 - 2.0 * v : 2.0 * v - 1.0;
            out[i] = YLinkTarget::MapRangeAs<Mode>(*copy.value, *copy.range, *copy.maxValue, b);
        }
    }
    // MapRun of a list whose copies all have this form, two copies at a
    // time: the lines' numbers read from lines (copyLines_), the same
    // operations in the same order in each lane. A curve runs one by one.
    template <uint8_t Shape, uint8_t Invert, int32_t Mode>
    static void MapLanes(const LinkCopy* copies, const double* lines, int32_t n, double l, double* out) {
        using lh::parameters::Lanes;
        using lh::parameters::YLinkLanes;
        int32_t i = 0;
        if constexpr (Shape != kCurveShape) {
            const YLinkLanes x = Lanes<YLinkLanes>(l);
            const YLinkLanes one = Lanes<YLinkLanes>(1.0);
            const YLinkLanes two = Lanes<YLinkLanes>(2.0);
            for (; i + 2 <= n; i += 2, lines += kLineNumbers * 2) {
                YLinkLanes v = x;
                if constexpr (Shape == kLineShape) {
                    const YLinkLanes start = LoadLanes(lines), end = LoadLanes(lines + 2);
                    const YLinkLanes before = LoadLanes(lines + 4), after = LoadLanes(lines + 6);
                    const YLinkLanes slope = LoadLanes(lines + 8), offset = LoadLanes(lines + 10);
                    v = x < start ? before : x < end ? slope * x + offset : after;
                }
                v = lh::parameters::LaneClamp01(v);
                const YLinkLanes b = Invert != 0 ? one - two * v : two * v - one;
                const LinkCopy& first = copies[i];
                const LinkCopy& second = copies[i + 1];
                const YLinkLanes value = {*first.value, *second.value};
                YLinkLanes range = value, maxValue = value;
                if constexpr (Mode != YLinkTarget::kValueToMax && Mode != YLinkTarget::kValueOnly) {
                    range = YLinkLanes{*first.range, *second.range};
                }
                if constexpr (Mode == YLinkTarget::kValueToMax) {
                    maxValue = YLinkLanes{*first.maxValue, *second.maxValue};
                }
                StoreLanes(out + i, YLinkTarget::MapRangeIn<Mode>(value, range, maxValue, b));
            }
        }
        MapRun<Shape, Invert, Mode>(copies + i, n - i, l, out + i);
    }
    static lh::parameters::YLinkLanes LoadLanes(const double* p) {
        lh::parameters::YLinkLanes v;
        __builtin_memcpy(&v, p, sizeof v);
        return v;
    }
    static void StoreLanes(double* p, lh::parameters::YLinkLanes v) { __builtin_memcpy(p, &v, sizeof v); }
    // The numbers of a copy's line in copyLines_: lineStart, lineEnd,
    // before, after, slope and offset, each for two copies side by side.
    static constexpr int32_t kLineNumbers = 6;
    // The room copyLines_ needs for count copies (an odd last one fills
    // half a pair).
    static constexpr int32_t LinesRoom(int32_t count) { return kLineNumbers * 2 * ((count + 1) / 2); }
    using MapLanesFunction = void (*)(const LinkCopy*, const double*, int32_t, double, double*);
    template <size_t... F>
    static constexpr std::array<MapLanesFunction, sizeof...(F)> MapLanesOf(std::index_sequence<F...>) {
        return {&MapLanes<uint8_t(F % 3), uint8_t(F / 3 % 2), int32_t(F / 6)>...};
    }
    using MapRunFunction = void (*)(const LinkCopy*, int32_t, double, double*);
    // MapRun of every form, by FormOf: MapRunsOf(std::make_index_sequence<kForms>()).
    template <size_t... F>
    static constexpr std::array<MapRunFunction, sizeof...(F)> MapRunsOf(std::index_sequence<F...>) {
        return {&MapRun<uint8_t(F % 3), uint8_t(F / 3 % 2), int32_t(F / 6)>...};
    }
    // What an application left for the tick.
    static constexpr uint8_t kTargetsOwed = 1, kValueOwed = 2;

    // Apply under the apply guard, false when another application holds it;
    // off the blocks, then the work of callers that met it busy.
    bool ApplyGuarded(bool announce, bool immediate, bool audio);
    // Apply with the waiting rule of the caller: the audio thread tries the
    // list lock and leaves the application to the next block when busy.
    // mode: read once by the caller, so that the whole application (the
    // value for the links and their writes) follows it while a settings
    // load changes the mode meanwhile; kModeUnread: read here under the
    // parameter lock, after the reset owed (an application off the blocks:
    // a load holding that lock is then wholly before or after it).
    static constexpr int32_t kModeUnread = -1;
    bool ApplyLocked(bool announce, bool immediate, bool audio, int32_t mode);
    // The copies brought up to date with the links; false when there is no
    // room for them yet (the links are then read one by one). Under the
    // list lock. audio thread; allocates nothing; never waits.
    // Inline where the applications are, in the source file.
    inline bool RefreshLinkCopies();
    // The copies filled again from the links (RefreshLinkCopies' slow part).
    bool RefillLinkCopies();
    // The curve of a link's copy at x. audio thread; allocates nothing.
    static double CopyShape(const LinkCopy& copy, double x) {
        if (copy.shape == kLineShape) {
            return x < copy.lineStart ? copy.before : x < copy.lineEnd ? copy.slope * x + copy.offset : copy.after;
        }
        return copy.shape == kCurveShape ? copy.link->EvaluateShape(x) : x;
    }
    // A copy's shaped value v in [0, 1] through its inversion and range
    // mode. audio thread; allocates nothing.
    static double MapCopy(const LinkCopy& copy, double v) {
        const double b = copy.invert != 0 ? 1.0 - 2.0 * v : 2.0 * v - 1.0;
        return YLinkTarget::MapRange(copy.rangeMode, *copy.value, *copy.range, *copy.maxValue, b);
    }
    // The application is left to the next block, which the set then runs
    // even while no MultiParameter is active.
    void LeaveToNextBlock();
    // An application that found the guard busy, left to the next block
    // (an application at once with the reset that ends a glide) and to the
    // holder; made here when the holder let go before it could see it (the
    // result is then that application's). Any thread; allocates nothing;
    // never waits.
    [[gnu::cold, gnu::noinline]] bool LeaveBusyApplication(bool announce, bool immediate, bool audio);
    // An application's announcement of the value (AnnounceValue: to the
    // processing through its record, the host and undo, the editor). The
    // processing's part writes the value item, so it is made under the
    // parameter lock as the item's other writes are, and the value is read
    // there for the rest (AnnounceHeld; the caller holds the lock). The
    // host's and the editor's part follows once the lock is given back,
    // one announcement at a time (AnnounceInOrder): a caller that finds
    // another announcing leaves its own to that one, which makes it once
    // more after its own with the value the latest application read. So
    // the last to arrive reports the value after the latest application,
    // never an older one after it, and no caller waits. An application
    // left to a busy holder announces too (AnnounceLeft, holding no lock):
    // the holder's announcement may have read the value before this
    // caller set it. The audio thread announces whole, as it comes. Off
    // the audio thread these wait only for the parameter lock.
    void AnnounceHeld();
    void AnnounceInOrder();
    void AnnounceLeft(bool audio);
    // What a caller meeting the guard busy leaves before it marks it: the
    // next block's retry, and the reset that ends a glide when it applies
    // at once. Any thread; allocates nothing; never waits.
    void LeaveToHolder(bool immediate);
    // ApplyLocked under the guard this thread has just taken, named its
    // holder meanwhile (the reset owed, if any, made under the parameter
    // lock).
    bool ApplyHolding(bool announce, bool immediate, bool audio);
    // One attempt of an application that is being tried again: applied
    // under the guard (met: callers marked it meanwhile) or left to a
    // holder that will see it, true either way; false when the holder let
    // go before the mark, for the caller's loop to try again. Never calls
    // into the retries, so that none of them nests. Any thread; allocates
    // nothing; never waits (off the blocks, the parameter lock apart).
    [[gnu::cold, gnu::noinline]] bool TryApplyOnce(bool announce, bool immediate, bool audio, bool& applied, bool& met);
    // After a caller that met the guard busy left its work: marks the guard
    // met while it is still held, so that the holder's release sees that
    // work (unmarked when this thread holds it); false when the guard was
    // free by then. Any thread; allocates
    // nothing; never waits.
    bool MarkGuardMet();
    // Apply's rare road (and an application's that a caller met): a retry
    // left while it held the MultiParameter, taken off the blocks' thread.
    [[gnu::cold, gnu::noinline]] void TakeRetryOffTheBlocks();
    // ResetProcessingState's reset of the glide and ramp state, under the
    // apply guard.
    void ResetUnderGuard();
    // That reset made under the apply guard (with the defaults' ramp
    // position, direction and trigger when defaults), or owed to the
    // guard's next holder when it is busy. Any thread; never waits.
    void ResetGuardedOrOwed(bool defaults);
    // The defaults' ramp direction and last pulse, under the apply guard.
    void ResetPulse();
    // The reset a busy guard left owed, made by the guard's next holder
    // before anything reads the state; true when there was one. Inline:
    // every application asks, and almost never finds one.
    bool TakeOwedReset() { return resetOwed_.load(std::memory_order_relaxed) != 0 && ResetOwed(); }
    [[gnu::cold, gnu::noinline]] bool ResetOwed();
    // Where an application's owed notifications go: posted now, or left
    // for the tick when a block applies and the owner's tick delivers them.
    bool LeavesNotificationsToTick(bool audio) const;
    // The value the links get (step 5 and 6 of an application).
    double ValueForLinks(bool immediate, int32_t mode);
    void DriveLinks(double l, int32_t mode);
    // DriveLinks without Normal mode's plan: link by link when the copies
    // could not be made (copied false), else through the copies' loops.
    // Out of line, so that the planned road saves no registers for it.
    [[gnu::noinline]] void DriveLinksUnplanned(double l, bool copied);
    void DriveRandomized(double l);
    // The pad's Y axis is next's value.
    void DrivePad(const YMultiParameter& next);
    void DriveBanks(double l);
    // The owner's parameter lock (null without an owner or a lock): a
    // settings load holds it throughout.
    YLockable* OwnerParameterLock() const;
    // The index of the MultiParameter whose value item is item, or -1.
    int32_t FindMultiParameterOfItem(const YParameterItem* item) const;
    YMultiParameter* Neighbour(int32_t offset) const;
    // One link's value to the parameter target, through the modulation
    // write; the notifications it owes are noted for SendOwedNotifications.
    // Under the list lock. audio thread; allocates nothing; never waits.
    void WriteLinkTarget(YMultiParameterLink& link, int32_t target, double c);
    void WriteLinkTarget(YMultiParameterLink& link, double c) { WriteLinkTarget(link, link.GetTargetIndex(), c); }
    // Each copy's target takes its value of copyValues_, in list order.
    // Under the list lock. audio thread; allocates nothing; never waits.
    // Unit: every value is in [+0, 1] already (the Normal road's mappings
    // end in a clamp), so the cells take it without clamping again.
    template <bool Unit>
    void WriteCopyTargets();
    // WriteCopyTargets with copiesOneOwner_ known (OneOwner: set, and more
    // than one copy).
    template <bool Unit, bool OneOwner>
    void WriteCopyTargetsAs();
    // What the copies and the plan were made from: the link settings', the
    // owner's parameter list's, the targets' layout and the events'
    // handlers versions, summed (each only grows, so the sum moves with any).
    // Inline where the applications are, in the source file.
    static inline uint32_t CopiesStamp(const YParameterRegistry* owner);
    // The plan made from the copies at their refill (planSteps_, planRuns_);
    // whether Normal mode may take it.
    void MakePlan();
    // The flat road's pairs, where the steps allow it (MakePlan's last
    // part).
    void MakeFlatPairs();
    // The plan's bank values copied into bankCopy_ (Banks mode, room
    // permitting).
    void MakeBankCopy();
    // The room bankCopy_ needs for count links at the bank count.
    int32_t BankCopyRoom(int32_t count) const { return count * std::max(bankCount_, kDefaultBankCount); }
    // The plan's steps, each target taking position(lanes, &step, index)
    // (in [+0, 1]; a double, or with YLinkLanes this step's and the next's):
    // the cells' write, the bits of each run set together, the owner
    // marked at its first change, what the changes owe noted. The same
    // stores, bits and marks as WriteCopyTargets of the same values.
    // audio thread; allocates nothing; never waits.
    // With the flat road (planFlat_), pairPosition(pair, &step, index) gives
    // the two steps' positions from the pair's entry; without a form of its
    // own, position's two-lane form.
    template <class Position, class PairPosition>
    [[gnu::always_inline]] inline void RunPlan(Position& position, PairPosition& pairPosition) {
        if (planFlat_ != 0) {
            if (planOwes_ != 0) {
                RunPlanAs<true, true, true, true>(position, pairPosition);
            } else {
                RunPlanAs<false, true, true, true>(position, pairPosition);
            }
        } else if (planFromLow_ != 0 && planPairs_ != 0) {
            if (planOwes_ != 0) {
                RunPlanAs<true, true, true, false>(position, pairPosition);
            } else {
                RunPlanAs<false, true, true, false>(position, pairPosition);
            }
        } else if (planFromLow_ != 0) {
            if (planOwes_ != 0) {
                RunPlanAs<true, true, false, false>(position, pairPosition);
            } else {
                RunPlanAs<false, true, false, false>(position, pairPosition);
            }
        } else if (planOwes_ != 0) {
            RunPlanAs<true, false, false, false>(position, pairPosition);
        } else {
            RunPlanAs<false, false, false, false>(position, pairPosition);
        }
    }
    template <class Position>
    [[gnu::always_inline]] inline void RunPlan(Position& position) {
        // A copy: the cells' byte stores could alias the caller's.
        auto pairPosition = [position](const PlanPair&, const PlanStep* steps, int32_t i) {
            return position(lh::parameters::YLinkLanes{}, steps, i);
        };
        RunPlan(position, pairPosition);
    }
    // RunPlan with planOwes_, planFromLow_, planPairs_ and planFlat_ known.
    template <bool Owes, bool FromLow, bool Pairs, bool Flat, class Position, class PairPosition>
    [[gnu::always_inline]] inline void RunPlanAs(Position& position, PairPosition& pairPosition);
    // Two steps' writes at once (Pairs, FromLow): when both values move and
    // both change, the stores of both, the same numbers and flags as one
    // step after the other; false (nothing written) otherwise.
    // audio thread; allocates nothing; never waits.
    // bounds: planMin_, planSpan_ and planMax_'s storage.
    struct PlanBounds {
        const double* min;
        const double* span;
        const double* max;
    };
    [[gnu::always_inline]] static inline bool WritePair(const PlanStep* steps, const PlanBounds& bounds, int32_t i,
                                                        ptrdiff_t targetFlag, lh::parameters::YLinkLanes c);
    // What a flat write of steps at once did: every value changed and all
    // was stored; none moved (each number the position maps to equals an
    // ordered old value, which the step's write keeps, raising only its
    // value's changed flag: only those flags were raised); or neither,
    // nothing written, for the steps' own writes to do.
    enum FlatWrite : uint8_t { kFlatMixed = 0, kFlatChanged = 1, kFlatKept = 2 };
    // A flat pair's two numbers x that the position c maps to, and the old
    // values of their cells.
    struct FlatPairNumbers {
        lh::parameters::YLinkLanes x, old;
    };
    [[gnu::always_inline]] static inline FlatPairNumbers ReadFlatPair(const PlanPair& pair,
                                                                      lh::parameters::YLinkLanes c);
    // kFlatKept's writes, where both numbers equal their ordered old values:
    // the two value flags raised, true; false, nothing written, otherwise.
    [[gnu::always_inline]] static inline bool KeepFlatPair(const PlanPair& pair, const FlatPairNumbers& numbers);
    // Where every flat step's processing number lies, in bytes from its
    // value's, and a lane whose low byte is a raised flag (the rest goes to
    // the padding behind the flag): made once for a walk, so that it stays
    // in a register.
    struct FlatStores {
        ptrdiff_t targetAt;
        lh::parameters::YLinkLanes flags;
    };
    // WritePair on the flat road: the cells from the pair's entry and the
    // plan's distance; the top never passed, so the value is the number
    // the position maps to.
    [[gnu::always_inline]] static inline FlatWrite WriteFlatPair(const PlanPair& pair, const FlatStores& stores,
                                                                 lh::parameters::YLinkLanes c);
    // The value numbers p and q and their processing numbers to x, every
    // flag raised with its number.
    [[gnu::always_inline]] static inline void StoreFlatPair(double* p, double* q, const FlatStores& stores,
                                                            lh::parameters::YLinkLanes x);
    // Two such pairs at once (steps i to i + 3, c for the first, d for the
    // second): when all four values change, the stores of both, the same
    // numbers and flags as one pair after the other; kFlatMixed (nothing
    // written) otherwise, for the pairs' own writes. Only where no two of
    // the four steps' cells overlap (planQuads_).
    [[gnu::always_inline]] static inline FlatWrite WriteFlatQuad(const PlanPair& first, const PlanPair& second,
                                                                 const FlatStores& stores, lh::parameters::YLinkLanes c,
                                                                 lh::parameters::YLinkLanes d);
    // A pair's two steps written one by one, as RunPlanAs writes a step
    // (FromLow): their bits, and 1 << 32 when a change owes the tick.
    template <bool Owes>
    [[gnu::noinline]] static uint64_t WriteStepsOfPair(const PlanPair* pair, ptrdiff_t targetFlag,
                                                       lh::parameters::YLinkLanes c);
    // Normal mode through the plan: every copy has one shape and inversion,
    // so the shaped value is worked out once.
    template <int32_t Mode>
    void DriveNormalPlan(double l);
    // The same with every link's program run on the one shaped value
    // (before the range mode) or on its own mapped value (after), all
    // programs before any write. audio thread; allocates nothing; never
    // waits where expressionTry_ is set.
    template <int32_t Mode>
    void DriveExpressionPlan(double l);
    // run(i, program, link) for each copy i whose link has an expression,
    // under the hold of its program's section: the list's, entered once for
    // all the links that share it; program the link's own (ProgramHeld),
    // from the copy while the plan's hold (planPrograms_). False when a
    // section was busy (expressionTry_: only tried), after which run is
    // called no more.
    template <class Run>
    bool RunPrograms(Run&& run) {
        return RunPrograms(run, [](int32_t, int32_t) { return false; });
    }
    // The same, with repeat(i, count) asked after the run of a kept
    // program that count copies after it share (LinkCopy::sharedAfter):
    // true when it gave those copies copy i's result, so that their
    // programs are not run. Only while no program was swapped since the
    // copies took them (a run's reads may swap one).
    template <class Run, class Repeat>
    bool RunPrograms(Run&& run, Repeat&& repeat);
    // The links' programs taken into the copies for the expression plan,
    // under the list's section (only tried: busy, none are).
    void KeepPrograms();
    // Banks and the pad through the plan (unshaped links, bank value
    // power 1).
    void DriveBanksPlan(const BankPosition& at);
    void DrivePadPlan(const double* w);
    // As WriteLinkTarget, to the target the copy found.
    void WriteCopyTarget(const LinkCopy& copy, double c) {
        YParameterItem* item = copy.item;
        if (item == nullptr) {
            return;
        }
        // A NaN never reaches a target.
        c = c == c ? c : 0.0;
        if (!(copy.linear != nullptr ? copy.linear->YTypedItem<YValue>::WriteModulated(c) : item->WriteModulated(c))) {
            return;
        }
        NoteTargetWritten(*copy.link, *item, copy.linear != nullptr ? item->HasChangeHandlers() : item->OwesTick());
    }
    // The owner's mark and what the write leaves for the tick, after a
    // target's value changed. Handlers connect before the event can run
    // (the events' rule), so owes is read without the global lock; most
    // targets have no control.
    void NoteTargetWritten(YMultiParameterLink& link, YParameterItem& item, bool owes) {
        if (item.GetOwner() != markedOwner_ && item.MarkOwnerChanged()) {
            markedOwner_ = item.GetOwner();
        }
        if (owes) {
            link.changeOwed = 1;
            changesOwed_ = 1;
        }
    }
    // The GUI change events the last writes owe, under one hold of the
    // global event lock; posted while the list lock still keeps the links.
    void SendOwedNotifications();
    // The same on the audio thread before the owner's first tick: only when
    // the global lock is free; busy, the notifications stay owed.
    // audio thread; never waits; allocates only when the GUI queue grows
    void SendOwedNotificationsFromAudio();
    void PostValueChange();
    // The value's change event, posted now or left for the tick (toTick:
    // LeavesNotificationsToTick(audio), when the caller knows it).
    void OweValueChange(bool audio);
    void OweValueChange(bool audio, bool toTick);
    void ApplyDependants(bool audio);
    // A link's bank values blended at a position or by the pad's weights w
    // over n banks, raised to the bank value power; the shape comes after.
    double BankBlend(const YMultiParameterLink& link, const BankPosition& at) const {
        double v;
        if (link.Interpolates() && at.interpolating) {
            const double a = link.Banks()[at.lower];
            v = at.fraction > 0.0 ? a + (link.Banks()[at.upper] - a) * at.fraction : a;
        } else {
            v = link.Banks()[at.nearest];
        }
        return bankValuePower_ != 1.0 ? std::pow(v, bankValuePower_) : v;
    }
    double PadBlend(const YMultiParameterLink& link, const double* w, int32_t n) const;
    // The fast loops of DriveBanks and DrivePad (unshaped links, bank value
    // power 1): the blends of n copies into out, two links at a time with
    // the same operations in the same order in each lane. With Unit every
    // value is clamped as the kept cells' Write clamps it, so that
    // WriteCopyTargets<true> gives the bits WriteCopyTargets<false> gives
    // (only while every target is a kept cell: the others take the blend
    // as it is). audio thread; allocates nothing; never waits.
    // blend(unit) into copyValues_, then the writes: clamped by the blend
    // while every target is a kept cell (unit true), as they are else.
    template <class Blend>
    void WriteBlends(Blend&& blend) {
        if (copiesOneOwner_ != 0) {
            blend(std::true_type{});
            WriteCopyTargets<true>();
        } else {
            blend(std::false_type{});
            WriteCopyTargets<false>();
        }
    }
    template <bool Unit>
    [[gnu::always_inline]] static inline void BlendBanksAs(const LinkCopy* copies, int32_t n, const BankPosition& at,
                                                           double* out);
    template <bool Unit>
    [[gnu::always_inline]] static inline void BlendCornersAs(const LinkCopy* copies, int32_t n, const double* w,
                                                             double* out);
    void OnValueApplied(YEventPayload* payload);
    void OnActivityChanged(YEventPayload* payload);
    void ResetSteps();

    YString FormatByFirstParameter(double x);
    YString FormatInterpolated(double x, bool logarithmic);
    YString FormatByTemplate(double x);
    double ParseByFirstParameter(const YString& text);

    // The settings walk's steps (its own file).
    void StoreNamesAndMode(YStoreContext& context);
    void StoreValueSettings(YStoreContext& context);
    void StoreEditorSettings(YStoreContext& context);
    void StoreBankSettings(YStoreContext& context);
    void StoreEditorMode(YStoreContext& context);
    bool IsCompactLayout() const { return set_ != nullptr && set_->IsCompactMultiParameterLayout(); }

    // The normalised current value as the value item reads it: snapped to
    // its steps when it has three or more.
    double GetSteppedValue() const;

    YMultiParameterSet* set_ = nullptr;
    const uint8_t* presetLock_ = nullptr;  // the guarding MultiParameter's lock byte
    int32_t number_ = 0;
    YString name_, group_, info_;
    int32_t editorMode_ = 0;
    int32_t panelType_ = 0;
    uint8_t sameRow_ = 0;
    uint8_t separateCollapse_ = 0;
    uint8_t collapsed_ = 0;
    uint8_t resizable_ = 1;
    uint8_t resizableY_ = 0;
    uint8_t showName_ = 1;
    uint8_t allowSteppedContinuous_ = 0;
    uint8_t fineControl_ = 0;
    uint8_t advanced_ = 0;
    uint8_t randomizable_ = 1;
    uint8_t machineLearning_ = 1;
    uint8_t funcDisabled_ = 0;
    uint8_t storable_ = 1;
    uint8_t storableInPresets_ = 1;
    uint8_t controlsMPs_ = 0;
    uint8_t generateDoc_ = 1;
    uint32_t color_ = kNoColor;
    uint32_t groupColor_ = kNoColor;
    int32_t selectedTab_ = 0;
    int32_t valueMode_ = 0;
    uint8_t minIsOff_ = 0;
    uint8_t maxIsOff_ = 0;
    uint8_t originIsOff_ = 0;
    YString vmExpression_, vmExpressionToValue_;
    // Created on first use; format and parse share it under the template
    // lock (they may run on two threads at once).
    std::unique_ptr<YValueTextExpression, YValueTextExpressionDeleter> valueText_;
    YCriticalSection templateLock_;
    std::atomic<int32_t> valueTextGuard_{0};
    std::atomic<int32_t> valueParseGuard_{0};
    int32_t mode_ = kNormal;
    uint8_t randomizer_ = 0;
    uint8_t actLikeRandomizer_ = 0;
    uint8_t xyPad_ = 0;
    uint8_t cyclic_ = 0;
    double xyRatioPower_ = 3.0;
    double bankValuePower_ = 1.0;
    int32_t bankCount_ = kDefaultBankCount;
    YArray<YString> bankNames_;
    YArray<YString> bankCheckNames_;

    YSwitchParameterItem enabled_;
    YSwitchParameterItem visible_;
    YMultiParameterValueItem value_{YRange{0.5, 0.0, 1.0}};
    YDoubleParameterItem speed_{YRange{0.0, 0.0, 10.0}};
    YDoubleParameterItem switchTime_{YRange{0.0, 0.0, 60.0}};
    YIntParameterItem stepCount_{1, 1, 1000};

    // Processing state: written under the apply guard (a reset from
    // another thread too, or left owed to the guard's next holder, so that
    // a block's step never mixes with it), each write untorn; read without
    // the guard (the block's flags, the getters) only untorn.
    double lastApplied_ = 0.5;
    uint8_t rampActive_ = 0;
    double rampPosition_ = 0.0;
    double rampDirection_ = 0.0;
    // Also written by the editor's press under the parameter lock, not the
    // guard (an owed defaults' reset writes it under the guard before an
    // application takes that lock): each access untorn.
    double lastTrigger_ = 0.0;
    // Set when a randomised trigger's draw found a program busy: the next
    // application draws whatever the pulse is by then.
    uint8_t drawOwed_ = 0;
    // Set when a block's application found the MultiParameter busy.
    std::atomic<uint8_t> retry_{0};
    // Held (only tried) by the caller making announcements; set by one
    // that found it busy, for the holder to announce once more; the value
    // the latest announced application read (under the parameter lock).
    YCriticalSection announceLock_;
    std::atomic<uint8_t> announceOwed_{0};
    std::atomic<double> announcedPosition_{0.0};
    // The next block's step ends the glide or Switch ramp (set on the audio
    // thread; a reset on another thread clears it: either order is sound).
    std::atomic<uint8_t> finishOwed_{0};
    // A reset that found the guard busy (ResetProcessingState): kResetOwed,
    // with kDefaultsOwed when it was the defaults' (ResetToDefaults).
    static constexpr uint8_t kResetOwed = 1;
    static constexpr uint8_t kDefaultsOwed = 2;
    std::atomic<uint8_t> resetOwed_{0};
    // 0 free, 1 held; the met mark (MarkGuardMet) added while held.
    std::atomic<int32_t> applyGuard_{0};
    // The thread key of an application holding the guard (ApplyGuarded), 0
    // otherwise: a caller on that same thread meeting the guard is its own
    // re-entry, no work left to it. Written by the holder, read by callers
    // meeting it: each access untorn (a thread reads its own key there only
    // while it holds).
    uint64_t guardHolder_ = 0;
    // An application's writes owe GUI change events (under the list lock).
    uint8_t changesOwed_ = 0;
    // kTargetsOwed and kValueOwed, left by blocks for the tick.
    std::atomic<uint8_t> notificationsOwed_{0};
    // The enabled links in list order (under the list lock), their room
    // made when the links change, and the link settings' version they show.
    YArray<LinkCopy> copies_;
    // What the copies' targets take, worked out for all of them before any
    // is written (so the arithmetic runs as one loop); room made with them.
    YArray<double> copyValues_;
    // The copies' lines, two copies side by side (MapLanes); room made with
    // them.
    YArray<double> copyLines_;
    // CopiesStamp at the refill, and the owner it was read from.
    uint32_t copiesStamp_ = 0;
    YParameterRegistry* copiesOwner_ = nullptr;
    // The plan (MakePlan); room made with the copies.
    YArray<PlanStep> planSteps_;
    YArray<PlanRun> planRuns_;
    // The plan's bank values side by side: bank k of step i at
    // k * steps + i, so that Banks and the pad read every link's value of a
    // bank from one run of memory. Made at the refill in Banks mode (the
    // banks' version is part of the stamp); room made with the copies for
    // the bank count, and again when the count changes.
    YArray<double> bankCopy_;
    // The least planned links for which the pad reads the copy: its set-up
    // costs about what it saves on six to eight links.
    static constexpr int32_t kPadCopyFrom = 16;
    // The banks the copy holds (0: none), and whether every one of its
    // links interpolates.
    int32_t bankCopyBanks_ = 0;
    // Its storage, taken when it is made.
    const double* bankRows_ = nullptr;
    uint8_t bankCopyInterpolates_ = 0;
    // Whether every copy's target is a plain kept cell (or outside the
    // list), so that the plan writes them all.
    uint8_t planWrites_ = 0;
    // Whether Normal mode's plan holds: planWrites_, no expression, one
    // form, and one shape (none or the same line) for every copy.
    uint8_t planNormal_ = 0;
    // kExpressionFirst or kExpressionAfter when Normal mode's plan holds
    // but for expressions, which every copy has in that same place, and
    // every copy is a step (none outside the list), so that the programs'
    // results are read by the steps' index.
    uint8_t planExpressions_ = 0;
    // Whether the copies hold their links' programs (LinkCopy::program),
    // every link sharing the list's section: good while the settings
    // version stays copiesSettings_, read before the links at the refill.
    uint8_t planPrograms_ = 0;
    uint32_t copiesSettings_ = 0;
    // Whether a step's change owes its event to the tick.
    uint8_t planOwes_ = 0;
    // The steps' bounds side by side (min, max - min and max of step i at
    // i), so that two steps' are read with one load each; room made with
    // the copies.
    YArray<double> planMin_, planSpan_, planMax_;
    // Their storage, taken when the plan is made (it moves only when room
    // is made, which makes the plan again).
    PlanBounds planBounds_{};
    // Whether no step's cells (value and processing number and both
    // changed flags) overlap the next step's, so that the two can be
    // written at once.
    uint8_t planPairs_ = 0;
    // Where every step's target changed flag lies, in bytes from its
    // value changed flag.
    ptrdiff_t planTargetFlag_ = 0;
    // Whether every step's minimum is a number and its span one of [0, the
    // largest double] (YLinearTargetCells::WriteUnitTo's FromLow).
    uint8_t planFromLow_ = 0;
    // The flat road: planFromLow_ and planPairs_, no step's top ever passed
    // (min + 1 * span is not above max, so no position in [+0, 1] maps
    // above it, and neither bound is too small to be normal), every cell
    // holding its own number and every step's processing number at the
    // same byte distance from its value's; planPairSteps_ made.
    uint8_t planFlat_ = 0;
    // On the flat road: no step's cells overlap those of the three steps
    // after it either, so that four steps can be written at once.
    uint8_t planQuads_ = 0;
    ptrdiff_t planTargetAt_ = 0;
    // Bytes from each step's source to its other number when the same for
    // every step (Normal mode reads both through the pair), else
    // kNoOtherAt.
    static constexpr ptrdiff_t kNoOtherAt = PTRDIFF_MIN;
    ptrdiff_t planOtherAt_ = kNoOtherAt;
    // The pairs (PlanPair), room made with the copies.
    YArray<PlanPair, 0, YArrayAligned> planPairSteps_;
    // Off: every application takes the copies' loops (for comparison).
    uint8_t planOn_ = 1;
    // Whether any copy runs an expression.
    uint8_t copiesRunExpressions_ = 0;
    // The form every copy has when all have one and none runs an
    // expression, else kMixedForms.
    uint8_t copiesForm_ = kMixedForms;
    // The shape kind every copy has, else kMixedForms.
    uint8_t copiesShape_ = kMixedForms;
    // Whether every copy writes plain cells of one change mark and one
    // owner and none owes the tick (WriteCopyTargets' short loop).
    uint8_t copiesOneOwner_ = 0;
    uint8_t copiesValid_ = 0;
    // Set by an application on the audio thread that found a link's
    // expression lock held (a program being swapped): it writes no more and
    // leaves the work to the next block. expressionTry_ points at it while
    // such an application runs, null otherwise (the lock is then waited for).
    uint8_t expressionBusy_ = 0;
    uint8_t* expressionTry_ = nullptr;
    // The applying thread's key (YLinkTarget::ThreadKey), taken once per
    // application for the list lock and the expression locks.
    uint64_t threadKey_ = 0;
    // For the applications that fill every link's variables before the
    // runs: busy (as above) when a program was swapped in after the
    // fills, so that it never runs on variables it was not given.
    void NoteSwapSinceFills(uint32_t settingsBeforeFills) {
        if (YLinkTarget::GetSettingsVersion() != settingsBeforeFills) {
            expressionBusy_ = 1;
        }
    }
    // The owner whose mark the current application set already.
    YStorable* markedOwner_ = nullptr;

    YArray<int32_t> dependants_;
    // Their count, read without the lock so that an application with none
    // takes no lock for them; written under the lock.
    std::atomic<int32_t> dependantCount_{0};
    // Where an application copies the dependants before applying them, so
    // no lock is held meanwhile. Only the applier touches it (the apply
    // guard keeps to one at a time); its room grows by taking the spare.
    YArray<int32_t> dependantsCopy_;
    // Room made by AddDependant for the copy, swapped in by the applier
    // under the lock; what it gives back is freed by a later AddDependant.
    YArray<int32_t> dependantsSpare_;
    mutable lh::platform::SlimRWLock dependantsLock_;
};
