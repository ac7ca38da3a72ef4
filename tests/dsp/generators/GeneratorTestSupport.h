#pragma once
// Helpers shared by the signal generator's tests.
#include "dsp/generators/YSignalGenerator.h"
#include "io/streams/YMemoryStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace gentest {

inline std::string Narrow(const YString& text) {
    std::string narrow;
    for (int32_t i = 0; i < text.Length(); ++i) narrow += static_cast<char>(text.CharAt(i));
    return narrow;
}

inline std::vector<float> TableOf(const YSignalGenerator& g) {
    return std::vector<float>(g.GetTable(), g.GetTable() + kGeneratorTableSize);
}

inline const float* Shape(int32_t n) { return GetShapeTables().shapes[n]; }

// The table as a text for a failing comparison: the first differing index.
inline testing::AssertionResult TablesNear(const float* a, const float* b, double tolerance) {
    for (int32_t i = 0; i < kGeneratorTableSize; ++i) {
        if (!(std::fabs(double(a[i]) - b[i]) <= tolerance)) {
            return testing::AssertionFailure() << "sample " << i << ": " << a[i] << " against " << b[i];
        }
    }
    return testing::AssertionSuccess();
}

inline bool AllFiniteWithin(const float* t, int32_t from, int32_t to, float limit) {
    for (int32_t i = from; i < to; ++i) {
        if (!std::isfinite(t[i]) || std::fabs(t[i]) > limit) return false;
    }
    return true;
}

// Sets a staged field, commits and rebuilds, as an editor does.
template <typename Change>
void Edit(YSignalGenerator& g, Change edit) {
    edit(g);
    g.CommitSettings();
    g.Regenerate();
}

// The tree as XML text, for comparing two trees and for failure messages.
inline std::string TreeText(const YXmlNode& node) {
    YMemoryStream stream;
    node.WriteText(stream, false, true);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}

// The settings tree a generator writes.
inline std::unique_ptr<YXmlNode> Written(YSignalGenerator& g) {
    auto node = std::make_unique<YXmlNode>("Generator"_ys);
    YStoreContext context{YStoreContext::kStoring, node.get()};
    g.Store(context);
    return node;
}

inline void Read(YSignalGenerator& g, YXmlNode& node) {
    YStoreContext context{0, &node};
    g.Store(context);
}

}  // namespace gentest
