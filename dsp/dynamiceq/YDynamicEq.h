#pragma once
// The reverb's dynamic equaliser: bands that can follow the level of a
// detector, repeat at harmonic positions and be heard alone. A design turns
// the bands into filter items inside a new design set, off the audio thread;
// ProcessBlock takes the newest set at its next block start, carries the
// running filter and detector state over, and never waits or allocates.
#include "dsp/dynamiceq/EqShapeGraph.h"
#include "dsp/dynamiceq/YDynamicEqParameters.h"
#include "dsp/dynamics/YDynamicsProcessor.h"
#include "dsp/equalizer/YEqBandDynamics.h"
#include "dsp/equalizer/YEqGraph.h"
#include "dsp/equalizer/YEqSectionList.h"
#include "dsp/equalizer/YEqTransientDetector.h"
#include "dsp/gain/YSmoothFade.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace lh::dsp {

// Processing runs through blocks in pieces of this many samples, so that
// every work buffer is sized once by the design whatever the host's block.
inline constexpr int32_t kDynamicEqChunk = 1024;
// Channels a design prepares states for.
inline constexpr int32_t kMaxDynamicEqChannels = 64;
// Largest sample rate a design accepts (and the detector delay is sized by).
inline constexpr double kMaxDynamicEqRate = 384000.0;
// The most sections a band's item designs, which a copy of it fading out
// holds: a band shelf whose two halves each blend the two steepest slope
// cascades (nine sections and ten). Fewer would cut a steep item's copy
// short, or leave it to step at once when its band is switched off.
inline constexpr int32_t kMaxEqLeavingSections = 2 * (2 * kEqButterworthRows - 1);
// Longest detector delay: one second.
inline constexpr double kMaxEqDetectorDelay = 1.0;
// Outputs are held to this magnitude.
inline constexpr float kDynamicEqOutputLimit = 100000.0f;

// How a dynamic band mixes the channels' detector powers. Cross-linked
// (0 < link < 1), channel j hears own x its power plus other x each other
// channel's: own = 2 (1 - link + link / c), other = 2 link / c, so that
// link 0 is each channel alone (x2) and link 1 one shared level. Any thread
struct YEqLinkWeights {
    double own = 2.0;
    double other = 0.0;
};
YEqLinkWeights EqLinkWeights(double link, int32_t channels);
// Fully linked, the summed powers are scaled by 2 / c: a mono channel
// counts double, two channels as they are, four at half. Any thread
inline float EqLinkedPowerScale(int32_t channels) { return channels == 2 ? 1.0f : 2.0f / float(channels); }

class YDynamicEqBand : public YEqBand {
public:
    explicit YDynamicEqBand(int32_t index);
    // The dynamic equaliser's defaults (Order 5, the dynamics reset).
    void ResetForPlacement();
    void CopyToApplied() override;
    // The band's keys with the fifteen type names (in any letter case),
    // Order 0..9 around its default 5, then the dynamics.
    // set-up thread; allocates.
    void Store(YStoreContext& context) override;
    // Every stored field of `other`; the applied copies follow.
    // set-up thread; allocates.
    void CopyFrom(const YDynamicEqBand& other);

    YEqBandDynamics Dynamics;
};

// One designed filter item: a band or one of its harmonics.
class YEqBandFilter {
public:
    YEqBandFilter() = default;
    YEqBandFilter(const YEqBandFilter&) = delete;
    YEqBandFilter& operator=(const YEqBandFilter&) = delete;

    // Everything but the detector processor, from the band's dynamics and
    // the harmonic's own (and its fundamental's) frequency, Q and width.
    // `currentGains` (one per channel, or null) are the totals the last
    // blocks ended with. set-up thread; allocates.
    void Configure(const YEqBandDynamics& dynamics, int32_t type, double gain, double depth, double currentGain,
                   const float* currentGains, double frequency, int32_t channels, double rate, double q, double width,
                   double order, const uint8_t* enables, double baseFrequency, double baseQ, double baseWidth);
    // The item through which a band is heard alone.
    void DesignSolo(const YEqBandDynamics& dynamics, int32_t type, double gain, double frequency, double rate, double q,
                    double width, double order);
    // The item through which a point of the graph is heard.
    void DesignAutoListen(double frequency, double rate, double q);

