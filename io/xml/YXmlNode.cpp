/*
 * Builds, searches, edits, copies and frees trees of named nodes, each with a value, a list of
 * attributes and a chain of children. Nodes come from one block pool and attribute entries from
 * another; a tree reader takes both in runs through YXmlTreeBlocks and may have them counted
 * against a budget, while single edits allocate one block at a time. Attribute lists are searched
 * in order until they are long enough for a hash index. HasAttribute and the HasSubItem calls
 * store what they find in the node, and GetAttribute and GetSubItem then read that result, so the
 * Has call must come first. Walks over whole trees follow the links between nodes instead of
 * recursing, so depth costs no stack.
 */
#include "io/xml/YXmlNode.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/containers/YArray.h"
#include "core/containers/YMergeSort.h"
#include "core/errors/YException.h"
#include "core/strings/YStringCompare.h"
#include "core/text/YFormatter.h"
#include "core/variant/YBlockPool.h"
#include "io/streams/YMemoryStream.h"
#include "core/text/YStream.h"

namespace {

// One switch for the whole process, off at start. It is read and written with relaxed order: a
// reader gets a whole value, but seeing it says nothing about other memory written by the thread
// that set it.
std::atomic<bool> gDisableYBX{false};

// How many blocks ahead a tree reader asks for the memory it will write.
constexpr int32_t kPrefetchDistance = 4;

// Asks the processor to bring the lines of a block into the cache for
// writing. Only a hint: no fault for any address.
void PrefetchForWrite(const void* block, size_t size) {
    const auto* bytes = static_cast<const char*>(block);
    // One request for each 64 bytes: a block of 200 bytes gets four, at offsets 0, 64, 128 and
    // 192.
    for (size_t offset = 0; offset < size; offset += 64) {
        __builtin_prefetch(bytes + offset, 1);
    }
}

YBlockPool& ElementPool() {
    // The local type makes this pool's template instance its own, apart from pools of other tags.
    struct Tag;
    return ProcessBlockPool<Tag>(sizeof(YXmlNode), 1048576);
}

[[noreturn]] void Fail(const char* message) { throw YException(YString::Literal(message), YExceptionCode::General); }

[[noreturn]] void FailWithName(const char* format, const YString& name) {
    YFormatter text{YString::Literal(format)};
    text.AddString(name);
    throw YException(text.Result(), YExceptionCode::General);
}

// Node names are equal when they differ in case alone; look-ups, counting and removal of sub-items
// all go through this test.
bool SameName(const YString& a, const YString& b) { return CompareNoCase(a, b) == 0; }

}  // namespace

void SetDisableYBX(bool disable) { gDisableYBX.store(disable, std::memory_order_relaxed); }

bool IsYBXDisabled() { return gDisableYBX.load(std::memory_order_relaxed); }

// The other overloads end here. Bare throws the detail as it stands with the General code;
// otherwise the text gets a prefix and the code is InvalidData, so callers can tell the two apart
// by code.
void ThrowXmlContentError(const YString& detail, YXmlErrorForm form) {
    if (form == YXmlErrorForm::Bare) {
        throw YException(detail, YExceptionCode::General);
    }
    YString message = YString::Literal("Invalid file contents. ");
    message += detail;
    throw YException(message, YExceptionCode::InvalidData);
}

void ThrowXmlContentError(const char* detail, YXmlErrorForm form) {
    ThrowXmlContentError(YString::Literal(detail), form);
}

void ThrowXmlContentError(const char* format, const YString& argument, YXmlErrorForm form) {
    YFormatter text{YString::Literal(format)};
    text.AddString(argument);
    ThrowXmlContentError(text.Result(), form);
}

// Measures what is left from the current position, not the whole stream: size 100 at position 40
// counts as 60. Exactly kMaxXmlInputSize still passes.
void CheckXmlInputSize(YStream& stream) {
    int64_t left = 0;
    try {
        left = stream.GetSize() - stream.GetPosition();
    } catch (const YException&) {
        // A stream that cannot tell its size or position is let through; the line decoder keeps
        // its own cap while reading.
        return;
    }
    if (left > kMaxXmlInputSize) {
        ThrowXmlContentError("The data is too large.");
    }
}

// ---- attribute entries and lists ----

void* YXmlAttribute::operator new(size_t) { return SmallNodePool().Allocate(); }

