/*
 * Presents each modulator as a source whose whole block is one kept value, either copied into the
 * caller's buffer or read in place from the modulator's own run; the list holds references, so the
 * modulators must outlive it.
 */
#include "dsp/modulation/YModulatorSources.h"

#include <algorithm>
#include <string>

YModulatorSource::YModulatorSource(YLFO& modulator)
    : modulator_(modulator),
      name_(YString::FromCString(("LFO " + std::to_string(modulator.GetNumber() + 1)).c_str())) {}

void YModulatorSource::GetBlock(const YModulationVoice&, void*, int32_t, int32_t count, double* out) {
    std::fill(out, out + count, modulator_.GetKeptValue());
}

const double* YModulatorSource::PeekBlock(const YModulationVoice&, void*, int32_t, int32_t count) {
    // Null sends the caller to GetBlock, which takes any count.
    if (!inPlace_.load(std::memory_order_relaxed) || count > YLFO::kKeptBlock) {
        return nullptr;
    }
    // Every value of the run is the block's value, whatever the sample
    // index.
    return modulator_.ClaimKeptBlock();
}

const YParameterItem* YModulatorSource::GetEnableItem() const { return &modulator_.Items().enabled; }

void YModulatorSourceList::Build(YLFO* const* modulators, int32_t count) {
    std::vector<std::unique_ptr<YModulatorSource>> sources;
    // A negative count would turn into a huge size.
    sources.reserve(size_t(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i) {
        sources.push_back(std::make_unique<YModulatorSource>(*modulators[i]));
    }
    // Swapped in only when complete: an exception above leaves the old list intact.
    sources_ = std::move(sources);
}