    // Whether its sections run on the channel: a per-channel dynamic item
    // on more than two channels runs them all.
    bool RunsOn(int32_t channel, int32_t channels) const {
        return enables[channel & 1] != 0 || (!fixed && dynamic && perChannel && channels > 2);
    }

    YEqSectionList& List(int32_t index) { return *lists[index]; }
    const YEqSectionList& List(int32_t index) const { return *lists[index]; }
    int32_t GetListCount() const { return listCount; }

    int32_t bandIndex = -1;
    int32_t harmonic = 0;  // 0: the band itself
    int32_t code = 0;
    bool perChannel = false;
    bool dynamic = false;
    bool fixed = false;
    YOwnedPointerArray<YEqSectionList> lists;
    int32_t listCount = 0;
    uint8_t enables[2] = {1, 1};
    int32_t mode = 0;
    int32_t shape = 0;
    YEqSectionList detectorList;
    double gain = 0.0;
    double depth = 0.0;     // working depth, compensated
    double rawDepth = 0.0;  // the limit of the dynamic gain
    float thresholdTerm = 0.0f;
    double levelFactor = 1.0;
    bool levelFactorOn = false;
    bool transientOn = false;
    float transient = 0.0f;
    YEqTransientSetup transientSetup;
    double link = 1.0;
    bool linkGridEnabled = false;
    YEqLinkGrid linkGrid;
    int32_t delay = 0;  // samples
    bool inputMeasurement = false;
    bool sideChain = false;
    YBiquad sideHighPass;
    YBiquad sideLowPass;
    bool sideHighPassOn = false;
    bool sideLowPassOn = false;
    bool gainShapeOn = false;
    YEnvelope gainShapeCurve;  // the band curve shifted and scaled
    YEnvelopeSegments gainShape;
    std::unique_ptr<YDynamicsProcessor> processor;  // dynamic items only
    YDetectorSettings detectorSettings;             // what the processor was given

private:
    void SizeLists(int32_t count);
    void DesignSideChainFilters(const YEqBandDynamics& dynamics, double rate);
    void CompileGainShape(const YEqBandDynamics& dynamics);
};

// Whether a dynamic item's gain differs by channel: its detector levels not
// linked across the channels.
inline bool HasOwnGains(const YEqBandFilter& item, int32_t channels) {
    return !item.fixed && item.dynamic && item.perChannel && channels > 1;
}

// The running state of one item on one channel.
struct YEqItemChannelState {
    YArray<BiquadState> sections;  // of the item's list for this channel
    YArray<BiquadState> detectorSections;
    BiquadState sideHighPass;
    BiquadState sideLowPass;
    YDetectorState detector;
    YArray<float> delayLine;
    int32_t delayPosition = 0;
    YEqTransientState transient;
    double lastTotal = 0.0;  // band plus dynamic gain at the end of the last block, dB
    // The total gain (dB) its sections followed at the last sample.
    float lastGiven = 0.0f;
};

// The sections of a filter switched off, heard while it fades out: their
// coefficients only (b0, -a1, b1, -a2, b2), which the audio thread copies
// and runs plainly, so that designs carry no section records for them.
struct YEqLeavingSections {
    double coefficients[kMaxEqLeavingSections][5] = {};
    int32_t count = 0;
};

struct YDynamicEqChannel {
    YOwnedPointerArray<YEqItemChannelState> items;
    BiquadState highPass[kEqCascadeSections] = {};
    BiquadState lowPass[kEqCascadeSections] = {};
    // A cut turned off, heard while it fades out.
    BiquadState leavingHighPass[kEqCascadeSections] = {};
    BiquadState leavingLowPass[kEqCascadeSections] = {};
    // The pass items' copies fading out, kMaxEqLeavingSections memories
    // each, as many as the design has room for.
    YArray<BiquadState> leavingItems;
    BiquadState* LeavingItem(int32_t k) { return leavingItems.Data() + k * kMaxEqLeavingSections; }
    // The sections of copies of items whose gain differed by channel (a
    // dynamic item not linked), this channel's own.
    YArray<YEqLeavingSections> ownLeaving;
    // The last two samples the items heard first (after the cut pair),
    // kept while no item runs on the channel, whose memories would hold
    // them: an item entering the next design starts from them.
    double heardLast = 0.0;
    double heardBefore = 0.0;
    // The detector heard alone hears the cut pair's output through filter
    // memories of its own, while its item runs on with the others.
    std::unique_ptr<YEqItemChannelState> listened;
};

