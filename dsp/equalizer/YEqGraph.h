#pragma once
// The equaliser model: its bands with their store walk, the band list, and
// the graph that owns them with the areas, the band parameter items, the
// designed sections and the per-channel processing. The filter design is the
// subclass's (YSideChainEq for the side chain).
#include "core/concurrency/YCriticalSection.h"
#include "core/concurrency/YEvent.h"
#include "core/concurrency/YUntorn.h"
#include "core/containers/YArray.h"
#include "dsp/equalizer/YEqBandItems.h"
#include "dsp/equalizer/YEqSectionList.h"
#include "dsp/equalizer/YGraphAreaLayer.h"
#include "plugin/parameters/YStoreContext.h"
#include "simd/biquad/YBiquad.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

class YParameterItem;
class YStorable;

namespace lh::dsp {

class YEqGraph;

// Log10 of 20 Hz and 20 kHz, the frequency range of every band.
inline constexpr double kEqMinLogFrequency = 1.3010299956639813;
inline constexpr double kEqMaxLogFrequency = 4.301029995663981;
inline constexpr double kEqMaxGainDb = 24.0;
// The width position of Q 1/sqrt(2), every band's default.
inline constexpr double kEqDefaultWidth = 0.8746168546108438;
// One bitmap per band in the graph's views, so no more bands than this.
inline constexpr int32_t kMaxEqBands = 32;
// Sections a band of this model can turn into: the band and, for a cut, its
// order's repeats, for a peak or shelf, its harmonic copies. This model's
// bands have no slope cascades, so this bounds every band it designs; the
// side chain's rooms are sized by it and a design beyond it would be cut off.
inline constexpr int32_t kMaxEqSectionsPerBand = std::max(kMaxEqBandOrder, kMaxEqHarmonics) + 1;
// The sections of the model's own high-pass and low-pass cascades.
inline constexpr int32_t kEqCascadeSections = 10;

// A band: the record the design reads holds the edited values; the applied
// copies are what the design uses, so that a change can glide.
//
// A worker's design reads the applied values and the settings the items
// write while blocks and set-up write them: each is written and read in one
// untorn access (LoadUntorn, StoreUntorn).

class YEqBand : public YEqBandRecord {
public:
    explicit YEqBand(int32_t index);
    virtual ~YEqBand() = default;

    uint8_t enabled = 1;
    uint8_t mute = 0;
    double appliedFrequency = 0.0;
    double appliedGain = 0.0;
    double appliedWidth = kEqDefaultWidth;
    double appliedDepth = 0.0;
    // The applied record the last design read; sections point at it.
    YEqBandRecord designed;

    int32_t GetIndex() const { return index_; }
    uint8_t& Left() { return flags[0]; }
    uint8_t& Right() { return flags[1]; }
    // The edited frequency, gain and width (and the harmonic depth) become
    // the applied ones.
    virtual void CopyToApplied();
    // The band's element of a settings tree ("point"). Loading clamps the
    // width and refuses non-finite numbers; the band list clamps frequency
    // and gain. set-up thread; allocates.
    virtual void Store(YStoreContext& context);

protected:
    // How a kind of band names its types and what its order defaults to.
    struct StoreForm {
        int32_t typeCount;
        const char* (*typeName)(int32_t type);
        int32_t (*findType)(const YString& name);  // -1 when absent
        int32_t defaultOrder;
        int32_t maxOrder;
    };
    // The keys every kind of band shares, in their stored order.
    void StoreBand(YStoreContext& context, const StoreForm& form);
    // The sixteen copy flags in the "Harmonics" child; a load without the
    // child turns them all on.
    void StoreHarmonicFlags(YStoreContext& context);

private:
    int32_t index_;
};

class YEqBandList {
public:
    YOwnedPointerArray<YEqBand> bands;
    double minFrequency = kEqMinLogFrequency;
    double maxFrequency = kEqMaxLogFrequency;
    double minGain = -kEqMaxGainDb;
    double maxGain = kEqMaxGainDb;

    int32_t GetCount() const { return bands.GetCount(); }
    YEqBand& operator[](int32_t index) const { return *bands[index]; }
    // The band points under the node ("point" children): storing replaces
    // the node's children; loading fills the bands in order, disables the
    // bands without a point and clamps frequencies and gains.
    // set-up thread; allocates.
    void Store(YStoreContext& context);
};

// The history of one channel through the model's sections, made at set-up
// for as many sections as the model can design.
struct YEqChannelState {
    YArray<BiquadState, 4> bandStates;  // all made at set-up, zeroed while unused
    int32_t activeCount = 0;            // the states the current design uses
    BiquadState highPass[kEqCascadeSections] = {};
    BiquadState lowPass[kEqCascadeSections] = {};

