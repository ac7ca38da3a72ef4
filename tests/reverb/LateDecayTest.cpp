// How long the default late slot rings for the Length it is set to.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/reverb/ReverbHarness.h"
#include "tests/support/TempFolder.h"
#include "tools/measures/Measures.h"

using lh::test::ReverbHarness;

namespace {

constexpr double kRate = 48000.0;

// The wet impulse response (left) of the module at its defaults but for
// late slot 1's Length and its damping, which is off. Long enough for the
// decay to pass -60 dB.
std::vector<float> LateResponse(double length) {
    ReverbHarness module;
    module.Configure(kRate, 2);
    module.DryWet.Value().SetValue(1.0);
    module.DryWet.SyncTarget();
    YReverbLateSlot& slot = module.LateSlot(0);
    slot.DampLowEnabled.SetNormalizedQuiet(0.0);
    slot.DampHighEnabled.SetNormalizedQuiet(0.0);
    slot.Length.Value().SetValue(length);
    slot.Length.SyncTarget();
    module.MarkChanged();
    return module.Impulse(2, int32_t((1.2 * length + 0.3) * kRate), 512)[0];
}

// Keeps a response that missed to be looked at; returns its path.
std::string KeepResponse(const std::vector<float>& response, double length) {
    static lh::test::TempFolder* folder = new lh::test::TempFolder;  // kept after the run
    const std::string path = folder->Join("late-length-" + std::to_string(length) + ".txt");
    std::ofstream file(path);
    file << "# sample value at 48 kHz\n";
    for (size_t i = 0; i < response.size(); ++i) file << i << ' ' << response[i] << '\n';
    return path;
}

}  // namespace

// The reverberation decays 60 dB in the late slot's Length: within 10% at
// 0.2 s, within 5% from 0.5 s on. Measured wet only: with the dry impulse in
// front, the energy decay curve stays flat from the impulse until the late
// slot's first echoes, and for short Lengths that flat start drags the
// fitted line out (T30 +55% at 0.2 s).
TEST(LateSlotDecay, TheDefaultSlotDecaysInItsLength) {
    struct Case {
        double length, tolerance;
    };
    for (const Case& c : {Case{0.2, 0.10}, Case{0.5, 0.05}, Case{2.0, 0.05}, Case{20.0, 0.05}}) {
        const std::vector<float> response = LateResponse(c.length);
        const lh::measures::DecayFit fit = lh::measures::ReverbTimeT30(response, kRate);
        const bool near = fit.valid && std::fabs(fit.seconds - c.length) <= c.tolerance * c.length;
        EXPECT_TRUE(near) << "Length " << c.length << " s: T30 " << fit.seconds << " s (valid " << fit.valid
                          << "); the response is in " << KeepResponse(response, c.length);
    }
}
