#pragma once
// The framework's settings tree. Every stored thing (plug-in state, presets,
// window states, styles, global settings) is first built as a tree of
// YXmlNode elements and only then written as XML text or as the binary form
// YBX; loading goes the other way. Elements and attribute entries come from
// fixed-size block pools, attribute names carry their hash, and the last
// successful look-up of an attribute and of a child is kept on the node so
// that asking whether something exists and then taking it searches once.
//
// Trees read from outside are capped in nesting depth and size, and every
// walk over a whole tree (destruction, copies, comparison, writers) runs in
// a loop over the parent links, so no tree can exhaust the stack.
#include <cstdint>
#include <new>

#include "core/strings/YHashedString.h"
#include "core/strings/YString.h"
#include "core/variant/YVariant.h"

class YBlockPool;
class YStream;
class YStreamWriteBuffer;
class YTextSearchQuery;
class YXmlNode;

// Deepest element nesting a reader accepts; deeper input is refused as
// invalid file contents.
inline constexpr int32_t kMaxXmlDepth = 512;
// Most bytes a reader takes in (after decompression) for one tree.
inline constexpr int64_t kMaxXmlInputSize = int64_t(256) << 20;
// Most elements plus attributes one load builds. Settings trees hold
// hundreds to tens of thousands (a plug-in state, a preset, a style); a
// million leaves the largest of them room many times over.
inline constexpr int64_t kMaxXmlTreeItems = int64_t(1) << 20;
// Most memory one load's tree may take, counted as it grows: each element
// and attribute block, and two bytes for every character of a name or value
// (or byte of a binary value). A tree of a million empty elements would
// take about 300 MB; this cap refuses it first.
inline constexpr int64_t kMaxXmlTreeBytes = int64_t(256) << 20;
// Deepest indentation the indented text layout writes.
inline constexpr int32_t kMaxXmlIndent = 32;

// The process-wide switch of the global settings that turns every YBX write
// into an XML text write. Off unless the settings turn it on.
void SetDisableYBX(bool disable);
bool IsYBXDisabled();

struct YXmlAttribute {
    YXmlAttribute() = default;
    explicit YXmlAttribute(const YHashedString& entryName) : name(entryName) {}

    YXmlAttribute* previous = nullptr;
    YXmlAttribute* next = nullptr;
    YHashedString name;
    YVariant value;

    // Entries live in the pool of small nodes.
    static void* operator new(size_t size);
    static void operator delete(void* block);
};

static_assert(sizeof(YXmlAttribute) == 160);

// Blocks given back by a teardown, returned to their pool in runs instead of
// one lock round trip per block; the rest goes back when this goes.
class YXmlFreedBlocks {
public:
    explicit YXmlFreedBlocks(YBlockPool& pool) : pool_(pool) {}
    ~YXmlFreedBlocks() { Flush(); }
    YXmlFreedBlocks(const YXmlFreedBlocks&) = delete;
    YXmlFreedBlocks& operator=(const YXmlFreedBlocks&) = delete;

    void Add(void* block) noexcept {
        if (count_ == kRun) Flush();
        blocks_[count_++] = block;
    }

private:
    static constexpr int32_t kRun = 128;
    void Flush() noexcept;

    YBlockPool& pool_;
    int32_t count_ = 0;
    void* blocks_[kRun];
};

// A doubly linked list of attribute entries in document order; owns them.
class YXmlAttributeList {
public:
    YXmlAttributeList() = default;
    YXmlAttributeList(const YXmlAttributeList& other) { CopyFrom(other); }
    YXmlAttributeList& operator=(const YXmlAttributeList& other) {
        Assign(other);
        return *this;
    }
    ~YXmlAttributeList() {
        Clear();
        DropIndex();
    }