// AddAttribute takes its blocks from the same pool, so an entry can be deleted singly whichever
// way it was made.
void YXmlAttribute::operator delete(void* block) { SmallNodePool().Free(block); }

// Adds copies behind the entries already held; Assign clears first to get an exact copy. The index
// must be off while an entry joins, since Append would otherwise file it under the hash of a name
// it does not have yet.
void YXmlAttributeList::CopyFrom(const YXmlAttributeList& other) {
    // Entries are named after they join the list.
    InvalidateIndex();
    for (const YXmlAttribute* a = other.first_; a != nullptr; a = a->next) {
        auto* copy = new YXmlAttribute;
        Append(copy);
        InvalidateIndex();
        copy->name = a->name;
        copy->value.Assign(a->value);
    }
}

void YXmlAttributeList::Assign(const YXmlAttributeList& other) {
    if (&other == this) {
        return;
    }
    Clear();
    CopyFrom(other);
}

void YXmlAttributeList::Clear() noexcept {
    // An empty list returns without touching the pool.
    if (first_ != nullptr) {
        YXmlFreedBlocks freed(SmallNodePool());
        Clear(freed);
    }
}

void YXmlAttributeList::Clear(YXmlFreedBlocks& freed) noexcept {
    YXmlAttribute* a = first_;
    while (a != nullptr) {
        YXmlAttribute* next = a->next;
        // The destructor is called by hand because delete would return each block singly; here the
        // blocks gather in freed and go back together. The next pointer has to be read before
        // this.
        a->~YXmlAttribute();
        freed.Add(a);
        a = next;
    }
    first_ = last_ = nullptr;
    count_ = 0;
    InvalidateIndex();
}

// Takes over an entry that is in no list. Duplicates are not looked for; with two entries of one
// name, look-ups give the earlier one.
void YXmlAttributeList::Append(YXmlAttribute* entry) noexcept {
    entry->previous = last_;
    entry->next = nullptr;
    if (last_ != nullptr) {
        last_->next = entry;
    } else {
        first_ = entry;
    }
    last_ = entry;
    ++count_;
    if (indexed_) {
        // Keeps the table at most half full, so that probing always meets an empty slot and ends.
        // With 64 slots the 33rd entry (66 > 64) asks for 132 and gets 256. The rebuild walks the
        // list, which already holds the new entry, so it is not inserted again. If memory runs out
        // the index is dropped and look-ups walk the list.
        if (uint32_t(count_) * 2 > indexMask_ + 1) {
            if (!BuildIndex(count_ * 4)) {
                return;
            }
        } else {
            InsertIntoIndex(entry);
        }
    }
}

// Takes the entry out without freeing it; the caller then owns it. The index has to go as well: it
// may still point to the entry, and emptying a single slot would cut the probe chains that run
// through it.
void YXmlAttributeList::Unlink(YXmlAttribute* entry) noexcept {
    (entry->previous ? entry->previous->next : first_) = entry->next;
    (entry->next ? entry->next->previous : last_) = entry->previous;
    entry->previous = entry->next = nullptr;
    --count_;
    InvalidateIndex();
}

// Moves the entries by relinking, so pointers to them stay valid and nothing is allocated. They
// land behind those already here, and the other list is left empty.
void YXmlAttributeList::TakeAll(YXmlAttributeList& other) noexcept {
    if (other.first_ == nullptr) {
        return;
    }
    other.first_->previous = last_;
    (last_ ? last_->next : first_) = other.first_;
    last_ = other.last_;
    count_ += other.count_;
    other.first_ = other.last_ = nullptr;
    other.count_ = 0;
    InvalidateIndex();
    other.InvalidateIndex();
}

// Builds the index once the list has kIndexFrom entries. Find is const and uses an index that is
// there but does not make one.
YXmlAttribute* YXmlAttributeList::FindIndexed(const YHashedString& name) {
    if (count_ >= kIndexFrom && !indexed_) {
        BuildIndex(count_ * 4);
    }
    return Find(name);
}

