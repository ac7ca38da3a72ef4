#pragma once
// Releasing work buffers that the vector library allocated. Header-only on
// purpose: core does not link the vector library, so only the code that
// allocates such buffers (and therefore links it) instantiates this.
#include "platform/ipp/Core.h"

// Frees *holder with the vector library's free when it is set and clears
// it, so a second call (or a destructor after a reset) does nothing.
template <typename T>
void FreeIppBuffer(T** holder) noexcept {
    if (holder != nullptr && *holder != nullptr) {
        lh::platform::ipp::Free(*holder);
        *holder = nullptr;
    }
}