    // Replaces the entries by copies of other's (hash and text as they are).
    void Assign(const YXmlAttributeList& other);
    void Clear() noexcept;
    // Destroys the entries and hands their blocks to freed.
    void Clear(YXmlFreedBlocks& freed) noexcept;
    void Append(YXmlAttribute* entry) noexcept;
    void Unlink(YXmlAttribute* entry) noexcept;
    // Moves every entry of other to the end of this list, in order.
    void TakeAll(YXmlAttributeList& other) noexcept;
    // The first entry equal to name (hash first, then the texts), or null.
    YXmlAttribute* Find(const YHashedString& name) const;
    // The same; a list of kIndexFrom entries or more first builds an index
    // from names to entries (kept up to date by appends), so that a walk
    // that looks up every key of a large element does not search it for
    // each. Without memory for the index it searches the list.
    YXmlAttribute* FindIndexed(const YHashedString& name);
    static constexpr int32_t kIndexFrom = 16;

    YXmlAttribute* First() const { return first_; }
    YXmlAttribute* Last() const { return last_; }
    int32_t Count() const { return count_; }

private:
    void CopyFrom(const YXmlAttributeList& other);
    // The index: open addressing on the name hash, at most half full,
    // holding the first entry of each name in document order. It is valid
    // only while indexed_ is set; everything but Append drops it.
    bool BuildIndex(int32_t capacity) noexcept;
    void InsertIntoIndex(YXmlAttribute* entry) noexcept;
    YXmlAttribute* FindInIndex(const YHashedString& name) const noexcept;
    void InvalidateIndex() noexcept { indexed_ = false; }
    void DropIndex() noexcept;

    YXmlAttribute** index_ = nullptr;  // owned, malloc'ed
    uint32_t indexMask_ = 0;
    bool indexed_ = false;

    YXmlAttribute* first_ = nullptr;
    YXmlAttribute* last_ = nullptr;
    int32_t count_ = 0;
};

class YXmlNode {
public:
    // Binary value modes of GetBinaryValue.
    enum : int32_t { kBinaryStrict = 0, kBinaryLenient = 1, kBinaryZeroFill = 2 };

    YXmlNode() = default;
    explicit YXmlNode(const YString& name) : name_(name) {}
    ~YXmlNode();
    YXmlNode(const YXmlNode&) = delete;
    YXmlNode& operator=(const YXmlNode&) = delete;

    // Nodes made with new live in the element pool.
    static void* operator new(size_t size) { return Allocate(size); }
    static void operator delete(void* block) { Free(block); }
    static void* Allocate(size_t size);
    static void Free(void* block);

    const YString& GetName() const { return name_; }
    void SetName(const YString& name) { name_ = name; }
    YVariant& GetValue() { return value_; }
    const YVariant& GetValue() const { return value_; }
    YXmlNode* GetParent() const { return parent_; }
    YXmlNode* GetFirstChild() const { return firstChild_; }
    YXmlNode* GetLastChild() const { return lastChild_; }
    YXmlNode* GetNextSibling() const { return next_; }
    YXmlNode* GetPreviousSibling() const { return previous_; }
    int32_t GetChildCount() const { return childCount_; }
    const YXmlAttributeList& GetAttributes() const { return attributes_; }
    YXmlAttributeList& GetAttributes() { return attributes_; }
    int32_t GetAttributeCount() const { return attributes_.Count(); }
    uint8_t GetModeBits() const { return modeBits_; }
    void SetModeBits(uint8_t bits) { modeBits_ = bits; }

    // Whole-node operations.
    void Clear();
    void ClearChildren();
    void ClearAttributes();
    YXmlNode& Assign(const YXmlNode& other);
    void Merge(const YXmlNode& other);
    void CopySubItems(const YXmlNode& other);
    // Sets this element's parent, then appends deep copies of source's
    // children.
    void CopyChildren(const YXmlNode& source, YXmlNode* parent);
    // Unlinks this node from its parent and deletes it with its subtree. A
    // node without a parent is only emptied (it may not come from the pool).
    void Remove();
    // Unlinks child; unless keep, deletes it with its subtree.
    void UnlinkChild(YXmlNode* child, bool keep);
    // Appends a new empty child named name and returns it.
    YXmlNode* AddSubItem(const YString& name);
    // Exchanges name, value, attributes and children (with their parent
    // links) with other; links to parent and siblings stay.
    void SwapContent(YXmlNode& other) noexcept;