// Rounds the capacity up to a power of two of at least 64, as the slot mask needs: 20 entries ask
// for 80 and get 128 slots. Returns false, with no index left, when the table cannot be allocated.
bool YXmlAttributeList::BuildIndex(int32_t capacity) noexcept {
    uint32_t size = 64;
    while (size < uint32_t(capacity)) {
        size <<= 1;
    }
    // A table of the right size is wiped and used again; otherwise the old one is freed before the
    // new one is made.
    if (index_ == nullptr || indexMask_ + 1 != size) {
        DropIndex();
        index_ = static_cast<YXmlAttribute**>(std::calloc(size, sizeof(YXmlAttribute*)));
        if (index_ == nullptr) {
            return false;
        }
        indexMask_ = size - 1;
    } else {
        std::memset(index_, 0, size * sizeof(YXmlAttribute*));
    }
    for (YXmlAttribute* a = first_; a != nullptr; a = a->next) {
        InsertIntoIndex(a);
    }
    indexed_ = true;
    return true;
}

// Linear probing from the hash, wrapping round at the end of the table. The entry must have its
// final name by now, as a later change would leave it in the wrong slot.
void YXmlAttributeList::InsertIntoIndex(YXmlAttribute* entry) noexcept {
    for (uint32_t slot = entry->name.Hash() & indexMask_;; slot = (slot + 1) & indexMask_) {
        YXmlAttribute* held = index_[slot];
        if (held == nullptr) {
            index_[slot] = entry;
            return;
        }
        if (held->name.Hash() == entry->name.Hash() && held->name.Compare(entry->name) == 0) {
            return;  // an earlier entry of the name answers look-ups
        }
    }
}

// An empty slot proves the name absent, as insertion would have used it. Hashes are compared first
// to spare most text comparisons.
YXmlAttribute* YXmlAttributeList::FindInIndex(const YHashedString& name) const noexcept {
    for (uint32_t slot = name.Hash() & indexMask_;; slot = (slot + 1) & indexMask_) {
        YXmlAttribute* held = index_[slot];
        if (held == nullptr) {
            return nullptr;
        }
        if (held->name.Hash() == name.Hash() && held->name.Compare(name) == 0) {
            return held;
        }
    }
}

void YXmlAttributeList::DropIndex() noexcept {
    std::free(index_);
    index_ = nullptr;
    indexMask_ = 0;
    indexed_ = false;
}

YXmlAttribute* YXmlAttributeList::Find(const YHashedString& name) const {
    if (indexed_) {
        return FindInIndex(name);
    }
    for (YXmlAttribute* a = first_; a != nullptr; a = a->next) {
        if (a->name.Hash() == name.Hash() && a->name.Compare(name) == 0) {
            return a;
        }
    }
    return nullptr;
}

// ---- storage and structure ----

void YXmlFreedBlocks::Flush() noexcept {
    // Returns the gathered blocks in one call; resetting the count lets the batch be filled again.
    pool_.FreeRun(blocks_, count_);
    count_ = 0;
}

// Hands out raw blocks from a run fetched from the pool at once; next equal to kRun means that
// none are left. The caller must construct in the block or free it, since it no longer counts as
// part of the run.
void* YXmlTreeBlocks::Take(Run& run, YBlockPool& pool, size_t size) {
    if (run.next == kRun) {
        pool.AllocateRun(run.blocks, kRun);
        run.next = 0;
        for (int32_t i = 0; i < kPrefetchDistance; ++i) PrefetchForWrite(run.blocks[i], size);
    }
    // The blocks to be written next are known: their lines are asked for
    // early, so building does not wait on memory at every block.
    if (run.next + kPrefetchDistance < kRun) {
        PrefetchForWrite(run.blocks[run.next + kPrefetchDistance], size);
    }
    return run.blocks[run.next++];
}

// Returns the blocks from next on, those not handed out. After 10 taken, kRun - 10 go back; with
// none left the count is 0.
void YXmlTreeBlocks::GiveBack(Run& run, YBlockPool& pool) noexcept {
    pool.FreeRun(run.blocks + run.next, kRun - run.next);
    run.next = kRun;
}

// Frees spare blocks alone; nodes and entries already built belong to their tree and outlive this
// object.
YXmlTreeBlocks::~YXmlTreeBlocks() {
    GiveBack(nodes_, ElementPool());
    GiveBack(entries_, SmallNodePool());
}

