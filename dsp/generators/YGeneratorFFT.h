#pragma once
// The 8192-point real FFT that every signal generator shares (one transform
// set-up for the process; the inverse divides by 8192), and the pool of work
// buffers that lets several threads transform at once. The spectrum layout
// is the packed one of YFFT: DC, half rate, then real and imaginary parts.
#include <cstdint>

inline constexpr int32_t kGeneratorFFTSize = 8192;

// A work buffer of the shared FFT, made on first use and kept for the
// process's life.
struct YFFTWorkCell {
    YFFTWorkCell() = default;
    YFFTWorkCell(const YFFTWorkCell&) = delete;
    YFFTWorkCell& operator=(const YFFTWorkCell&) = delete;
    ~YFFTWorkCell();
    uint8_t* Buffer = nullptr;
};

// Sets the shared FFT up; later calls return at once. Any thread; the first
// call allocates.
void BuildGeneratorFFT();
// Under the pool's lock: a free cell, or a new one when none is free.
// Any thread; allocates only when no cell is free; may wait for the pool's
// lock (held for a few instructions).
YFFTWorkCell* AcquireFFTWorkCell();
// Under the pool's lock: the cell goes back to the free list and the
// caller's pointer is cleared. Allocates nothing (the free list has room for
// every cell ever made).
void ReleaseFFTWorkCell(YFFTWorkCell*& cell);
// Makes cells until at least count are free, each with its buffer.
// set-up thread; allocates.
void ReserveFFTWorkCells(int32_t count);
// The size in bytes of one work buffer.
int32_t GeneratorFFTWorkSize();

// In-place transforms of 8192 values with the caller's work buffer (null:
// a cell of the pool for the call). audio thread with a buffer of the
// caller; allocates nothing then; never waits.
void GeneratorForwardFFT(float* data, uint8_t* work);
void GeneratorInverseFFT(float* data, uint8_t* work);
