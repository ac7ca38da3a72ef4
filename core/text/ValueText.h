#pragma once

#include <cstdint>

#include "core/strings/YString.h"

// Display texts of audio quantities in the house style. None depends on the
// C locale: the decimal point is always '.'.

// "250 ms", "2.5 ms", "0.025 ms": fewer decimals for longer times.
YString FormatTimeMs(double seconds);
// "0,5", "1,05", "2 s", or "500ms" on short axes; a negative time is the
// label of its magnitude behind a '-'.
YString FormatTimeAxisLabel(int32_t milliseconds, bool shortRange);
YString FormatPercent(double fraction);
YString FormatPercentSigned(double fraction);
// "C4" for 60; below note 0 the octaves count on downwards (-1 is "B-2").
YString FormatNoteName(int32_t note);
YString FormatGainDb(double gain);
YString FormatDbValue(double gain);
YString FormatFrequency(double hz);
double ParseFrequencyText(const YString& text);
YString FormatFrequencyAsNote(double hz);
YString FormatCentsOffset(double hz);
YString FormatCents(double hz);
YString FormatPan(double position);
// An equaliser band's width position (0 to 1) as its Q: 20 - 19.95 p^(1/4).
YString FormatBandQ(double position);
// The width position of a Q, the inverse of the above. The Q is first
// brought into [0.05, 20]: the even power would turn a Q above 20 into the
// widest band instead of the narrowest. A NaN gives the narrowest band.
double BandWidthFromQ(double q);
YString FormatPhase(double fraction);
