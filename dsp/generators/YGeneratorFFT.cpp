/*
 * Runs the shared transform with either the caller's work buffer or one borrowed from a
 * process-wide pool. The transform is set up once and then reused, so concurrent callers need
 * separate work buffers. The pool's lock guards its lists and is not held while a transform runs.
 * Reserving cells beforehand spares later borrowers the allocation.
 */
#include "dsp/generators/YGeneratorFFT.h"

#include "core/concurrency/YCriticalSection.h"
#include "dsp/fft/YFFT.h"

#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace ipp = lh::platform::ipp;

namespace {

YFFT& SharedFFT() {
    static YFFT fft;
    return fft;
}

std::once_flag g_fftOnce;

// all owns the cells; free only points to those not lent out. A cell must not be in free twice, or
// two threads would share one buffer.
struct WorkPool {
    YCriticalSection lock;
    std::vector<std::unique_ptr<YFFTWorkCell>> all;
    std::vector<YFFTWorkCell*> free;  // capacity kept at all.size()
};

WorkPool& Pool() {
    static WorkPool pool;
    return pool;
}

uint8_t* NewWorkBuffer() {
    uint8_t* buffer = ipp::Malloc_8u(GeneratorFFTWorkSize());
    if (buffer == nullptr) throw std::bad_alloc();
    return buffer;
}

// Under the pool's lock.
YFFTWorkCell* MakeCell(WorkPool& pool) {
    pool.all.push_back(std::make_unique<YFFTWorkCell>());
    // Makes room now so that the push_back in ReleaseFFTWorkCell never has to grow the list.
    pool.free.reserve(pool.all.size());
    return pool.all.back().get();
}

template <typename Transform>
void RunWithWork(float* data, uint8_t* work, Transform transform) {
    if (work != nullptr) {
        transform(data, work);
        return;
    }
    YFFTWorkCell* cell = AcquireFFTWorkCell();
    // A cell from MakeCell has no buffer yet. It can be filled outside the lock because the cell
    // is lent to this call alone.
    if (cell->Buffer == nullptr) cell->Buffer = NewWorkBuffer();
    transform(data, cell->Buffer);
    ReleaseFFTWorkCell(cell);
}

}  // namespace

YFFTWorkCell::~YFFTWorkCell() { ipp::Free(Buffer); }

void BuildGeneratorFFT() {
    std::call_once(g_fftOnce, [] {
        YFFT& fft = SharedFFT();
        fft.DivideInverse = true;
        fft.Scale = 1.0f;
        fft.SetSize(kGeneratorFFTSize);
    });
}

int32_t GeneratorFFTWorkSize() {
    BuildGeneratorFFT();
    const int32_t size = SharedFFT().WorkBufferSize;
    // A reported size of 0 becomes 64 bytes, so NewWorkBuffer can read a null pointer as failure.
    return size > 0 ? size : 64;
}

YFFTWorkCell* AcquireFFTWorkCell() {
    WorkPool& pool = Pool();
    YScopedLock lock(pool.lock);
    if (pool.free.empty()) return MakeCell(pool);
    YFFTWorkCell* cell = pool.free.back();
    pool.free.pop_back();
    return cell;
}

void ReleaseFFTWorkCell(YFFTWorkCell*& cell) {
    if (cell == nullptr) return;
    WorkPool& pool = Pool();
    YScopedLock lock(pool.lock);
    pool.free.push_back(cell);
    cell = nullptr;
}

void ReserveFFTWorkCells(int32_t count) {
    WorkPool& pool = Pool();
    YScopedLock lock(pool.lock);
    // Counts only free cells: with 3 lent out and 1 free, a count of 4 makes 3 more.
    while (static_cast<int32_t>(pool.free.size()) < count) {
        YFFTWorkCell* cell = MakeCell(pool);
        cell->Buffer = NewWorkBuffer();
        pool.free.push_back(cell);
    }
}

void GeneratorForwardFFT(float* data, uint8_t* work) {
    BuildGeneratorFFT();
    RunWithWork(data, work, [](float* d, uint8_t* w) { ipp::FFTFwd_RToPerm_32f_I(d, SharedFFT().SpecPtr, w); });
}

void GeneratorInverseFFT(float* data, uint8_t* work) {
    BuildGeneratorFFT();
    RunWithWork(data, work, [](float* d, uint8_t* w) { ipp::FFTInv_PermToR_32f_I(d, SharedFFT().SpecPtr, w); });
}
