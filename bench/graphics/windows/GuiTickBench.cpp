// What an idle GUI tick costs: ProcessPendingMessages on a connection with
// nothing queued and three open windows with nothing to repaint, as the GUI
// timer runs it every 25 ms. The share of the 25 ms period is reported.
// Needs an X server that outlives a connection: xvfb-run -a -s -noreset.
#include <benchmark/benchmark.h>

#include "core/errors/YException.h"
#include "graphics/windows/YGpuSettings.h"
#include "graphics/windows/YWindowRules.h"
#include "graphics/windows/YX11WindowSystem.h"
#include "gui/controls/YControl.h"

namespace {

void IdleTick(benchmark::State& state) {
    YGpuSettings::enable = 0;  // the tick's cost, not the driver's
    YX11WindowSystem system;
    try {
        system.Initialize(nullptr);
    } catch (const YException&) {
        state.SkipWithError("no X display: run under xvfb-run -a");
        return;
    }
    YControl windows[3];
    for (YControl& window : windows) {
        window.SetSize(400, 300);
        system.CreateWindow(&window, "Tick"_ys, true, {0, 0}, {400, 300}, false);
        system.Show(&window);
    }
    system.GetDisplay().Sync();
    system.ProcessPendingMessages();
    for (auto _ : state) benchmark::DoNotOptimize(system.ProcessPendingMessages());
    // An inverted rate reports seconds / value: with value = iterations x
    // period / 100 that is the tick's time in percent of the period.
    const double periodSeconds = TimerPeriodFromFps(kDefaultFps) / 1000.0;
    state.counters["share_of_period_percent"] = benchmark::Counter(
        double(state.iterations()) * periodSeconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (YControl& window : windows) system.DestroyWindow(&window);
}
BENCHMARK(IdleTick);

}  // namespace
