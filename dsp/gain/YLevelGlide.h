#pragma once
// A level (a linear gain factor) that follows a gain item's block ramps
// but never goes over faster than a set length: a gain item ramps a move
// across the one block it comes in, and at short host blocks (32 frames
// are 0.67 ms at 48 kHz) that is a step that is heard as a click. Every
// move goes over along the smooth take-over curve of YSmoothFade: across
// as many blocks as the length takes (its owner's choice) where the block
// is shorter, across the block where it is longer, so a move takes at
// least that long at every block size. The item's own straight ramp is
// never heard: its slope turns a corner where it sets off and where it
// arrives, which a long block's sine bends at 1.3 to 3.5 times as sharply
// as it does standing.
// Points a host placed inside the block (sample-accurate automation) are
// their own ramp and are followed as they come; a level set directly (no
// ramp) is taken at once.
// audio thread; allocates nothing; never waits.
#include <cstdint>

#include "dsp/gain/YSmoothFade.h"

struct YLevelGlide {
    YSmoothFade level;
    // The host's points drive the item in this block (NoteLevelPoints).
    bool points = false;
    // FollowValue has a level heard since the last Forget.
    bool taken = false;

    // For a value read as it stands each block (an item with no block ramp
    // of its own on this road, its level or position): a value that moved
    // sets off a glide from the one heard (a glide under way turns from
    // where it stands, with its slope) over `minimum` samples, or the block
    // where it is longer. True while it glides (Apply, or the weights,
    // give its samples); false when the value stands. The first block
    // after Forget takes it as it stands.
    bool FollowValue(double now, int32_t count, int32_t minimum) {
        const float value = static_cast<float>(now);
        if (!taken) {
            taken = true;
            level.Hold(value);
            return false;
        }
        if (value != level.to) {
            const YSmoothFade::Turn turn = level.Active() ? level.WeightAndSlope() : YSmoothFade::Turn{level.to, 0.0f};
            level.Start(turn.weight, value, count > minimum ? count : minimum, turn.slope);
        }
        return level.Active();
    }
    // FollowValue for a value whose gains turn a corner at `corner` (a
    // panorama's or a width's centre): a move from one side to the other
    // glides to the corner first, arrives there flat, and the next block
    // sets off again, so that no glide passes the corner at speed.
    bool FollowAcross(double now, double corner, int32_t count, int32_t minimum) {
        const double heard = double(level.Weight());
        const bool across = taken && heard != corner && now != corner && (heard < corner) != (now < corner);
        return FollowValue(across ? corner : now, count, minimum);
    }
    // The next FollowValue takes its value as it stands: after a set-up, a
    // clear, or blocks that followed the value some other way.
    void Forget() {
        taken = false;
        level.Hold(level.to);
    }
    // Heard standing at `value` without FollowValue: a step left out that
    // would change nothing there.
    void Heard(float value) {
        taken = true;
        level.Hold(value);
    }
    // Whether the level stands at `value` (nothing to glide), or none was
    // heard.
    bool StandsAt(float value) const { return !taken || (!level.Active() && level.to == value); }

