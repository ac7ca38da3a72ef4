#pragma once
// Value objects: one setting with its range, steps, default, display format
// and the conversions between the number, its normalised position in [0, 1]
// and texts. Every parameter item embeds one; GUI controls and settings
// objects use them on their own.
//
// Families: YValue (double), YIntValue (int32), YBoolValue (int8) and
// YEnumValue (the index of a choice). The kinds with special scales and
// texts (logarithmic, time, percent, ratio ...) are in YValueKinds.h.
//
// Threads: the audio thread reads the number (Get) and converts positions
// (GetNormalized, NormalizedToValue, CurveForward, CurveInverse and their
// array forms): "audio thread; allocates nothing; never waits". Everything
// that makes or reads a text allocates and belongs to the GUI or set-up
// thread. The number is read and written in one untorn access: a store reads
// values while blocks write them, and a bound number may be read by a
// worker's design meanwhile.
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/concurrency/YUntorn.h"
#include "core/strings/YString.h"
#include "plugin/parameters/ValueMath.h"
#include "plugin/parameters/YStoreContext.h"

class YVariant;
class YXmlNode;

// The number of a value: its own storage, the changed flag that set
// operations raise and the reader of the change clears, and the number the
// value reads and writes (its own storage unless bound to a field of
// processing code). The flag lies right after the number, so that a writer
// of many cells holding their own numbers raises it with the number in one
// store (StoreNumberAndFlag).
template <class T>
struct YValueCell {
    T number{};
    uint8_t changed = 0;
    T* target = nullptr;

    YValueCell() = default;
    // A source cell holding its own number, marked changed.
    explicit YValueCell(T value) : number(value), changed(1), target(&number) {}
    // A source cell bound to a number elsewhere; that number becomes the
    // default of the value built from it.
    YValueCell(T* where, uint8_t changedFlag) : changed(changedFlag), target(where) {}

    // The target may point into the cell itself, so a cell never moves.
    YValueCell(const YValueCell&) = delete;
    YValueCell& operator=(const YValueCell&) = delete;

    // Takes over a source cell by the constructors' rule: a source that
    // holds its own number gives this cell its own storage (the number
    // copied only when the source is marked changed); a bound source binds
    // this cell to the same number.
    void TakeFrom(const YValueCell& source) {
        if (source.target == &source.number) {
            target = &number;
            number = source.changed != 0 ? source.number : T{};
        } else {
            target = source.target;
        }
        changed = source.changed;
    }

    // Writes x, marks the cell changed and returns the number it replaced.
    T Exchange(T x) {
        const T old = LoadUntorn(*target);
        changed = 1;
        StoreUntorn(*target, x);
        return old;
    }
};

// The bytes from a double cell's number to its changed flag.
inline constexpr ptrdiff_t kValueCellFlagAt =
    ptrdiff_t(offsetof(YValueCell<double>, changed)) - ptrdiff_t(offsetof(YValueCell<double>, number));
static_assert(kValueCellFlagAt == ptrdiff_t(sizeof(double)) && sizeof(YValueCell<double>) == 3 * sizeof(double));

// The number of a double cell that holds its own (number points at
// YValueCell::number) and its changed flag, from one register: the low
// lane is the number, the high lane's low byte the flag (the rest of it
// goes to the padding behind the flag). One 16-byte move, in which the
// number's aligned eight bytes are whole as in StoreUntorn: the processors
// we run on split a move across a cache line at the line, on a multiple of
// eight (what they do, not what the instruction set promises). For a writer
// of many cells that raises every flag with its number.
// Any thread; allocates nothing; never waits.
inline void StoreNumberAndFlag(double* number, YUntornPair numberAndFlag) {
#ifdef LH_UNTORN_DOUBLE_MOVES
    // Bytes, so that the store may alias whatever reads the cell.
    struct CellBytes {
        unsigned char bytes[16];
    };
    asm volatile("movupd %1, %0" : "=m"(*reinterpret_cast<CellBytes*>(number)) : "x"(numberAndFlag));
#else
    StoreUntorn(*number, numberAndFlag[0]);
    reinterpret_cast<uint8_t*>(number)[kValueCellFlagAt] = uint8_t(std::bit_cast<uint64_t>(numberAndFlag[1]));
#endif
}

