#pragma once
// What a dynamic equaliser band's detector listens to and how the level it
// measures moves the band's gain: times, threshold, shape, channel linking,
// the detector's own band-pass and an optional curve for the level.
#include "core/containers/YArray.h"
#include "dsp/envelope/YEnvelope.h"

#include <cstdint>

struct YStoreContext;

namespace lh::dsp {

// How the detector hears the signal.
enum EqMeasurementMode : int32_t {
    kEqFilteredCompensated = 0,  // through the band's region, depth compensated
    kEqFiltered = 1,             // through the band's region
    kEqEntireSpectrum = 2,       // the whole signal
};
inline constexpr int32_t kEqMeasurementModeCount = 3;
inline constexpr int32_t kEqShapeCount = 3;

// Log10 of the detector band-pass limits when off: 20 Hz and 20 kHz.
inline constexpr double kEqDetectorHighPassOff = 1.3010299956639813;
inline constexpr double kEqDetectorLowPassOff = 4.301029995663981;
// A fresh band's RMS window and peak hold: 2 ms.
inline constexpr double kEqDefaultDetectorWindow = 0.002;
// A link grid has a row and an entry per channel; a tree may hold no more
// than this many channels' worth.
inline constexpr int32_t kMaxEqLinkGridChannels = 64;

// The channel link matrix: entry (row j, entry k) weighs channel k in
// channel j's detector.
struct YEqLinkGrid {
    int32_t size = 0;
    YArray<float> entries;

    // size x size entries of 1 (size limited to 0..kMaxEqLinkGridChannels).
    // set-up thread; allocates.
    void Resize(int32_t channels);
    float& At(int32_t row, int32_t entry) { return entries[row * size + entry]; }
    float At(int32_t row, int32_t entry) const { return entries[row * size + entry]; }
};

struct YEqBandDynamics {
    YEqBandDynamics();
    YEqBandDynamics(const YEqBandDynamics&) = delete;
    YEqBandDynamics& operator=(const YEqBandDynamics&) = delete;

    // The settings a band placed or created anew gets: the stored defaults
    // with the "Squared" shape, the curve as the line 0 to 1 and a 2 x 2
    // grid of ones; `width` is the detector filters' width position.
    // set-up thread; allocates.
    void Reset(double width);
    // Copies every setting, the curve's points and the grid.
    // set-up thread; allocates.
    void CopyFrom(const YEqBandDynamics& other);
    // The "Dynamics." keys, the curve and the grid in the band's element.
    // A load clamps every number to its parameter's range and turns a
    // non-finite one into the key's default. set-up thread; allocates.
    void Store(YStoreContext& context, double defaultWidth);

    bool Enabled = true;
    double Depth = 0.0;    // dB; the sign chooses cut or boost
    double Attack = 0.0;   // s; below 1e-10 automatic
    double Release = 0.0;  // s; below 1e-10 automatic
    double RMSLength = kEqDefaultDetectorWindow;
    double PeakHold = kEqDefaultDetectorWindow;
    double Threshold = 0.0;  // linear level 0..1
    double LevelGain = 0.0;  // dB
    double LinkChannels = 1.0;
    double DetectorDelay = 0.0;  // s
    double Transient = 0.0;      // 0..1
    int32_t Mode = kEqFilteredCompensated;
    int32_t Shape = 0;  // EqDynamicsShape
    bool InputMeasurement = false;
    bool SideChain = false;
    bool BandPassEnabled = false;
    double HighPass = kEqDetectorHighPassOff;
    double LowPass = kEqDetectorLowPassOff;
    double HighPassQ;
    double LowPassQ;
    bool LinkGridEnabled = false;
    YEqLinkGrid LinkGrid;
    YEnvelope DynamicGainShape;
    bool GainShapeEnabled = false;
    double GainShapeShift = 0.0;
    double GainShapeScale = 1.0;
    bool HarmonicsByFundamental = false;
};

}  // namespace lh::dsp
