// How the dynamic equaliser turns its bands into filter items: the band's
// gain and depth after the gain curve, its harmonic copies, the detector
// each item listens through, and the design set that carries them to the
// audio thread.
#include "dsp/dynamiceq/YDynamicEq.h"

#include "dsp/equalizer/YEqDynamicsRules.h"
#include "dsp/equalizer/YSideChainEq.h"
#include "dsp/filters/YBiquadDesign.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace lh::dsp {

namespace {

constexpr double kSilentDb = 1e-10;
// Below this depth an item follows no detector.
constexpr double kMinDynamicDepth = 1e-4;
// Harmonic copies end once gain and depth have decayed below this.
constexpr double kMinHarmonicDb = 0.001;
// Pass bands carry this token gain, so that a copy is never "silent".
constexpr double kPassItemGain = 0.01;
// Hz; the lowest centre frequency DesignBand gives a band.
constexpr double kMinBandFrequency = 20.0;
// The listening filter's frequency is held to this share of the sample rate, just short of half:
// 23952 Hz at 48 kHz.
constexpr double kListenRateShare = 0.499;
constexpr double kOctaveTolerance = 1e-10;
constexpr int32_t kListenCode = 15;
constexpr double kLinkTolerance = 1e-10;
// The detector's own cut filters are off at their range ends.
constexpr double kDetectorLowPassOn = 4.301029995563981;
// The depth factor is linear in the log10 of the cut frequency. It is 1 at 20 Hz (0.45 * 1.30103 +
// 0.41454) and grows as the cut rises, to about 1.76 at 1 kHz, so the depth has no jump where the
// filter comes in at 20 Hz.
constexpr double kHighPassDepthSlope = 0.45;
constexpr double kHighPassDepthOffset = 0.4145365019512084;
// The mirror of the high-pass line: the factor is 1 at 20 kHz (-0.3 * 4.30103 + 2.29031) and about
// 1.39 at 1 kHz, so a lower cut gives more depth.
constexpr double kLowPassDepthSlope = -0.3;
constexpr double kLowPassDepthOffset = 2.290308998699194;
constexpr double kTransientTime = 0.01;  // s
constexpr float kMinTransient = 1e-8f;
constexpr int32_t kMaxEqOrderRow = 9;

// Returns the frequency ratio of an interval in semitones; 7 gives about 1.498. An octave yields
// exactly 2.0, because DesignBand compares the result with 2.0 to choose its plain multiples.
double IntervalRatio(double semitones) {
    return std::fabs(semitones - 12.0) < kOctaveTolerance ? 2.0 : std::exp2(semitones / 12.0);
}

bool IsFiniteAll(double a, double b, double c) { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c); }

}  // namespace

// ---------------------------------------------------------------------------
// YDynamicEqBand

YDynamicEqBand::YDynamicEqBand(int32_t index) : YEqBand(index) { ResetForPlacement(); }

// Gain, frequency and the enabled flag are not touched here; LayOutBands sets them after calling
// this. Every copy flag is on, yet with a decay of 0 the loop in DesignBand ends after the
// fundamental, so a fresh band has no copies.
void YDynamicEqBand::ResetForPlacement() {
    width = kEqDefaultWidth;
    type = 0;
    order = 5;
    harmonicDecay = 0.0;
    harmonics = kMaxEqHarmonics;
    harmonicInterval = 12.0;
    std::fill(std::begin(copyFlags), std::end(copyFlags), uint8_t(1));
    stretched = 0;
    flags[0] = flags[1] = 1;
    mute = 0;
    Dynamics.Reset(kEqDefaultWidth);
    CopyToApplied();
}

// The applied depth is stored whole because DesignBand reads it with LoadUntorn, possibly while it
// is being written. The base class copies its own applied values first.
void YDynamicEqBand::CopyToApplied() {
    YEqBand::CopyToApplied();
    StoreUntorn(appliedDepth, Dynamics.Depth);
}

// ---------------------------------------------------------------------------
// YEqBandFilter

void YEqBandFilter::SizeLists(int32_t count) {
    while (lists.GetCount() < count) lists.Append(new YEqSectionList());
    listCount = count;
}

// Both cut frequencies are held as log10 of Hz. This only switches filters on and multiplies the
// depth, so Configure must have cleared the flags and set the depth beforehand. With both filters
// on, the two factors multiply: a high pass and a low pass both at 1 kHz scale the depth by about
// 1.76 * 1.39 = 2.45.
void YEqBandFilter::DesignSideChainFilters(const YEqBandDynamics& dynamics, double rate) {
    if (dynamics.HighPass - kSilentDb > kEqDetectorHighPassOff) {
        sideHighPass.Design(kHighPass, 0.0, std::pow(10.0, dynamics.HighPass), rate,
                            YSideChainEq::BandQ(std::clamp(dynamics.HighPassQ, 0.0, 1.0)));
        sideHighPassOn = true;
        depth *= kHighPassDepthSlope * dynamics.HighPass + kHighPassDepthOffset;
    }
    if (dynamics.LowPass < kDetectorLowPassOn) {
        sideLowPass.Design(kLowPass, 0.0, std::pow(10.0, dynamics.LowPass), rate,
                           YSideChainEq::BandQ(std::clamp(dynamics.LowPassQ, 0.0, 1.0)));
        sideLowPassOn = true;
        depth *= kLowPassDepthSlope * dynamics.LowPass + kLowPassDepthOffset;
    }
}

