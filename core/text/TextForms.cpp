/*
 * Builds display text in two independent ways, each by scanning a string and appending to a fresh
 * one. Sentence casing returns its result, while mark-up reduction overwrites its argument at the
 * very end after three passes: line breaks, then tags, then entities. That order matters: tag
 * removal would swallow the breaks, and an escaped "&lt;b&gt;" survives as "<b>" because it is
 * decoded after the tags are gone.
 */
#include "core/text/TextForms.h"

namespace {

bool IsLower(char16_t c) { return c >= u'a' && c <= u'z'; }
bool IsUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Every occurrence of from (any letter case) replaced by to.
YString ReplaceNoCase(const YString& text, const YString& from, const YString& to) {
    YString out;
    int32_t i = 0;
    // The search runs on the unchanged input and resumes behind each match, so text put in by to
    // is never matched again.
    for (int32_t at = text.FindNoCase(from, 0); at >= 0; at = text.FindNoCase(from, i)) {
        out += text.Mid(i, at - i);
        out += to;
        i = at + from.Length();
    }
    out += text.Mid(i, text.Length() - i);
    return out;
}

}  // namespace

YString ToSentenceCase(const YString& text) {
    YString t = text;
    t.TrimLeft();
    t.TrimRight();
    if (t.IsEmpty()) {
        return t;
    }
    YString out;
    out += IsLower(t.CharAt(0)) ? char16_t(t.CharAt(0) - u'a' + u'A') : t.CharAt(0);
    int32_t first = 1;
    while (first < t.Length() && !IsLower(t.CharAt(first)) && !IsUpper(t.CharAt(first)) && !IsDigit(t.CharAt(first))) {
        ++first;
    }
    // A digit ends the search too and counts as not lower-case: "A4 Bass" becomes "A4 bass", while
    // "T-rex Roar" skips the hyphen, finds r and keeps its capitals.
    const bool keep = first < t.Length() && IsLower(t.CharAt(first));
    for (int32_t i = 1; i < t.Length(); ++i) {
        const char16_t c = t.CharAt(i);
        out += !keep && IsUpper(c) ? char16_t(c - u'A' + u'a') : c;
    }
    return out;
}

void MarkupToPlainText(YString& text) {
    const YString newline = YString::Literal("\n");
    YString t = ReplaceNoCase(text, YString::Literal("<br />"), newline);
    t = ReplaceNoCase(t, YString::Literal("<br/>"), newline);
    t = ReplaceNoCase(t, YString::Literal("<br>"), newline);
    YString out;
    for (int32_t i = 0; i < t.Length(); ++i) {
        const char16_t c = t.CharAt(i);
        if (c == u'<') {
            // Without a later '>' the '<' is ordinary text, so "a < b" stays whole.
            const int32_t close = t.FindNoCase(YString::Literal(">"), i);
            if (close >= 0) {
                i = close;
                continue;
            }
        }
        if (c != u'>') {
            out += c;
        }
    }
    static const char* const kEntities[][2] = {{"&amp;", "&"},  {"&lt;", "<"},    {"&gt;", ">"},
                                               {"&apos;", "'"}, {"&quot;", "\""}, {"&#10;", "\n"}};
    YString decoded;
    for (int32_t i = 0; i < out.Length(); ++i) {
        bool matched = false;
        for (const auto& entity : kEntities) {
            const YString name = YString::Literal(entity[0]);
            if (out.CharAt(i) == u'&' && out.Mid(i, name.Length()) == name) {
                decoded += YString::Literal(entity[1]);
                // The loop's own increment supplies the last step. Decoded characters are not
                // rescanned here, so "&amp;lt;" gives "&lt;" and not "<".
                i += name.Length() - 1;
                matched = true;
                break;
            }
        }
        if (!matched) {
            decoded += out.CharAt(i);
        }
    }
    text = ReplaceNoCase(decoded, YString::Literal("&nbsp;"), YString::Literal(" "));
}
