#pragma once
// Walks over settings trees and the search query of the preset browser.
#include <cstdint>

#include "core/containers/YArray.h"
#include "core/strings/YString.h"
#include "core/strings/YTextSearch.h"
#include "io/xml/YXmlNode.h"

// Pre-order walk below a node: the node itself first, then every
// descendant in document order, each parent before its children. Frames
// live on the heap, so depth costs no stack.
class YXmlTreeIterator {
public:
    YXmlTreeIterator() = default;
    YXmlTreeIterator(const YXmlTreeIterator&) = delete;
    YXmlTreeIterator& operator=(const YXmlTreeIterator&) = delete;

    void Begin(YXmlNode* node);
    bool Next();
    YXmlNode* GetCurrent() const { return current_; }
    int32_t GetFrameCount() const { return frames_.GetCount(); }

private:
    struct Frame {
        YXmlNode* list;   // the node whose children the frame walks
        YXmlNode* child;  // the child taken last
        bool notStarted;
    };

    YArray<Frame> frames_;
    YXmlNode* current_ = nullptr;
    bool startPending_ = false;
};

// The children of one node whose name equals (or, with NextPrefix, begins
// with) a name, ignoring case and accents.
class YXmlSubItemIterator {
public:
    void Begin(YXmlNode* node, const YString& name);
    bool Next();
    bool NextPrefix();
    YXmlNode* GetCurrent() const { return current_; }

private:
    bool Advance(bool prefix);

    YXmlNode* list_ = nullptr;
    YXmlNode* current_ = nullptr;
    bool notStarted_ = false;
    YString name_;
};

// Groups of patterns: a text matches when the query has no groups, some
// group is empty, or every pattern of some group occurs in it.
class YTextSearchQuery {
public:
    YTextSearchQuery() = default;
    ~YTextSearchQuery();
    YTextSearchQuery(const YTextSearchQuery&) = delete;
    YTextSearchQuery& operator=(const YTextSearchQuery&) = delete;

    // Replaces the query by a search text: alternatives separated by "|",
    // each a list of terms separated by "&", matched without regard to case
    // or accents. An empty text matches everything.
    void Set(const YString& text);
    // Empties the query. With detach the groups are forgotten, not freed
    // (their owner took them); with releaseStorage the group array's
    // storage goes too.
    void Clear(bool detach, bool releaseStorage);
    int32_t GetGroupCount() const { return groups_.GetCount(); }

    // Starts a new group; later patterns go into it.
    void AddGroup();
    void AddPattern(const YString& pattern, bool caseSensitive);
    bool Matches(const YString& text) const;

private:
    YArray<YArray<YTextSearch*>> groups_;
};