class YEqItemIndex;

// A filter going over from the signal it hears to its own output (rising)
// or back (falling): switched at once, a filter that shapes the signal at
// every setting steps by what it takes away or gives back. Audio thread.
using YEqFade = YSmoothFade;

// A band's item switched off or of a band given another type, heard
// while it fades out where it sat:
// its sections, which channels it ran on and what it follows. Its band's
// item and the band's other copies hear the signal beside it, not its
// output: in a row, two boosts (or cuts) half faded would multiply, a peak
// made a shelf bulging by far more than either gives.
struct YEqLeavingItem {
    YEqLeavingSections sections;
    uint8_t enables[2] = {1, 1};
    int32_t bandIndex = -1;
    int32_t harmonic = 0;
    int32_t code = 0;
    // The item of the design that holds it which it runs behind (-1: it
    // runs first): its band's item where the design has one.
    int32_t after = -1;
    // Its place among each channel's own sections (-1: all channels run
    // `sections`).
    int32_t own = -1;
    // Whether it is the item through which its band was heard alone: of
    // the band's type too, it sounds as another filter than the band's own.
    bool alone = false;
    YEqFade fade;
};

// What one design produces: the items, the pass pair and every state and
// buffer the processing of this design needs.
class YDynamicEqDesign {
public:
    YDynamicEqDesign() = default;
    YDynamicEqDesign(const YDynamicEqDesign&) = delete;
    YDynamicEqDesign& operator=(const YDynamicEqDesign&) = delete;

    // The item that the next design step fills (reused when present).
    // set-up thread; allocates.
    YEqBandFilter& AppendItem();
    // States, delay lines and scratch for `channels`. set-up thread; allocates.
    void PrepareStates();
    // Takes over the running state of the items of `old` that design the
    // same band and harmonic, wherever they sit in it. An item or cut
    // filter with no memories to take starts from the signal at its place:
    // its input memories what it hears, its output memories what the one it
    // replaces gave out (another type or order of its band, another slope),
    // else the signal itself, as if it had been passing it unchanged. A
    // high-pass turned on starts from silence. A cut or any band switched
    // on or off, or a band given another type, crossfades, as does every
    // item when a band comes to be heard alone or with the others again,
    // or the listening filter comes or goes.
    // Channels `old` did not have start from the last two samples they
    // passed unchanged (`passedLast`, `passedBefore`, one per channel) and
    // fade in, or from the memories of `dropped` (or null),
    // a design fading out channels `old` dropped, where it has them.
    // audio thread; allocates nothing; never waits.
    void TakeStateFrom(YDynamicEqDesign& old, const double* passedLast, const double* passedBefore,
                       YDynamicEqDesign* dropped = nullptr);
    // audio thread; allocates nothing; never waits.
    void ClearStates(bool dynamicsToo);
    // Starts anew on a signal it has not heard, whose last two samples per
    // channel are `last` and `before`: no fade or fading copy left, every
    // filter memory primed from that signal (the detectors' levels kept) and
    // every channel fading in from its input. audio thread; allocates nothing; never waits.
    void RestartFrom(const double* last, const double* before);
    float LastGain(int32_t item, int32_t channel) const;

