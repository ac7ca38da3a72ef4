#pragma once
// The plug-in's modulators as the sources of its per-parameter modulators:
// each modulator's block value, in 0 .. 1 and the same for every voice and
// every sample of the block, offered in place from the run the modulator
// keeps (YLFO::ClaimKeptBlock), so a per-parameter modulator's block form
// reads it without copying.
//
// Threads: the list is built on the set-up thread while no block runs; the
// audio thread reads it after the prepare step has run the modulators. A
// run read in place lives in its modulator, not in the list or the source,
// so it lives as long as the modulator, and it stays unchanged until the
// reader peeks again, however many blocks the modulator runs meanwhile (the
// modulator never writes the run last claimed). One thread reads a
// modulator's runs in place at a time; the copied form reads the value
// from any thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/modulation/YModulation.h"
#include "dsp/modulation/YModulationMatrix.h"

static_assert(YModulationMatrix::kBlockPiece <= YLFO::kKeptBlock,
              "a modulator keeps at least one piece of the block form's values");

class YModulatorSource : public YModulationSource {
public:
    explicit YModulatorSource(YLFO& modulator);

    // audio thread; allocates nothing; never waits.
    double GetValue(const YModulationVoice&, void*, int32_t) override { return modulator_.GetKeptValue(); }
    void GetBlock(const YModulationVoice& voice, void* voiceState, int32_t sampleIndex, int32_t count,
                  double* out) override;
    // The modulator's kept run when it is long enough and reading in place
    // is on; null otherwise (the caller copies).
    const double* PeekBlock(const YModulationVoice& voice, void* voiceState, int32_t sampleIndex,
                            int32_t count) override;
    // The modulator's "Enabled" switch: a switched-off modulator drives
    // nothing.
    const YParameterItem* GetEnableItem() const override;
    // The switch's own byte, read without the item.
    bool IsSwitchedOff() const override { return !modulator_.IsModulatorEnabled(); }
    YString GetName() const override { return name_; }

    // Off: every block is copied, as from a source that keeps none (for
    // comparisons and measurements). set-up thread.
    void SetReadInPlace(bool on) { inPlace_.store(on, std::memory_order_relaxed); }
    YLFO& Modulator() const { return modulator_; }

private:
    YLFO& modulator_;
    YString name_;
    std::atomic<bool> inPlace_{true};
};

// The source list and processing state a plug-in's per-parameter
// modulators read: one source per modulator, in the modulators' order, named
// "LFO 1", "LFO 2" ...; the plug-in's own single voice.
class YModulatorSourceList : public YModulationHost {
public:
    // One source per modulator given. set-up thread, no block running;
    // allocates.
    void Build(YLFO* const* modulators, int32_t count);

    int32_t GetSourceCount() const override { return int32_t(sources_.size()); }
    YModulationSource* GetSource(int32_t index) const override {
        return index >= 0 && index < GetSourceCount() ? sources_[size_t(index)].get() : nullptr;
    }
    YModulatorSource& Source(int32_t index) const { return *sources_[size_t(index)]; }
    bool IsRunning() const override { return running_.load(std::memory_order_relaxed); }
    double GetAnalogDrift() const override { return drift_.load(std::memory_order_relaxed); }
    YModulationVoice* GetVoice(const YProcessingContext*) override { return &voice_; }

    // The processing flags and the global drift amount, as the plug-in
    // sets them. any thread.
    void SetRunning(bool on) { running_.store(on, std::memory_order_relaxed); }
    void SetAnalogDrift(double amount) { drift_.store(amount, std::memory_order_relaxed); }
    YModulationVoice& Voice() { return voice_; }

private:
    std::vector<std::unique_ptr<YModulatorSource>> sources_;
    std::atomic<bool> running_{false};
    std::atomic<double> drift_{0.0};
    YModulationVoice voice_{1};
};
