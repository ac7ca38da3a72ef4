#pragma once
// Host rates at the edges of what the plug-in runs at, with whether each is
// taken: every adapter passes them on alike.
#include <limits>

namespace lh::test {

struct HostRateCase {
    double rate;
    bool taken;
};

inline constexpr HostRateCase kHostRateCases[] = {{std::numeric_limits<double>::infinity(), false},
                                                  {std::numeric_limits<double>::quiet_NaN(), false},
                                                  {1e30, false},
                                                  {1e9, false},
                                                  {3840001.0, false},
                                                  {3840000.0, true},
                                                  {384000.0, true}};

}  // namespace lh::test