    // Attributes.
    YVariant& SetAttribute(const YHashedString& name, const YVariant& value);
    bool HasAttribute(const YHashedString& name);
    YVariant& GetAttribute();
    YVariant& GetRequiredAttribute(const YHashedString& name);
    YString GetAttributeText(const YHashedString& name, const YString& defaultText) const;
    void RemoveAttribute(const YHashedString& name);

    // Children, by name without case or accents.
    bool HasSubItem(const YString& name);
    bool HasSubItemRecursive(const YString& name);
    YXmlNode* GetSubItem();
    YXmlNode* FindSubItem(const YString& name) const;
    YXmlNode* GetRequiredSubItem(const YString& name) const;
    YXmlNode* GetOrAddSubItem(const YString& name);
    YXmlNode* FindSubItemWithAttribute(const YString& name, const YString& attributeName, const YVariant& value);
    YXmlNode* GetOrAddSubItemWithAttribute(const YString& name, const YString& attributeName, const YVariant& value);
    YXmlNode* FindSubItemWithValue(const YString& name, const YString& text) const;
    void RemoveSubItems(const YString& name);
    void RemoveAllSubItems() { ClearChildren(); }
    int32_t CountSubItemsRecursive(const YString& name) const;
    void SortSubItemsByAttribute(const YString& attributeName);
    void SortChildrenByName();
    static int32_t CompareByAttribute(const YHashedString& attributeName, const YXmlNode& a, const YXmlNode& b);

    // Binary values.
    void SetBinaryValue(const void* data, int64_t length, bool compress);
    int64_t GetBinaryValue(void* buffer, int32_t length, bool inflate, int32_t mode) const;
    void GetBinaryValueToStream(YStream& stream, bool inflate) const;

    // XML text.
    void ParseText(YStream& stream);
    void WriteText(YStream& stream, bool compressed, bool compact) const;

    // YBX.
    void WriteYBX(YStream& stream, bool compressed) const;
    void WriteYBXElement(YStreamWriteBuffer& buffer, int32_t depth) const;
    void ReadYBX(YStream& stream);
    void ParseYBX(const uint8_t* data, int64_t size);
    void ReadCompressedYBX(YStream& stream);

    // Loading and saving in every stored form.
    void LoadFromStream(YStream& stream);
    void LoadTextFromStream(YStream& stream);
    void LoadFromFile(const YString& path);
    void SaveToFile(const YString& path, bool compressed) const;
    void SaveTextToFile(const YString& path, bool compressed) const;
    void WriteYBXText(YString& result) const;

    // Whole-tree comparison, search and mixing.
    int32_t Compare(const YXmlNode& other) const;
    int32_t CountMatchingSubItems(const YString& name, const YString& firstAttribute, const YString& secondAttribute,
                                  const YTextSearchQuery& query) const;
    void RandomMix(YXmlNode& other);

private:
    friend class YXmlTreeBlocks;

    void AppendChild(YXmlNode* child) noexcept;
    void UnlinkOnly(YXmlNode* child) noexcept;
    // Deletes a chain of siblings and all their descendants without
    // recursion.
    static void DeleteChain(YXmlNode* first) noexcept;
    bool IsInSubtreeOf(const YXmlNode& other) const;
    void LoadAttempts(YStream& stream, int32_t nesting);
    // The loaders' work, which their public forms run through RunXmlLoad.
    void ParseTextStream(YStream& stream);
    void ReadYBXStream(YStream& stream);
    void ParseYBXBlock(const uint8_t* data, int64_t size);

    YXmlNode* previous_ = nullptr;
    YXmlNode* next_ = nullptr;
    YXmlNode* parent_ = nullptr;
    YXmlNode* firstChild_ = nullptr;
    YXmlNode* lastChild_ = nullptr;
    int32_t childCount_ = 0;
    YString name_;
    YVariant value_;
    YXmlAttributeList attributes_;
    YXmlAttribute* attributeCache_ = nullptr;
    YXmlNode* subItemCache_ = nullptr;
    uint8_t modeBits_ = 0;
};