// Tags of the three families; YBoolValue and YPowerOfTwoValue share the
// integer tag.
enum class YValueKindTag : int32_t { Real = 1, Integer = 2, Choice = 3 };

// An object that an owner hangs on a value; deleted with it.
class YValueCompanion {
public:
    virtual ~YValueCompanion() = default;
};

class YValueBase {
public:
    YValueBase();
    YValueBase(const YValueBase&) = delete;
    YValueBase& operator=(const YValueBase&) = delete;
    virtual ~YValueBase();

    // The current number as text, for settings trees.
    virtual YString GetText() const { return YString(); }
    virtual void SetText(const YString& text) {}
    // changed = 1, number = default; true when the number changed.
    virtual bool ResetToDefault() = 0;
    virtual bool IsDefault() const { return false; }
    // Writes the number under the id unless it is the default; reads it
    // back, or resets to the default when the attribute is absent.
    virtual void Store(YStoreContext& context);
    // Range, default, steps and format from a GUI description element.
    virtual void LoadAttributes(YXmlNode& element);
    virtual YValueKindTag GetKindTag() const = 0;

    // The text a control shows for the current number.
    virtual YString GetDisplayText() const { return FormatValue(); }
    virtual YString FormatValue() const = 0;
    // Reads a typed text; false (nothing changed) when it does not parse.
    virtual bool SetDisplayText(const YString& text) = 0;
    // Brings the number into range; changed = 1 when it had to.
    virtual void Clamp() = 0;
    // count coarse steps of inc x 2^shift (at most maxinc); true when the
    // number changed.
    virtual bool Step(int32_t count, int32_t shift) = 0;
    virtual bool StepFine(int32_t count) = 0;
    virtual bool SetFromSeconds(double seconds) { return false; }

    // The curve between a fraction of the range and a position: audio
    // thread; allocates nothing; never waits.
    virtual double CurveForward(double fraction) const { return fraction; }
    virtual double CurveInverse(double position) const { return position; }
    virtual void CurveInverseArray(double* positions, int32_t count) const {}
    virtual void CurveInverseArrayFloat(float* positions, int32_t count) const {}
    // audio thread; allocates nothing; never waits.
    virtual double ValueToNormalized(double x) const { return 0.0; }
    // audio thread; allocates nothing; never waits.
    virtual double GetNormalized() const = 0;
    virtual double GetNormalizedQuantized() const { return GetNormalized(); }
    virtual bool SetNormalized(double position) = 0;
    virtual YString FormatNormalized(double position) const = 0;
    // The position a typed text stands for, without changing the number.
    virtual double ParseToNormalized(const YString& text) const = 0;
    virtual double GetCentreNormalized() const { return 0.0; }
    // 0 for continuous values.
    virtual int32_t GetStepCount() const = 0;
    virtual bool SetStep(int32_t step) = 0;

    const YTinyString& GetId() const { return id_; }
    void SetId(const YString& id) { id_.Assign(id); }
    // Takes ownership of an object that lives as long as the value.
    void SetCompanion(YValueCompanion* companion);
    YValueCompanion* GetCompanion() const { return companion_; }
    bool IsConstructing() const { return constructing_ != 0; }

protected:
    // Constructors of the families clear it when they are done.
    void EndConstruction() { constructing_ = 0; }

private:
    void ReleaseCompanion();

    YTinyString id_;
    int32_t companionKind_ = 0;  // 0 none, 2 owned
    YValueCompanion* companion_ = nullptr;
    uint8_t constructing_ = 1;
};

// A real number.
class YValue : public YValueBase {
public:
    // Range 0 to 1, number 0 (changed), format "{0.2}".
    YValue();
    // The number from the cell, clamped into [min, max]; format "{+0.2} dB".
    YValue(const YValueCell<double>& cell, double min, double max);

