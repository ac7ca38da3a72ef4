// The scale quantizer: the nearest allowed note and the transition toward it.
#include "dsp/pitch/YScaleQuantizer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

YScaleQuantizer OnlyClasses(std::initializer_list<int32_t> classes) {
    YScaleQuantizer q;
    for (bool& a : q.Allowed) a = false;
    for (int32_t c : classes) q.Allowed[c] = true;
    return q;
}

TEST(ScaleQuantizer, NearestNoteSearchesTheSideOfTheInputFirst) {
    struct Case {
        double x;
        int32_t note;
    } cases[] = {{61.4, 60}, {61.6, 60}, {62.5, 64}, {63.5, 64}, {66.0, 64}, {66.2, 64},
                 {70.0, 72}, {0.4, 0},   {-0.4, 0},  {-0.6, -1}, {NAN, -1},  {1e300, -1}};
    const YScaleQuantizer q = OnlyClasses({0, 4});
    for (const Case& c : cases) EXPECT_EQ(q.NearestNote(c.x), c.note) << c.x;
    EXPECT_EQ(OnlyClasses({11}).NearestNote(66.0), 71);  // five semitones away, past the other side
    EXPECT_EQ(OnlyClasses({}).NearestNote(60.0), -1);
}

TEST(ScaleQuantizer, IsReadyAfterConstruction) {
    YScaleQuantizer q;  // rate 0: the rates are 1 per sample and no smoothing
    EXPECT_EQ(q.GetCurrentNote(), -1);
    EXPECT_EQ(q.Process(60.3, 64), 60.3);  // a new note starts its transition
    EXPECT_EQ(q.GetCurrentNote(), 60);
    EXPECT_NEAR(q.Process(60.3, 64), 60.0, 1e-12);
}

TEST(ScaleQuantizer, NoAllowedClassPassesTheInput) {
    YScaleQuantizer q = OnlyClasses({});
    q.SampleRate = 44100;
    q.UpdateRates();
    for (double x : {12.3, 60.0, -3.0}) EXPECT_EQ(q.Process(x, 128), x);
    EXPECT_EQ(q.GetCurrentNote(), -1);
}

TEST(ScaleQuantizer, TransitionAndSmoothingFollowTheControls) {
    YScaleQuantizer q;
    q.SampleRate = 44100;
    q.Transition = 1.0;  // the whole correction from the second block on
    q.Smoothing = 1.0;   // the deviation is x - b at once
    q.UpdateRates();
    EXPECT_EQ(q.Process(64.25, 256), 64.25);
    EXPECT_NEAR(q.Process(64.25, 256), 64.0, 1e-12);

    YScaleQuantizer slow;
    slow.SampleRate = 44100;
    slow.UpdateRates();  // rate 1 / (44100/16 + 1) per sample, time constant 2756.25 samples
    double previous = slow.Process(64.25, 512);
    for (int32_t block = 0; block < 50; ++block) {
        const double out = slow.Process(64.25, 512);
        EXPECT_LE(out, previous + 1e-12);
        EXPECT_GE(out, 64.0 - 1e-12);
        previous = out;
    }
    EXPECT_NEAR(previous, 64.0, 1e-3);
    EXPECT_EQ(slow.GetProgress(), 1.0);
    EXPECT_EQ(slow.Process(67.1, 512), 67.1);  // a new note restarts the transition
}

}  // namespace