    int32_t channels = 1;
    double sampleRate = 0.0;
    YOwnedPointerArray<YEqBandFilter> items;
    int32_t itemCount = 0;
    YEqCascade highPass;
    YEqCascade lowPass;
    // Fades of the cut pair and of items switched on (a pass band, which
    // shapes the signal at every setting), and a cut turned off, heard until
    // its fade ends.
    YEqFade highPassFade;
    YEqFade lowPassFade;
    YEqLeavingSections leavingHighPass;
    YEqLeavingSections leavingLowPass;
    YArray<YEqFade> itemFades;  // per item
    // How long the items entering wait when the bands heard alone change
    // (a detector of one of them settling), while TakeStateFrom runs.
    int32_t crossingWait = 0;
    // Room for the copies of items fading out, sized by the designer for
    // every copy the design it follows can hand on: that design's items
    // and the copies it took on itself. Beyond it a copy leaves at
    // once, as a design that follows one never taken may find.
    int32_t leavingCapacity = 0;
    YArray<YEqLeavingItem> leavingItems;
    int32_t leavingCount = 0;
    // Room for copies with sections of each channel's own, sized alike by
    // the copies of items whose gain differs by channel; and this design's
    // such items.
    int32_t ownLeavingCapacity = 0;
    int32_t ownLeavingCount = 0;
    int32_t ownGainItems = 0;
    // The leaving items in the order they sat in: those behind the same
    // item run as they followed one another.
    YArray<int32_t> leavingOrder;
    // Where each copy and item ran in the old design's chain, and which
    // items took a copy's memories back, while a design takes its copies
    // over.
    YArray<int32_t> leavingPlaces;
    YArray<int32_t> itemPlaces;
    YArray<uint8_t> takenBack;
    bool fadingCuts = false;
    bool fadingItems = false;
    // The design code each band was designed at (-1: switched off or
    // muted), when every band was designed as it stands (none heard alone,
    // no listening filter), or the one band heard alone was: between two
    // designs that hear the same bands a band switched on, off or to
    // another type fades over, where its gain would step.
    bool bandsAsSet = false;
    int32_t bandAlone = -1;  // the band heard alone, or -1
    bool listening = false;  // the listening filter heard in the bands' place
    int8_t bandCodes[kMaxEqBands] = {};
    // Channels an earlier design passed unchanged fade from their input to
    // the equaliser's output, each from when a design took it on.
    YEqFade channelFades[kMaxDynamicEqChannels];
    bool fadingChannels = false;
    // Room for the outputs of a design that had more channels than this
    // one, kDynamicEqChunk samples a channel, sized by the designer when
    // this design drops channels: the dropped channels fade out to their
    // input on what that design goes on giving them. Room for the designs
    // that may run within it too (YDynamicEq::within_), each its own
    // droppedOutChannels chunks on. While a fade of dropped channels lasts
    // the audio thread hands the room on from design to design.
    std::unique_ptr<float[]> droppedOut;
    int32_t droppedOutChannels = 0;
    // What a fading filter hears (one chunk), then each channel's input
    // while the channels fade, then (with a dynamic item) what a dynamic
    // item fading in hears on each channel, then (with room for copies)
    // what a band's item and copies hear beside one another on each channel.
    YArray<float, 0, YArrayAligned> fadeDry;
    int32_t besideFirst = 0;  // that last part's first chunk
    float* HeardBeside(int32_t c) { return fadeDry.Data() + (besideFirst + c) * kDynamicEqChunk; }
    bool perChannelNeeded = false;
    bool dynamicsActive = false;
    bool anyMeasuresInput = false;
    // Some channel runs no item's sections: blocks keep what it heard.
    bool remembersHeard = false;
    int32_t detectorListenItem = -1;
    int32_t shownItem = -1;
    YOwnedPointerArray<YDynamicEqChannel> states;
    // The total gain (band plus dynamic, dB) each item ended its last block
    // with, per channel: the audio thread writes, the next design reads.
    std::unique_ptr<std::atomic<float>[]> lastGains;
    YArray<float, 0, YArrayAligned> scratch;
    YArray<double, 0, YArrayAligned> amplitudes;  // the coefficient rows of varying sections

    // Consecutive static items run as one cascade per channel: runEnd[i] is
    // the item after the run that starts at item i (i itself when item i
    // is dynamic), and the run's sections and states per channel follow.
    struct StaticRun {
        int32_t first = 0;  // into runSections and runStates of each channel
        int32_t count = 0;
    };
    YArray<int32_t> runEnd;
    YArray<StaticRun> runs;  // per item that starts a run, per channel: item * channels + channel
    YArray<YBiquad*> runSections;
    YArray<BiquadState*> runStates;

