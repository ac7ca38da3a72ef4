#pragma once
// A dynamics module's detector listening through its side-chain equaliser
// with a single band, as a user sets one up in the equaliser's graph.
#include <cstdint>

#include "dsp/filters/YBiquadDesign.h"
#include "dsp/modules/YCompander.h"

namespace lh::test {

// One low shelf at 1 kHz raising (or lowering) what the detector hears
// below it by gainDb; designed, with room in every channel's histories.
inline void ShelveSideChain(YCompander& m, double gainDb) {
    lh::dsp::YSideChainSettings& sc = m.Processor().GetSideChain();
    sc.SideChainEqEnabled = 1;
    lh::dsp::YSideChainEq& eq = sc.SideChainEq;
    for (int32_t j = 0; j < eq.bandList.GetCount(); ++j) eq.bandList[j].enabled = 0;
    eq.bandList[0].enabled = 1;
    eq.bandList[0].type = lh::dsp::kLowShelf;
    eq.bandList[0].frequency = 3.0;  // log10 of the corner in Hz
    eq.bandList[0].gain = gainDb;
    eq.CopyBandsToApplied();
    sc.DesignEq();
    for (int32_t i = 0; i < m.GetStateCount(); ++i) sc.PrepareChannelState(m.GetStates()[i].sideChain);
}

}  // namespace lh::test
