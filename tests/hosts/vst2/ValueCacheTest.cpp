// The host-value cache both adapters share, on the audio thread's side: a
// block's refresh of the values hosts read while the lock is busy.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dsp/modulation/YModulation.h"
#include "hosts/common/YHostValueCache.h"
#include "plugin/parameters/YLinkItems.h"
#include "tests/plugin/core/TestPlugin.h"
#include "tests/support/WaitCounter.h"

namespace {

// A plug-in whose modulator shows its link parameters to hosts.
class LinkShowingPlugin : public lh::test::TestPlugin {
public:
    LinkShowingPlugin() {
        parameterCount = 3;
        options_.modulatorCount = 1;
    }
    void ShowLinks() {
        GetModulator(0)->SetRangesEnabled(true);
        RebuildParameters();
        UpdateParameterList(true);
    }
};

}  // namespace

// A link parameter's value lives behind its list's lock, which a loader or
// editor on another thread holds while it changes the links. The refresh a
// block makes (every value after a load, or a round of a few) enters no
// lock that could wait: it takes every other value, and a link parameter
// whose list is held keeps what it showed until a later block.
TEST(HostValueCache, ABlocksRefreshNeverWaitsForALinkListsLock) {
    LinkShowingPlugin plugin;
    plugin.Initialize();
    plugin.ShowLinks();
    const int32_t n = plugin.GetHostParameterCount();
    int32_t link = -1;
    for (int32_t i = 0; i < n && link < 0; ++i) {
        if (dynamic_cast<YLinkProxyParameter*>(plugin.GetParameter(i).item) != nullptr) {
            link = i;
        }
    }
    ASSERT_GE(link, 0) << "no link parameter reaches hosts";
    lh::hosts::YHostValueCache cache;
    cache.Reserve(n);
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "after a load" : "a round");
        for (int32_t i = 0; i < n; ++i) {
            cache.StoreValue(i, -1.0);
        }
        if (whole) {
            cache.NoteLoad();
        } else {
            cache.NoteBusyRead();
        }
        int64_t waits = -1;
        {
            lh::test::WaitCounter counted;
            for (int32_t block = 0; block < n && cache.IsRefreshWanted(); ++block) {
                cache.RefreshInBlock(plugin);
            }
            waits = counted.Count();
        }
        EXPECT_EQ(waits, 0);
        double value = -1.0;
        ASSERT_TRUE(cache.LoadValue(0, value));
        EXPECT_EQ(value, plugin.GetParameter(0).item->GetNormalized());
        ASSERT_TRUE(cache.LoadValue(link, value));
        EXPECT_EQ(value, plugin.GetParameter(link).item->GetNormalized());
    }

    // An editor holds the list: the load's refresh takes the other values
    // and comes back for the link's once the list is free.
    for (int32_t i = 0; i < n; ++i) {
        cache.StoreValue(i, -1.0);
    }
    std::atomic<bool> held{false}, release{false};
    std::thread editor([&] {
        YScopedLock hold(plugin.GetModulator(0)->ListLock());
        held = true;
        while (!release.load()) {
            std::this_thread::yield();
        }
    });
    while (!held.load()) {
        std::this_thread::yield();
    }
    cache.NoteLoad();
    cache.RefreshInBlock(plugin);
    double value = 0.0;
    ASSERT_TRUE(cache.LoadValue(0, value));
    EXPECT_EQ(value, plugin.GetParameter(0).item->GetNormalized());
    ASSERT_TRUE(cache.LoadValue(link, value));
    EXPECT_EQ(value, -1.0);
    release = true;
    editor.join();
    for (int32_t block = 0; block < 2 * n && cache.IsRefreshWanted(); ++block) {
        cache.RefreshInBlock(plugin);
    }
    ASSERT_TRUE(cache.LoadValue(link, value));
    EXPECT_EQ(value, plugin.GetParameter(link).item->GetNormalized());
}
