/*
 * Wraps the platform's IPP transforms for float and double and adds two helpers for aligned
 * buffers. SetSize allocates the spec and the work buffer; Forward and Inverse then run in place
 * on both without allocating, so SetSize must have succeeded first.
 */
#include "dsp/fft/YFFT.h"

#include "core/errors/YException.h"

#include <algorithm>
#include <new>

namespace ipp = lh::platform::ipp;

void ResizeZeroed(YAlignedFloatBuffer& buffer, int32_t n) {
    buffer.SetCount(n);
    if (n > 0) std::fill(buffer.begin(), buffer.end(), 0.0f);
}

void EnsureCount(YAlignedFloatBuffer& buffer, int32_t n) {
    if (buffer.GetCount() < n) buffer.SetCount(n);
}

namespace {

// Rounds down to a power of two: 1024 gives 10, 1000 gives 9, and sizes below 2 give 0.
int32_t OrderOf(int32_t size) {
    int32_t order = 0;
    while (order < 30 && (int64_t{2} << order) <= size) ++order;
    return order;
}

[[noreturn]] void ThrowSizeError() {
    throw YException(YString(), "The FFT size is not supported."_ys, YExceptionCode::InvalidArgument);
}

}  // namespace

template <typename Sample, typename Spec>
YFFTBase<Sample, Spec>::~YFFTBase() {
    Free();
}

template <typename Sample, typename Spec>
void YFFTBase<Sample, Spec>::Free() {
    ipp::Free(SpecMemory);
    ipp::Free(WorkBuffer);
    SpecMemory = nullptr;
    WorkBuffer = nullptr;
    SpecPtr = nullptr;
    WorkBufferSize = 0;
    Size = 0;
}

template <typename Sample, typename Spec>
void YFFTBase<Sample, Spec>::SetSize(int32_t size) {
    if (size == Size) return;
    // Members are filled in again only after Init succeeds, so a throw on the way leaves the
    // object empty with Size 0.
    Free();
    const int32_t order = OrderOf(size);
    if (order > ipp::kMaxFFTOrder) ThrowSizeError();
    const int flag = DivideInverse ? ipp::FFT_DIV_INV_BY_N : ipp::FFT_NODIV_BY_ANY;
    int specSize = 0, initSize = 0, workSize = 0;
    if (ipp::FFTFunctions<Sample>::GetSize(order, flag, ipp::Hint::Fast, &specSize, &initSize, &workSize) !=
        ipp::Status::NoErr)
        ThrowSizeError();
    uint8_t* memory = ipp::Malloc_8u(specSize);
    uint8_t* init = initSize > 0 ? ipp::Malloc_8u(initSize) : nullptr;
    // The work buffer comes with the size, so that no transform allocates.
    uint8_t* work = ipp::Malloc_8u(workSize > 0 ? workSize : 64);
    if (!memory || (initSize > 0 && !init) || !work) {
        ipp::Free(memory);
        ipp::Free(init);
        ipp::Free(work);
        throw std::bad_alloc();
    }
    const ipp::Status status =
        ipp::FFTFunctions<Sample>::Init(&SpecPtr, order, flag, ipp::Hint::Accurate, memory, init);
    // Init alone needs this scratch block, so it goes before the status is checked.
    ipp::Free(init);
    if (status != ipp::Status::NoErr) {
        ipp::Free(memory);
        ipp::Free(work);
        SpecPtr = nullptr;
        ThrowSizeError();
    }
    SpecMemory = memory;
    WorkBuffer = work;
    WorkBufferSize = workSize;
    Order = order;
    Size = size;
}

template <typename Sample, typename Spec>
void YFFTBase<Sample, Spec>::EnsureWorkBuffer() {
    if (WorkBuffer || Size == 0) return;
    WorkBuffer = ipp::Malloc_8u(WorkBufferSize > 0 ? WorkBufferSize : 64);
    if (!WorkBuffer) throw std::bad_alloc();
}

template <typename Sample, typename Spec>
void YFFTBase<Sample, Spec>::Forward(Sample* data) {
    // WorkBuffer is scratch space, so one object must not run two transforms at once.
    ipp::FFTFunctions<Sample>::ForwardInPlace(data, SpecPtr, WorkBuffer);
}

template <typename Sample, typename Spec>
void YFFTBase<Sample, Spec>::Inverse(Sample* data) {
    // Without DivideInverse a round trip scales by the length: at 8 points, 1.0 returns as 8.0.
    ipp::FFTFunctions<Sample>::InverseInPlace(data, SpecPtr, WorkBuffer);
}

// The member templates are defined in this source file, so another sample type needs its own
// instantiation here.
template class YFFTBase<float, ipp::FFTSpec_R_32f>;
template class YFFTBase<double, ipp::FFTSpec_R_64f>;