    // What a linked stereo pair of channels reads of each item at every
    // block, found once the states exist (with two channels or more):
    // whether the item is dynamic and hears its two channels' detectors as
    // one pair, whether it always hears the output before it (neither the
    // input nor a side chain), the first two channels' states, whether it
    // is one peaking gain section (and the scale its exponentials take), and
    // its detector sections' coefficients laid out as the pair kernels take
    // them, five a section from detectorFirst in pairDetectorCoefficients.
    // Short blocks spent more on finding these in the items than on some of
    // the kernels. The gain's plain road is read from here too: whether the
    // item takes ComputeGain's one pass (no delay, level factor, transient
    // or gain shape, a linear or squared shape), with that pass's settings
    // in the types it takes them, its first section and its processor.
    struct PairItem {
        bool linked = false;
        bool hearsOutput = false;
        bool onePeak = false;
        float amplitudeScale = 0.0f;
        int32_t detectorFirst = 0;
        int32_t detectorCount = 0;
        YEqItemChannelState* left = nullptr;
        YEqItemChannelState* right = nullptr;
        bool onePass = false;
        bool squares = false;      // the level squared into a power first
        bool thresholded = false;  // the threshold's term taken off
        float term = 0.0f;
        float depth = 0.0f;
        float limit = 0.0f;
        float gain = 0.0f;
        int32_t shapeForm = 0;  // the one-pass gain step's form, with exponents
        double itemGain = 0.0;
        YEqBandFilter* item = nullptr;
        const YBiquad* firstSection = nullptr;
        YDynamicsProcessor* processor = nullptr;
        // Where the kernels find the sections' memories and the detector
        // list's coefficients, taken once the design has sized them.
        BiquadState* leftSections = nullptr;
        BiquadState* rightSections = nullptr;
        BiquadState* leftDetector = nullptr;
        BiquadState* rightDetector = nullptr;
        const double* detectorCoefficients = nullptr;
        // The peaking section's design values, for the plain road below.
        double cosW0 = 0.0;
        double alpha = 0.0;
    };
    YArray<PairItem> pairItems;
    YArray<double> pairDetectorCoefficients;
    // Whether every item takes the plain road of a linked stereo pair: a
    // dynamic item hearing the output before it through its own detector
    // list, both channels on, one peaking section, the gain in ComputeGain's
    // one pass, and not shown. Such a design runs its items as one loop of
    // the same steps (each detector heard on the output of the item before
    // it), with nothing asked per item that the design already answered.
    bool plainPairs = false;

private:
    // Channel `c`'s state from `old`'s channel `c` (`oldItems` its index).
    void TakeChannelFrom(YDynamicEqDesign& old, const YEqItemIndex& oldItems, int32_t c);
    // Channel `c`'s memories primed from a signal passed unchanged, whose
    // last two samples were `last` and `before`.
    void PrimeChannel(int32_t c, double last, double before);
    void PrepareStaticRuns();
    void PreparePairItems();
    // The items of `old` whose band this design has switched off or as
    // another type (and pass items it lacks), and those `old` was fading
    // out, fade out, as many as it has room for; a band back as it was
    // takes its memories back.
    void TakeLeavingItemsFrom(YDynamicEqDesign& old, const YEqItemIndex& oldItems, int32_t length);
};

// A design's items by what they design (band and harmonic), so that an
// item finds its own state in an earlier design however many items before
// it came or went. Any thread; allocates nothing.
class YEqItemIndex {
public:
    // Empty without a design.
    explicit YEqItemIndex(const YDynamicEqDesign* design);
    // The item designing `band`'s `harmonic` (-1 for the listen item's
    // band), or -1.
    int32_t Find(int32_t band, int32_t harmonic) const;

private:
    static constexpr int32_t kKeys = (kMaxEqBands + 1) * (kMaxEqHarmonics + 1);
    static int32_t Key(int32_t band, int32_t harmonic);
    int16_t at_[kKeys];
};

// YBiquad::DesignSecondOrder for a block of amplitudes 10^(dB/40) at once:
// row k of `c` gets coefficient k (b0, A1, b1, A2, b2) of every sample.
// Peaks and shelves in a form the compiler vectorises; other types per
// sample. audio thread; allocates nothing; never waits.
void EqGainSectionCoefficients(YBiquad& section, const float* amplitudes, double* const* c, int32_t n);

class YDynamicEq : public YEqGraph {
public:
    YDynamicEq();
    ~YDynamicEq() override;

    // --- design inputs (the owner's) ---------------------------------------
    double frequencyFactor = 1.0;
    float gainScale = 1.0f;
    float gainCurve = 0.0f;
    // How much the filter memories saturate (0: not at all). Read by the
    // audio thread at each block.
    std::atomic<float> saturation{0.0f};

    // --- solo and listening (written by the editor) -----------------------
    uint8_t widthDrag = 0;
    int32_t currentBand = -1;
    uint8_t listenMode = 0;
    double listenFrequency = 1000.0;  // Hz
    double listenWidth = 0.0;
    int32_t detectorListenBand = -1;
    int32_t shownBand = -1;