namespace {

// Constructs a T from arg in a block taken from pool; a throwing
// construction hands the block back.
template <typename T, typename Arg>
T* ConstructIn(void* block, YBlockPool& pool, const Arg& arg) {
    try {
        return ::new (block) T(arg);
    } catch (...) {
        pool.Free(block);
        throw;
    }
}

}  // namespace

// Charges the block plus two bytes for each character of the name: a 96-byte block with a
// 5-character name adds 106. The item count and the byte total each have a limit, and reaching it
// exactly is still allowed.
void YXmlTreeBudget::CountItem(size_t blockSize, int64_t nameLength) {
    if (++items_ > kMaxXmlTreeItems) {
        ThrowXmlContentError("The tree is too large.");
    }
    Count(int64_t(blockSize) + 2 * nameLength);
}

void YXmlTreeBudget::CountValue(int64_t length) { Count(2 * length); }

void YXmlTreeBudget::Count(int64_t bytes) {
    bytes_ += bytes;
    if (bytes_ > kMaxXmlTreeBytes) {
        ThrowXmlContentError("The tree is too large.");
    }
}

YXmlNode* YXmlTreeBlocks::AddChild(YXmlNode& parent, const YString& name) {
    // Counted before a block is taken, so a refused item leaves the tree and the run as they were.
    if (budget_ != nullptr) budget_->CountItem(sizeof(YXmlNode), name.Length());
    auto* child = ConstructIn<YXmlNode>(Take(nodes_, ElementPool(), sizeof(YXmlNode)), ElementPool(), name);
    parent.AppendChild(child);
    return child;
}

YXmlAttribute* YXmlTreeBlocks::AddAttribute(YXmlNode& element, const YHashedString& name) {
    if (budget_ != nullptr) budget_->CountItem(sizeof(YXmlAttribute), name.Text().Length());
    auto* entry =
        ConstructIn<YXmlAttribute>(Take(entries_, SmallNodePool(), sizeof(YXmlAttribute)), SmallNodePool(), name);
    // The entry is already named, so it can go straight into an index. The name is not checked
    // against those present.
    element.attributes_.Append(entry);
    return entry;
}

void* YXmlNode::Allocate(size_t) { return ElementPool().Allocate(); }

void YXmlNode::Free(void* block) { ElementPool().Free(block); }

YXmlNode::~YXmlNode() {
    if (firstChild_ != nullptr) {
        DeleteChain(firstChild_);
    }
}

void YXmlNode::DeleteChain(YXmlNode* first) noexcept {
    // An empty chain must not make the pools: a plug-in library that never
    // built a tree would otherwise leave them behind when it is unloaded.
    if (first == nullptr) {
        return;
    }
    // Children are spliced in front of their parent's later siblings, so
    // each node is destroyed with no children left and nothing recurses.
    // The blocks go back to the pools in runs.
    YXmlFreedBlocks nodes(ElementPool());
    YXmlFreedBlocks entries(SmallNodePool());
    YXmlNode* head = first;
    while (head != nullptr) {
        YXmlNode* node = head;
        if (node->firstChild_ != nullptr) {
            // Splices the children in before the rest of the chain: P(C1, C2), Q becomes C1, C2,
            // Q. The node's own child links are then cleared, or its destructor would delete the
            // children a second time.
            node->lastChild_->next_ = node->next_;
            head = node->firstChild_;
            node->firstChild_ = node->lastChild_ = nullptr;
            node->childCount_ = 0;
        } else {
            head = node->next_;
        }
        // Emptied into the shared batch first, so that the destructor finds no entries to free one
        // by one.
        node->attributes_.Clear(entries);
        node->~YXmlNode();
        nodes.Add(node);
    }
}

// Makes this node the child's owner and overwrites its sibling links, so the child must be in no
// other list. The sort methods count on that overwriting when they relink their children.
void YXmlNode::AppendChild(YXmlNode* child) noexcept {
    child->parent_ = this;
    child->previous_ = lastChild_;
    child->next_ = nullptr;
    (lastChild_ ? lastChild_->next_ : firstChild_) = child;
    lastChild_ = child;
    ++childCount_;
}

void YXmlNode::UnlinkOnly(YXmlNode* child) noexcept {
    (child->previous_ ? child->previous_->next_ : firstChild_) = child->next_;
    (child->next_ ? child->next_->previous_ : lastChild_) = child->previous_;
    child->previous_ = child->next_ = nullptr;
    child->parent_ = nullptr;
    --childCount_;
    // A removed child may have been found by a recursive search too.
    subItemCache_ = nullptr;
}

