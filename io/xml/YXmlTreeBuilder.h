#pragma once
// The handler of the event parser that builds a YXmlNode tree.
#include <cstdint>

#include "io/xml/YXmlEventParser.h"

// Builds a tree under root. Closing tags must match the open element,
// nesting is capped, and text outside the root element is refused.
class YXmlTreeBuilder : public YXmlEventHandler {
public:
    // Counts the elements and texts it builds against budget, when there is
    // one.
    explicit YXmlTreeBuilder(YXmlNode& root, YXmlTreeBudget* budget = nullptr) : root_(&root), blocks_(budget) {}
    bool OnTag(const YString& name, YXmlAttributeList& attributes, bool closing) override;
    bool OnText(const YString& text) override;

    bool HasOpenElement() const { return current_ != nullptr; }
    bool HasStarted() const { return started_; }

private:
    YXmlNode* root_;
    YXmlNode* current_ = nullptr;
    YXmlTreeBlocks blocks_;
    int32_t depth_ = 0;
    bool started_ = false;
};
