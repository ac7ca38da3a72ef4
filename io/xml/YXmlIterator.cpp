/*
 * Walks, searches, compares and randomly blends XML node trees. The tree iterator keeps an
 * explicit stack of frames, one per open child list, while the sub-item iterator runs along a
 * single list of children and stops at matching names. A text query holds groups of patterns, and
 * a text matches when all patterns of one group are found in it; CountMatchingSubItems applies
 * such a query to two attributes of each node with a given name. Compare only reads its trees, but
 * RandomMix changes both.
 */
#include "io/xml/YXmlIterator.h"

#include "core/strings/YStringArray.h"
#include "core/strings/YStringCompare.h"
#include "core/variant/YRandom.h"

namespace {

bool SameName(const YString& a, const YString& b) { return CompareNoCase(a, b) == 0; }

// Names, values and attributes of two nodes (attributes looked up by name,
// so their order does not matter); the children are compared by the walk.
int32_t CompareOwnContent(const YXmlNode& a, const YXmlNode& b) {
    // Equal child counts let Compare step through both trees without null tests on the second one,
    // and equal attribute counts make the one-way lookup below enough. A mismatch gives 1
    // whichever node has more, so it tells different from equal but gives no order.
    if (a.GetAttributeCount() != b.GetAttributeCount() || a.GetChildCount() != b.GetChildCount()) {
        return 1;
    }
    if (const int32_t r = CompareNoCase(a.GetName(), b.GetName())) {
        return r;
    }
    if (const int32_t r = a.GetValue().Compare(b.GetValue())) {
        return r;
    }
    for (const YXmlAttribute* x = a.GetAttributes().First(); x != nullptr; x = x->next) {
        const YXmlAttribute* y = b.GetAttributes().Find(x->name);
        if (y == nullptr) {
            return 1;
        }
        if (const int32_t r = x->value.Compare(y->value)) {
            return r;
        }
    }
    return 0;
}

// A new child of parent with source's name, value and attributes.
YXmlNode* AppendShallowCopy(YXmlNode& parent, const YXmlNode& source) {
    YXmlNode* child = parent.AddSubItem(source.GetName());
    child->GetValue().Assign(source.GetValue());
    child->GetAttributes().Assign(source.GetAttributes());
    return child;
}

bool DrawBit() { return (DrawRandom() & 1u) != 0; }

void Mix(YXmlNode& self, YXmlNode& other, int32_t depth) {
    if (DrawBit()) {
        self.GetValue().Assign(other.GetValue());
    }
    YXmlNode* r = self.GetFirstChild();
    while (r != nullptr) {
        const bool same = r->GetNextSibling() != nullptr && SameName(r->GetNextSibling()->GetName(), r->GetName());
        YXmlNode* m = other.FindSubItem(r->GetName());
        if (m == nullptr) {
            r = r->GetNextSibling();
            continue;
        }
        // Of the eight values, 0 leaves r as it is and 1 replaces it by m. 2 removes r or adds
        // another child of its name, but only if the next sibling shares that name; otherwise 2
        // acts like 3 to 7 and mixes the two subtrees, down to the depth limit.
        const uint32_t k = DrawRandom() & 7u;
        YXmlNode* next = nullptr;
        bool removed = false;
        if (k == 1) {
            r->Assign(*m);
        } else if (k == 2 && same) {
            if (DrawBit()) {
                next = r->GetNextSibling();
                self.UnlinkChild(r, false);
                removed = true;
            } else {
                self.AddSubItem(r->GetName())->Assign(*m);
            }
        } else if (k >= 2 && depth < kMaxXmlDepth) {
            Mix(*r, *m, depth + 1);
        }
        // m is unlinked last because the branches above read it, and is then out of reach of later
        // rounds and of the closing loop over other's children. Every round that adds a child to
        // self also takes one from other here, so the loop ends although self may grow.
        other.UnlinkChild(m, false);
        r = removed ? next : r->GetNextSibling();
    }
    for (const YXmlNode* s = other.GetFirstChild(); s != nullptr; s = s->GetNextSibling()) {
        if (DrawBit()) {
            AppendShallowCopy(self, *s);
        }
    }
    for (const YXmlAttribute* a = other.GetAttributes().First(); a != nullptr; a = a->next) {
        if (DrawRandom() % 3 == 0) {
            self.SetAttribute(a->name, a->value);
        }
    }
}

}  // namespace

// ---- iterators ----

void YXmlTreeIterator::Begin(YXmlNode* node) {
    frames_.Clear();
    frames_.Append(Frame{node, nullptr, true});
    current_ = node;
    startPending_ = true;
}

bool YXmlTreeIterator::Next() {
    if (startPending_) {
        startPending_ = false;
        return current_ != nullptr;
    }
    while (!frames_.IsEmpty()) {
        Frame& top = frames_[frames_.GetCount() - 1];
        YXmlNode* child = top.notStarted ? top.list->GetFirstChild() : top.child->GetNextSibling();
        top.notStarted = false;
        // The next visit to this frame reads the child's sibling link, so the caller must not
        // unlink the current node between calls. The frame is updated before the Append below,
        // which may move what top refers to.
        top.child = child;
        if (child == nullptr) {
            frames_.RemoveAt(frames_.GetCount() - 1);
            continue;
        }
        current_ = child;
        if (child->GetFirstChild() != nullptr) {
            frames_.Append(Frame{child, nullptr, true});
        }
        return true;
    }
    current_ = nullptr;
    return false;
}