// Shift and scale are applied to the item's own copy, so the band's curve stays as it was set and
// a later design starts from it again. When the shape is off, the old curve and table are left
// alone and gainShapeOn alone says they do not count.
void YEqBandFilter::CompileGainShape(const YEqBandDynamics& dynamics) {
    gainShapeOn = dynamics.GainShapeEnabled;
    if (!gainShapeOn) return;
    gainShapeCurve.CopyFrom(dynamics.DynamicGainShape);
    if (std::fabs(dynamics.GainShapeShift) >= kSilentDb || std::fabs(dynamics.GainShapeScale - 1.0) >= kSilentDb) {
        gainShapeCurve.Offset(0.0, dynamics.GainShapeShift, false);
        gainShapeCurve.ScaleY(dynamics.GainShapeScale, false);
    }
    gainShape.Build(gainShapeCurve, true, true);
}

// Sets up one item from a band or one of its harmonic copies. bandGain is the item's set gain,
// while currentGain and currentGains are what the previous design last gave, so a dynamic item's
// sections start from there. currentGains may be null; otherwise it needs one entry for each
// channel. The base values tune the detector and can differ from the item's own frequency, Q and
// width.
void YEqBandFilter::Configure(const YEqBandDynamics& dyn, int32_t type, double bandGain, double bandDepth,
                              double currentGain, const float* currentGains, double frequency, int32_t channels,
                              double rate, double q, double width, double order, const uint8_t* channelEnables,
                              double baseFrequency, double baseQ, double baseWidth) {
    code = EqDesignCodeOfType(type);
    mode = std::clamp(dyn.Mode, 0, kEqMeasurementModeCount - 1);
    shape = std::clamp(dyn.Shape, 0, kEqShapeCount - 1);
    enables[0] = channelEnables[0];
    enables[1] = channelEnables[1];
    gain = bandGain;
    // The items' settings are read once each, whole: blocks and set-up may
    // write them while this design runs.
    link = std::clamp(LoadUntorn(dyn.LinkChannels), 0.0, 1.0);
    linkGridEnabled = dyn.LinkGridEnabled;
    if (linkGridEnabled) {
        linkGrid.size = dyn.LinkGrid.size;
        linkGrid.entries = dyn.LinkGrid.entries;
    }
    const double delaySeconds = std::clamp(LoadUntorn(dyn.DetectorDelay), 0.0, kMaxEqDetectorDelay);
    // Whole samples, rounded down: 5 ms at 48 kHz is 240 when neither limit is reached. Above
    // kMaxDynamicEqRate the count stops growing with the rate, which bounds the delay line's
    // length.
    delay = static_cast<int32_t>(delaySeconds * std::min(rate, kMaxDynamicEqRate));
    inputMeasurement = dyn.InputMeasurement;
    sideChain = dyn.SideChain;
    // With full linking and no link grid, one section list serves every channel; otherwise each
    // channel has its own, since their gains can part.
    perChannel = linkGridEnabled || std::fabs(link - 1.0) >= kLinkTolerance;
    const bool pass = IsEqPassDesignCode(code);
    dynamic = !pass && std::fabs(bandDepth) >= kMinDynamicDepth;
    // rawDepth keeps the depth as it came in, while depth is scaled further down by the
    // measurement mode and the detector's cut filters. A pass band has neither.
    depth = rawDepth = pass ? 0.0 : bandDepth;
    thresholdTerm = EqThresholdTerm(shape, LoadUntorn(dyn.Threshold));

    SizeLists(perChannel ? channels : 1);
    const double sectionGain = dynamic ? currentGain : gain;
    // With earlier gains, each list is designed at its own channel's gain. Without them, or when
    // the item is static, list 0 is designed once and the others are copied from it, which saves
    // repeating the same design.
    for (int32_t j = 0; j < listCount; ++j) {
        if (dynamic && currentGains != nullptr) {
            List(j).DesignBand(code, currentGains[j], frequency, rate, q, width, order);
        } else if (j == 0) {
            List(0).DesignBand(code, sectionGain, frequency, rate, q, width, order);
        } else {
            List(j).CopyFrom(List(0));
        }
    }
    // Cleared before the early return, so that a static item carries no detector sections or
    // switches from an earlier use; PrepareStates sizes its memories from these.
    detectorList.usedCount = 0;
    sideHighPassOn = sideLowPassOn = gainShapeOn = transientOn = levelFactorOn = false;
    if (!dynamic) return;

    const double levelGain = LoadUntorn(dyn.LevelGain);
    // A level gain of zero leaves the factor switched off; otherwise 6 dB becomes a factor of
    // about 2.
    levelFactorOn = std::fabs(levelGain) >= kSilentDb;
    levelFactor = std::pow(10.0, levelGain / 20.0);
    // When the whole spectrum is measured the detector has no band filter and detectorList stays
    // empty.
    if (mode != kEqEntireSpectrum)
        detectorList.DesignDetectorFilter(code, 0.0, baseFrequency, rate, baseQ, baseWidth, order, false);
    if (mode == kEqFilteredCompensated) depth *= EqDepthCompensation(type, baseQ, baseFrequency);
    if (dyn.BandPassEnabled) DesignSideChainFilters(dyn, rate);
    transient = static_cast<float>(std::clamp(LoadUntorn(dyn.Transient), 0.0, 1.0));
    transientOn = transient >= kMinTransient;
    if (transientOn) transientSetup.Configure(rate, kTransientTime);
    CompileGainShape(dyn);
}