    // audio thread; allocates nothing; never waits.
    double Get() const { return LoadUntorn(*cell_.target); }
    double* GetTarget() const { return cell_.target; }
    bool IsChanged() const { return cell_.changed != 0; }
    void ClearChanged() { cell_.changed = 0; }
    void MarkChanged() { cell_.changed = 1; }
    // Sets the number as the set operations do: changed = 1, the number
    // takes x when it differs, Clamp; true when the number changed.
    bool SetValue(double x);
    // SetValue with the clamp of kind V called directly, for the item that
    // embeds a value of exactly that kind. audio thread; allocates nothing;
    // never waits.
    template <class V>
    bool SetValueAs(double x) {
        double& v = *cell_.target;
        const double old = LoadUntorn(v);
        cell_.changed = 1;
        if (lh::parameters::Differs(x, old)) {
            StoreUntorn(v, x);
        }
        static_cast<V*>(this)->V::Clamp();
        return lh::parameters::Differs(old, LoadUntorn(v));
    }
    // Reads and writes a number of the owner's from now on (marked changed).
    void BindNumber(double* where) {
        cell_.target = where;
        cell_.changed = 1;
        TouchLayout();
    }
    // Where the number lives (the cell and its changed flag) and its
    // bounds, for a writer that keeps them between writes instead of
    // reading them through the value each time. The audio thread may read.
    uint8_t* GetChangedFlag() { return &cell_.changed; }

    // A count that moves whenever a value's number is bound elsewhere or
    // its bounds change, and with it whatever else a kept copy of a
    // target's cells depends on (YParameterItem moves it too): a writer
    // that kept them takes them again when it finds the count moved.
    // Any thread; allocates nothing; never waits.
    static uint32_t GetLayoutVersion() { return layoutVersion_.load(std::memory_order_acquire); }
    static void TouchLayout() { layoutVersion_.fetch_add(1, std::memory_order_acq_rel); }

    double GetMin() const { return min_; }
    double GetMax() const { return max_; }
    // New bounds, then RangeChanged.
    void SetRange(double min, double max);
    double GetDefault() const { return default_; }
    void SetDefault(double value) { default_ = value; }
    double GetInc() const { return inc_; }
    double GetMaxInc() const { return maxinc_; }
    void SetIncrements(double inc, double maxinc) {
        inc_ = inc;
        maxinc_ = maxinc;
    }
    int32_t GetSteps() const { return steps_; }
    void SetSteps(int32_t steps) { steps_ = steps; }
    double GetCentre() const { return centre_; }
    void SetCentre(double centre) { centre_ = centre; }
    const YTinyString& GetFormat() const { return format_; }
    void SetFormat(const YString& format) { format_.Assign(format); }

    YString GetText() const override;
    void SetText(const YString& text) override;
    bool ResetToDefault() override;
    bool IsDefault() const override;
    void LoadAttributes(YXmlNode& element) override;
    YValueKindTag GetKindTag() const override { return YValueKindTag::Real; }
    YString FormatValue() const override { return FormatNumber(Get()); }
    bool SetDisplayText(const YString& text) override;
    void Clamp() override {
        double& cell = *cell_.target;
        const double v = LoadUntorn(cell);
        // NaN is out of every range: it goes to the minimum like a low number.
        if (!(v >= min_)) {
            StoreUntorn(cell, min_);
            cell_.changed = 1;
        } else if (v > max_) {
            StoreUntorn(cell, max_);
            cell_.changed = 1;
        }
    }
    bool Step(int32_t count, int32_t shift) override;
    bool StepFine(int32_t count) override;
    double ValueToNormalized(double x) const override;
    double GetNormalized() const override;
    double GetNormalizedQuantized() const override;
    bool SetNormalized(double position) override;
    YString FormatNormalized(double position) const override { return FormatNumber(NormalizedToValue(position)); }
    double ParseToNormalized(const YString& text) const override;
    double GetCentreNormalized() const override { return CurveForward(centre_); }
    int32_t GetStepCount() const override { return 0; }
    bool SetStep(int32_t step) override;

    // Clamps the number and derives the steps from the range.
    virtual void RangeChanged();
    // audio thread; allocates nothing; never waits.
    virtual double NormalizedToValue(double position) const { return CurveInverse(position) * (max_ - min_) + min_; }
    // audio thread; allocates nothing; never waits.
    virtual void NormalizedToValues(double* positions, int32_t count) const;
    // audio thread; allocates nothing; never waits.
    virtual void NormalizedToValuesFloat(float* positions, int32_t count) const;

protected:
    // The display text of x: the format, or 4 decimals without one.
    YString FormatNumber(double x) const;
    // Reads a typed number through the format (exactly one field must be
    // captured) or, without a format, as a plain number.
    bool ParseNumber(const YString& text, double& x) const;
    // StepFine of the curved kinds: count steps of 0.00025 in positions.
    bool StepFineInPositions(int32_t count);
    // The step rule of the constructors and RangeChanged.
    void DeriveIncrements();

private:
    inline static std::atomic<uint32_t> layoutVersion_{0};

