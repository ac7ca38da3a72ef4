// The network runs with denormals flushed, as the audio thread does: every
// test of this folder (block code and naive models alike) runs so.
#include "platform/FloatingPoint.h"

#include <gtest/gtest.h>

namespace {

class FlushDenormals : public ::testing::Environment {
public:
    void SetUp() override {
        lh::platform::SetFlushToZero(true);
        lh::platform::SetDenormalsAreZero(true);
    }
};

[[maybe_unused]] ::testing::Environment* const kFlushDenormals =
    ::testing::AddGlobalTestEnvironment(new FlushDenormals);

}  // namespace
