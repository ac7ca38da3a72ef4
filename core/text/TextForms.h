#pragma once
// Two text forms the preset manager shows: names in sentence case, and
// mark-up reduced to plain text for its confirmation dialogs.
#include "core/strings/YString.h"

// Trimmed (codes up to 32 at both ends), the first letter upper-cased; the
// rest lower-cased (A-Z only) unless the first letter or digit after the
// first character is a lower-case letter: "LOUD DRUMS" becomes "Loud
// drums", "loud Drums" becomes "Loud Drums".
YString ToSentenceCase(const YString& text);
// Line-break tags become line breaks, other tags and stray '>' go, the
// entities amp, lt, gt, apos, quot and #10 and "&nbsp;" are decoded.
void MarkupToPlainText(YString& text);
