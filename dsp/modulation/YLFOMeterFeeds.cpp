/*
 * Feeds a block's first audio channel to the history meter and ties all three feeds to one graph.
 */
#include "dsp/modulation/YLFOMeterFeeds.h"

void YLFOHistoryFeed::FeedAudio(const float* const* channels, int32_t n, int32_t count) {
    if (!IsFed()) {
        return;
    }
    // Testing count before channels[0] keeps an empty list from being indexed.
    if (channels != nullptr && count >= 1 && channels[0] != nullptr && n >= 1) {
        channel_.FeedBlock(channels, n, 1);
    } else {
        // Silence: a block of no data is a range of 0.
        channel_.GetHistorySource()->SetBlockRange(0.0, 0.0);
    }
    // Silent blocks count too; unfed ones have already returned.
    CountFeed();
}

YLFOMeterFeeds::YLFOMeterFeeds() {
    level.Channel().Attach(graph);
    linear.Channel().Attach(graph);
    history.Channel().Attach(graph);
}

void YLFOMeterFeeds::Prepare(double rate) {
    graph.SetWidth(1, rate);
    graph.Clear();
}
