/*
 * Cuts XML text into tokens, single characters and runs of text by moving position_ through a
 * window, wide_ with length_ characters, laid over a text in memory or over a batch of decoded
 * lines. When position_ reaches length_, a read goes through Fill to the next batch, which
 * replaces the window and starts again at 0. Whatever a read wants to keep must therefore be
 * copied out before it calls Fill. Once the input has run out, end_ stays set and later reads give
 * empty text or 0.
 */
#include "io/xml/YXmlTokenizer.h"

#include "core/text/YCodec.h"
#include "io/xml/YXmlLineDecoder.h"
#include "io/xml/YXmlNode.h"

namespace {

[[noreturn]] void NoEndingDelimiter() { ThrowXmlContentError("No ending delimiter found."); }

// Empties a text that is read into again and again; private storage is
// kept for the next text.
void ClearKeepingRoom(YString& text) {
    if (text.IsEmpty()) return;
    if (text.Kind() == YStringKind::Inline) {
        text.SetLength(0);
    } else {
        text.Clear();
    }
}

}  // namespace

// 1 blank (codes 0 to 32), 2 special (! " / < = >), 0 name character.
const uint8_t YXmlTokenizer::kClass[256] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 0,
};

// Decodes the first batch at once, so the stream must be ready to read here. Only the codec's
// address is kept: the codec has to outlive the tokenizer or its replacement through SetCodec.
YXmlTokenizer::YXmlTokenizer(YStream& stream, YCodec& codec) : source_(new YXmlLineDecoder(stream)), codec_(&codec) {
    if (!DecodeLines()) end_ = true;
}

// With source_ left null, a line feed in the text is an ordinary blank, not a line end to leave
// out. wide_ points into line_, which must stay unchanged from here on.
YXmlTokenizer::YXmlTokenizer(const YString& text) : line_(text) {
    length_ = line_.Length();
    if (length_ == 0) return;
    if (line_.IsNarrow()) line_.MakeWritable();
    wide_ = line_.WideText();
}

YXmlTokenizer::~YXmlTokenizer() = default;

bool YXmlTokenizer::DecodeLines() {
    if (!source_->DecodeLines(*codec_)) return false;
    wide_ = source_->Text();
    length_ = source_->Length();
    position_ = 0;
    return true;
}

// The lines decoded ahead past the declaration's line are decoded again
// with the new codec.
void YXmlTokenizer::SetCodec(YCodec& codec) {
    if (&codec == codec_) return;
    codec_ = &codec;
    if (source_ == nullptr || length_ == 0) return;
    // Cutting length_ back makes the next Fill past the kept part decode again, now with the new
    // codec.
    length_ = source_->DropLinesAfter(position_);
}

bool YXmlTokenizer::Refill() {
    // A loop, because a batch may decode to no characters at all; reading goes on until one holds
    // something or the stream ends.
    while (position_ >= length_) {
        if (end_ || source_ == nullptr || !DecodeLines()) {
            end_ = true;
            return false;
        }
    }
    return true;
}

bool YXmlTokenizer::FillPastLineEnds() {
    while (Fill()) {
        if (!IsLineSeparator(position_)) return true;
        ++position_;
    }
    return false;
}

void YXmlTokenizer::SkipBlanksAcrossLines() {
    while (Refill()) {
        while (position_ < length_ && IsBlank(Peek())) ++position_;
        if (position_ < length_) return;
    }
}

char16_t YXmlTokenizer::NextChar() {
    if (!FillPastLineEnds()) return 0;
    return wide_[position_++];
}

// A special character is returned but not consumed, so asking again gives the same token until
// NextSpecial takes it. An empty token means the end of input.
void YXmlTokenizer::NextToken(YString& token) {
    const std::u16string_view view = NextTokenView();
    token.AssignChars(view.data(), int32_t(view.size()));
}

YString YXmlTokenizer::NextToken() {
    YString token;
    NextToken(token);
    return token;
}