    // --- display values of the shown item (audio thread writes) -----------
    std::atomic<float> shownLevel{0.0f};
    std::atomic<float> shownGain{0.0f};

    // The cut pair the graph designs: log10 Hz and slope indices ("Off",
    // first order, then Butterworth); both off by default.
    double highPassF = kEqMinLogFrequency;
    int32_t highPassType = 2;
    double lowPassF = kEqMaxLogFrequency;
    int32_t lowPassType = 2;

    // When set (benchmarks and tests comparing against a reference), every
    // dynamic item i writes the per-sample total gain (dB) that its first
    // channel's sections follow to gainTrace[i * gainTraceStride + sample
    // of the block]. Blocks must then be at most gainTraceStride long.
    float* gainTrace = nullptr;
    int32_t gainTraceStride = 0;

    // The seventeen host parameters of every band; EnsureBands binds them
    // to the bands again.
    YDynamicEqBandParameters bandParameters;
    // The cut pair's four parameters, once CreatePassParameters made them.
    std::unique_ptr<YEqPassParameters> passParameters;
    // Makes the four cut-pair parameters ("High-pass", "High-pass type",
    // "Low-pass", "Low-pass type", after the prefix), replacing earlier
    // ones, bound to the cut pair's fields. set-up thread; allocates.
    void CreatePassParameters(YStorable* owner, const YString& prefix);

    YDynamicEqBand& Band(int32_t index) const { return static_cast<YDynamicEqBand&>(bandList[index]); }
    bool IsBandHeardAlone() const { return (autoListenEnabled != 0 || widthDrag != 0) && currentBand >= 0; }
    // Makes the band list hold `count` bands (at most kMaxEqBands); with
    // `reset`, or when bands were created, lays them out anew.
    // set-up thread; allocates.
    void EnsureBands(int32_t count, bool reset);

    // The equaliser's settings node: "Graph" with a "point" per band (at
    // most the band count read; the rest disabled), "Areas", the listen
    // option and the cut pair. A refused load throws and leaves the bands,
    // the listen option and the cut pair as they were; the band objects
    // themselves are never replaced. set-up thread; allocates.
    void StoreGraph(YStoreContext& context);
    // Also sizes every band's link grid for the channels. set-up thread.
    void SetFormat(int32_t channels, double rate) override;
    // Designs every band into a new design set and hands it to the audio
    // thread; nothing happens before the first SetFormat. Serialised by the
    // model's lock. set-up thread; allocates; never on the audio thread.
    void DesignFilters() override;
    // The same design of this model's bands and settings made for
    // `runtime`, an equaliser of the same format with no bands of its own
    // that runs them on a signal of its own: the design carries over the
    // states of its designs, not this one's (the response graphs stay this
    // one's). Serialised by this model's lock. set-up thread; allocates.
    void DesignFiltersFor(YDynamicEq& runtime);
    // Requests that the next block starts from silent filter memories
    // (and, with ResetDynamics, silent detectors). Any thread; never waits.
    void ResetState() { resetRequest_.fetch_or(kResetFilters, std::memory_order_acq_rel); }
    void ResetDynamics() { resetRequest_.fetch_or(kResetFilters | kResetDynamics, std::memory_order_acq_rel); }
    // The owner let a block go by without processing it (a stage switched
    // off): the equaliser heard none of it, so the next block it processes
    // starts anew from what it hears, as channels taken on do, and fades in
    // from its input to its output; its memories and fades would hold the
    // moment it stopped (its detectors keep their levels). One that has
    // processed no block yet, or whose next block takes a reset, starts as
    // a fresh or reset one does. audio thread; allocates nothing
    void MarkPassedBy() { passedBy_ = true; }
    // Dropped channels fade out on at most this many designs at once.
    static constexpr int32_t kMaxDroppingDesigns = 4;
    // Frees the design sets the audio thread no longer uses. Any thread but
    // the audio thread; DesignFilters calls it too.
    void CollectRetired();

    // One block: in and out may be the same buffers; sideChain may be null.
    // audio thread; allocates nothing; never waits.
    void ProcessBlock(const float* const* in, const float* const* sideChain, float* const* out, int32_t n,
                      int32_t channels);