YXmlNode* YXmlNode::AddSubItem(const YString& name) {
    auto* child = new YXmlNode;
    child->name_ = name;
    AppendChild(child);
    return child;
}

// Empties the node but keeps its name and its place among its siblings.
void YXmlNode::Clear() {
    value_.Clear();
    ClearAttributes();
    ClearChildren();
    modeBits_ = 0;
}

// The list is emptied and the cache reset before the nodes are freed, so this node holds no
// pointer to them while they go.
void YXmlNode::ClearChildren() {
    YXmlNode* first = firstChild_;
    firstChild_ = lastChild_ = nullptr;
    childCount_ = 0;
    subItemCache_ = nullptr;
    DeleteChain(first);
}

void YXmlNode::ClearAttributes() {
    attributes_.Clear();
    attributeCache_ = nullptr;
}

bool YXmlNode::IsInSubtreeOf(const YXmlNode& other) const {
    for (const YXmlNode* n = this; n != nullptr; n = n->parent_) {
        if (n == &other) {
            return true;
        }
    }
    return false;
}

// Swaps names, values, attributes and children, while parent and sibling links stay: each node
// keeps its place in its tree. The children need new parent pointers, and all four caches are
// dropped because they may point to what has moved away.
void YXmlNode::SwapContent(YXmlNode& other) noexcept {
    std::swap(name_, other.name_);
    // A copy holds this node's value while the two are exchanged; the attribute list named mine
    // serves the same purpose below.
    const YVariant value(value_);
    value_.Assign(other.value_);
    other.value_.Assign(value);
    YXmlAttributeList mine;
    mine.TakeAll(attributes_);
    attributes_.TakeAll(other.attributes_);
    other.attributes_.TakeAll(mine);
    std::swap(firstChild_, other.firstChild_);
    std::swap(lastChild_, other.lastChild_);
    std::swap(childCount_, other.childCount_);
    for (YXmlNode* c = firstChild_; c != nullptr; c = c->next_) c->parent_ = this;
    for (YXmlNode* c = other.firstChild_; c != nullptr; c = c->next_) c->parent_ = &other;
    attributeCache_ = nullptr;
    subItemCache_ = nullptr;
    other.attributeCache_ = nullptr;
    other.subItemCache_ = nullptr;
}

// Adds deep copies of the other node's children behind this node's own; the other node's name,
// value and attributes are not taken.
void YXmlNode::CopySubItems(const YXmlNode& other) {
    if (other.firstChild_ == nullptr) {
        return;
    }
    if (IsInSubtreeOf(other)) {
        // The copies would land inside the tree being copied.
        YXmlNode snapshot;
        // The snapshot has no parent and so lies outside the other tree; both calls then take the
        // direct path, and the detour happens once.
        snapshot.CopySubItems(other);
        CopySubItems(snapshot);
        return;
    }
    const YXmlNode* source = other.firstChild_;
    YXmlNode* target = this;
    // At the top of the loop, target is the copy of source's parent. For children A(A1) and B, A
    // is copied and target steps down to it; after A1 both climb one level, and B is copied beside
    // A.
    while (source != nullptr) {
        YXmlNode* copy = target->AddSubItem(source->name_);
        copy->value_.Assign(source->value_);
        copy->attributes_.Assign(source->attributes_);
        if (source->firstChild_ != nullptr) {
            target = copy;
            source = source->firstChild_;
            continue;
        }
        while (source != nullptr && source->next_ == nullptr) {
            source = source->parent_;
            // Checked before target climbs, so that target does not go above this node.
            if (source == &other) {
                return;
            }
            target = target->parent_;
        }
        source = source->next_;
    }
}

void YXmlNode::CopyChildren(const YXmlNode& source, YXmlNode* parent) {
    // Set before copying, because the overlap test in CopySubItems climbs through it. The node is
    // not entered in the parent's list of children here.
    parent_ = parent;
    CopySubItems(source);
}

