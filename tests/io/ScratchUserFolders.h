#pragma once
// Points the user's XDG folders at a scratch place before any test of the
// executable runs: the special-folder table is filled on first use, and
// tests must not write into the real home.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "tests/support/TempFolder.h"

namespace lh::test {

class ScratchUserFolders : public ::testing::Environment {
public:
    void SetUp() override {
        home = std::make_unique<TempFolder>();
        setenv("XDG_CONFIG_HOME", home->Path().c_str(), 1);
    }
    void TearDown() override { home.reset(); }
    static inline std::unique_ptr<TempFolder> home;
};

inline ::testing::Environment* const kScratchUserFolders = ::testing::AddGlobalTestEnvironment(new ScratchUserFolders);

}  // namespace lh::test