    // The set the last design produced (null before the first). Read it
    // only while no block is processed. set-up thread.
    const YDynamicEqDesign* GetLatestDesign() const { return latest_; }
    bool IsDynamicsActive() const { return latest_ != nullptr && latest_->dynamicsActive; }
    // The sections of the last design as the response graphs read them
    // (under the model's lock): the bands', then the cut pair's.
    const YArray<YEqResponseSection>& GetResponseSections() const { return response_; }
    const YArray<YEqResponseSection>& GetResponsePair() const { return responsePair_; }
    bool IsPerChannelNeeded() const { return latest_ != nullptr && latest_->perChannelNeeded; }

protected:
    YEqBand* CreateBand(int32_t index) override;
    void LayOutBands() override;

private:
    static constexpr uint32_t kResetFilters = 1;
    static constexpr uint32_t kResetDynamics = 2;
    static constexpr int32_t kRetiredSlots = 8;

    // Every band's link grid to max(channels, 2) squared.
    void SizeLinkGrids();
    // Appends the items of one band; true when it has active dynamics.
    // `stateValid`: the dynamics states of `previous` hold gains to carry.
    bool DesignBand(YDynamicEqDesign& design, const YDynamicEqBand& band, double scale,
                    const YDynamicEqDesign* previous, const YEqItemIndex& previousItems, bool stateValid);
    void DesignDynamicsProcessor(YEqBandFilter& item, const YDynamicEqBand& band, double frequency, double rate);
    void Publish(YDynamicEqDesign* design);
    void CollectResponse(const YDynamicEqDesign& design);
    // audio thread; allocates nothing; never waits (all below).
    void TakePendingDesign();
    // Keeps `old` running for the channels `next` drops, when `next` has
    // the room for them, and gives the design that retires now: `old` (a
    // drop while one runs fades out on the design already running for it,
    // unless `old` has channels that one lacks and gives what that one
    // gives), the design it takes over from, or none.
    YDynamicEqDesign* KeepForDroppedChannels(YDynamicEqDesign& old, YDynamicEqDesign& next);
    // The dropped channels of one chunk from what `dropping_` gives them,
    // faded out to their input; retires it once they have.
    void FadeDroppedChannels(const float* const* in, const float* const* sideChain, float* const* out, int32_t n,
                             int32_t channels);
    // One chunk of within_[level], its output faded out into where it
    // goes; retires it once its fades have ended.
    void FadeWithin(int32_t level, const float* const* in, const float* const* sideChain, float* const* out, int32_t n,
                    int32_t channels);
    // The channels a dropping design fades in itself from their input, before
    // the designs within it give them what they fade in from.
    static void KeepHeardIn(YDynamicEqDesign& d, const float* const* in, int32_t first, int32_t used, int32_t n);
    static void FadeIn(YDynamicEqDesign& d, float* const* ran, int32_t first, int32_t used, int32_t n);
    // Into a free slot of the retired designs (`design` null then); false
    // when there is none.
    bool Retire(YDynamicEqDesign*& design);
    void ProcessChunk(YDynamicEqDesign& d, const float* const* in, const float* const* sideChain, float* const* out,
                      int32_t n, int32_t channels);
    // The pass items fading out that follow item `after` (-1: the first).
    // `besideKey` names the band and harmonic whose item or copy last kept
    // what it heard (HeardBeside): the copies of that band hear it beside
    // it and add what they change.
    void RunLeavingItems(YDynamicEqDesign& d, int32_t after, float* const* out, int32_t n, int32_t channels,
                         int32_t& besideKey);
    // Every item in design order on `out`, after the cut pair.
    void ProcessItems(YDynamicEqDesign& d, const float* const* sideChain, const float* const* inputCopy,
                      float* const* out, int32_t n, int32_t channels, float saturation);
    void ProcessDynamicItem(YDynamicEqDesign& d, int32_t index, const float* const* source, float* const* out,
                            int32_t n, int32_t channels, bool hearNext);
    // A linked stereo item whose detector lists run side by side. With
    // `hearNext` its one peaking gain section also runs the next item's
    // detector lists on its output, which that item then takes as heard.
    void ProcessLinkedPair(YDynamicEqDesign& d, int32_t index, const float* const* source, float* const* out, int32_t n,
                           bool hearNext);
    // Every item of a design whose items all take the plain road, two
    // channels, no saturation.
    void ProcessPlainPairs(YDynamicEqDesign& d, float* const* out, int32_t n);
    // The item's gains (dB) from its detector signal in `buffer`. Given
    // `exponents`, also each gain times `scale` there (what the first gain
    // section's amplitudes are the exponentials of); true when it wrote them.
    bool ComputeGain(YDynamicEqDesign& d, int32_t index, YEqItemChannelState& state, float* buffer, int32_t n,
                     bool shown, float* exponents = nullptr, float scale = 0.0f);
    // ComputeGain's one pass for a linked stereo item that takes it and is
    // not shown, from the pair's record alone (the same steps and values).
    void PairGain(const YDynamicEqDesign::PairItem& pair, int32_t index, float* buffer, int32_t n, float* exponents);
    void ListenToDetector(YDynamicEqDesign& d, const float* const* source, float* const* out, int32_t n,
                          int32_t channels);
    const float* HearDetector(YDynamicEqDesign& d, const YEqBandFilter& item, YEqItemChannelState& state,
                              const float* source, float* buffer, int32_t n);