// Replaces name, value, attributes and children; the node's place in its own tree stays.
YXmlNode& YXmlNode::Assign(const YXmlNode& other) {
    if (&other == this) {
        return *this;
    }
    // When one node lies inside the other, Clear would destroy part or all of the source. A full
    // copy is therefore made first and then swapped in; a source below this node is gone
    // afterwards.
    if (IsInSubtreeOf(other) || other.IsInSubtreeOf(*this)) {
        YXmlNode copy;
        copy.Assign(other);
        Clear();
        SwapContent(copy);
        return *this;
    }
    Clear();
    name_ = other.name_;
    value_.Assign(other.value_);
    attributes_.Assign(other.attributes_);
    CopySubItems(other);
    return *this;
}

// Attributes of the same name are overwritten and new ones added, while sub-items are appended
// without matching them to existing ones: merging one item A into a node that has an A gives two.
// This node's name and value are kept.
void YXmlNode::Merge(const YXmlNode& other) {
    for (const YXmlAttribute* a = other.attributes_.First(); a != nullptr; a = a->next) {
        SetAttribute(a->name, a->value);
    }
    CopySubItems(other);
}

// With a parent, the node is unlinked and deleted, so the caller must not use it again. A root is
// emptied but stays alive.
void YXmlNode::Remove() {
    if (parent_ == nullptr) {
        Clear();
        return;
    }
    parent_->UnlinkChild(this, false);
}

// With keep the caller becomes the child's owner; otherwise it is deleted with its subtree.
void YXmlNode::UnlinkChild(YXmlNode* child, bool keep) {
    UnlinkOnly(child);
    if (!keep) {
        delete child;
    }
}

// ---- attributes ----

YVariant& YXmlNode::SetAttribute(const YHashedString& name, const YVariant& value) {
    // An existing attribute keeps its place and gets the new value; the list is not given a second
    // entry.
    if (YXmlAttribute* found = attributes_.FindIndexed(name)) {
        found->value.Assign(value);
        return found->value;
    }
    auto* entry = new YXmlAttribute;
    // The entry is in no list until it is complete, so a failure here can delete it and leave the
    // node unchanged. Its name must be set before Append, which may file it in the index.
    try {
        YString text;
        text.AssignShort(name.Text());
        entry->name.Set(text);
        entry->value.Assign(value);
    } catch (...) {
        delete entry;
        throw;
    }
    attributes_.Append(entry);
    return entry->value;
}

// A miss sets the cache to null, so an earlier hit cannot be read by mistake through GetAttribute.
bool YXmlNode::HasAttribute(const YHashedString& name) {
    attributeCache_ = attributes_.FindIndexed(name);
    return attributeCache_ != nullptr;
}

YVariant& YXmlNode::GetAttribute() {
    if (attributeCache_ == nullptr) {
        Fail("There is no attribute in the cache. Previous call to HasAttribute probably did not succeed.");
    }
    return attributeCache_->value;
}

// Does not touch the cache, so a result of HasAttribute survives this call.
YVariant& YXmlNode::GetRequiredAttribute(const YHashedString& name) {
    YXmlAttribute* found = attributes_.Find(name);
    if (found == nullptr) {
        YString text;
        text.AssignShort(name.Text());
        FailWithName("Could not find required attribute ({0}).", text);
    }
    return found->value;
}

YString YXmlNode::GetAttributeText(const YHashedString& name, const YString& defaultText) const {
    // The default stands in for a missing attribute; one that is present gives its own text, even
    // if that is empty.
    const YXmlAttribute* found = attributes_.Find(name);
    return found ? found->value.AsString() : defaultText;
}

void YXmlNode::RemoveAttribute(const YHashedString& name) {
    YXmlAttribute* found = attributes_.Find(name);
    if (found == nullptr) {
        return;
    }
    // Without this, GetAttribute would return the value of a freed entry.
    if (found == attributeCache_) {
        attributeCache_ = nullptr;
    }
    // Takes out one entry; if a reader added the name twice, the later entry answers from now on.
    attributes_.Unlink(found);
    delete found;
}

// ---- children ----

YXmlNode* YXmlNode::FindSubItem(const YString& name) const {
    // Looks at direct children and returns the first match in document order.
    for (YXmlNode* c = firstChild_; c != nullptr; c = c->next_) {
        if (SameName(c->name_, name)) {
            return c;
        }
    }
    return nullptr;
}

bool YXmlNode::HasSubItem(const YString& name) {
    subItemCache_ = FindSubItem(name);
    return subItemCache_ != nullptr;
}

