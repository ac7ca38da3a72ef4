#pragma once
// The built-in input signals of the render tool, made in code so that a
// render needs no file and gives the same samples on every machine.
#include <cstdint>

class YSampleBuffer;
class YString;

enum class TestSignal : uint8_t {
    Impulse,  // one full-scale sample, then silence: the impulse response
    Pink,     // a 200 ms pink-noise burst (fixed seed), faded in and out
    Pluck,    // a short phrase of plucked-string notes
};

// The signal named "impulse", "pink" or "pluck"; false for another name.
bool FindTestSignal(const YString& name, TestSignal& signal);
const char* TestSignalName(TestSignal signal);

// Fills buffer with the signal at rate, the same on every channel (stereo
// by default). set-up thread; allocates.
void MakeTestSignal(TestSignal signal, double rate, YSampleBuffer& buffer, int32_t channels = 2);

// Noise for longer renders (benchmarks, real-time factor figures): white
// noise at -6 dBFS of the given length, its own seed per channel.
void MakeNoise(double rate, double seconds, YSampleBuffer& buffer, int32_t channels = 2);