// Lets one band be heard by itself, through the filter otherwise used for a detector, but at the
// band's gain. Both channel enables are set whatever the band's flags say, and fixed makes
// PrepareStaticRuns treat the item as static.
void YEqBandFilter::DesignSolo(const YEqBandDynamics& dynamics, int32_t type, double bandGain, double frequency,
                               double rate, double q, double width, double order) {
    code = EqDesignCodeOfType(type);
    fixed = true;
    perChannel = dynamic = false;
    enables[0] = enables[1] = 1;
    link = 1.0;
    sideHighPassOn = sideLowPassOn = gainShapeOn = transientOn = false;
    sideChain = dynamics.SideChain;
    gain = bandGain;
    SizeLists(1);
    List(0).DesignDetectorFilter(code, bandGain, frequency, rate, q, width, order, true);
}

// Sets up the single item that is heard in listening mode. It belongs to no band, so it takes only
// a frequency and a Q.
void YEqBandFilter::DesignAutoListen(double frequency, double rate, double q) {
    code = kListenCode;
    fixed = true;
    perChannel = dynamic = false;
    enables[0] = enables[1] = 1;
    SizeLists(1);
    List(0).DesignBand(kListenCode, 0.0, frequency, rate, q, 0.0, 0.0);
}

// ---------------------------------------------------------------------------
// YDynamicEqDesign

YEqBandFilter& YDynamicEqDesign::AppendItem() {
    // itemCount, not the length of the list, says how many items are in use; an item already
    // allocated beyond it is taken before a new one is made. Items are held by pointer, so a
    // returned reference survives later growth of the list.
    if (itemCount == items.GetCount()) items.Append(new YEqBandFilter());
    return *items[itemCount++];
}

