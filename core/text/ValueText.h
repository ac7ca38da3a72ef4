#pragma once

#include <cstdint>

#include "core/strings/YString.h"

// Display texts of audio quantities in the house style. None depends on the
// C locale: the decimal point is always '.'.

YString FormatTimeMs(double seconds);
YString FormatTimeAxisLabel(int32_t milliseconds, bool shortRange);
YString FormatPercent(double fraction);
YString FormatPercentSigned(double fraction);
YString FormatNoteName(int32_t note);
YString FormatGainDb(double gain);
YString FormatDbValue(double gain);
YString FormatFrequency(double hz);
double ParseFrequencyText(const YString& text);
YString FormatFrequencyAsNote(double hz);
YString FormatCentsOffset(double hz);
YString FormatCents(double hz);
YString FormatPan(double position);
YString FormatPhase(double fraction);