bool YXmlNode::HasSubItemRecursive(const YString& name) {
    // Depth first in document order. Every node searched inside keeps its
    // own result in its cache: the find for the nodes on the way down to
    // it, null for those that held none.
    YXmlNode* found = nullptr;
    YXmlNode* node = firstChild_;
    while (node != nullptr) {
        if (SameName(node->name_, name)) {
            found = node;
            break;
        }
        if (node->firstChild_ != nullptr) {
            node = node->firstChild_;
            continue;
        }
        // Reached at a node without children; the climb below does the same for each parent whose
        // children are all done.
        node->subItemCache_ = nullptr;
        while (node != this && node->next_ == nullptr) {
            node = node->parent_;
            if (node != this) {
                node->subItemCache_ = nullptr;
            }
        }
        // Having climbed back to this node means that the whole subtree was searched.
        node = node == this ? nullptr : node->next_;
    }
    if (found != nullptr) {
        // With X found at A/B/X, both B and A get X as their cached item, so GetSubItem works on
        // them without another search. X keeps its own cache.
        for (YXmlNode* above = found->parent_; above != this; above = above->parent_) {
            above->subItemCache_ = found;
        }
    }
    subItemCache_ = found;
    return found != nullptr;
}

YXmlNode* YXmlNode::GetSubItem() {
    if (subItemCache_ == nullptr) {
        Fail("There is no subitem in the cache. Previous call to HasSubItem probably did not succeed.");
    }
    return subItemCache_;
}

YXmlNode* YXmlNode::GetRequiredSubItem(const YString& name) const {
    YXmlNode* found = FindSubItem(name);
    if (found == nullptr) {
        FailWithName("Could not find required subitem ({0}).", name);
    }
    return found;
}

YXmlNode* YXmlNode::GetOrAddSubItem(const YString& name) {
    YXmlNode* found = FindSubItem(name);
    return found ? found : AddSubItem(name);
}

YXmlNode* YXmlNode::FindSubItemWithAttribute(const YString& name, const YString& attributeName, const YVariant& value) {
    const YHashedString key(attributeName);
    for (YXmlNode* c = firstChild_; c != nullptr; c = c->next_) {
        // The order of the tests matters: GetAttribute throws unless HasAttribute has just found
        // the name. The attribute caches of the children tried change on the way.
        if (SameName(c->name_, name) && c->HasAttribute(key) && c->GetAttribute().Compare(value) == 0) {
            return c;
        }
    }
    return nullptr;
}

YXmlNode* YXmlNode::GetOrAddSubItemWithAttribute(const YString& name, const YString& attributeName,
                                                 const YVariant& value) {
    if (YXmlNode* found = FindSubItemWithAttribute(name, attributeName, value)) {
        return found;
    }
    // The new item goes to the end, with the attribute set so that the next call finds it.
    YXmlNode* child = AddSubItem(name);
    child->SetAttribute(YHashedString(attributeName), value);
    return child;
}

YXmlNode* YXmlNode::FindSubItemWithValue(const YString& name, const YString& text) const {
    // The text is wrapped once and compared as a variant, under the variant's own rules of
    // equality.
    const YVariant wanted = YVariant::FromString(text);
    for (YXmlNode* c = firstChild_; c != nullptr; c = c->next_) {
        if (SameName(c->name_, name) && c->value_.Compare(wanted) == 0) {
            return c;
        }
    }
    return nullptr;
}

void YXmlNode::RemoveSubItems(const YString& name) {
    YXmlNode* c = firstChild_;
    while (c != nullptr) {
        // Read first, since the child may be deleted below. Direct children alone are removed,
        // with all they contain.
        YXmlNode* next = c->next_;
        if (SameName(c->name_, name)) {
            UnlinkChild(c, false);
        }
        c = next;
    }
}

int32_t YXmlNode::CountSubItemsRecursive(const YString& name) const {
    int32_t count = 0;
    WalkXmlTree(
        *this,
        [&](const YXmlNode& node, int32_t depth) {
            // What the walk reports at depth 0 is left out; matches on every deeper level count,
            // also those inside other matches.
            if (depth > 0 && SameName(node.name_, name)) {
                ++count;
            }
        },
        [](const YXmlNode&, int32_t) {});
    return count;
}

