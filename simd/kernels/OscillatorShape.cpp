#include "simd/kernels/OscillatorShape.h"

#include <array>
#include <utility>

#include "simd/kernels/KernelTable.h"

namespace {

constexpr int kFirstShapeSlot = 5;  // shape case 1

template <int Slot>
void CallShapeSlot(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                   int32_t count, uint8_t cubic) {
    KernelCaller<Slot>{}(table, out, phases, shape, shift, count, cubic);
}

template <int... Cases>
constexpr std::array<OscillatorShapeKernel*, sizeof...(Cases)> MakeShapeCalls(std::integer_sequence<int, Cases...>) {
    return {&CallShapeSlot<kFirstShapeSlot + Cases>...};
}

// Case c (1..29) at index c - 1: each entry calls through its slot's pointer,
// so the slot binds on the first call and a test may watch it.
constexpr auto kShapeCalls = MakeShapeCalls(std::make_integer_sequence<int, kOscillatorShapeCount - 1>());

}  // namespace

void RenderOscillatorShape(WavetableHandle table, uint32_t shapeCase, float* out, const float* phases,
                           const float* shape, int32_t shift, int32_t count, uint8_t cubic) {
    if (shapeCase >= kOscillatorShapeCount) return;
    if (shapeCase == 0) {
        if (cubic)
            ReadWavetableCubic(table, out, phases, count);
        else
            ReadWavetableLinear(table, out, phases, count);
        return;
    }
    kShapeCalls[shapeCase - 1](table, out, phases, shape, shift, count, cubic);
}
