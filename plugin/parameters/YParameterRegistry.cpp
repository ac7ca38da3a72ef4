/*
 * Builds and keeps a plugin's parameter list, in which a record ties a parameter item to a text id
 * and an index. ListRecords collects and orders the records, then FinishList numbers and connects
 * them; RelistParameters builds a second list beside the first and keeps the old one if both
 * agree. Look-ups by id or item use two hash indexes built on first need. Value changes pass
 * through a record's handlers to SendChangedValue, or to SetParameterFromController when applied.
 * Stored ids without a match go through renaming rules, then a word comparison. Records and the id
 * index point into the string set ids_, so they must go before it does.
 */
#include "plugin/parameters/YParameterRegistry.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#include "core/errors/YException.h"
#include "core/strings/YByteBuffer.h"
#include "core/text/NumberText.h"
#include "core/text/YFormatter.h"
#include "io/streams/YHashStream.h"
#include "io/streams/YMemoryStream.h"
#include "plugin/parameters/ValueMath.h"

namespace {

// A host sees a value only when it moved by this much.
constexpr double kHostTolerance = 1e-8;
// Values reach the sample-accurate queues only while blocks run.
constexpr int32_t kMinimumBuckets = 32;
// Passed as a length to mean the whole rest of a string.
constexpr int32_t kEverything = std::numeric_limits<int32_t>::max();

// The id hash: Jenkins one-at-a-time over the 8-bit bytes, each widened as
// a signed byte, with A-Z folded; equality stays exact.
uint32_t IdHash(const char* id) {
    uint32_t h = 0;
    for (const char* p = id; *p != 0; ++p) {
        // The detour over int16_t keeps the sign extension but cuts it to 16 bits, so byte 0xE9
        // enters the sum as 0xFFE9.
        uint32_t c = uint16_t(int16_t(static_cast<signed char>(*p)));
        if (c >= 'A' && c <= 'Z') {
            c += 32;
        }
        h += c;
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

// Items are aligned in memory, so the lowest address bits hardly differ; mixing in higher bits
// spreads them over the buckets. The upper half of a 64-bit address is dropped, which is harmless
// because FindParameterOfItem compares the full pointer.
uint32_t ItemHash(const void* item) {
    const uint32_t low = uint32_t(reinterpret_cast<uintptr_t>(item));
    return low ^ (low >> 7);
}

// Gives the smallest power of two from 32 up that holds the records: 32 for 0 to 32 records, 64
// for 33. It has to be a power of two because Build turns it into a bit mask.
int32_t BucketCountFor(int32_t records) {
    int32_t n = kMinimumBuckets;
    while (n < records) {
        n *= 2;
    }
    return n;
}

// Exact searches (no case folding) over either storage kind.
int32_t FindExact(const YString& text, const YString& pattern, int32_t start) {
    // A pattern longer than the text makes this negative, so the loop never runs and the result is
    // -1.
    const int32_t last = text.Length() - pattern.Length();
    for (int32_t i = start < 0 ? 0 : start; i <= last; ++i) {
        int32_t k = 0;
        while (k < pattern.Length() && text.CharAt(i + k) == pattern.CharAt(k)) {
            ++k;
        }
        if (k == pattern.Length()) {
            return i;
        }
    }
    return -1;
}

int32_t FindLastExact(const YString& text, const YString& pattern) {
    for (int32_t i = text.Length() - pattern.Length(); i >= 0; --i) {
        // The cut piece is exactly as long as the pattern, so FindExact can only match at 0; this
        // is an equality test at position i.
        if (FindExact(text.Mid(i, pattern.Length()), pattern, 0) == 0) {
            return i;
        }
    }
    return -1;
}

void InsertText(YString& text, int32_t index, const YString& piece) {
    // An index past the end is pulled back to the length, which appends the piece.
    text.Replace(index < text.Length() ? index : text.Length(), 0, piece);
}

// Whether text starts with prefix, ignoring case, over the first
// min(length, prefix length) characters as the rules compare them.
bool StartsWithNoCase(const YString& text, const YString& prefix) {
    const int32_t n = text.Length() < prefix.Length() ? text.Length() : prefix.Length();
    // A text shorter than the prefix is never a match, even if it equals the beginning of the
    // prefix.
    return n == prefix.Length() && text.CompareNoCase(0, prefix, 0, n) == 0;
}

bool EqualsNoCase(const YString& text, const char* word) {
    return text.CompareNoCase(0, YString::Literal(word), 0, kEverything) == 0;
}

// Replaces every occurrence of pattern (ignoring case), searching on after
// each replacement.
void ReplaceAllNoCase(YString& text, const YString& pattern, const YString& replacement) {
    // The search resumes behind the inserted text. Starting again at p would loop forever with a
    // replacement that contains the pattern.
    for (int32_t p = text.FindNoCase(pattern, 0); p >= 0; p = text.FindNoCase(pattern, p + replacement.Length())) {
        text.Replace(p, pattern.Length(), replacement);
    }
}

// The link items of modulators and MultiParameters were renamed when links
// gained several parameters.
YString RenamedLinkPart(const YString& rest) {
    if (EqualsNoCase(rest, "Value")) {
        return "Parameter 1 Value"_ys;
    }
    if (EqualsNoCase(rest, "MaxValue")) {
        return "Parameter 1 MaxValue"_ys;
    }
    if (EqualsNoCase(rest, "Range")) {
        return "Parameter 1 Range"_ys;
    }
    return rest;
}

bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsWordChar(char16_t c) { return IsLetter(c) || IsDigit(c); }

}  // namespace

// Appends the runs of letters and digits in text to words, which is not emptied first. With
// joinNumbers a following number is glued to the word before it: "Band 1 - Gain" gives "Band 1"
// and "Gain". Text that ends in separators gives one empty word at the end, because the outer loop
// still runs once for them; empty text gives none.
void SplitWords(const YString& text, bool joinNumbers, YStringArray& words) {
    const int32_t n = text.Length();
    int32_t pos = 0;
    while (pos < n) {
        while (pos < n && !IsWordChar(text.CharAt(pos))) {
            ++pos;
        }
        const int32_t start = pos;
        while (pos < n && IsWordChar(text.CharAt(pos))) {
            ++pos;
        }
        YString word = text.Mid(start, pos - start);
        while (joinNumbers) {
            int32_t q = pos;
            while (q < n && !IsWordChar(text.CharAt(q))) {
                ++q;
            }
            int32_t end = q;
            while (end < n && IsDigit(text.CharAt(end))) {
                ++end;
            }
            // Only a run of digits ending at a separator or the end joins.
            if (end == q || (end < n && IsLetter(text.CharAt(end)))) {
                break;
            }
            word += u' ';
            word += text.Mid(q, end - q);
            // Moving on past the digits lets several numbers join one word, so "Param 1 2" stays
            // whole. In "Band 2nd" the digits run into a letter, so the loop breaks and "2nd"
            // becomes a word of its own.
            pos = end;
        }
        words.Append(word);
    }
}

// ---------------------------------------------------------------------------
// Records

void YParameterRegistry::Parameter::OnAutomate(YEventPayload*) {
    // The handlers report under the record's index, which FinishList sets before ConnectRecord
    // hooks them up.
    owner->SetParameterAutomated(index, item->GetAnnouncedNormalized());
}

void YParameterRegistry::Parameter::OnGesture(YParameterGesturePayload* payload) {
    owner->TouchAutomation(index, *payload);
}

void YParameterRegistry::Parameter::OnDirectAutomation(YEventPayload*) {
    owner->SendChangedValue(index, item->GetNormalized());
}

void YParameterRegistry::Parameter::OnApply(YEventPayload*) {
    owner->SetParameterFromController(index, item->GetNormalized());
}

// ---------------------------------------------------------------------------
// Registration

YParameterRegistry::YParameterRegistry() : ids_(new YStringSet) {}

YParameterRegistry::~YParameterRegistry() {
    ClearParameters();
    delete ids_;
}

// The returned text belongs to ids_ and is stored in records without a copy, so it is valid only
// as long as that set.
const char* YParameterRegistry::Intern(const YString& id) { return ids_->Add(id); }

YParameterRegistry::Parameter* YParameterRegistry::AddParameter(YParameterItem* item, const YString& prefix) {
    // Interned first: a record never stands in the list without its id.
    Parameter* record = AppendRecord(item, Intern(JoinWithDash(prefix, item->GetName(true))));
    // Only an item without an owner is claimed. FinishList and ConnectRecord give a parameter
    // index just to items this registry owns, so an item listed here but owned elsewhere keeps the
    // index it has.
    if (item->GetOwner() == nullptr) {
        item->SetOwner(this);
    }
    return record;
}

YParameterRegistry::Parameter* YParameterRegistry::AppendRecord(YParameterItem* item, const char* id) {
    Parameter* record = new Parameter;
    record->item = item;
    record->owner = this;
    record->id = id;
    try {
        // Until the append succeeds nobody else owns the record, so a failure must delete it here.
        // Afterwards records_ owns it and DeleteRecords frees it.
        records_.Append(record);
    } catch (...) {
        delete record;
        throw;
    }
    // Whatever appends, swaps, moves or clears records calls ListChanged afterwards; new code that
    // alters the list has to do the same.
    ListChanged();
    return record;
}

YParameterRegistry::Parameter* YParameterRegistry::AddParameterWithOptions(YParameterItem* item, const YString& prefix,
                                                                           int32_t optionValue, int32_t automation,
                                                                           bool keepLarger) {
    // With keepLarger the item's option value can only grow: 3 is kept when 2 is asked for.
    if (!keepLarger || optionValue >= item->GetOptionValue()) {
        item->SetOptionValue(optionValue);
    }
    // Three cases: a negative automation leaves the host flag as it is, 0 clears it, and a
    // positive value sets it.
    if (automation >= 0) {
        item->ChangeFlags(0, automation != 0 ? YParameterItem::kHostAutomation : 0,
                          automation != 0 ? 0 : YParameterItem::kHostAutomation);
    }
    return AddParameter(item, prefix);
}

// Lists an item a second time under a longer id, the prefix joined to the id it has in the child.
// The mark set here keeps ConnectRecord from hooking the apply event for this record and makes
// GetParameterName build a short name that includes the prefix.
YParameterRegistry::Parameter* YParameterRegistry::AddChildParameter(const Parameter& child, const YString& prefix) {
    Parameter* record = AppendRecord(child.item, Intern(JoinWithDash(prefix, YString::Literal(child.id))));
    record->childRecord = 1;
    return record;
}

// Walks a flat list in which header items open and close groups, and keeps the prefix that applies
// at the current position. A section header EQ followed by a group header Low puts the items after
// them under EQ and Low; a next group header High replaces Low but keeps EQ.
void YParameterRegistry::AddItemParameters(const YStorable& items, const YString& basePrefix) {
    YString group;
    YString outer;
    YString prefix = basePrefix;
    for (int32_t i = 0; i < items.GetChildItemCount(); ++i) {
        YParameterItem* item = items.GetChildItem(i);
        if (item->GetKind() == YItemKind::Group) {
            const auto* header = static_cast<const YGroupParameterItem*>(item);
            const bool section = (item->GetItemFlags() & YParameterItem::kSection) != 0;
            // Only the end of a section resets the names. The end of a plain group changes
            // nothing, so the items after it keep the group's prefix until the next header.
            if (header->IsGroupEnd()) {
                if (section) {
                    group = YString();
                    outer = YString();
                }
            } else if (section) {
                group = item->GetName(false);
                outer = group;
            } else {
                group = JoinWithDash(outer, item->GetName(false));
            }
            prefix = JoinWithDash(basePrefix, group);
        }
        // Headers reach this test too, after the prefix was updated, so a header flagged as a
        // parameter is listed under its own group.
        const uint8_t flags = item->GetFlags(0);
        if ((flags & YParameterItem::kParameter) != 0 && (flags & YParameterItem::kNoParameter) == 0) {
            AddParameter(item, prefix);
        }
    }
}

void YParameterRegistry::AddListParameters(const YArray<YParameterSource*>& sources, const YString& prefix) {
    for (YParameterSource* source : sources) {
        // A source appends its records itself, so the count taken before the call marks where they
        // begin. Everything from there on gets the prefix put in front of its id.
        const int32_t first = records_.GetCount();
        source->RegisterParameters(*this);
        if (prefix.IsEmpty()) {
            continue;
        }
        for (int32_t i = first; i < records_.GetCount(); ++i) {
            records_[i]->id = Intern(JoinWithDash(prefix, YString::Literal(records_[i]->id)));
        }
    }
}

void YParameterRegistry::BuildParameterList() {
    // This order decides the indices, and for equal ids it decides which parameter a look-up
    // finds, since the lowest index wins.
    AddItemParameters(*this, YString());
    AddListParameters(secondPanelItems_, YString());
    AddListParameters(firstPanelItems_, YString());
}

void YParameterRegistry::UpdateParameterList(bool resolveLinks) {
    // An existing list is never rebuilt here; RelistParameters does that.
    if (!needsRelisting_ || records_.GetCount() != 0) {
        return;
    }
    replacementLog_ = YString();
    LockSettings();
    try {
        ListRecords();
        FinishList(true, resolveLinks);
    } catch (...) {
        UnlockSettings();
        throw;
    }
    UnlockSettings();
}

// Returns true only if a list stood before and the new one turned out the same, in which case the
// standing records, their ids and their connections stay. A missing list is built the plain way
// and reported as false.
bool YParameterRegistry::RelistParameters(bool resolveLinks) {
    if (!needsRelisting_ || records_.GetCount() == 0) {
        ClearParameters();
        UpdateParameterList(resolveLinks);
        return false;
    }
    replacementLog_ = YString();
    LockSettings();
    // The new list is built beside the standing one, its ids in a set of
    // their own, so whichever list stays has all its ids and nothing more.
    YStringSet* fresh = nullptr;
    try {
        fresh = new YStringSet;
    } catch (...) {
        UnlockSettings();
        throw;
    }
    // The building methods write to records_ and ids_, so both members are swapped for empty ones
    // and the same code fills the candidate list. From here on the standing list lives only in the
    // locals, and each way out has to put it back or delete it.
    YArray<Parameter*> standing(std::move(records_));
    ListChanged();
    YStringSet* standingIds = ids_;
    ids_ = fresh;
    bool same = false;
    try {
        ListRecords();
        // The host interface counts as part of the list because ConnectRecord hooks the edit event
        // only when there is one. If it came or went since, the same records would need other
        // connections.
        same = standing.GetCount() == records_.GetCount() && listedWithHost_ == HasHostInterface();
        for (int32_t i = 0; same && i < records_.GetCount(); ++i) {
            const Parameter& was = *standing[i];
            const Parameter& now = *records_[i];
            // The two ids come from different sets, so their text is compared; the pointers differ
            // even for equal ids.
            same = was.item == now.item && was.childRecord == now.childRecord && std::strcmp(was.id, now.id) == 0;
        }
        if (same) {
            // The candidates were never connected, so deleting them leaves the standing records'
            // handlers in place. They must go before their set of ids does.
            DeleteRecords(records_);
            records_ = std::move(standing);
            ListChanged();
            delete ids_;
            ids_ = standingIds;
        } else {
            hostParameterCount_ = 0;
            ClearParameterEvents();
            // The index entries refer to the standing records' ids, so they are dropped before the
            // set that holds those ids is deleted. The old records go before FinishList connects
            // the new ones, otherwise an item would report to both for a while.
            idIndex_.Clear();
            itemIndex_.Clear();
            wordLists_.Free();
            DeleteRecords(standing);
            delete standingIds;
        }
        // Null from here on means the choice between the lists is final. If FinishList throws, the
        // handler then only unlocks and passes the exception on, without touching the sets again.
        standingIds = nullptr;
        FinishList(!same, resolveLinks);
    } catch (...) {
        if (standingIds != nullptr) {
            // The build failed: the candidates go, and the standing list is
            // cleared, as the plain rebuild would have left no list either.
            DeleteRecords(records_);
            delete ids_;
            ids_ = standingIds;
            records_ = std::move(standing);
            ListChanged();
            // ClearParameters takes the settings lock again while it is held here, so that lock
            // has to allow nesting.
            ClearParameters();
        }
        UnlockSettings();
        throw;
    }
    UnlockSettings();
    return same;
}

void YParameterRegistry::ListRecords() {
    BuildParameterList();
    MarkHostParameters();
    if (IsTopPlugin()) {
        // Host parameters first, in their order; one swapping pass.
        int32_t j = 0;
        // j is the next place for a host parameter. With H for host and N for others, N1 H1 N2 H2
        // becomes H1 N1 N2 H2 and then H1 H2 N2 N1: host parameters keep their order, the others
        // may not. Afterwards the host parameters have the indices from 0 up, which
        // SendChangedValue and ComputeParameterDigest rely on.
        for (int32_t i = 0; i < records_.GetCount(); ++i) {
            if ((records_[i]->item->GetFlags(0) & YParameterItem::kHostAutomation) != 0) {
                if (j < i) {
                    Parameter* swap = records_[j];
                    records_[j] = records_[i];
                    records_[i] = swap;
                    ListChanged();
                }
                ++j;
            }
        }
    }
}

// Numbers the records, connects them if asked and takes the current values as already sent. With
// connect false the records are hooked up from before, and connecting again would run their
// handlers twice. Links are resolved once all records have their index, and the items' targets are
// synced last, for all records whether links were resolved or not.
void YParameterRegistry::FinishList(bool connect, bool resolveLinks) {
    ClearParameterEvents();
    int32_t hostCount = 0;
    for (int32_t i = 0; i < records_.GetCount(); ++i) {
        Parameter& record = *records_[i];
        record.index = i;
        if (connect) {
            ConnectRecord(record);
        } else if (record.item->GetOwner() == this) {
            record.item->SetParameterIndex(i);
        }
        if ((record.item->GetFlags(0) & YParameterItem::kHostAutomation) != 0) {
            ++hostCount;
        }
    }
    if (connect) {
        listedWithHost_ = HasHostInterface();
    }
    hostParameterCount_ = hostCount;
    for (Parameter* record : records_) {
        // Starting from the present value keeps listing itself from showing up as a change in
        // SendChangedValue.
        record->lastSent.store(record->item->GetNormalized(), std::memory_order_relaxed);
    }
    if (resolveLinks) {
        ResolveParameterLinks();
    }
    for (Parameter* record : records_) {
        record->item->SyncTarget();
    }
}

void YParameterRegistry::DeleteRecords(YArray<Parameter*>& records) {
    // A dying record disconnects its handlers from the items' events.
    for (Parameter* record : records) {
        delete record;
    }
    records.Free();
}

void YParameterRegistry::ConnectRecord(Parameter& record) {
    YParameterItem* item = record.item;
    if (item->GetOwner() == this) {
        item->SetParameterIndex(record.index);
    }
    item->ChangeFlags(0, YParameterItem::kConnected, 0);
    item->AutomationEvent().Connect(&record, &Parameter::OnAutomate);
    item->GestureEvent().Connect(&record, &Parameter::OnGesture);
    if (HasHostInterface()) {
        item->EditEvent().Connect(&record, &Parameter::OnDirectAutomation);
    }
    // An item with child records has several records. Leaving the child records out keeps one
    // apply event from setting the same value once per record.
    if (record.childRecord == 0) {
        item->ApplyEvent().Connect(&record, &Parameter::OnApply);
    }
}

// Empties the list and lets no exception out, which the destructor and the failure path of
// RelistParameters need. The indexes and records go first, since they point into ids_.
void YParameterRegistry::ClearParameters() {
    LockSettings();
    try {
        hostParameterCount_ = 0;
        ClearParameterEvents();
        idIndex_.Clear();
        itemIndex_.Clear();
        wordLists_.Free();
        DeleteRecords(records_);
        ListChanged();
        // The new set is made before the old one is deleted, so if memory runs out ids_ still
        // points to a live set.
        YStringSet* fresh = new YStringSet;
        delete ids_;
        ids_ = fresh;
    } catch (const YException&) {
    } catch (...) {
        // Nothing of the list may be left half-cleared silently; the log
        // sink of the framework writes nothing, so there is no more to do.
    }
    UnlockSettings();
}

// ---------------------------------------------------------------------------
// Look-ups

template <class Entry>
template <class Make, class HashOf, class Before>
void YParameterRegistry::HashIndex<Entry>::Build(int32_t count, Make make, HashOf hashOf, Before before) {
    // Sorts the entries by bucket in one array, with starts marking where each bucket begins, so
    // no bucket needs its own allocation. For 40 records there are 64 buckets and the mask is 63.
    Clear();
    const int32_t buckets = BucketCountFor(count);
    mask = uint32_t(buckets - 1);
    // The extra element gives the last bucket an end: bucket b covers starts[b] up to, but not
    // including, starts[b + 1].
    starts.SetCount(buckets + 1);
    YArray<Entry> made;
    made.SetCount(count);
    YArray<int32_t> bucketOf;
    bucketOf.SetCount(count);
    for (int32_t i = 0; i < count; ++i) {
        made[i] = make(i);
        bucketOf[i] = int32_t(hashOf(made[i]) & mask);
        // Counting one place further on makes the sums below come out as start positions. Buckets
        // holding 2, 0 and 1 entries count as 0 2 0 1 and add up to 0 2 2 3. This needs new
        // elements of starts to be zero.
        ++starts[bucketOf[i] + 1];
    }
    for (int32_t b = 0; b < buckets; ++b) {
        starts[b + 1] += starts[b];
    }
    // Each bucket fills from its start in record order; an entry moves back
    // only past those it comes before, so equal entries keep that order.
    slots.SetCount(count);
    // The copy holds the next free slot of each bucket, while starts keeps the bounds that the
    // shifting below must not cross.
    YArray<int32_t> fill(starts);
    for (int32_t i = 0; i < count; ++i) {
        const Entry& entry = made[i];
        const int32_t b = bucketOf[i];
        int32_t at = fill[b]++;
        while (at > starts[b] && before(entry, slots[at - 1])) {
            slots[at] = slots[at - 1];
            --at;
        }
        slots[at] = entry;
    }
    entries = count;
}

void YParameterRegistry::BuildIdIndex() {
    // After the equal ids: the first registered one is found first.
    idIndex_.Build(
        records_.GetCount(),
        [&](int32_t i) {
            return IdEntry{records_[i]->id, IdHash(records_[i]->id), i};
        },
        [](const IdEntry& e) { return e.hash; },
        [](const IdEntry& a, const IdEntry& b) { return std::strcmp(a.id, b.id) < 0; });
}

void YParameterRegistry::BuildItemIndex() {
    itemIndex_.Build(
        records_.GetCount(),
        [&](int32_t i) {
            return ItemEntry{records_[i]->item, i};
        },
        [](const ItemEntry& e) { return ItemHash(e.item); },
        [](const ItemEntry& a, const ItemEntry& b) { return std::less<const void*>()(a.item, b.item); });
}

// Finds an id by its exact spelling, or returns -1. "gain" and "Gain" share a hash and thus a
// bucket, but strcmp tells them apart.
int32_t YParameterRegistry::LookUp(const YString& id) {
    if (!idIndex_.Covers(records_.GetCount())) {
        BuildIdIndex();
    }
    const YByteBuffer narrow = id.ToNarrowBuffer(true);
    const char* text = reinterpret_cast<const char*>(narrow.data);
    const uint32_t hash = IdHash(text);
    for (const IdEntry* e = idIndex_.BucketBegin(hash); e != idIndex_.BucketEnd(hash); ++e) {
        const IdEntry& entry = *e;
        const int c = std::strcmp(entry.id, text);
        if (c == 0) {
            return entry.index;
        }
        // Each bucket is sorted by id, so once an entry is greater the wanted id cannot follow.
        if (c > 0) {
            break;
        }
    }
    return -1;
}

namespace {

// Ids come from stored states and presets; the log is shown as mark-up, so
// an id's own '<', '>' and '&' are written as entities.
YString EscapeForLog(const YString& id) {
    YString out;
    // One pass over the input, so the '&' of an entity just written is not escaped again.
    for (int32_t i = 0; i < id.Length(); ++i) {
        const char16_t c = id.CharAt(i);
        if (c == u'<') {
            out += "&lt;"_ys;
        } else if (c == u'>') {
            out += "&gt;"_ys;
        } else if (c == u'&') {
            out += "&amp;"_ys;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

void YParameterRegistry::AppendMissingNote(const YString& id) {
    // A note in the log the user can open, never a box: look-ups also run
    // in host state loads and headless renders.
    replacementLog_ += YFormatter("Parameter doesn't exist! Module '{0}', parameter '{1}'"_ys)
                           .AddString(GetModulePath())
                           .AddString(EscapeForLog(id))
                           .Result();
    replacementLog_ += u'\n';
}

// Tries the id as given, then its replacement, then with "Band 1 " in front. An empty id returns
// -1 without a note. The note is written before the last try, so it can appear even when that try
// succeeds.
int32_t YParameterRegistry::FindParameter(const YString& id) {
    if (id.IsEmpty()) {
        return -1;
    }
    int32_t r = LookUp(id);
    if (r >= 0) {
        return r;
    }
    YString replaced = id;
    if (GetReplacementParameterId(replaced)) {
        r = LookUp(replaced);
        if (r >= 0) {
            return r;
        }
    }
    AppendMissingNote(id);
    YString banded = "Band 1 "_ys;
    banded += id;
    return LookUp(banded);
}

int32_t YParameterRegistry::FindParameterOfItem(const YParameterItem* item) {
    if (!itemIndex_.Covers(records_.GetCount())) {
        BuildItemIndex();
    }
    const uint32_t hash = ItemHash(item);
    for (const ItemEntry* e = itemIndex_.BucketBegin(hash); e != itemIndex_.BucketEnd(hash); ++e) {
        const ItemEntry& entry = *e;
        if (entry.item == item) {
            return entry.index;
        }
    }
    return -1;
}

YString YParameterRegistry::GetParameterID(int32_t index) const {
    // An index of -1 is allowed and gives empty text; ResolveParameterId relies on that when
    // nothing was found.
    if (index < 0 || index >= records_.GetCount()) {
        return YString();
    }
    return YString::FromCString(records_[index]->id);
}

// ---------------------------------------------------------------------------
// Values to the host

void YParameterRegistry::SetParameterAutomated(int32_t index, double value) { SendChangedValue(index, value); }

void YParameterRegistry::SetParameterFromController(int32_t index, double value) {
    // While audio runs, the change goes in with its position instead of being set on the item
    // here.
    if (IsAudioRunning()) {
        SetParameterEdited(GetControllerPosition(), index, value);
        return;
    }
    // Pending events of this parameter go first, so that an older one does not later replace the
    // value set below.
    CancelParameterEvents(index);
    if (index >= 0 && index < records_.GetCount()) {
        records_[index]->item->SetNormalized(value);
    }
}

namespace {

// The registries whose no-echo this thread holds, innermost last. Sends
// nest only a few deep; a deeper one is counted and not noted, and reads
// as no echo of this thread.
struct ThreadEchoScopes {
    static constexpr int32_t kNoted = 8;
    const YParameterRegistry* owners[kNoted];
    int32_t depth;
};
// Shared by all registries on a thread, which is why each place notes its owner. It starts with a
// depth of 0.
thread_local ThreadEchoScopes tEchoScopes{};

}  // namespace

// Calls must be paired with EndNoEcho on the same thread. noEcho_ counts the scopes of all
// threads, while the thread's own list lets IsEchoOnThisThread tell whether this thread holds one
// of them.
void YParameterRegistry::BeginNoEcho() {
    noEcho_.fetch_add(1);
    ThreadEchoScopes& scopes = tEchoScopes;
    if (scopes.depth < ThreadEchoScopes::kNoted) {
        scopes.owners[scopes.depth] = this;
    }
    ++scopes.depth;
}

int32_t YParameterRegistry::EndNoEcho() {
    ThreadEchoScopes& scopes = tEchoScopes;
    const int32_t noted = scopes.depth < ThreadEchoScopes::kNoted ? scopes.depth : ThreadEchoScopes::kNoted;
    // More than eight deep, the innermost scope was never noted, so only the count goes down: from
    // 9 to 8 with all eight notes untouched.
    if (scopes.depth > ThreadEchoScopes::kNoted) {
        --scopes.depth;
    } else {
        // The innermost of this registry's: an end without its begin on
        // this thread leaves the others noted.
        for (int32_t i = noted - 1; i >= 0; --i) {
            if (scopes.owners[i] == this) {
                for (int32_t j = i + 1; j < noted; ++j) {
                    scopes.owners[j - 1] = scopes.owners[j];
                }
                --scopes.depth;
                break;
            }
        }
    }
    // The result is the number of scopes still open on any thread, so 0 tells the caller that the
    // last one closed.
    int32_t left = noEcho_.fetch_sub(1) - 1;
    if (left < 0) {
        // An end without a begin takes the counter from 0 to -1, and this puts it back to 0. The
        // exchange happens only if the counter is still at that value, so a begin on another
        // thread in between is not wiped out.
        noEcho_.compare_exchange_strong(left, 0);
        left = 0;
    }
    return left;
}

bool YParameterRegistry::IsEchoOnThisThread() const {
    const ThreadEchoScopes& scopes = tEchoScopes;
    const int32_t noted = scopes.depth < ThreadEchoScopes::kNoted ? scopes.depth : ThreadEchoScopes::kNoted;
    for (int32_t i = 0; i < noted; ++i) {
        if (scopes.owners[i] == this) {
            return true;
        }
    }
    return false;
}

// Makes the current values the new base for comparison, so changes made up to now are not sent
// later.
void YParameterRegistry::SyncLastSentValues() {
    for (Parameter* record : records_) {
        record->lastSent.store(record->item->GetNormalized(), std::memory_order_relaxed);
    }
}

// Passes a value on only if it moved far enough from the last one sent. Every listed parameter
// gets an undo entry, but only those below hostParameterCount_ go to the host.
void YParameterRegistry::SendChangedValue(int32_t index, double value) {
    if (!HasHostInterface() || IsEchoSuppressed() || index < 0 || index >= records_.GetCount()) {
        return;
    }
    Parameter& record = *records_[index];
    const double previous = record.lastSent.load(std::memory_order_relaxed);
    // lastSent stays as it was here, so tiny steps add up. From 0.5, a step of 4e-9 is dropped,
    // and so is the next, but the third is 1.2e-8 away and goes out.
    if (std::fabs(value - previous) < kHostTolerance) {
        return;
    }
    if (index < hostParameterCount_) {
        SendAutomation(index, value);
    }
    UndoStore(index, previous);
    record.lastSent.store(value, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Names

YString YParameterRegistry::GetParameterName(int32_t index, bool longForm) const {
    // Without a host name the long form is the id itself, and the short form moves the last part
    // to the front: "EQ - Band 1 - Gain" has its last separator at 11 and becomes "Gain (EQ - Band
    // 1)".
    if (index < 0 || index >= records_.GetCount()) {
        return YString();
    }
    const Parameter& record = *records_[index];
    const YString id = YString::FromCString(record.id);
    const YString separator = " - "_ys;
    const int32_t d = FindLastExact(id, separator);
    if (record.item->HasHostName()) {
        const YString name = record.item->GetHostName(longForm);
        if (record.childRecord == 0 || longForm) {
            return name;
        }
        if (d < 0) {
            return id;
        }
        // For the short name of a child record the host name replaces the last part of the id, and
        // then the dashes go: "Osc 1 - Volume" with the host name "Vol" turns into "Osc 1 Vol".
        YString result = id.Mid(0, d + 3);
        result += name;
        for (int32_t p = FindExact(result, separator, 0); p >= 0; p = FindExact(result, separator, p + 1)) {
            result.Replace(p, 3, " "_ys);
        }
        return result;
    }
    if (longForm || d < 0) {
        return id;
    }
    YString result = id.Mid(d + 3, kEverything);
    result += " ("_ys;
    result += id.Mid(0, d);
    result += u')';
    return result;
}

YString YParameterRegistry::GetInputBusName(int32_t bus) const {
    const int32_t count = GetInputBusCount();
    if (count == 2) {
        return bus == 1 ? "Sidechain"_ys : "In"_ys;
    }
    if (count == 1) {
        return "In"_ys;
    }
    YString name = "In "_ys;
    // Buses count from 0 but names from 1, so bus 2 of three is "In 3". Widening first keeps the
    // addition from overflowing.
    name += IntToText(int64_t(bus) + 1, 10, 0, u' ');
    return name;
}

YString YParameterRegistry::GetOutputBusName(int32_t bus) const {
    if (GetOutputBusCount() < 2) {
        return "Out"_ys;
    }
    YString name = "Out "_ys;
    name += IntToText(int64_t(bus) + 1, 10, 0, u' ');
    return name;
}

YString YParameterRegistry::ComputeParameterDigest() const {
    if (!IsTopPlugin() || !HasHostInterface()) {
        return YString();
    }
    YMD5Stream md5;
    const uint8_t separator = 0;
    // Only host parameters count, in list order and by their long names, so adding, renaming or
    // reordering one changes the digest.
    for (int32_t i = 0; i < hostParameterCount_; ++i) {
        const YByteBuffer name = GetParameterName(i, true).ToNarrowBuffer(false);
        md5.Write(name.data, name.size);
        // Names are separated, so that moving a character from one name to
        // the next changes the digest.
        md5.Write(&separator, 1);
    }
    md5.Finish();
    YMemoryStream digest;
    md5.WriteDigest(digest);
    static const char kHex[] = "0123456789ABCDEF";
    YString text;
    for (int64_t i = 0; i < digest.GetSize(); ++i) {
        // High half first, so the byte 0x3F becomes "3F"; the 16 bytes of MD5 give 32 characters.
        text += char16_t(kHex[digest.GetData()[i] >> 4]);
        text += char16_t(kHex[digest.GetData()[i] & 15]);
    }
    return text;
}

// ---------------------------------------------------------------------------
// Resolution of stored ids

int32_t YParameterRegistry::ResolveParameterId(YString id, YString* resolved) {
    // Goes from exact to loose: the id as it is, its replacement, a renamed section, the rewriting
    // rules, and word similarity last. Only the last two reach the end, where the outcome is
    // logged and resolved is filled; the earlier returns leave resolved untouched.
    int32_t r = FindParameter(id);
    if (r >= 0) {
        return r;
    }
    // FindParameter has already looked up the replacement once. Passing the replaced id through it
    // again also allows a second replacement and the "Band 1 " try.
    YString copy = id;
    if (GetReplacementParameterId(copy)) {
        r = FindParameter(copy);
        if (r >= 0) {
            return r;
        }
    }
    const YString region = "Region selection - "_ys;
    const int32_t p = FindExact(id, region, 0);
    if (p >= 0) {
        YString legato = id;
        legato.Replace(p, region.Length(), "Legato - "_ys);
        r = FindParameter(legato);
        if (r >= 0) {
            return r;
        }
    }
    YString w = id;
    bool similarity = false;
    // w is rewritten in place, so the similarity search starts from the text the rules left
    // behind, not from the stored id. The id itself stays unchanged for the log.
    r = ResolveByRules(w);
    if (r < 0) {
        r = ResolveBySimilarity(w);
        similarity = true;
    }
    const YString target = GetParameterID(r);
    if (resolved != nullptr) {
        *resolved = target;
    }
    replacementLog_ += EscapeForLog(id);
    replacementLog_ += "   >>>>   "_ys;
    replacementLog_ += EscapeForLog(target);
    if (similarity) {
        replacementLog_ += "   (similarity!)"_ys;
    }
    replacementLog_ += u'\n';
    return r;
}

// Applies the known renames one after another and looks up the result in between. On failure it
// returns -1 and leaves w rewritten. The order matters, as later steps expect the form that
// earlier ones produce.
int32_t YParameterRegistry::ResolveByRules(YString& w) {
    ReplaceAllNoCase(w, "Equalizer band"_ys, "EQ"_ys);
    const YString velocityMax = " - Velocity max"_ys;
    if (w.Length() >= velocityMax.Length() &&
        w.CompareNoCase(w.Length() - velocityMax.Length(), velocityMax, 0, velocityMax.Length()) == 0) {
        // Only the last 12 characters, "Velocity max", go; the dash stays, so "Note - Velocity
        // max" becomes "Note - Enable".
        w.Remove(w.Length() - 12, 12);
        w += "Enable"_ys;
    }
    // "Band Gain (Low)" becomes "Band Low Gain". Every round takes one pair
    // of parentheses out, so the loop ends whatever the id holds.
    for (int32_t rounds = w.Length(); rounds > 0; --rounds) {
        const int32_t x = FindExact(w, "("_ys, 0);
        const int32_t z = x < 0 ? -1 : FindExact(w, ")"_ys, x + 1);
        if (z < 0) {
            break;
        }
        // Finds the last capital after a space and before the parenthesis. In "Band Gain (Low)" x
        // is 10, z is 14 and s becomes 5; six characters are removed from 9 on and "Low " goes in
        // at 5. Without such a capital s stays 0, so "Gain (Low)" becomes "Low Gain".
        int32_t s = 0;
        for (int32_t q = x - 1; q >= 1; --q) {
            if (w.CharAt(q) >= u'A' && w.CharAt(q) <= u'Z' && w.CharAt(q - 1) <= 32) {
                s = q;
                break;
            }
        }
        YString inner = w.Mid(x + 1, z - x - 1);
        inner += u' ';
        const int32_t from = x > 0 ? x - 1 : 0;
        w.Remove(from, z - from + 1);
        InsertText(w, s < w.Length() ? s : w.Length(), inner);
    }
    const YString controllers = "MIDI controllers - Controller "_ys;
    if (StartsWithNoCase(w, controllers)) {
        w.Replace(0, controllers.Length(), "MIDI controllers - "_ys);
    }
    const YString notes = "MIDI note controllers - Note controller "_ys;
    if (StartsWithNoCase(w, notes)) {
        w.Replace(0, notes.Length(), "MIDI note controllers - "_ys);
    }
    // This is the full search with replacements and a note on failure. The tries below use LookUp,
    // which adds nothing to the log.
    int32_t r = FindParameter(w);
    if (r >= 0) {
        return r;
    }
    const YString multi = "MultiParameter "_ys;
    const int32_t mp = w.FindNoCase(multi, 0);
    if (mp >= 0) {
        w.Replace(mp, multi.Length(), "Param "_ys);
        // "MultiParameter 3 - Value" is now "Param 3 - Value" and gets its section in front. A
        // bare "Param 3" has only 7 characters and is left alone.
        if (mp == 0 && w.Length() > 9) {
            InsertText(w, 0, "MultiParameters - "_ys);
        }
    }
    if (StartsWithNoCase(w, "LFO "_ys) || StartsWithNoCase(w, "Modulators - LFO "_ys)) {
        w.Remove(0, w.CharAt(0) == u'L' ? 4 : 17);
        const int64_t n = lh::parameters::ParseLeadingInteger(w);
        // Takes off the number and the dash, 4 characters for one digit and 5 for two. "LFO 2 -
        // Value" is cut to "2 - Value" and then "Value", and ends as "Modulators - Mod 2 -
        // Parameter 1 Value".
        w.Remove(0, n <= 9 ? 4 : 5);
        w = YFormatter("Modulators - Mod {0} - {1}"_ys).AddInt(n).AddString(RenamedLinkPart(w)).Result();
    }
    r = LookUp(w);
    if (r >= 0) {
        return r;
    }
    const YString params = "MultiParameters - Param "_ys;
    const int32_t pp = FindExact(w, params, 0);
    if (pp >= 0) {
        int32_t q = pp + params.Length();
        while (q < w.Length() && IsDigit(w.CharAt(q))) {
            ++q;
        }
        // Steps over the " - " after the number. If the id ends with the number, q lies past the
        // end and nothing is renamed.
        q += 3;
        if (q < w.Length()) {
            const YString rest = RenamedLinkPart(w.Mid(q, kEverything));
            w.Replace(q, w.Length() - q, rest);
        }
        r = LookUp(w);
        if (r >= 0) {
            return r;
        }
    }
    // The band prefix is tried both ways: added here, and taken off below, where its 9 characters
    // are skipped.
    YString banded = "Band 1 - "_ys;
    banded += w;
    r = LookUp(banded);
    if (r >= 0) {
        return r;
    }
    if (StartsWithNoCase(w, "Band 1 - "_ys)) {
        r = LookUp(w.Mid(9, kEverything));
        if (r >= 0) {
            return r;
        }
    }
    // As the loosest rule, any id that contains w will do, ignoring case, and the first in the
    // list wins.
    for (int32_t i = 0; i < records_.GetCount(); ++i) {
        if (YString::FromCString(records_[i]->id).FindNoCase(w, 0) >= 0) {
            return i;
        }
    }
    return -1;
}

// Picks the parameter whose id contains the most words of w. Numbers stay with their word, so
// "Band 1" does not match "Band 2" at all, and accents are folded on both sides.
int32_t YParameterRegistry::ResolveBySimilarity(YString& w) {
    w.TranslateChar(u'(', u' ');
    w.TranslateChar(u')', u' ');
    YStringArray wanted;
    SplitWords(w, true, wanted);
    // Built once per list; a list that grew since is split again.
    if (wordLists_.GetCount() != records_.GetCount()) {
        wordLists_.Free();
        for (int32_t j = 0; j < records_.GetCount(); ++j) {
            YString id = YString::FromCString(records_[j]->id);
            id.TranslateChar(u'(', u' ');
            id.TranslateChar(u')', u' ');
            YStringArray words;
            SplitWords(id, true, words);
            for (YString& word : words) {
                word.FoldAccents();
            }
            wordLists_.Append(std::move(words));
        }
    }
    for (YString& word : wanted) {
        word.FoldAccents();
    }
    // An id that shares no word with any parameter is not sent to
    // parameter 0: the link stays unresolved.
    int32_t best = -1;
    int32_t bestScore = 0;
    for (int32_t j = 0; j < wordLists_.GetCount(); ++j) {
        // Extra words in a candidate cost nothing. For "Band 1 - Gain" the id "Band 1 - Freq"
        // scores 1 and "Band 1 - Gain" scores 2.
        int32_t score = 0;
        for (const YString& word : wanted) {
            // Trailing separators leave empty words; they say nothing.
            if (word.IsEmpty()) {
                continue;
            }
            for (const YString& other : wordLists_[j]) {
                if (word == other) {
                    ++score;
                    break;
                }
            }
        }
        // Strictly greater, so of equal scores the lowest index stays, and a score of 0 never
        // wins.
        if (score > bestScore) {
            bestScore = score;
            best = j;
        }
    }
    return best;
}
