// What an idle GUI tick costs: ProcessPendingMessages on a connection with
// nothing queued and three open windows with nothing to repaint, as the GUI
// timer runs it every 25 ms; and the whole tick of the process's GUI object
// (its timer work with nothing to refresh) with that pump. The share of the
// 25 ms period is reported.
// Needs an X server that outlives a connection: xvfb-run -a -s -noreset.
#include <benchmark/benchmark.h>

#include "core/errors/YException.h"
#include "graphics/windows/YGpuSettings.h"
#include "graphics/windows/YWindowRules.h"
#include "graphics/windows/YWindows.h"
#include "graphics/windows/YX11WindowSystem.h"
#include "gui/controls/YControl.h"

namespace {

// Three shown windows with nothing to repaint; with the GUI object, it
// owns the window system's timer.
void TimeIdleTicks(benchmark::State& state, bool withGuiObject) {
    YGpuSettings::enable = 0;  // the tick's cost, not the driver's
    YX11WindowSystem system;
    YWindows* gui = withGuiObject ? YWindows::Acquire("/nonexistent/GPU.xml"_ys) : nullptr;
    try {
        if (gui != nullptr)
            gui->CreateWindowSystem(&system);
        else
            system.Initialize(nullptr);
    } catch (const YException&) {
        if (gui != nullptr) YWindows::Release();
        state.SkipWithError("no X display: run under xvfb-run -a");
        return;
    }
    YControl windows[3];
    for (YControl& window : windows) {
        window.SetSize(400, 300);
        system.CreateWindow(&window, "Tick"_ys, true, {0, 0}, {400, 300}, false);
        system.Show(&window);
        if (gui != nullptr) gui->AddWindow(&window);
    }
    system.GetDisplay().Sync();
    system.ProcessPendingMessages();
    for (auto _ : state) {
        if (gui != nullptr) gui->OnTimer();  // every call a whole tick, not one in 25 ms
        benchmark::DoNotOptimize(system.ProcessPendingMessages());
    }
    // An inverted rate reports seconds / value: with value = iterations x
    // period / 100 that is the tick's time in percent of the period.
    const double periodSeconds = TimerPeriodFromFps(kDefaultFps) / 1000.0;
    state.counters["share_of_period_percent"] = benchmark::Counter(
        double(state.iterations()) * periodSeconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (YControl& window : windows) {
        if (gui != nullptr) gui->RemoveWindow(&window);
        system.DestroyWindow(&window);
    }
    if (gui != nullptr) YWindows::Release();
}

void IdleTick(benchmark::State& state) { TimeIdleTicks(state, false); }
BENCHMARK(IdleTick);

void IdleGuiObjectTick(benchmark::State& state) { TimeIdleTicks(state, true); }
BENCHMARK(IdleGuiObjectTick);

}  // namespace
