/*
 * Holds the arithmetic and small decisions behind window handling: scale, key and button
 * translation, size limits, message pacing and click timing. Most functions are stateless
 * conversions. The pump budget, click block and double-click tracker carry state from call to
 * call, so their answers depend on the order of events. Times come in as arguments and no clock is
 * read here.
 */
#include "graphics/windows/YWindowRules.h"

#include <algorithm>
#include <cstdlib>

// Below kBaseDpi this stays at 1.0, whereas WindowScaleFromDpi returns a value under 1.
double ProcessScaleFromDpi(int32_t dpi) { return std::max(WindowScaleFromDpi(dpi), 1.0); }

double WindowScaleFromDpi(int32_t dpi) { return double(dpi) / kBaseDpi; }

// A difference of exactly kScaleTolerance already counts as a change.
bool IsScaleChange(double oldScale, double newScale) { return std::abs(newScale - oldScale) >= kScaleTolerance; }

uint8_t ModifiersFromX11State(uint32_t state) {
    // Core protocol bits: Shift 0x1, Control 0x4, Mod1 (Alt) 0x8, buttons
    // 1 to 3 (left, middle, right) at 0x100, 0x200 and 0x400.
    struct Bit {
        uint32_t x11;
        uint8_t ours;
    };
    // A state of 0x105 gives left button, Control and Shift. Bits without a row, such as Lock
    // (0x2), are dropped.
    static constexpr Bit kBits[] = {{0x100, kModifierLeftButton},  {0x200, kModifierMiddleButton},
                                    {0x400, kModifierRightButton}, {0x4, kModifierControl},
                                    {0x8, kModifierAlt},           {0x1, kModifierShift}};
    uint8_t bits = 0;
    for (const Bit& bit : kBits)
        if (state & bit.x11) bits |= bit.ours;
    return bits;
}

namespace {

// Both ends are inclusive, and codes must rise in step with the symbols. For 'c', 0x63 - 0x61 +
// 0x41 gives 0x43, the same code as 'C'.
struct KeyRange {
    uint32_t firstSym;
    uint32_t lastSym;
    int32_t firstCode;
};

// Runs of key symbols that map onto runs of key codes.
constexpr KeyRange kKeyRanges[] = {
    {'0', '9', 0x30},       {'A', 'Z', 0x41}, {'a', 'z', 0x41},  // letters are case-free
    {0xFFBE, 0xFFD5, 0x70},                                      // F1..F24
    {0xFFB0, 0xFFB9, 0x60},                                      // keypad digits
    {0xFFAA, 0xFFAF, 0x6A},                                      // keypad * + , - . /
    {0xFF51, 0xFF54, 0x25},                                      // Left Up Right Down
    {0xFF96, 0xFF99, 0x25},                                      // keypad Left Up Right Down
};

struct KeyPair {
    uint32_t sym;
    int32_t code;
};

// Several symbols may share a code: left and right Shift both give 0x10, and ';' and ':' name one
// physical key.
constexpr KeyPair kKeyPairs[] = {{0xFF08, 0x08},
                                 {0xFF09, 0x09},
                                 {0xFE20, 0x09},
                                 {0xFF0D, 0x0D},
                                 {0xFF8D, 0x0D},
                                 {0xFF13, 0x13},
                                 {0xFFE5, 0x14},
                                 {0xFF1B, 0x1B},
                                 {0x0020, 0x20},
                                 {0xFF80, 0x20},
                                 {0xFF55, 0x21},
                                 {0xFF9A, 0x21},
                                 {0xFF56, 0x22},
                                 {0xFF9B, 0x22},
                                 {0xFF57, 0x23},
                                 {0xFF9C, 0x23},
                                 {0xFF50, 0x24},
                                 {0xFF95, 0x24},
                                 {0xFF61, 0x2C},
                                 {0xFF63, 0x2D},
                                 {0xFF9E, 0x2D},
                                 {0xFFFF, 0x2E},
                                 {0xFF9F, 0x2E},
                                 {0xFFEB, 0x5B},
                                 {0xFFEC, 0x5C},
                                 {0xFF67, 0x5D},
                                 {0xFF7F, 0x90},
                                 {0xFF14, 0x91},
                                 {0xFFE1, 0x10},
                                 {0xFFE2, 0x10},
                                 {0xFFE3, 0x11},
                                 {0xFFE4, 0x11},
                                 {0xFFE9, 0x12},
                                 {0xFFEA, 0x12},
                                 {0xFE03, 0x12},
                                 // punctuation keys of a US layout
                                 {';', 0xBA},
                                 {':', 0xBA},
                                 {'=', 0xBB},
                                 {'+', 0xBB},
                                 {',', 0xBC},
                                 {'<', 0xBC},
                                 {'-', 0xBD},
                                 {'_', 0xBD},
                                 {'.', 0xBE},
                                 {'>', 0xBE},
                                 {'/', 0xBF},
                                 {'?', 0xBF},
                                 {'`', 0xC0},
                                 {'~', 0xC0},
                                 {'[', 0xDB},
                                 {'{', 0xDB},
                                 {'\\', 0xDC},
                                 {'|', 0xDC},
                                 {']', 0xDD},
                                 {'}', 0xDD},
                                 {'\'', 0xDE},
                                 {'"', 0xDE}};

}  // namespace