void YXmlSubItemIterator::Begin(YXmlNode* node, const YString& name) {
    list_ = node;
    current_ = node->GetFirstChild();
    notStarted_ = true;
    name_ = name;
}

bool YXmlSubItemIterator::Advance(bool prefix) {
    // Next and NextPrefix share this position and can be mixed. Once the list is exhausted
    // current_ is null, and further calls keep returning false.
    YXmlNode* c = notStarted_ ? list_->GetFirstChild() : (current_ ? current_->GetNextSibling() : nullptr);
    notStarted_ = false;
    for (; c != nullptr; c = c->GetNextSibling()) {
        const bool match =
            prefix ? c->GetName().Length() >= name_.Length() && CompareNoCase(c->GetName(), name_, name_.Length()) == 0
                   : SameName(c->GetName(), name_);
        if (match) {
            break;
        }
    }
    current_ = c;
    return c != nullptr;
}

bool YXmlSubItemIterator::Next() { return Advance(false); }

bool YXmlSubItemIterator::NextPrefix() { return Advance(true); }

// ---- search query ----

YTextSearchQuery::~YTextSearchQuery() { Clear(false, true); }

void YTextSearchQuery::Clear(bool detach, bool releaseStorage) {
    // The query owns its patterns and deletes them here; with detach it only forgets them, which
    // is right when someone else now holds the pointers.
    if (!detach) {
        for (YArray<YTextSearch*>& group : groups_) {
            for (YTextSearch* pattern : group) {
                delete pattern;
            }
        }
    }
    groups_.Clear(releaseStorage);
}

void YTextSearchQuery::Set(const YString& text) {
    Clear(false, true);
    YStringArray alternatives;
    text.Split(u'|', alternatives);
    for (const YString& alternative : alternatives) {
        YStringArray terms;
        alternative.Split(u'&', terms);
        // A group without patterns would match every text, so an alternative without terms must
        // not open one. The text a&b|c makes two groups, one with a and b, one with c.
        if (terms.GetCount() == 0) {
            continue;
        }
        AddGroup();
        for (const YString& term : terms) {
            AddPattern(term, false);
        }
    }
}

void YTextSearchQuery::AddGroup() { groups_.Append(YArray<YTextSearch*>()); }

void YTextSearchQuery::AddPattern(const YString& pattern, bool caseSensitive) {
    if (groups_.IsEmpty()) {
        AddGroup();
    }
    auto* search = new YTextSearch;
    search->Init(pattern, caseSensitive);
    groups_[groups_.GetCount() - 1].Append(search);
}

bool YTextSearchQuery::Matches(const YString& text) const {
    if (groups_.IsEmpty()) {
        return true;
    }
    for (const YArray<YTextSearch*>& group : groups_) {
        bool all = true;
        for (const YTextSearch* pattern : group) {
            if (pattern->Find(text, 0) < 0) {
                all = false;
                break;
            }
        }
        if (all) {
            return true;
        }
    }
    return false;
}

// ---- whole-tree operations of YXmlNode ----

int32_t YXmlNode::Compare(const YXmlNode& other) const {
    // Both trees are walked in step; equal child counts at every level keep
    // the walks aligned.
    const YXmlNode* a = this;
    const YXmlNode* b = &other;
    for (;;) {
        if (const int32_t r = CompareOwnContent(*a, *b)) {
            return r;
        }
        if (a->firstChild_ != nullptr) {
            a = a->firstChild_;
            b = b->firstChild_;
            continue;
        }
        // From a node without children the walk climbs until it finds a next sibling. Testing a
        // against this first keeps it from running on into the siblings of the start node.
        while (a != this && a->next_ == nullptr) {
            a = a->parent_;
            b = b->parent_;
        }
        if (a == this) {
            return 0;
        }
        a = a->next_;
        b = b->next_;
    }
}

int32_t YXmlNode::CountMatchingSubItems(const YString& name, const YString& firstAttribute,
                                        const YString& secondAttribute, const YTextSearchQuery& query) const {
    const YHashedString first(firstAttribute);
    const YHashedString second(secondAttribute);
    int32_t count = 0;
    WalkXmlTree(
        *this,
        [&](const YXmlNode& node, int32_t depth) {
            if (depth == 0 || !SameName(node.name_, name)) {
                return;
            }
            // Both values are joined by a blank before matching, so one term may be found in the
            // first and another in the second: red and car give red car, which meets the query
            // red&car.
            YString text = node.GetAttributeText(first, YString());
            text.AppendChar(u' ');
            text += node.GetAttributeText(second, YString());
            if (query.Matches(text)) {
                ++count;
            }
        },
        [](const YXmlNode&, int32_t) {});
    return count;
}

// Children of other that are paired by name get unlinked from it, so a caller that still needs
// other must pass a copy.
void YXmlNode::RandomMix(YXmlNode& other) { Mix(*this, other, 0); }