    // set-up thread; allocates.
    void Reserve(int32_t sections) {
        if (sections > bandStates.GetCount()) bandStates.SetCount(sections);
    }
    // audio thread; allocates nothing; never waits.
    void Clear();
};

// One of the model's own cut cascades.
struct YEqCascade {
    uint8_t on = 0;
    int32_t count = 0;
    YBiquad sections[kEqCascadeSections];
};

class YEqGraph : public YTrackedObject {
public:
    YEqGraph();
    YEqGraph(const YEqGraph&) = delete;
    YEqGraph& operator=(const YEqGraph&) = delete;
    ~YEqGraph() override;

    // --- the model --------------------------------------------------------
    int32_t bandCount = 0;  // the number of bands the model is to have
    YEqBandList bandList;
    YGraphAreaLayer areas;
    uint8_t autoListenEnabled = 0;
    // The model's optional high-pass and low-pass: a log10 frequency and a
    // slope index each, both null when the model has none.
    double* highPassFrequency = nullptr;
    int32_t* highPassSlope = nullptr;
    double* lowPassFrequency = nullptr;
    int32_t* lowPassSlope = nullptr;
    YEqBandItems bandItems;
    YStorable* owner = nullptr;
    YThreadEvent changeEvent;
    YCriticalSection lock;

    // --- design and processing -------------------------------------------
    double sampleRate = 44100.0;
    int32_t channelCount = 0;
    YEqSectionList sections;
    int32_t sectionCount = 0;  // the designed entries of sections
    uint8_t bandProcessing = 1;
    uint8_t parallel = 0;
    int32_t combinationMode = 0;  // with parallel: 2 sums the bands, others average them
    YEqCascade highPassCascade;
    YEqCascade lowPassCascade;

    // Makes the band objects match the band count (when forced or when the
    // numbers differ, in the default layout); then the applied copies and
    // the parameter items follow the bands. set-up thread; allocates.
    void SetupBands(bool force);
    // Every band's edited values become its applied ones.
    void CopyBandsToApplied();
    // set-up thread; allocates nothing.
    virtual void SetFormat(int32_t channels, double rate);
    // The most sections a design of the current bands can produce.
    int32_t GetMaxSectionCount() const;
    // Grows the section list to the most sections a design can need, so
    // that designs on the audio thread never allocate. set-up thread; allocates.
    void ReserveSections();

    // The band items' changes: the design is redone at the next block and
    // a change notification names the item.
    void MarkDesignPending() { designPending_.store(1, std::memory_order_release); }
    // audio thread; allocates nothing; never waits.
    bool TakeDesignPending() { return designPending_.exchange(0, std::memory_order_acq_rel) != 0; }
    bool IsDesignPending() const { return designPending_.load(std::memory_order_acquire) != 0; }
    // From the GUI or the host: posts the notification at once, when the
    // event has listeners and none is pending. May wait for the global lock.
    void NoticeChange(YParameterItem* item);
    // Posts the notification alone (a design that just ran). May wait for
    // the global lock.
    void PostChange(YParameterItem* item);
    // From the audio thread: only records that a notification is due (no
    // lock); PostDueNotice posts it later. audio thread; allocates nothing;
    // never waits.
    void NoticeChangeFromAudio(YParameterItem* item);
    // GUI thread (the tick): posts a notification recorded by the audio
    // thread. May wait for the global lock.
    void PostDueNotice();

    // The model's high-pass and low-pass cut filters at the model's rate into
    // the two cascades (both off while `bandsReplaced`: a band or a point
    // is being listened to), then the change notification.
    // set-up thread; allocates nothing.
    void DesignPassPair(YEqCascade& highPass, YEqCascade& lowPass, bool bandsReplaced);
    // Designs every band's sections at the model's rate (under the lock).
    // set-up thread, or the audio thread with the sections reserved;
    // allocates nothing then.
    virtual void DesignFilters() {}

    // One channel through the designed sections; ch chooses each section's
    // flag for even or odd channels. src and dst may be the same buffer.
    // audio thread; allocates nothing; never waits.
    void ProcessChannel(int32_t ch, YEqChannelState& record, const float* src, float* dst, int32_t n);

protected:
    // A new band of the model's kind. set-up thread; allocates.
    virtual YEqBand* CreateBand(int32_t index) { return new YEqBand(index); }
    // The default layout of the current bands.
    virtual void LayOutBands();

private:
    void RunBands(int32_t ch, YEqChannelState& record, const float* src, float* dst, int32_t n);
    void RunBandsParallel(int32_t ch, YEqChannelState& record, const float* src, float* dst, int32_t n);

    std::atomic<uint8_t> designPending_{0};
    std::atomic<YParameterItem*> dueNotice_{nullptr};
};

}  // namespace lh::dsp
