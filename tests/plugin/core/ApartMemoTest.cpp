#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "plugin/core/YApartMemo.h"

namespace {

constexpr int32_t kEntries = 32;

// Pointer arrays a memo is asked with: every entry the same address, so
// that only the shape tells one question from another, or each entry an
// address of its own.
struct Arrays {
    float samples[kEntries] = {};
    const float* inputs[kEntries];
    const float* outputs[kEntries];
    explicit Arrays(bool distinct) {
        for (int32_t i = 0; i < kEntries; ++i) {
            inputs[i] = distinct ? samples + i : samples;
            outputs[i] = distinct ? samples + (kEntries - 1 - i) : samples;
        }
    }
};

}  // namespace

// A finding of apart answers only the question it was found for: the same
// addresses asked with another block length, bus count, stride or channel
// count, or with an address the finding looked at moved, are asked anew
// (addresses past the looked-at channels do not matter). A finding of
// overlap, or one over more channels than the memo keeps, is not kept.
TEST(ApartMemo, AFindingAnswersOnlyTheQuestionItWasFoundFor) {
    const YApartShape kept{1, 1, 4, 2, 64};
    struct Case {
        const char* what;
        bool distinct;
        YApartShape asked;
        int32_t movedInput;   // entry moved before asking, or -1
        int32_t movedOutput;  // entry moved before asking, or -1
        bool holds;
    };
    const Case cases[] = {
        {"the same", true, kept, -1, -1, true},
        {"the same addresses everywhere", false, kept, -1, -1, true},
        {"a longer block", false, {1, 1, 4, 2, 65}, -1, -1, false},
        {"a shorter block", false, {1, 1, 4, 2, 63}, -1, -1, false},
        {"a side-chain bus more", false, {2, 1, 4, 2, 64}, -1, -1, false},
        {"an output bus more", false, {1, 2, 4, 2, 64}, -1, -1, false},
        {"no input bus", false, {0, 1, 4, 2, 64}, -1, -1, false},
        {"another stride", false, {1, 1, 2, 2, 64}, -1, -1, false},
        {"a channel more", false, {1, 1, 4, 3, 64}, -1, -1, false},
        {"a channel less", false, {1, 1, 4, 1, 64}, -1, -1, false},
        {"first input moved", true, kept, 0, -1, false},
        {"second input moved", true, kept, 1, -1, false},
        {"second output moved", true, kept, -1, 1, false},
        {"an input past the channels moved", true, kept, 2, -1, true},
        {"an output past the channels moved", true, kept, -1, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Arrays arrays(c.distinct);
        YApartMemo memo;
        EXPECT_FALSE(memo.Holds(arrays.inputs, arrays.outputs, kept));
        // A wider finding first, so that the memo holds more addresses than
        // the finding asked about.
        memo.Remember(arrays.inputs, arrays.outputs, YApartShape{1, 3, 4, 4, 64}, true);
        memo.Remember(arrays.inputs, arrays.outputs, kept, true);
        if (c.movedInput >= 0) {
            arrays.inputs[c.movedInput] = arrays.samples + kEntries / 2;
        }
        if (c.movedOutput >= 0) {
            arrays.outputs[c.movedOutput] = arrays.samples + kEntries / 2;
        }
        EXPECT_EQ(memo.Holds(arrays.inputs, arrays.outputs, c.asked), c.holds);
    }

    // Two buses a side, whole ones and the first channels of each: a moved
    // entry counts on either bus.
    struct Moved {
        YApartShape shape;
        bool input;
        int32_t entry;
    };
    for (const Moved& m : {Moved{{2, 2, 2, 2, 64}, true, 0}, Moved{{2, 2, 2, 2, 64}, false, 3},
                           Moved{{2, 2, 4, 2, 64}, true, 4}, Moved{{2, 2, 4, 2, 64}, false, 5}}) {
        SCOPED_TRACE(testing::Message() << "stride " << m.shape.stride << (m.input ? ", input " : ", output ")
                                        << m.entry);
        Arrays arrays(true);
        YApartMemo memo;
        memo.Remember(arrays.inputs, arrays.outputs, m.shape, true);
        EXPECT_TRUE(memo.Holds(arrays.inputs, arrays.outputs, m.shape));
        (m.input ? arrays.inputs : arrays.outputs)[m.entry] = arrays.samples + kEntries / 2;
        EXPECT_FALSE(memo.Holds(arrays.inputs, arrays.outputs, m.shape));
    }
    // An overlap found forgets the apart finding before it.
    {
        Arrays arrays(false);
        YApartMemo memo;
        memo.Remember(arrays.inputs, arrays.outputs, kept, true);
        memo.Remember(arrays.inputs, arrays.outputs, kept, false);
        EXPECT_FALSE(memo.Holds(arrays.inputs, arrays.outputs, kept));
    }
    // Eight channels a side are kept; one more input bus of them is not.
    for (const auto& [shape, keeps] :
         {std::pair{YApartShape{1, 1, 8, 8, 64}, true}, std::pair{YApartShape{2, 1, 8, 8, 64}, false},
          std::pair{YApartShape{1, 3, 4, 4, 64}, true}, std::pair{YApartShape{1, 4, 4, 4, 64}, false}}) {
        Arrays arrays(false);
        YApartMemo memo;
        memo.Remember(arrays.inputs, arrays.outputs, shape, true);
        EXPECT_EQ(memo.Holds(arrays.inputs, arrays.outputs, shape), keeps)
            << shape.inBuses << " and " << shape.outBuses << " buses of " << shape.active;
    }
}
