#pragma once
// The entity table of XML text: the six references the framework knows,
// escaped by the writer and resolved by the reader.
#include <cstdint>

#include "core/strings/YString.h"

class YXmlEntities {
public:
    struct Entry {
        char16_t character;
        const char* name;
    };

    YXmlEntities();
    ~YXmlEntities();
    YXmlEntities(const YXmlEntities&) = delete;
    YXmlEntities& operator=(const YXmlEntities&) = delete;

    // Builds the 256-entry lookup table used by Escape.
    void BuildTable();
    // Every character with an entry becomes its reference.
    YString Escape(const YString& text) const;
    // The six references become their characters (names compared without
    // case or accents); any other reference stays as it is, except the
    // numeric references of white-space characters (codes 1 to 32), which
    // the writer uses for white space the text form would otherwise fold.
    YString Unescape(const YString& text) const;

    // The escaping the writer applies: Escape, and for white space that
    // would not read back (control characters, and in element values blanks
    // at the ends or next to other blanks) a numeric reference.
    YString EscapeForWriter(const YString& text, bool elementValue) const;

    static const Entry* Entries();
    static int32_t EntryCount();

private:
    enum : int32_t { kEntitiesOnly = 0, kAttributeValue = 1, kElementValue = 2 };
    YString EscapeWith(const YString& text, int32_t mode) const;

    struct Table;
    Table* table_ = nullptr;
};

// The escaped text, through the process-wide entity table.
YString EscapeXmlText(const YString& text);
