#pragma once
// The rules every window system of the framework shares, free of any
// platform call, so the X11 form and a Win32 form answer alike: the DPI
// scale, the pointer's modifier bits, key codes, the sizing clamp, the
// bounds of one message pump, the click block after a popup hides, the
// focus grace of a freshly opened modal loop, double clicks and the GUI
// timer period. Any thread; allocates nothing; never waits.
#include <cstdint>

// Modifier bits of input events: buttons, then keys. 0x08 is never set.
inline constexpr uint8_t kModifierLeftButton = 0x01;
inline constexpr uint8_t kModifierMiddleButton = 0x02;
inline constexpr uint8_t kModifierRightButton = 0x04;
inline constexpr uint8_t kModifierControl = 0x10;
inline constexpr uint8_t kModifierAlt = 0x20;
inline constexpr uint8_t kModifierShift = 0x40;

// The DPI every scale is measured against.
inline constexpr int32_t kBaseDpi = 96;

// The process scale of a primary monitor of dpi: never below 1 at start-up.
double ProcessScaleFromDpi(int32_t dpi);
// A window's own scale when the platform reports its DPI: exact, no bound.
double WindowScaleFromDpi(int32_t dpi);
// Scales closer than this are the same; no rescale happens for less.
inline constexpr double kScaleTolerance = 1e-10;
bool IsScaleChange(double oldScale, double newScale);

// Modifier bits from the X11 core protocol's key-and-button state mask.
uint8_t ModifiersFromX11State(uint32_t state);

// The framework's key code (the Windows virtual-key numbering that stored
// shortcuts and controls use) of an X11 key symbol; 0 for keys it has none.
int32_t KeyCodeFromKeySym(uint32_t keySym);

// The extent a user's sizing drag leaves: within [minimum, maximum] while
// the direction is resizable, else the minimum (a maximum below the
// minimum counts as the minimum).
int32_t ClampSizingExtent(int32_t proposed, int32_t minimum, int32_t maximum, bool resizable);

// One run of ProcessPendingMessages: at most kMaxDispatch messages, and it
// stops after the eleventh paint or timer message in a row, so that a
// window that keeps invalidating itself cannot hold the caller.
class YMessagePumpBudget {
public:
    static constexpr int32_t kMaxDispatch = 1024;
    static constexpr int32_t kMaxRepeatedPaints = 10;

    // Whether another message may be taken from the queue.
    bool MayTakeNext() const { return !stopped_ && dispatched_ < kMaxDispatch; }
    // Records a dispatched message; paintOrTimer for paints and timer ticks.
    void Dispatched(bool paintOrTimer);
    int32_t GetDispatched() const { return dispatched_; }

private:
    int32_t dispatched_ = 0;
    int32_t paintRun_ = 0;
    bool stopped_ = false;
};

// Hiding a window swallows the mouse buttons, wheel and touch of every
// framework window for kClickBlockMs, so the click that closed a popup does
// not reach the window under it. Times in milliseconds; end 0 = no block.
inline constexpr uint64_t kClickBlockMs = 100;
struct YClickBlock {
    uint64_t end = 0;
    uint64_t start = 0;

    void Begin(uint64_t now) {
        start = now;
        end = now + kClickBlockMs;
    }
    // Whether an event at now is swallowed; a block that has run out (or
    // lies in the future of a clock that went back) is cleared.
    bool Swallows(uint64_t now);
};

// A modal popup ignores a focus loss this soon after its loop began: its
// own opening caused it.
inline constexpr uint32_t kFocusGraceMs = 100;
bool IsWithinFocusGrace(uint32_t now, uint32_t modalLoopStart);

// Double clicks made from single presses: the same button again within
// kDoubleClickMs and kDoubleClickDistance pixels each way.
inline constexpr uint64_t kDoubleClickMs = 500;
inline constexpr int32_t kDoubleClickDistance = 4;
class YDoubleClickTracker {
public:
    // Records a press; true when it completes a double click (the next
    // press starts afresh).
    bool Press(int32_t button, int32_t x, int32_t y, uint64_t now);

private:
    int32_t button_ = -1;
    int32_t x_ = 0;
    int32_t y_ = 0;
    uint64_t time_ = 0;
};

// The wheel delta of an X11 wheel button (4 up, 5 down), in the unit of
// 120 per notch; 0 for other buttons.
inline constexpr int32_t kWheelNotch = 120;
int32_t WheelDeltaOfButton(uint32_t button);

// The GUI timer's rate kept in [1, 1000] ticks per second; 0 or below
// gives the default 40.
inline constexpr int32_t kDefaultFps = 40;
inline constexpr int32_t kMaxFps = 1000;
int32_t SanitizeFps(int32_t fps);
// Its period in milliseconds: 1000 / FPS, integer division.
int32_t TimerPeriodFromFps(int32_t fps);
