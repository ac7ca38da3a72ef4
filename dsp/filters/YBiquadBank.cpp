#include "dsp/filters/YBiquadBank.h"

#include <new>

namespace {

constexpr std::align_val_t kBufferAlignment{32};

float* AllocateFloats(int32_t n) {
    return static_cast<float*>(::operator new(sizeof(float) * static_cast<size_t>(n), kBufferAlignment));
}

void FreeFloats(float* block) {
    if (block != nullptr) ::operator delete(block, kBufferAlignment);
}

}  // namespace

YBiquadBank::YBiquadBank() {
    Shaper.SetShape(kInitialShaperShape, 0.0, true, false);
    Shaper.mix = kInitialShaperMix;
}

YBiquadBank::~YBiquadBank() { Release(); }

void YBiquadBank::EnsureBuffers(int32_t floats) {
    if (floats <= BufferLength) return;
    float* a = AllocateFloats(floats);
    float* b = nullptr;
    try {
        b = AllocateFloats(floats);
    } catch (...) {
        FreeFloats(a);
        throw;
    }
    FreeFloats(BufferB);
    FreeFloats(BufferA);
    BufferA = a;
    BufferB = b;
    BufferLength = floats;
}

void YBiquadBank::Release() {
    FreeFloats(BufferB);
    BufferB = nullptr;
    FreeFloats(BufferA);
    BufferA = nullptr;
    BufferLength = 0;
    for (int32_t i = kSections - 1; i >= 0; --i) {
        delete Sections[i].pair;
        Sections[i].pair = nullptr;
    }
}