// Every run of blanks (line ends included) becomes one space; with trim, a
// run before the first word or after the last leaves nothing.
void YXmlTokenizer::FoldingRead(char16_t delimiter, bool mustFind, bool trim, YString& result) {
    // For example, " a  b <" read up to '<' gives " a b ", or "a b" with trim.
    ClearKeepingRoom(result);
    if (!FillPastLineEnds()) return;
    const bool ends = !trim;
    for (;;) {
        bool skipped = false;
        for (;;) {
            while (position_ < length_ && IsBlank(Peek())) {
                ++position_;
                skipped = true;
            }
            if (position_ < length_) break;
            if (!Fill()) {
                if (mustFind) NoEndingDelimiter();
                if (skipped && ends) result.AppendChar(u' ');
                return;
            }
            // The change of batch is itself a line end with no character to show for it, so it
            // counts as a blank; otherwise the words on either side would run together.
            skipped = true;
        }
        if (Peek() == delimiter) {
            ++position_;
            if (skipped && ends) result.AppendChar(u' ');
            return;
        }
        if (!result.IsEmpty() || (skipped && ends)) result.AppendChar(u' ');
        // Words parted by single spaces read as they stand: one piece.
        const int32_t start = position_;
        for (int32_t p = position_; p < length_ && wide_[p] != delimiter; ++p) {
            if (IsBlank(wide_[p])) {
                // Only a single space with a word right behind it may stay inside the piece. Other
                // blanks end it and are folded by the next round.
                if (wide_[p] != u' ' || p + 1 >= length_ || IsBlank(wide_[p + 1]) || wide_[p + 1] == delimiter) break;
            } else {
                // Moves only past word characters, so a blank that ends the piece is still unread
                // when the next round looks for it.
                position_ = p + 1;
            }
        }
        AppendRun(result, start, position_ - start);
        if (position_ < length_ && Peek() == delimiter) {
            ++position_;
            return;
        }
    }
}

void YXmlTokenizer::ReadText(char16_t delimiter, YString& result) { FoldingRead(delimiter, false, false, result); }

YString YXmlTokenizer::ReadText(char16_t delimiter) {
    YString result;
    ReadText(delimiter, result);
    return result;
}

// Without folding, the line ends between decoded lines are left out, as
// lines are joined with nothing between them.
void YXmlTokenizer::ReadUntil(char16_t delimiter, bool fold, YString& result) {
    if (fold) {
        FoldingRead(delimiter, true, false, result);
        return;
    }
    ClearKeepingRoom(result);
    // Input that is already over gives an empty text; the error is raised only when it ends after
    // the read has begun.
    if (!FillPastLineEnds()) return;
    // Most values end on the line they start on and are taken in one piece.
    int32_t end = position_;
    while (end < length_ && wide_[end] != delimiter && !IsLineSeparator(end)) ++end;
    if (end < length_ && wide_[end] == delimiter) {
        result.AssignChars(wide_ + position_, end - position_);
        position_ = end + 1;
        return;
    }
    for (;;) {
        if (!Fill()) NoEndingDelimiter();
        const int32_t start = position_;
        while (position_ < length_ && Peek() != delimiter && !IsLineSeparator(position_)) ++position_;
        AppendRun(result, start, position_ - start);
        if (position_ < length_) {
            const bool found = Peek() == delimiter;
            // Steps over the delimiter or a line end, neither of which is copied: "ab", a line
            // end, then "cd" gives "abcd".
            ++position_;
            if (found) return;
        }
    }
}

YString YXmlTokenizer::ReadUntil(char16_t delimiter, bool fold) {
    YString result;
    ReadUntil(delimiter, fold, result);
    return result;
}

// Works word by word, joining words with one space, so a delimiter containing a blank is never
// found. Reading "a  b-->c" up to "-->" gives "a b" and leaves position_ at 'c'.
YString YXmlTokenizer::ReadUntilString(const YString& delimiter) {
    YString result;
    if (!FillPastLineEnds()) return result;
    for (;;) {
        SkipBlanks();
        if (!Fill()) NoEndingDelimiter();
        const int32_t start = position_;
        while (position_ < length_ && !IsBlank(Peek())) ++position_;
        YString word;
        AppendRun(word, start, position_ - start);
        const int32_t found = word.FindNoCase(delimiter, 0);
        if (found >= 0) {
            // start is still valid here because a word never reaches into the next batch: no Fill
            // happens between taking start and this line.
            position_ = start + found + delimiter.Length();
            if (found > 0) {
                if (!result.IsEmpty()) result.AppendChar(u' ');
                result += word.Mid(0, found);
            }
            return result;
        }
        if (!result.IsEmpty()) result.AppendChar(u' ');
        result += word;
    }
}