// Allocates the memories and work buffers for the finished items. It must run once the items,
// detectorListenItem and both leaving capacities are final, since the sizes come from them, and
// before Publish hands the design over.
void YDynamicEqDesign::PrepareStates() {
    // At least one slot, so that a design without items still has a valid array. Slots lie item by
    // item, then by channel, as LastGain reads them.
    const int32_t slots = std::max(1, itemCount * channels);
    lastGains = std::make_unique<std::atomic<float>[]>(slots);
    for (int32_t i = 0; i < itemCount; ++i)
        for (int32_t c = 0; c < channels; ++c)
            lastGains[i * channels + c].store(static_cast<float>(items[i]->gain), std::memory_order_relaxed);
    for (int32_t c = 0; c < channels; ++c) {
        YDynamicEqChannel& channel = *states.Append(new YDynamicEqChannel());
        for (int32_t i = 0; i < itemCount; ++i) {
            YEqBandFilter& item = *items[i];
            YEqItemChannelState& s = *channel.items.Append(new YEqItemChannelState());
            // The section memories follow the list the channel will use: its own for a per-channel
            // item, list 0 for a shared one.
            s.sections.SetCount(item.List(item.perChannel ? c : 0).usedCount);
            s.detectorSections.SetCount(item.detectorList.usedCount);
            // At least one sample long, so the line is not empty when there is no delay.
            s.delayLine.AppendRepeated(std::max(item.delay, 1), 0.0f);
            // Only items that went through DesignDynamicsProcessor have a processor; static and
            // listening items skip this.
            if (item.processor) {
                item.processor->ResetDetectorState(s.detector);
                item.processor->ApplyToDetectorState(s.detector);
            }
            if (item.transientOn) s.transient.Prepare(item.transientSetup);
            s.lastGiven = static_cast<float>(item.gain);
        }
    }
    // Becomes true as soon as one channel has no item with sections running on it. A design
    // without items therefore always sets it.
    remembersHeard = false;
    for (int32_t c = 0; c < channels && !remembersHeard; ++c) {
        bool runs = false;
        for (int32_t i = 0; i < itemCount && !runs; ++i)
            runs = items[i]->RunsOn(c, channels) && states[c]->items[i]->sections.GetCount() > 0;
        remembersHeard = !runs;
    }
    // Input copies, detector signals and their mixes per channel, plus the
    // transient signal; with a detector heard alone, the items' output.
    const bool listening = detectorListenItem >= 0 && detectorListenItem < itemCount;
    // For two channels this is 7 chunks, or 9 with a detector heard alone.
    scratch.SetCount((3 * channels + 1 + (listening ? channels : 0)) * kDynamicEqChunk);
    if (listening) {
        const YEqBandFilter& item = *items[detectorListenItem];
        for (YDynamicEqChannel* channel : states) {
            channel->listened = std::make_unique<YEqItemChannelState>();
            channel->listened->detectorSections.SetCount(item.detectorList.usedCount);
        }
    }
    amplitudes.SetCount(6 * kDynamicEqChunk);
    itemFades.SetCount(itemCount);
    leavingItems.SetCount(leavingCapacity);
    leavingOrder.SetCountWritten(leavingCapacity);
    leavingPlaces.SetCountWritten(leavingCapacity);
    itemPlaces.SetCountWritten(itemCount);
    takenBack.SetCountWritten(itemCount);
    ownGainItems = 0;
    // The next design reads this count from the latest one to size ownLeavingCapacity.
    for (int32_t i = 0; i < itemCount; ++i) ownGainItems += HasOwnGains(*items[i], channels) ? 1 : 0;
    for (YDynamicEqChannel* channel : states) {
        channel->leavingItems.SetCountWritten(leavingCapacity * kMaxEqLeavingSections);
        channel->ownLeaving.SetCount(ownLeavingCapacity);
    }
    // One channel's fading filter, each channel's input while channels fade,
    // with a dynamic item every channel's input of one taken back, and with
    // room for copies what a band's item and copies hear on every channel.
    bool anyDynamic = false;
    for (int32_t i = 0; i < itemCount && !anyDynamic; ++i) anyDynamic = !items[i]->fixed && items[i]->dynamic;
    // Counted in chunks: two channels give 3, or 5 with a dynamic item. The room for leaving
    // copies starts after these, so fadeDry grows to 7 chunks in the latter case.
    besideFirst = 1 + (anyDynamic ? 2 : 1) * channels;
    fadeDry.SetCount((besideFirst + (leavingCapacity > 0 ? channels : 0)) * kDynamicEqChunk);
    // Comes after the section memories have been sized, because the runs keep their addresses.
    // Resizing those lists later would leave the runs pointing at freed memory.
    PrepareStaticRuns();
    PreparePairItems();
}

// Joins neighbouring static items into one flat list of sections per channel. For static, static,
// dynamic, static, runEnd becomes 2, 2, 2, 4: a dynamic item ends at its own index, and each
// static one names the first item after its run.
void YDynamicEqDesign::PrepareStaticRuns() {
    runEnd.SetCount(itemCount);
    runs.SetCount(itemCount * channels);
    const auto isStatic = [this](int32_t i) { return items[i]->fixed || !items[i]->dynamic; };
    for (int32_t i = 0; i < itemCount;) {
        if (!isStatic(i)) {
            runEnd[i] = i;
            ++i;
            continue;
        }
        int32_t end = i;
        while (end < itemCount && isStatic(end)) ++end;
        for (int32_t c = 0; c < channels; ++c) {
            // Only the slot of the run's first item is filled; the other items of the run keep
            // empty slots.
            StaticRun& run = runs[i * channels + c];
            run.first = runSections.GetCount();
            for (int32_t k = i; k < end; ++k) {
                YEqBandFilter& item = *items[k];
                // Two flags serve any number of channels: even ones follow the first, odd ones the
                // second.
                if (item.enables[c & 1] == 0) continue;
                // List 0 is enough even for a per-channel item, because Configure makes a static
                // item's other lists copies of it.
                YEqSectionList& list = item.List(0);
                for (int32_t s = 0; s < list.usedCount; ++s) {
                    // Filter and state are appended together, so one index from run.first onwards
                    // fits both arrays.
                    runSections.Append(&list[s].filter);
                    runStates.Append(&states[c]->items[k]->sections[s]);
                }
            }
            run.count = runSections.GetCount() - run.first;
        }
        for (int32_t k = i; k < end; ++k) runEnd[k] = end;
        i = end;
    }
}