    std::atomic<YDynamicEqDesign*> pending_{nullptr};
    std::atomic<YDynamicEqDesign*> retired_[kRetiredSlots] = {};
    std::atomic<uint32_t> resetRequest_{0};
    // The copies the audio thread's design could hand on to the next: its
    // pass items and the copies it took on. The audio thread writes it as
    // it takes a design; the designer sizes the next design's room by it.
    std::atomic<int32_t> droppable_{0};
    // Of those, the ones whose gain differs by channel.
    std::atomic<int32_t> droppableOwn_{0};
    std::atomic<bool> dynamicsStateValid_{false};
    // The channels of the audio thread's design, which the designer sizes
    // the room for dropped channels by.
    std::atomic<int32_t> runningChannels_{0};
    YDynamicEqDesign* current_ = nullptr;  // the audio thread's
    bool passedBy_ = false;                // the audio thread's: see MarkPassedBy
    // The design a newer one with fewer channels followed while the host
    // still passes them: it goes on running until the dropped channels
    // (from dropFirst_ on) have faded out to their input, then retires.
    YDynamicEqDesign* dropping_ = nullptr;
    int32_t dropFirst_ = 0;
    YEqFade dropFades_[kMaxDynamicEqChannels];
    // Designs a later one took channels back from while they faded them
    // out, when a newer design dropped those channels again before their
    // fade in had ended and the design it dropped them from sounded
    // otherwise (or faded them in itself), or dropped others the design
    // it dropped them from sounded otherwise on: each goes on running, its output
    // on each channel what the design fading that channel in hears, until
    // its fades end. Faded out on one alone the channels would lose at once
    // what the others gave. Beyond kMaxWithin a drop leaves the design it
    // comes from what that had brought in (less, the earlier it comes).
    static constexpr int32_t kMaxWithin = kMaxDroppingDesigns - 1;
    static constexpr int8_t kToOutput = -2;   // the channel's output
    static constexpr int8_t kToRunning = -1;  // what the running design fades it in from
    struct YWithin {
        YDynamicEqDesign* design = nullptr;
        YEqFade fades[kMaxDynamicEqChannels];
        // Where its output on each channel goes: kToOutput, kToRunning, or
        // the place among within_ of the design fading it in (withinCount_:
        // dropping_).
        int8_t feeds[kMaxDynamicEqChannels] = {};
        bool fadesIn = false;  // as droppingFadesIn_
    };
    YWithin within_[kMaxWithin];
    int32_t withinCount_ = 0;
    // `dropping_` fades in the channels it took back itself (from what the
    // designs within it give them) before fading them out.
    bool droppingFadesIn_ = false;
    // The most channels `dropping_` and the designs within it run.
    int32_t HeldChannels() const;
    YDynamicEqDesign* latest_ = nullptr;  // the designer's view of the newest set
    int32_t chunkStart_ = 0;              // of the chunk in its block
    // The last two samples of each channel the current design has no state
    // for, which blocks pass unchanged: a design that has its state starts
    // from them.
    double passedLast_[kMaxDynamicEqChannels] = {};
    double passedBefore_[kMaxDynamicEqChannels] = {};
    // The linked detector power an item heard for the one after it (in the
    // scratch), and that item; -1 when none is waiting.
    float* heardAhead_ = nullptr;
    int32_t heardAheadItem_ = -1;
    YArray<YEqResponseSection> response_;
    YArray<YEqResponseSection> responsePair_;
    double lastRate_ = 0.0;
};

}  // namespace lh::dsp