// What one load has built so far, against kMaxXmlTreeItems and
// kMaxXmlTreeBytes; a load past either is refused as invalid file contents
// before the block that would pass it is taken.
class YXmlTreeBudget {
public:
    // Counts one element or attribute of its block's size and nameLength
    // characters.
    void CountItem(size_t blockSize, int64_t nameLength);
    // Counts a value of length characters (or bytes).
    void CountValue(int64_t length);

private:
    void Count(int64_t bytes);

    int64_t items_ = 0;
    int64_t bytes_ = 0;
};

// Element and attribute blocks for a reader building a whole tree, taken
// from their pools in runs; the blocks not used go back when this goes. The
// tree made is an ordinary one: its nodes and entries return to the pools
// one by one or in runs, like any other.
class YXmlTreeBlocks {
public:
    // Counts what it makes against budget, when there is one.
    explicit YXmlTreeBlocks(YXmlTreeBudget* budget = nullptr) : budget_(budget) {}
    ~YXmlTreeBlocks();
    YXmlTreeBlocks(const YXmlTreeBlocks&) = delete;
    YXmlTreeBlocks& operator=(const YXmlTreeBlocks&) = delete;

    // A new child of parent, appended, named name.
    YXmlNode* AddChild(YXmlNode& parent, const YString& name);
    // A new entry named name with an empty value, appended to element's
    // list.
    YXmlAttribute* AddAttribute(YXmlNode& element, const YHashedString& name);
    // Counts a value given to an element or entry made here.
    void CountValue(int64_t length) {
        if (budget_ != nullptr) budget_->CountValue(length);
    }

private:
    static constexpr int32_t kRun = 64;
    struct Run {
        void* blocks[kRun];
        int32_t next = kRun;
    };
    static void* Take(Run& run, YBlockPool& pool, size_t size);
    static void GiveBack(Run& run, YBlockPool& pool) noexcept;

    YXmlTreeBudget* budget_;
    Run nodes_;
    Run entries_;
};

// Visits root and every descendant in document order without recursion:
// enter (node, depth) before a node's children, leave (node, depth) after
// them. The root has depth 0.
template <typename Node, typename Enter, typename Leave>
void WalkXmlTree(Node& root, Enter&& enter, Leave&& leave) {
    Node* node = &root;
    int32_t depth = 0;
    for (;;) {
        enter(*node, depth);
        if (node->GetFirstChild() != nullptr) {
            node = node->GetFirstChild();
            ++depth;
            continue;
        }
        for (;;) {
            leave(*node, depth);
            if (node == &root) {
                return;
            }
            if (node->GetNextSibling() != nullptr) {
                node = node->GetNextSibling();
                break;
            }
            node = node->GetParent();
            --depth;
        }
    }
}

// Refuses a stream that reports more than kMaxXmlInputSize bytes left to
// read; streams that cannot tell their size pass (their readers cap what
// they take in).
void CheckXmlInputSize(YStream& stream);

// How a reader's refusal of outside data reads. Faults in what a form
// holds read "Invalid file contents. " and the detail, with code 256. A few
// older faults keep the bare message and code 0 that callers and stored
// expectations compare: data without the YBX signature or with YBX records
// out of place, text outside the root element, and text without any
// element. The load chain reports every refusal in the first form.
enum class YXmlErrorForm { InvalidContents, Bare };

// The one way the readers refuse outside data. In format, {0} stands for
// argument.
[[noreturn]] void ThrowXmlContentError(const YString& detail, YXmlErrorForm form = YXmlErrorForm::InvalidContents);
[[noreturn]] void ThrowXmlContentError(const char* detail, YXmlErrorForm form = YXmlErrorForm::InvalidContents);
[[noreturn]] void ThrowXmlContentError(const char* format, const YString& argument,
                                       YXmlErrorForm form = YXmlErrorForm::InvalidContents);

// Runs a loader, turning memory that runs out into a refusal of the data
// ("Out of memory."): a tree too large for the memory at hand must not end
// the process.
template <typename Load>
void RunXmlLoad(Load&& load) {
    try {
        load();
    } catch (const std::bad_alloc&) {
        ThrowXmlContentError("Out of memory.");
    }
}