// Indices are not checked. The stride is this design's own channel count, which is why DesignBand
// uses the gains only when both designs have the same number of channels.
float YDynamicEqDesign::LastGain(int32_t item, int32_t channel) const {
    return lastGains[item * channels + channel].load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// YEqItemIndex

YEqItemIndex::YEqItemIndex(const YDynamicEqDesign* design) {
    // -1 means that no item has the key. A null design leaves the whole table so, and every Find
    // then answers -1.
    std::fill(std::begin(at_), std::end(at_), int16_t(-1));
    if (design == nullptr) return;
    for (int32_t i = 0; i < design->itemCount; ++i) {
        const int32_t key = Key(design->items[i]->bandIndex, design->items[i]->harmonic);
        if (key >= 0) at_[key] = static_cast<int16_t>(i);
    }
}

// Band -1 is a valid key and takes the first row, so band 0 starts at kMaxEqHarmonics + 1.
// Anything outside the ranges gives -1, which keeps it out of the table.
int32_t YEqItemIndex::Key(int32_t band, int32_t harmonic) {
    if (band < -1 || band >= kMaxEqBands || harmonic < 0 || harmonic > kMaxEqHarmonics) return -1;
    return (band + 1) * (kMaxEqHarmonics + 1) + harmonic;
}

int32_t YEqItemIndex::Find(int32_t band, int32_t harmonic) const {
    const int32_t key = Key(band, harmonic);
    return key < 0 ? -1 : at_[key];
}

// ---------------------------------------------------------------------------
// YDynamicEq

// No rate until the owner sets the format: a design before it does nothing.
YDynamicEq::YDynamicEq() {
    sampleRate = 0.0;
    highPassFrequency = &highPassF;
    highPassSlope = &highPassType;
    lowPassFrequency = &lowPassF;
    lowPassSlope = &lowPassType;
}

YDynamicEq::~YDynamicEq() {
    // The newest set is either still pending or the audio thread's.
    YDynamicEqDesign* pending = pending_.exchange(nullptr);
    // Frees the sets left in the retired slots. latest_ is not deleted anywhere here, as it only
    // names a set that is owned elsewhere.
    CollectRetired();
    delete pending;
    // The check keeps a set that is both pending and current from being deleted twice. Nothing may
    // still be processing at this point, as the running set goes too.
    if (current_ != pending) delete current_;
    delete dropping_;
    for (const YWithin& w : within_) delete w.design;
}

YEqBand* YDynamicEq::CreateBand(int32_t index) { return new YDynamicEqBand(index); }

// Spreads the bands evenly in log frequency without using the ends of the range: four bands sit at
// 1/5, 2/5, 3/5 and 4/5 of it. Only the middle one, index n / 2, starts enabled.
void YDynamicEq::LayOutBands() {
    const int32_t n = bandList.GetCount();
    for (int32_t j = 0; j < n; ++j) {
        YDynamicEqBand& band = Band(j);
        band.ResetForPlacement();
        band.gain = 0.0;
        band.frequency = kEqMinLogFrequency + (kEqMaxLogFrequency - kEqMinLogFrequency) * (j + 1) / (n + 1);
        band.enabled = j == n / 2 ? 1 : 0;
    }
    // Three bands get a fixed layout that overrides the even spread and leaves all of them
    // disabled.
    if (n == 3) {
        // Low shelf, peak and high shelf at 200 Hz, 1414 Hz and 10 kHz.
        const int32_t types[3] = {4, 0, 5};
        const double gains[3] = {-3.0, 3.0, -3.0};
        // Log10 of Hz. The middle value is the mean of the outer two, so 1414 Hz is the geometric
        // mean of 200 Hz and 10 kHz.
        const double frequencies[3] = {2.3010299956639813, 0.5 * 2.3010299956639813 + 2.0, 4.0};
        for (int32_t j = 0; j < 3; ++j) {
            YDynamicEqBand& band = Band(j);
            band.type = types[j];
            band.gain = gains[j];
            band.frequency = frequencies[j];
            band.width = 0.9;
            band.enabled = 0;
        }
    } else if (n >= 1) {
        Band(0).type = 4;      // LowShelfHO
        Band(n - 1).type = 5;  // HighShelfHO
    }
}

// The bands must exist before their grids are sized and before the parameters are bound to them.
void YDynamicEq::EnsureBands(int32_t count, bool reset) {
    bandCount = std::clamp(count, 0, kMaxEqBands);
    SetupBands(reset);
    // A placed band's grid is 2 x 2; a state loaded after the format was
    // set must find the grid of the current channels.
    SizeLinkGrids();
    bandParameters.BindBands();
}

// Mono still gets a 2 x 2 grid, and large channel counts stop at kMaxEqLinkGridChannels. A grid
// that already has the size is not touched, so its entries are kept. The cast relies on CreateBand
// making only YDynamicEqBand objects.
void YDynamicEq::SizeLinkGrids() {
    const int32_t size = std::clamp(std::max(channelCount, 2), 2, kMaxEqLinkGridChannels);
    for (YEqBand* band : bandList.bands) {
        YEqLinkGrid& grid = static_cast<YDynamicEqBand*>(band)->Dynamics.LinkGrid;
        if (grid.size != size) grid.Resize(size);
    }
}

void YDynamicEq::SetFormat(int32_t channels, double rate) {
    if (std::fabs(rate - lastRate_) >= 1e-10) lastRate_ = rate;
    // Set before SizeLinkGrids, which reads it.
    channelCount = channels;
    SizeLinkGrids();
    YEqGraph::SetFormat(channels, rate);
}

// Fills the item's detector settings and creates its processor if it has none. DesignBand passes
// the fundamental's frequency for every copy, so automatic times are the same across a band's
// harmonics. It must run before PrepareStates, which initialises the detector memories from the
// processor.
void YDynamicEq::DesignDynamicsProcessor(YEqBandFilter& item, const YDynamicEqBand& band, double frequency,
                                         double rate) {
    const YEqBandDynamics& dyn = band.Dynamics;
    YDetectorSettings s;
    s.Reset();
    s.SampleRate = rate;
    // Each setting read once, whole: a time tested against the automatic
    // bound and then taken again could be another write's.
    s.RMSLength = std::clamp(LoadUntorn(dyn.RMSLength), 0.0, YDetectorSettings::kMaxWindowSeconds);
    s.PeakHold = std::clamp(LoadUntorn(dyn.PeakHold), 0.0, YDetectorSettings::kMaxWindowSeconds);
    const double attackSetting = LoadUntorn(dyn.Attack);
    const double releaseSetting = LoadUntorn(dyn.Release);
    // A setting below kEqAutomaticTime asks for a time derived from the band's type and frequency.
    const double attack = attackSetting >= kEqAutomaticTime
                              ? std::min(attackSetting, YDetectorSettings::kMaxTimeSeconds)
                              : EqAutomaticAttack(LoadUntorn(band.type), frequency);
    s.Attack = attack;
    // An automatic release is derived from the attack chosen above, whether that was set or
    // automatic, and also changes the release mode and threshold. A set release leaves both at
    // their reset values.
    if (releaseSetting >= kEqAutomaticTime) {
        s.Release = std::min(releaseSetting, YDetectorSettings::kMaxTimeSeconds);
    } else {
        s.Release = EqAutomaticRelease(attack);
        s.Threshold = 0.0;
        s.ReleaseTimeMode = kReleaseOpto;
    }
    if (!item.processor) item.processor = std::make_unique<YDynamicsProcessor>();
    item.processor->UpdateDetector(s);
    item.detectorSettings = s;
}

// Appends the band's items: one when it is heard alone, else the fundamental followed by its
// harmonic copies, or none when it is flat. Returns whether the band has any depth, and always
// false for a pass band or one left out.
bool YDynamicEq::DesignBand(YDynamicEqDesign& design, const YDynamicEqBand& band, double scale,
                            const YDynamicEqDesign* previous, const YEqItemIndex& previousItems, bool stateValid) {
    const double rate = design.sampleRate;
    const YEqBandDynamics& dyn = band.Dynamics;
    double gain = EqCurvedGain(LoadUntorn(band.appliedGain), gainCurve) * scale;
    double depth = dyn.Enabled ? EqCurvedGain(LoadUntorn(band.appliedDepth), gainCurve) * scale : 0.0;
    if (!std::isfinite(gain)) gain = 0.0;
    if (!std::isfinite(depth)) depth = 0.0;
    const int32_t type = std::clamp(LoadUntorn(band.type), 0, kEqBandTypeCount - 1);
    const int32_t code = EqDesignCodeOfType(type);
    const bool pass = IsEqPassDesignCode(code);
    const bool alone = IsBandHeardAlone();
    if (!pass && std::fabs(gain) < kSilentDb && std::fabs(depth) < kSilentDb && !alone) {
        // A flat band is left out, unless the last design holds its item: a
        // band gliding through flat would otherwise come back in the next
        // design with empty memories on a running signal, and step. Held at
        // flat its sections pass the signal as it is and keep their state.
        const bool held =
            previous != nullptr && previous->channels == design.channels && previousItems.Find(band.GetIndex(), 0) >= 0;
        if (!held) return false;
    }

    // From log10 to Hz, then held between 20 Hz and 1 Hz below half the rate, 22049 Hz at 44.1
    // kHz. A frequency that is not finite becomes 1 kHz.
    double f = std::pow(10.0, LoadUntorn(band.appliedFrequency)) * frequencyFactor;
    f = std::isfinite(f) ? std::max(kMinBandFrequency, std::min(rate / 2.0 - 1.0, f)) : 1000.0;
    const double width = LoadUntorn(band.appliedWidth);
    const double p = std::isfinite(width) ? std::clamp(width, 0.0, 1.0) : kEqDefaultWidth;
    double q = YSideChainEq::BandQ(p);
    const double order = std::clamp(band.order, 0, kMaxEqOrderRow);
    const bool active = !pass && std::fabs(depth) >= kSilentDb;

    if (alone) {
        YEqBandFilter& item = design.AppendItem();
        item.bandIndex = band.GetIndex();
        item.DesignSolo(dyn, type, gain, f, rate, q, p, order);
        return active;
    }

    const int32_t maxCount = std::clamp(band.harmonics, 0, kMaxEqHarmonics);
    const double harmonicDecay = LoadUntorn(band.harmonicDecay);
    const double decay = std::isfinite(harmonicDecay) ? harmonicDecay : 0.0;
    const double ratio = IntervalRatio(LoadUntorn(band.harmonicInterval));
    double hf = f, hp = p;
    double itemGain = pass ? kPassItemGain : gain, itemDepth = depth;
    // The loop ends on the band's own gain and depth: a pass band's token
    // gain never decays, so it must not decide.
    double bandGain = pass ? 0.0 : gain;
    double baseF = f, baseQ = q, baseP = p;
    // Earlier gains are carried over only while they are marked valid and the channel count is
    // unchanged.
    const bool valid = stateValid && previous != nullptr && previous->channels == design.channels;
    for (int32_t i = 0; i <= maxCount; ++i) {
        // Copy 0 is the band itself and cannot be switched off. A copy that is switched off adds
        // no item, but the decay and frequency below still advance, so later copies keep their
        // places.
        if (i == 0 || band.copyFlags[i - 1] != 0) {
            YEqBandFilter& item = design.AppendItem();
            item.bandIndex = band.GetIndex();
            item.harmonic = i;
            float gains[kMaxDynamicEqChannels];
            const float* current = nullptr;
            double currentGain = itemGain;
            const int32_t earlier = valid ? previousItems.Find(item.bandIndex, i) : -1;
            // The item with the same band and harmonic in the previous design supplies the gain
            // last given on each channel. A dynamic item is designed at those, so replacing a
            // design does not jump back to the set gain.
            if (earlier >= 0) {
                for (int32_t c = 0; c < design.channels; ++c) gains[c] = previous->LastGain(earlier, c);
                current = gains;
                currentGain = gains[0];
            }
            // With HarmonicsByFundamental the base values stay at the band's own, and every copy's
            // detector is tuned to the fundamental. Otherwise each detector follows its copy.
            if (!dyn.HarmonicsByFundamental) baseF = hf, baseQ = q, baseP = hp;
            item.Configure(dyn, type, itemGain, itemDepth, currentGain, current, hf, design.channels, rate, q, hp,
                           order, band.flags, baseF, baseQ, baseP);
            if (item.dynamic) DesignDynamicsProcessor(item, band, f, rate);
        }
        // With a gain of 6 dB, no depth and a decay of 0.5, the copies get 3, 1.5, 0.75 dB and so
        // on; the thirteenth would fall below 0.001 dB and ends the loop, if the harmonic count
        // has not ended it before.
        if (!pass) itemGain *= decay;
        itemDepth *= decay;
        bandGain *= decay;
        if (std::fabs(bandGain) < kMinHarmonicDb && std::fabs(itemDepth) < kMinHarmonicDb) break;
        if (band.stretched != 0) {
            // Copies lie on a harmonic series: an octave interval gives 2f, 3f, 4f, where the
            // other branch gives 2f, 4f, 8f. Another ratio bends the series, so 1.5 puts the first
            // copy at 2^0.75, about 1.68f.
            hf = f * (ratio == 2.0 ? i + 2.0 : std::pow(i + 2.0, ratio / 2.0));
            const double next = 0.9 * q + 2.0;
            // The width shrinks as Q rises: from a Q of 1 and a width of 0.5, the next copy has
            // 2.9 and about 0.172.
            hp = std::max(0.0, hp * q / next);
            q = next;
        } else {
            hf *= ratio;
        }
        // Copies at or above half the rate cannot be designed as filters, and since the frequency
        // only climbs for a rising interval, the loop ends rather than skipping one.
        if (!IsFiniteAll(hf, q, hp) || hf >= rate / 2.0) break;
    }
    return active;
}

void YDynamicEq::DesignFilters() { DesignFiltersFor(*this); }

// Builds a complete design from this object's settings and publishes it to runtime, which may be
// another instance. Channels, earlier gains and fade room come from runtime; bands, listening mode
// and sample rate come from this object. It does nothing until a usable rate is set.
void YDynamicEq::DesignFiltersFor(YDynamicEq& runtime) {
    if (sampleRate < 1.0 || !std::isfinite(sampleRate)) return;
    YScopedLock guard(lock);
    // What the design carries over and makes room for is the runtime's:
    // its designs, its channels and the copies its audio thread runs.
    const YDynamicEqDesign* const latest = runtime.latest_;
    const bool stateValid = runtime.dynamicsStateValid_.load(std::memory_order_acquire);
    runtime.CollectRetired();
    // A change marked since this model's own design is still to be asked
    // for: a design for another runtime leaves the mark.
    if (&runtime == this) TakeDesignPending();
    auto design = std::make_unique<YDynamicEqDesign>();
    design->channels = std::clamp(runtime.channelCount, 1, kMaxDynamicEqChannels);
    design->sampleRate = sampleRate;
    const double rate = sampleRate;
    const bool alone = IsBandHeardAlone();
    DesignPassPair(design->highPass, design->lowPass, alone || listenMode != 0);
    const int32_t count = bandList.GetCount();
    // Listening replaces all the bands with one item. Otherwise a gain scale of zero or an empty
    // band list gives a design without items, which is still published.
    if (listenMode != 0) {
        design->listening = true;
        YEqBandFilter& item = design->AppendItem();
        item.DesignAutoListen(std::min(kListenRateShare * rate, listenFrequency), rate,
                              YSideChainEq::BandQ(std::clamp(listenWidth, 0.0, 1.0)));
    } else if (gainScale > kSilentDb && count > 0) {
        const int32_t first = alone ? std::clamp(currentBand, 0, count - 1) : 0;
        const int32_t last = alone ? first : count - 1;
        const YEqItemIndex previousItems(latest);
        design->bandsAsSet = !alone;
        design->bandAlone = alone ? first : -1;
        for (int32_t b = first; b <= last; ++b) {
            const YDynamicEqBand& band = Band(b);
            // The count before the band is also the index of its first item. Comparing it
            // afterwards tells whether the band added anything, since a flat band may be left out.
            const int32_t before = design->itemCount;
            const bool on = LoadUntorn(band.enabled) != 0 && band.mute == 0;
            if (on) {
                if (band.Dynamics.InputMeasurement) design->anyMeasuresInput = true;
                if (DesignBand(*design, band, gainScale, latest, previousItems, stateValid))
                    design->dynamicsActive = true;
                const YEqBandDynamics& dyn = band.Dynamics;
                const bool linkFull =
                    !dyn.LinkGridEnabled && std::fabs(LoadUntorn(dyn.LinkChannels) - 1.0) < kLinkTolerance;
                // Channels need separate treatment when one of them is switched off for the band,
                // or when a band with depth is not fully linked. In mono this never applies.
                if (design->channels > 1 && (band.flags[0] == 0 || band.flags[1] == 0 ||
                                             (!linkFull && std::fabs(LoadUntorn(dyn.Depth)) >= 1e-4)))
                    design->perChannelNeeded = true;
            }
            // The code the band was designed with, or -1 when it is disabled or muted.
            if (b < kMaxEqBands)
                design->bandCodes[b] =
                    int8_t(on ? EqDesignCodeOfType(std::clamp(LoadUntorn(band.type), 0, kEqBandTypeCount - 1)) : -1);
            const bool designed = design->itemCount > before;
            if (b == detectorListenBand && designed) design->detectorListenItem = before;
            if (b == shownBand && designed) design->shownItem = before;
        }
    }
    // Room for every copy the design it follows can hand on: the newest
    // design's items if the audio thread takes it first, else what the
    // audio thread's own could (its copies only fall silent in the
    // meantime).
    design->leavingCapacity =
        (latest != nullptr ? latest->itemCount : 0) + runtime.droppable_.load(std::memory_order_acquire);
    design->ownLeavingCapacity =
        (latest != nullptr ? latest->ownGainItems : 0) + runtime.droppableOwn_.load(std::memory_order_acquire);
    // Channels the design drops fade out on what the design before gives
    // them, into this room.
    const int32_t before =
        std::max(latest != nullptr ? latest->channels : 0, runtime.runningChannels_.load(std::memory_order_acquire));
    // When the channel count stays or grows, droppedOut remains null.
    if (before > design->channels) {
        design->droppedOut = std::make_unique<float[]>(kMaxDroppingDesigns * size_t(before) * kDynamicEqChunk);
        design->droppedOutChannels = before;
    }
    // Needs the capacities set above. The response is collected next, while this function still
    // owns the design; after Publish the audio thread may take it at any time.
    design->PrepareStates();
    if (&runtime == this) CollectResponse(*design);
    runtime.Publish(design.release());
}

void YDynamicEq::Publish(YDynamicEqDesign* design) {
    // Moved to the new set before the exchange, so it does not go on naming a set that the next
    // line frees. The exchange hands over ownership, and its release ordering makes the finished
    // contents visible to the thread that takes the pointer.
    latest_ = design;
    // A set the audio thread never took is the designer's to free.
    delete pending_.exchange(design, std::memory_order_acq_rel);
}

void YDynamicEq::CollectRetired() {
    // Each slot is emptied in the same step that reads it, so a set is freed once even while slots
    // are being filled. An empty slot gives null, which delete ignores.
    for (std::atomic<YDynamicEqDesign*>& slot : retired_) delete slot.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace lh::dsp
