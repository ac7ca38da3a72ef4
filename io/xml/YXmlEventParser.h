#pragma once
// The event parser of XML text: it reads mark-up and text through the
// tokenizer and reports tags and texts to a handler, which builds what it
// wants of them (the tree builder builds a YXmlNode tree).
#include <cstdint>
#include <string_view>

#include "core/strings/YHashedString.h"
#include "core/strings/YString.h"
#include "io/xml/YXmlNode.h"
#include "io/xml/YXmlTokenizer.h"

class YXmlEventHandler {
public:
    virtual ~YXmlEventHandler() = default;
    // The handler may take entries out of attributes; true stops the parse.
    virtual bool OnTag(const YString& name, YXmlAttributeList& attributes, bool closing) = 0;
    virtual bool OnText(const YString& text) = 0;
};

class YXmlEventParser {
public:
    // Counts the attributes it reads against budget, when there is one.
    explicit YXmlEventParser(YXmlTreeBudget* budget = nullptr) : blocks_(budget) {}

    // True when a tag handler stopped the parse, or when any mark-up was
    // handled before the input ended; false when there was none.
    bool Parse(YXmlEventHandler& handler, YXmlTokenizer& tokenizer);

    // Texts keep one space for a run of blanks at either end (as inside),
    // so that words parted only by a tag stay parted: the form rich text
    // reads. By default the ends are trimmed, as tree values want.
    void SetKeepBlankEnds(bool keep) { keepBlankEnds_ = keep; }

private:
    // Handles what follows '<'; true when the handler asked to stop.
    bool ParseMarkup(YXmlEventHandler& handler, YXmlTokenizer& tokenizer);
    bool ParseElement(YXmlEventHandler& handler, YXmlTokenizer& tokenizer);
    void ParseDeclaration(YXmlEventHandler& handler, YXmlTokenizer& tokenizer);
    // Reads one attribute into the pending list; false when the tag turned
    // out to be a closed processing instruction.
    bool ParseAttribute(YXmlTokenizer& tokenizer);
    // The hashed name of an attribute; names met before come from a small
    // cache, neither copied again nor hashed again.
    const YHashedString& AttributeName(std::u16string_view token);

    // Holds the attributes of the tag being read, made from pool blocks
    // taken in runs.
    YXmlNode pending_;
    YXmlTreeBlocks blocks_;
    YHashedString attributeName_;
    static constexpr int32_t kCachedNames = 16;
    YHashedString names_[kCachedNames];
    // Texts reused from one tag or text to the next.
    YString name_;
    YString token_;
    YString text_;
    bool keepBlankEnds_ = false;
};
