// Releasing the vector library's work buffers.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/containers/FreeIppBuffer.h"

namespace {

namespace ipp = lh::platform::ipp;

TEST(FreeIppBuffer, FreesOnceAndClearsTheHolder) {
    float* floats = ipp::Malloc_32f(256);
    uint8_t* bytes = ipp::Malloc_8u(64);
    ASSERT_NE(floats, nullptr);
    ASSERT_NE(bytes, nullptr);
    FreeIppBuffer(&floats);
    FreeIppBuffer(&bytes);
    EXPECT_EQ(floats, nullptr);
    EXPECT_EQ(bytes, nullptr);
    // A second release finds nothing to free (the sanitizer builds would
    // report a double free here).
    FreeIppBuffer(&floats);
    EXPECT_EQ(floats, nullptr);
}

TEST(FreeIppBuffer, NullHolderAndNullBufferAreHarmless) {
    double** noHolder = nullptr;
    FreeIppBuffer(noHolder);
    double* none = nullptr;
    FreeIppBuffer(&none);
    EXPECT_EQ(none, nullptr);
}

}  // namespace