    YValueCell<double> cell_;
    double min_ = 0.0;
    double max_ = 1.0;
    double inc_ = 0.00025;
    double maxinc_ = 0.0025;
    double default_ = 0.0;
    int32_t steps_ = 0;
    double centre_ = 0.0;
    YTinyString format_;
};

// An integer number held in T: YIntValue (int32) and YBoolValue (int8).
template <class T>
class YIntegralValue : public YValueBase {
public:
    // audio thread; allocates nothing; never waits.
    T Get() const { return LoadUntorn(*cell_.target); }
    T* GetTarget() const { return cell_.target; }
    bool IsChanged() const { return cell_.changed != 0; }
    void ClearChanged() { cell_.changed = 0; }
    void MarkChanged() { cell_.changed = 1; }
    bool SetValue(T x);
    // Reads and writes a number of the owner's from now on (marked changed).
    void BindNumber(T* where) {
        cell_.target = where;
        cell_.changed = 1;
    }

    T GetMin() const { return min_; }
    T GetMax() const { return max_; }
    void SetRange(T min, T max);
    T GetDefault() const { return default_; }
    void SetDefault(T value) { default_ = value; }
    T GetInc() const { return inc_; }
    T GetMaxInc() const { return maxinc_; }
    void SetIncrements(T inc, T maxinc) {
        inc_ = inc;
        maxinc_ = maxinc;
    }
    double GetCentre() const { return centre_; }
    void SetCentre(double centre) { centre_ = centre; }
    const YTinyString& GetFormat() const { return format_; }
    void SetFormat(const YString& format) { format_.Assign(format); }

    YString GetText() const override;
    void SetText(const YString& text) override;
    bool ResetToDefault() override;
    bool IsDefault() const override { return Get() == default_; }
    void LoadAttributes(YXmlNode& element) override;
    YValueKindTag GetKindTag() const override { return YValueKindTag::Integer; }
    YString FormatValue() const override { return FormatNumber(Get()); }
    bool SetDisplayText(const YString& text) override;
    void Clamp() override;
    bool Step(int32_t count, int32_t shift) override;
    bool StepFine(int32_t count) override;
    double ValueToNormalized(double x) const override;
    double GetNormalized() const override;
    bool SetNormalized(double position) override;
    YString FormatNormalized(double position) const override { return FormatNumber(NormalizedToValue(position)); }
    double ParseToNormalized(const YString& text) const override;
    double GetCentreNormalized() const override { return CurveForward(centre_); }
    int32_t GetStepCount() const override { return int32_t(max_) - int32_t(min_) + 1; }
    bool SetStep(int32_t step) override;

    virtual void RangeChanged();
    // audio thread; allocates nothing; never waits.
    virtual T NormalizedToValue(double position) const;
    // audio thread; allocates nothing; never waits.
    virtual void NormalizedToValues(double* positions, int32_t count) const;
    // audio thread; allocates nothing; never waits.
    virtual void NormalizedToValuesFloat(float* positions, int32_t count) const;

protected:
    YIntegralValue(const YValueCell<T>& cell, T min, T max, T inc, T maxinc, const char* format);

    virtual YString FormatNumber(T x) const;
    // The number of a typed text without a format: an integer, or for the
    // 8-bit family a flag.
    virtual T ParsePlain(const YString& text) const;
    // An attribute of a description as a number of this family.
    virtual T FromVariant(const YVariant& value) const;
    bool ParseNumber(const YString& text, T& x) const;

private:
    YValueCell<T> cell_;
    T min_;
    T max_;
    T inc_;
    T maxinc_;
    T default_;
    double centre_ = 0.0;
    YTinyString format_;
};

extern template class YIntegralValue<int32_t>;
extern template class YIntegralValue<int8_t>;

class YIntValue : public YIntegralValue<int32_t> {
public:
    // Range 0 to 1, number 0 (changed), inc 1, maxinc 10, format "{+0}".
    YIntValue();
    YIntValue(const YValueCell<int32_t>& cell, int32_t min, int32_t max);
};

