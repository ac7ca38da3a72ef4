/*
 * Keeps a key's text and its hash in step: the setters store the text first, then hash the stored
 * copy.
 */
#include "core/strings/YHashedString.h"

#include "core/strings/YStringCompare.h"

YHashedString YHashedString::Constant(const char* literal, int32_t length, uint32_t hash) {
    YHashedString key;
    key.text_.AssignLiteral(literal, length);
    // Taken as given, so it must equal HashName of the literal or Compare will miss equal names.
    key.hash_ = hash;
    return key;
}

void YHashedString::Set(const YString& text) {
    text_.Assign(text);
    hash_ = HashName(text_);
}

void YHashedString::Set(const YShortString& text) {
    text_.Copy(text);
    hash_ = HashName(text_);
}

void YHashedString::FromText(const char* text) {
    text_.AssignLiteral(text);
    hash_ = HashName(text_);
}

int32_t YHashedString::Compare(const YHashedString& other) const {
    if (hash_ != other.hash_) {
        return static_cast<int32_t>(hash_ - other.hash_);
    }
    return CompareNoCase(text_, other.text_);
}