int32_t YXmlNode::CompareByAttribute(const YHashedString& attributeName, const YXmlNode& a, const YXmlNode& b) {
    // A node without the attribute takes part with the default text instead of failing.
    return CompareNoCase(a.GetAttributeText(attributeName, YString()), b.GetAttributeText(attributeName, YString()));
}

namespace {

// Pairs a child with its sort text, so the text is fetched once per child and not at every
// comparison.
struct SortEntry {
    YString key;
    YXmlNode* node;
};

}  // namespace

void YXmlNode::SortSubItemsByAttribute(const YString& attributeName) {
    if (childCount_ < 2) {
        return;
    }
    // A stable sort gives exactly the order of repeated neighbour swaps.
    const YHashedString key(attributeName);
    YArray<SortEntry> entries;
    for (YXmlNode* c = firstChild_; c != nullptr; c = c->next_) {
        // Everything is gathered and sorted before the list is taken apart: a failure up to then
        // leaves the children in their old order.
        entries.Append(SortEntry{c->GetAttributeText(key, YString()), c});
    }
    MergeSort(entries.Data(), entries.GetCount(),
              [](const SortEntry& left, const SortEntry& right) { return CompareNoCase(left.key, right.key) > 0; });
    // From here the array alone knows the nodes. AppendChild cannot throw, and it rebuilds links
    // and count from zero.
    firstChild_ = lastChild_ = nullptr;
    childCount_ = 0;
    for (const SortEntry& e : entries) {
        AppendChild(e.node);
    }
}

// Direct children are ordered without regard to case, and equal names keep their order: b, A, a
// becomes A, a, b.
void YXmlNode::SortChildrenByName() {
    if (childCount_ < 2) {
        return;
    }
    YArray<YXmlNode*> nodes;
    for (YXmlNode* c = firstChild_; c != nullptr; c = c->next_) {
        nodes.Append(c);
    }
    MergeSort(nodes.Data(), nodes.GetCount(),
              [](YXmlNode* left, YXmlNode* right) { return CompareNoCase(left->name_, right->name_) > 0; });
    firstChild_ = lastChild_ = nullptr;
    childCount_ = 0;
    for (YXmlNode* node : nodes) {
        AppendChild(node);
    }
}

// ---- binary values ----

void YXmlNode::SetBinaryValue(const void* data, int64_t length, bool compress) {
    if (length <= 0) {
        value_.Clear();
        return;
    }
    value_.SetBuffer(data, length, compress);
}

// Returns the number of bytes written. If 8 are asked for and the value gives 5, strict mode
// throws, lenient mode leaves bytes 5 to 7 as they were, and other modes zero them. A negative
// length counts as 0.
int64_t YXmlNode::GetBinaryValue(void* buffer, int32_t length, bool inflate, int32_t mode) const {
    if (length < 0) {
        length = 0;
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    const auto zeroFrom = [&](int64_t from) {
        for (int64_t i = from; i < length; ++i) bytes[i] = 0;
    };
    if (value_.IsEmpty()) {
        // An empty value is no error even in strict mode, which leaves the buffer alone; the
        // caller sees it by the result 0.
        if (mode != kBinaryStrict) zeroFrom(0);
        return 0;
    }
    int64_t n = 0;
    try {
        YMemoryStream target;
        target.AttachWritable(buffer, length);
        n = value_.WriteBufferToStream(target, inflate, true, length);
    } catch (const YException&) {
        if (mode == kBinaryStrict) throw;
        // The failed call may have written part of the data, so the whole buffer is zeroed, in
        // lenient mode too.
        zeroFrom(0);
        return 0;
    }
    if (n < length) {
        if (mode == kBinaryStrict) Fail("Value doesn't have correct format.");
        if (mode != kBinaryLenient) zeroFrom(n);
    }
    return n;
}

void YXmlNode::GetBinaryValueToStream(YStream& stream, bool inflate) const {
    // An empty value leaves the stream as it is, position included.
    if (value_.IsEmpty()) {
        return;
    }
    value_.WriteBufferToStream(stream, inflate, true, INT64_MAX);
    try {
        // Goes to the very start of the stream, not to where the writing began, so a reader can
        // follow at once.
        stream.Seek(0, kSeekStart);
    } catch (const YException&) {
        // A stream that cannot seek keeps its position.
    }
}