// An 8-bit flag number (0 or 1 in practice).
class YBoolValue : public YIntegralValue<int8_t> {
public:
    // Range 0 to 1, steps of 1, no format.
    explicit YBoolValue(const YValueCell<int8_t>& cell);

    // Both zero or both non-zero.
    bool IsDefault() const override { return (Get() != 0) == (GetDefault() != 0); }

protected:
    // An empty text is 0; otherwise 1 unless it starts with '0'.
    int8_t ParsePlain(const YString& text) const override;
    // Every number of a description is read as a flag.
    int8_t FromVariant(const YVariant& value) const override;
};

// The index of a choice among count entries (texts not owned).
class YEnumValue : public YValueBase {
public:
    // Bit 0 of the flags: stored by entry text instead of by index.
    static constexpr uint8_t kStoreByText = 0x01;

    YEnumValue(int32_t count, int32_t defaultIndex, int32_t index, const char* const* entries);

    // audio thread; allocates nothing; never waits.
    int32_t Get() const { return LoadUntorn(*cell_.target); }
    int32_t* GetTarget() const { return cell_.target; }
    bool IsChanged() const { return cell_.changed != 0; }
    void ClearChanged() { cell_.changed = 0; }
    void MarkChanged() { cell_.changed = 1; }
    // changed = 1, index = i, Clamp; true when the index changed.
    bool SetIndex(int32_t index);
    // Reads and writes an index of the owner's from now on (marked changed).
    void BindIndex(int32_t* where) {
        cell_.target = where;
        cell_.changed = 1;
    }

    int32_t GetCount() const { return count_; }
    int32_t GetDefault() const { return default_; }
    void SetDefault(int32_t index) { default_ = index; }
    // A new table of count entries; the index is clamped to it.
    void SetEntries(const char* const* entries, int32_t count);
    // Reads the table through a pointer that the owner keeps up to date.
    void BindEntries(const char* const* const* entries) { entries_ = entries; }
    // The entry text, empty for an index outside the table.
    YString GetEntry(int32_t index) const;
    // The index of the entry equal to text without case and accents, or -1.
    int32_t FindEntry(const YString& text) const;
    uint8_t GetFlags() const { return flags_; }
    void SetFlags(uint8_t flags) { flags_ = flags; }
    int32_t GetDefineField() const { return defineField_; }
    void SetDefineField(int32_t value) { defineField_ = value; }

    YString GetText() const override { return GetDisplayText(); }
    void SetText(const YString& text) override;
    bool ResetToDefault() override;
    bool IsDefault() const override { return Get() == default_; }
    void LoadAttributes(YXmlNode& element) override;
    YValueKindTag GetKindTag() const override { return YValueKindTag::Choice; }
    YString FormatValue() const override { return GetEntry(Get()); }
    bool SetDisplayText(const YString& text) override;
    void Clamp() override;
    bool Step(int32_t count, int32_t shift) override;
    bool StepFine(int32_t count) override;
    double GetNormalized() const override { return IndexToNormalized(Get()); }
    bool SetNormalized(double position) override { return SetIndex(NormalizedToIndex(position)); }
    YString FormatNormalized(double position) const override { return GetEntry(NormalizedToIndex(position)); }
    double ParseToNormalized(const YString& text) const override;
    int32_t GetStepCount() const override { return count_; }
    bool SetStep(int32_t step) override;

    // The index a position selects: nearest(count x n - 0.5) within the
    // table. audio thread; allocates nothing; never waits.
    int32_t NormalizedToIndex(double position) const;
    // index / (count - 1); 0 for a table of fewer than two entries.
    // audio thread; allocates nothing; never waits.
    double IndexToNormalized(int32_t index) const;

private:
    int32_t count_;
    int32_t default_;
    YValueCell<int32_t> cell_;
    const char* const* const* entries_;
    const char* const* table_;
    uint8_t flags_ = 0;
    int32_t defineField_ = -1;
    int32_t ownerFields_[4] = {-1, -1, -1, -1};
};

// The nearest integer with ties to even, whatever the rounding mode; NaN
// gives 0 and huge numbers the ends of the int32 range.
int32_t NearestEven(double x);