int32_t KeyCodeFromKeySym(uint32_t keySym) {
    // No pair's symbol lies inside a range, so the order of the two searches doesn't affect the
    // result. A symbol in neither table, such as '!', yields 0.
    for (const KeyRange& range : kKeyRanges)
        if (keySym >= range.firstSym && keySym <= range.lastSym)
            return range.firstCode + int32_t(keySym - range.firstSym);
    for (const KeyPair& pair : kKeyPairs)
        if (pair.sym == keySym) return pair.code;
    return 0;
}

int32_t ClampSizingExtent(int32_t proposed, int32_t minimum, int32_t maximum, bool resizable) {
    if (!resizable) return minimum;
    // The inner max keeps the bounds ordered, since std::clamp is undefined when the lower exceeds
    // the upper. With minimum 200 and maximum 100, a proposed 500 becomes 200.
    return std::clamp(proposed, minimum, std::max(minimum, maximum));
}

void YMessagePumpBudget::Dispatched(bool paintOrTimer) {
    ++dispatched_;
    if (!paintOrTimer) {
        paintRun_ = 0;
        return;
    }
    // From a run of 0, kMaxRepeatedPaints paint or timer messages in a row pass and the next one
    // sets stopped_. A message of another kind restarts the run but doesn't clear stopped_.
    if (paintRun_ == kMaxRepeatedPaints)
        stopped_ = true;
    else
        ++paintRun_;
}

bool YClickBlock::Swallows(uint64_t now) {
    // An end of 0 means no block is set. The block covers start up to but not including end: with
    // 100 and 400, a click at 399 is swallowed, and one at 400 clears the block. A time before
    // start clears it as well.
    if (end == 0) return false;
    if (end > now && start <= now) return true;
    end = 0;
    return false;
}

bool IsWithinFocusGrace(uint32_t now, uint32_t modalLoopStart) {
    // Unsigned difference: right across the 49-day wrap of the clock.
    return uint32_t(now - modalLoopStart) < kFocusGraceMs;
}

bool YDoubleClickTracker::Press(int32_t button, int32_t x, int32_t y, uint64_t now) {
    // Distance is checked per axis against the previous press, whose position and time are
    // replaced on each call, whatever the result.
    bool isDouble = button == button_ && now - time_ <= kDoubleClickMs && std::abs(x - x_) <= kDoubleClickDistance &&
                    std::abs(y - y_) <= kDoubleClickDistance;
    // Storing -1 after a double keeps the third quick press from pairing with the second: four
    // quick presses report single, double, single, double.
    button_ = isDouble ? -1 : button;
    x_ = x;
    y_ = y;
    time_ = now;
    return isDouble;
}

// X11 reports wheel steps as presses of button 4 (up) and 5 (down); other buttons give 0.
int32_t WheelDeltaOfButton(uint32_t button) { return button == 4 ? kWheelNotch : button == 5 ? -kWheelNotch : 0; }

// Zero and negative rates select the default instead of the nearest limit.
int32_t SanitizeFps(int32_t fps) { return fps <= 0 ? kDefaultFps : std::min(fps, kMaxFps); }

// Sanitizing first keeps a zero setting out of the divisor. The division truncates, so a rate of
// 30, if kMaxFps allows it, gives 33 ms.
int32_t TimerPeriodFromFps(int32_t fps) { return 1000 / SanitizeFps(fps); }