    // Takes the item's ramp for a block of `count` samples (its level at
    // the start, its change a sample, and whether it moved) and `minimum`
    // the glide's length in samples: a move glides over `minimum` samples,
    // or the block where it is longer. True when the block glides (Apply
    // gives its samples), false when the item's own ramp is the block's (a
    // host's points, or no move and no glide under way).
    [[gnu::always_inline]] bool Follow(bool ramped, double start, double step, int32_t count, int32_t minimum) {
        return FollowTo(ramped, start, static_cast<float>(start + step * double(count)), count, minimum);
    }
    // Follow for a ramp whose end level the caller has as it stands (a
    // decibel item's factor, unscaled), not made again from its start and
    // step: a moved block's glide then waits for the new factor alone.
    [[gnu::always_inline]] bool FollowTo(bool ramped, double start, float end, int32_t count, int32_t minimum) {
        if (ramped) {
            if (points) {
                level.Hold(end);
                return false;
            }
            // A glide under way turns from where it stands, with its slope.
            const YSmoothFade::Turn turn =
                level.Active() ? level.WeightAndSlope() : YSmoothFade::Turn{static_cast<float>(start), 0.0f};
            level.Start(turn.weight, end, count > minimum ? count : minimum, turn.slope);
            return true;
        }
        if (!level.Active() || points) {
            level.Hold(static_cast<float>(start));
            return false;
        }
        // The goal follows the item's level, scale included.
        level.to = static_cast<float>(start);
        return true;
    }
    // out = in x the level along the glide, or added to out.
    void Apply(const float* in, float* out, int32_t count, bool accumulate) const {
        ApplyChannels(&in, &out, 1, count, accumulate);
    }
    // Apply on `channels` channels: a stereo pair in one pass, in line (a
    // short block's glide is mostly its call chain), else ApplyPieces.
    [[gnu::always_inline]] void ApplyChannels(const float* const* in, float* const* out, int32_t channels,
                                              int32_t count, bool accumulate) const {
        if (channels == 2 && !accumulate) [[likely]] {
            level.ApplyPair(in[0], in[1], out[0], out[1], count);
            return;
        }
        ApplyPieces(in, out, channels, count, accumulate);
    }
    // The glide's weights made once for all the channels, a piece at a
    // time. Out of line, so that the pair's block keeps no room for the
    // piece on its stack.
    [[gnu::noinline]] void ApplyPieces(const float* const* in, float* const* out, int32_t channels, int32_t count,
                                       bool accumulate) const {
        constexpr int32_t kPiece = 256;
        float weights[kPiece];
        for (int32_t at = 0; at < count; at += kPiece) {
            const int32_t n = count - at < kPiece ? count - at : kPiece;
            level.Weights(weights, at, n);
            for (int32_t c = 0; c < channels; ++c) ::MultiplyByWeights(out[c] + at, in[c] + at, weights, n, accumulate);
        }
    }
    // After a block of `count` samples.
    void Advance(int32_t count) { level.Advance(count); }
};

// Takes the item's block ramp into the glide (Follow): true when the block
// glides, else start and step are the item's own ramp.
// audio thread; allocates nothing; never waits.
template <class Plugin, class Item>
bool FollowLevelItem(const Plugin& plugin, Item& item, YLevelGlide& glide, double seconds, int32_t frames, double scale,
                     double& start, double& step) {
    const bool ramped = item.GetBlockRamp(frames, start, step, scale);
    const int32_t minimum = static_cast<int32_t>(seconds * plugin.GetProcessingRate() + 0.5);
    return glide.Follow(ramped, start, step, frames, minimum);
}

// A gain item's level for a block of `frames` samples, times `scale`, on
// the plugin's active channels: out = in x level, or added to out; in
// place when in is out. The item's block ramp is taken once, as the
// plug-in core's gain helpers take it; a block the glide leaves to the
// item's own ramp is the helpers' segment, sample for sample. A move
// takes at least `seconds` to go over.
// audio thread; allocates nothing; never waits.
template <class Plugin, class Item>
void ApplyLevelGlide(const Plugin& plugin, Item& item, YLevelGlide& glide, double seconds, const float* const* in,
                     float* const* out, int32_t frames, double scale, bool accumulate) {
    double start = 0.0, step = 0.0;
    const int32_t channels = plugin.GetActiveChannelCount();
    if (FollowLevelItem(plugin, item, glide, seconds, frames, scale, start, step)) {
        glide.ApplyChannels(in, out, channels, frames, accumulate);
    } else if (accumulate) {
        for (int32_t c = 0; c < channels; ++c) Plugin::ApplyGainSegment(in[c], out[c], frames, start, step, true);
    } else {
        plugin.ApplyGainSegments(in, out, frames, start, step);
    }
    glide.Advance(frames);
}

// ApplyLevelGlide on one channel, in place, at the item's own scale.
// audio thread; allocates nothing; never waits.
template <class Plugin, class Item>
void ApplyChannelLevelGlide(const Plugin& plugin, Item& item, YLevelGlide& glide, double seconds, float* channel,
                            int32_t frames) {
    double start = 0.0, step = 0.0;
    if (FollowLevelItem(plugin, item, glide, seconds, frames, 1.0, start, step)) {
        glide.Apply(channel, channel, frames, false);
    } else {
        Plugin::ApplyGainSegment(channel, channel, frames, start, step, false);
    }
    glide.Advance(frames);
}

// Notes whether a host's points drive the item in the block about to be
// cut into pieces: called before the plug-in core cuts it (the queue of a
// point that lands in the block is gone by the piece it lands in).
// audio thread; allocates nothing; never waits.
template <class Plugin, class Item>
void NoteLevelPoints(const Plugin& plugin, const Item& item, YLevelGlide& glide) {
    glide.points = plugin.FindParameterEventQueue(item.GetParameterIndex()) != nullptr;
}
