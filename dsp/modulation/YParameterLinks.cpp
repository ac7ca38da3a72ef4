/*
 * Carries modulation values to plug-in parameters through links and keeps those links in lists
 * that can be stored. A value passes a link's curve, range mapping and optional expression, and
 * the result is written to the parameter the link's name resolved to. Loads build new links aside,
 * then swap them in and bind them to the list's locks, so running blocks meet either the old set
 * or the new one. Changes to mapping settings move one version number shared by all lists, which
 * tells holders of flat copies to refill. Change events that a write cannot deliver at once are
 * flagged on the link and on the list, and the owner's tick delivers them later.
 */
#include "dsp/modulation/YParameterLinks.h"

#include <algorithm>
#include <cmath>

#include "core/errors/YException.h"
#include "dsp/modulation/YMultiParameterSet.h"
#include "plugin/parameters/ValueMath.h"
#include "plugin/parameters/YParameterRegistry.h"
#include "plugin/state/YStateKeys.h"

using lh::parameters::Clamp01;

namespace {

YHashedString Key(const char* name) { return YHashedString(YString::Literal(name)); }

// Works on a copy because the trims change the string in place; the caller's text keeps its
// blanks. " X " counts as plain, "x+0" does not.
bool IsPlainX(const YString& text) {
    YString t = text;
    t.TrimLeft();
    t.TrimRight();
    return t.Length() == 1 && (t.CharAt(0) == u'x' || t.CharAt(0) == u'X');
}

// A start at or past the end gives -1, so the scan in Compile may step beyond a reference that
// closes the text.
int32_t FindChar(const YString& text, char16_t c, int32_t from) {
    for (int32_t i = from; i < text.Length(); ++i) {
        if (text.CharAt(i) == c) {
            return i;
        }
    }
    return -1;
}

// Equal as the expression compiler reads them: it lower-cases A-Z only and
// takes no accented character for a letter, so "é*x" means something else
// than "e*x" and must be compiled again. Of two texts of one length, the
// only place a search (A-Z folded) can find the one in the other is the start.
bool SameExpressionText(const YString& a, const YString& b) {
    return a.Length() == b.Length() && a.FindNoCase(b, 0) == 0;
}

// One call serves both directions. Storing leaves an empty text out unless always is set; loading
// turns a missing attribute into an empty text, so whatever text held before is replaced either
// way.
void StoreTextKey(YStoreContext& context, const YHashedString& key, YString& text, bool always) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        if (always || !text.IsEmpty()) {
            node.SetAttribute(key, YVariant::FromString(text));
        }
    } else {
        text = node.GetAttributeText(key, YString());
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Expressions

void YLinkExpression::Reset() {
    // The table holds addresses inside references_, so it is cleared before that array is freed.
    // compiledText_ is left alone: it records what was tried last, even when that failed.
    flat_ = YExpressionFlatForm{};
    program_.reset();
    programText_ = YString();
    draws_ = 0;
    table_.Clear();
    references_.Free();
}

void YLinkExpression::Compile(const YString& text) {
    // Kept as given, before trimming and lower-casing, and set before anything can throw.
    // CompileExpression compares against it, so a text that failed is not compiled again until it
    // changes.
    compiledText_ = text;
    YString t = text;
    t.TrimLeft();
    t.TrimRight();
    t.MakeLower();
    Reset();
    // No program is made for the identity: IsActive stays false and a run returns its input
    // clamped.
    if (t.Length() == 1 && t.CharAt(0) == u'x') {
        return;
    }
    try {
        // Every "p" with up to four characters of an optional '-' and
        // digits after it is a reference; "mp" when an 'm' stands before.
        for (int32_t h = FindChar(t, u'p', 0); h >= 0; h = FindChar(t, u'p', h)) {
            int32_t k = 0;
            bool negative = false;
            int32_t number = 0;
            bool digits = false;
            // The limit of four counts the '-' as well: "p12345" is read as p1234 with the 5 left
            // over, and "p-1234" stops after -123. It also keeps number far from overflow.
            while (k < 4 && h + 1 + k < t.Length()) {
                const char16_t c = t.CharAt(h + 1 + k);
                if (k == 0 && c == u'-') {
                    negative = true;
                } else if (c >= u'0' && c <= u'9') {
                    number = number * 10 + int32_t(c - u'0');
                    digits = true;
                } else {
                    break;
                }
                ++k;
            }
            if (!digits) {
                k = negative ? 1 : 0;
            }
            Reference ref;
            ref.multi = h > 0 && t.CharAt(h - 1) == u'm' ? 1 : 0;
            // Numbers in the text start at 1, indexes at 0: "p3" gives 2. A bare "p" or a lone
            // "p-" gives -1, and "p-3" gives -4; FillVariables reads a link reference with a
            // negative index as 0.
            ref.index = k > 0 ? (negative ? -number : number) - 1 : -1;
            ref.start = ref.multi != 0 ? h - 1 : h;
            ref.length = k + 1 + ref.multi;
            // A reference used several times gets one slot, so "p1*p1" reads its target once per
            // fill and both factors see the same value.
            const bool known = std::any_of(references_.begin(), references_.end(), [&](const Reference& r) {
                return r.index == ref.index && r.multi == ref.multi;
            });
            if (!known) {
                references_.Append(ref);
            }
            h += 1 + k;
        }
        // The array stays put from here on: bindings point into it.
        table_.SetVariableCount(references_.GetCount() + 1);
        // Bound by address: Evaluate just stores x_ and runs. The object must therefore stay where
        // it was compiled, which is why CompileExpression swaps pointers and not contents.
        table_.AddVariable(YString::Literal("x"), &x_);
        for (Reference& ref : references_) {
            table_.AddVariable(t.Mid(ref.start, ref.length), &ref.value);
        }
        program_ = table_.Compile(t);
        // The tree in program_ is kept in both cases, since IsActive tests it. With the empty form
        // Evaluate walks the tree instead.
        if (!program_->Flatten(table_, flat_)) {
            flat_ = YExpressionFlatForm{};
        }
        programText_ = t;
        // A plain search for the letters, so a longer word containing them counts as drawing too.
        // That errs towards running a program twice and never towards sharing random results.
        draws_ = t.FindNoCase(YString::Literal("rand"), 0) >= 0 ? 1 : 0;
    } catch (...) {
        // A text that does not compile passes values through, silently.
        Reset();
    }
}

void YLinkExpression::FillVariables(const YParameterLinkList& list, const YMultiParameterSet* multis) {
    // The storage and the link count read once (the array's access picks
    // its storage at every call); a MultiParameter's value is 0 outside the
    // set by its own check, not asked here again.
    Reference* const refs = references_.Data();
    const int32_t count = references_.GetCount();
    const int32_t links = list.GetLinkCount();
    // Every slot is written on each fill, so a reference to a link that has since gone drops to 0
    // and does not keep its last value. "p3" reads the target of the third link, index 2, as it
    // stands at this moment.
    for (int32_t k = 0; k < count; ++k) {
        Reference& ref = refs[k];
        double value = 0.0;
        if (ref.multi != 0) {
            value = multis != nullptr ? multis->GetMultiParameterValue(ref.index) : 0.0;
        } else if (ref.index >= 0 && ref.index < links) {
            value = list.GetLink(ref.index).ReadTarget();
        }
        ref.value = value;
    }
}

// ---------------------------------------------------------------------------
// Link targets

YLinkTarget::YLinkTarget(YParameterRegistry* plugin) : owner_(plugin), expressionText_(YString::Literal("x")) {
    // Without a list the link falls back on its own expression section and no list lock, so it can
    // be set up alone. AddLink, or the BindLinks after a load, binds it again to the list's.
    Bind(plugin, nullptr);
    shape_.SetLine(0.0, 1.0);
    RebuildShape();
}

YLinkTarget::~YLinkTarget() = default;

void YLinkTarget::Bind(YParameterRegistry* plugin, YLockable* listLock, std::atomic<uint32_t>* writeClock,
                       lh::platform::CriticalSection* expressionLock) {
    owner_ = plugin;
    // Written only when it moves: a list binds its shown links again.
    lh::platform::CriticalSection* const section = expressionLock != nullptr ? expressionLock : &ownExpressionLock_;
    if (expressionLock_ != section) {
        expressionLock_ = section;
    }
    value_.SetWriteClock(writeClock);
    maxValue_.SetWriteClock(writeClock);
    range_.SetWriteClock(writeClock);
    // The items get the address of index_, not its value, because ResolveTarget and SetTargetIndex
    // change it later without binding again.
    value_.SetLinkedParameter(plugin, &index_);
    maxValue_.SetLinkedParameter(plugin, &index_);
    // MaxValue converts its texts without the lock.
    value_.SetLinkLock(listLock);
}

bool YLinkTarget::ResolveTarget() {
    if (parameterName_.IsEmpty() || owner_ == nullptr) {
        // Index 0 is a real entry of the owner, and WriteTarget does not look at enabled_. Code
        // that drives links has to check IsEnabled itself, or a nameless link would move the first
        // parameter.
        enabled_ = 0;
        index_ = 0;
        TouchSettings();
        return false;
    }
    // A match under another id renames the link; a missing target keeps
    // the id it was stored under.
    YString found;
    // The result may be -1 and the method still answers true, so a load goes on to read the other
    // settings. Until a later resolve finds the target, ItemAt turns -1 into null and writes do
    // nothing.
    index_ = owner_->ResolveParameterId(parameterName_, &found);
    if (index_ >= 0 && !found.IsEmpty()) {
        parameterName_ = found;
    }
    TouchSettings();
    return true;
}

void YLinkTarget::RebuildShape() {
    // EvaluateShape reads these segments and not shape_, so an edited curve has no effect until
    // this has run.
    shapeSegments_.Build(shape_, true, true);
    TouchSettings();
}

void YLinkTarget::SetExpressionText(const YString& text) {
    if (text.Length() > kMaxExpressionLength) {
        throw YException(YString::Literal("A link expression is longer than 4096 characters."));
    }
    // This changes the text alone. The program compiled before keeps running until
    // CompileExpression is called.
    expressionText_ = text;
}

void YLinkTarget::CompileExpression() {
    if (expression_ != nullptr && SameExpressionText(expression_->GetCompiledText(), expressionText_)) {
        return;
    }
    auto compiled = std::make_unique<YLinkExpression>();
    compiled->Compile(expressionText_);
    {
        lh::platform::CriticalSectionGuard hold(*expressionLock_);
        expression_.swap(compiled);
        // Inside the hold: a run that finds the new program finds the
        // settings moved too (an application that filled the variables of
        // the old one sees the swap and leaves the work to the next block).
        TouchSettings();
    }
    // The old program is freed here, outside the lock.
}

void YLinkTarget::Store(YStoreContext& context) {
    YXmlNode& node = *context.node;
    const bool storing = context.IsStoring();
    StoreBoolKey(context, Key("ParameterEnabled"), enabled_, true);
    StoreTextKey(context, Key("ParameterName"), parameterName_, true);
    // The test for storing comes first, so a store does not resolve anything. On a load, an
    // element without a name ends here, and the new link keeps its starting values for everything
    // below.
    if (!storing && !ResolveTarget()) {
        return;
    }
    StoreTextKey(context, Key("Name"), name_, false);
    value_.StoreValue(context, YString::Literal("Value"), 0.5);
    maxValue_.StoreValue(context, YString::Literal("MaxValue"), 1.0);
    range_.StoreValue(context, YString::Literal("Range"), 1.0);
    if (storing) {
        // Every store writes the mode, so a load need not lean on the 0 passed below: that is
        // kSymmetric, while a new link starts in kValueToMax.
        node.SetAttribute(Key("FullRange"), YVariant::FromInt(rangeMode_));
    } else {
        StoreIntKey(context, Key("FullRange"), rangeMode_, 0);
    }
    StoreBoolKey(context, Key("Invert"), invert_, false);
    StoreBoolKey(context, Key("UseFirstRange"), useFirstRange_, false);
    StoreBoolKey(context, Key("ParameterExpressionEnabled"), expressionEnabled_, false);
    StoreBoolKey(context, Key("ParameterExpressionPostProcess"), expressionPost_, false);
    const YHashedString expressionKey = Key("ParameterExpression");
    if (storing) {
        // The attribute is left out for the identity, and the load below puts "x" in its place, so
        // both sides agree on what absence means.
        if (!IsPlainX(expressionText_)) {
            node.SetAttribute(expressionKey, YVariant::FromString(expressionText_));
        }
    } else {
        // A text over the length limit throws here. During a list load the exception passes
        // through ReadLinks to StoreLinks, which drops all the new links and keeps the current
        // ones.
        SetExpressionText(node.GetAttributeText(expressionKey, YString::Literal("x")));
    }
    const YString shapeName = YString::Literal("Shape");
    if (storing) {
        // The curve goes into the state while it is switched on; one that is switched off is not
        // written, so its points do not come back on a reload.
        if (shapeEnabled_ != 0) {
            node.SetAttribute(Key("ShapeEnabled"), YVariant::FromInt(1));
            YStoreContext shape = context.ForChild(node.AddSubItem(shapeName));
            shape_.Store(shape);
        }
    } else if (YXmlNode* shapeNode = node.FindSubItem(shapeName)) {
        // The flag sits on the link's own element, not on the Shape child. It is read once that
        // child exists, so a flag without a curve leaves the shape off.
        StoreBoolKey(context, Key("ShapeEnabled"), shapeEnabled_, false);
        if (shapeEnabled_ != 0) {
            YStoreContext shape = context.ForChild(shapeNode);
            shape_.Store(shape);
            RebuildShape();
        }
    }
    if (!storing) {
        // A disabled expression keeps its text but has no program yet. SetExpressionEnabled does
        // not compile, so switching it on later needs a CompileExpression call to take effect.
        if (expressionEnabled_ != 0) {
            CompileExpression();
        }
        TouchSettings();
    }
}

void YLinkTarget::StoreWithBackup(YStoreContext& context) {
    Store(context);
    YXmlNode& node = *context.node;
    const YHashedString key = Key("ValueBackup");
    if (context.IsStoring()) {
        // Measures the distance from kNoBackup, which is -1: a backup of 0.25 gives 1.25 and is
        // written, -1 gives 0 and is left out.
        if (std::fabs(1.0 + backup_) >= 1e-10) {
            node.SetAttribute(key, YVariant::FromDouble(backup_));
        }
        return;
    }
    // GetAttribute takes no key and relies on the HasAttribute call just before it, so no other
    // lookup on this node may come between them.
    const double stored = node.HasAttribute(key) ? node.GetAttribute().ToDouble() : kNoBackup;
    // An infinite or NaN number in the state counts as no backup.
    backup_ = std::isfinite(stored) ? stored : kNoBackup;
}

YParameterItem* YLinkTarget::GetItemOfKind(int32_t kind) {
    switch (kind) {
        case YLinkProxyParameter::kValue: return &value_;
        case YLinkProxyParameter::kMaxValue: return &maxValue_;
        case YLinkProxyParameter::kRange: return &range_;
        default: return nullptr;
    }
}

uint32_t YLinkTarget::GetWriteStampOfKind(int32_t kind) const {
    switch (kind) {
        case YLinkProxyParameter::kValue: return value_.GetWriteStamp();
        case YLinkProxyParameter::kMaxValue: return maxValue_.GetWriteStamp();
        case YLinkProxyParameter::kRange: return range_.GetWriteStamp();
        default: return 0;
    }
}

// The curve works on [0, 1], so b is moved there and back: b = -0.5 reads the curve at 0.25, and a
// curve value of 0.75 gives 0.5, or -0.5 when inverted. In kValueToMax with Value 0.2 and MaxValue
// 0.8, that -0.5 lands at 0.2 + 0.25 * 0.6 = 0.35.
double YLinkTarget::MapBipolar(double b, const YLinkTarget& first) {
    if (shapeEnabled_ != 0) {
        b = 2.0 * EvaluateShape(0.5 * b + 0.5) - 1.0;
    }
    if (invert_ != 0) {
        b = -b;
    }
    return MapRange(RangeSource(first), b);
}

void YLinkTarget::FillActiveVariables(const YParameterLinkList& list, const YMultiParameterSet* multis, uint8_t* busy,
                                      uint64_t self) {
    // When the lock is held elsewhere the variables keep their earlier values and *busy is set;
    // the caller has to look at it before using a result.
    if (!EnterExpressionLock(busy, self)) {
        return;
    }
    // The hold does not enter the lock, it just leaves it at the end of the scope. It must follow
    // a successful enter, one for one.
    ExpressionHold hold(*this);
    FillVariablesHeld(list, multis);
}

// Reads and writes of targets come through this check, so an unresolved index of -1, or one past a
// shortened record list, needs no test in the callers.
YParameterItem* YLinkTarget::ItemAt(YParameterRegistry* owner, int32_t index) {
    if (owner == nullptr || index < 0 || index >= owner->GetParameterCount()) {
        return nullptr;
    }
    return owner->GetParameter(index).item;
}

YParameterItem* YLinkTarget::WriteModulatedAt(YParameterRegistry* owner, int32_t index, double c) {
    YParameterItem* item = ItemAt(owner, index);
    // A NaN never reaches a target.
    return item != nullptr && item->WriteModulated(c == c ? c : 0.0) ? item : nullptr;
}

bool YLinkTarget::WriteTarget(double c) {
    YParameterItem* item = WriteModulatedAt(owner_, index_, c);
    if (item == nullptr) {
        return false;
    }
    item->MarkOwnerChanged();
    // Handlers connect before the event can run (the events' rule), so the
    // count is read without the global lock.
    return item->OwesTick();
}

double YLinkTarget::ReadTarget() const {
    const YParameterItem* item = GetTargetItem();
    return item != nullptr ? item->GetNormalized() : 0.0;
}

// ---------------------------------------------------------------------------
// Link lists

void YParameterLinkList::WriteLinkTarget(YLinkTarget& link, double c) {
    // False covers an unchanged value as well, so a steady modulation costs no lock and no event.
    if (!link.WriteTarget(c)) {
        return;
    }
    if (changesOnTick_.load(std::memory_order_relaxed) != 0) {
        // The link's flag is set before the list's, and the release store pairs with the acquire
        // load in DeliverOwedChanges.
        link.changeOwed = 1;
        changesOwed_.store(1, std::memory_order_release);
        return;
    }
    // Until then the write delivers itself, but only while the global lock
    // is free: a block does not wait for it. Busy, the change is owed, to
    // the first tick or to the next write that finds the lock free.
    YGlobalLockTry global;
    if (!global.Ok()) {
        link.changeOwed = 1;
        changesOwed_.store(1, std::memory_order_release);
        return;
    }
    // The list's flag is taken down before the older changes are posted and raised again if some
    // remain. Clearing it afterwards would lose that result.
    if (changesOwed_.exchange(0, std::memory_order_acq_rel) != 0 && PostOwedLinkChanges()) {
        changesOwed_.store(1, std::memory_order_release);
    }
    // True means that part of the work is still owed. The target needs no null test, as
    // WriteTarget answered true for an item it had found.
    if (link.GetTargetItem()->DeliverOwed()) {
        link.changeOwed = 1;
        changesOwed_.store(1, std::memory_order_release);
    }
}

bool YParameterLinkList::MayWaitForLock() const {
    // A null owner, or one that is not a YMultiParameterSet, makes the cast null, and waiting is
    // then allowed.
    const auto* set = dynamic_cast<const YMultiParameterSet*>(owner_);
    return set == nullptr || !set->IsOnBlockThread();
}

void YParameterLinkList::OnProxyValueLeft() {
    // Raised before the owner is told, so a delivery that the call sets off already finds it.
    proxiesOwed_.store(1, std::memory_order_release);
    // A module's list: the tree's top lands it.
    if (owner_ != nullptr) {
        owner_->OnLinkValueLeft();
    }
}

void YParameterLinkList::DeliverOwedProxyValues() {
    // The plain load keeps the usual tick cheap. The exchange comes last, so without proxies the
    // flag stays up, and a value left during the walk below raises it anew.
    if (proxiesOwed_.load(std::memory_order_acquire) == 0 || proxies_ == nullptr ||
        proxiesOwed_.exchange(0, std::memory_order_acq_rel) == 0) {
        return;
    }
    // Each proxy takes the list lock itself, only tried.
    YGlobalLockGuard global;
    bool still = false;
    for (auto& row : proxies_->proxies) {
        for (YLinkProxyParameter& proxy : row) {
            if (proxy.IsOwed()) {
                // The call stands left of the || on purpose: the other way round, the first proxy
                // still owing would keep the rest from being asked.
                still = proxy.DeliverOwed() || still;
            }
        }
    }
    if (still) {
        proxiesOwed_.store(1, std::memory_order_release);
    }
}

void YParameterLinkList::DeliverOwedChanges() {
    // Set at the first tick and not taken back. From then on WriteLinkTarget leaves its events
    // here and does not try the global lock.
    changesOnTick_.store(1, std::memory_order_relaxed);
    DeliverOwedProxyValues();
    // The lock is tried, not waited for, and the flag is cleared after it is held, so a busy list
    // still owes its changes at the next tick.
    if (changesOwed_.load(std::memory_order_acquire) == 0 || !lock_.Lock(false)) {
        return;
    }
    changesOwed_.store(0, std::memory_order_relaxed);
    try {
        // Taken inside the list lock, the reverse of DeliverOwedProxyValues. The two orders cannot
        // block each other because the proxies there only try the list lock. Its scope ends before
        // the Unlock calls below.
        YGlobalLockGuard global;
        if (PostOwedLinkChanges()) {
            changesOwed_.store(1, std::memory_order_release);
        }
    } catch (...) {
        lock_.Unlock();
        throw;
    }
    lock_.Unlock();
}

bool YParameterLinkList::PostOwedLinkChanges() {
    bool still = false;
    for (YLinkTarget* link : links_) {
        if (link->changeOwed == 0) {
            continue;
        }
        // Cleared first and set again if the item still owes something. A link whose target no
        // longer exists thus drops its debt and does not keep the tick busy.
        link->changeOwed = 0;
        if (YParameterItem* item = link->GetTargetItem(); item != nullptr && item->DeliverOwed()) {
            link->changeOwed = 1;
            still = true;
        }
    }
    return still;
}

YParameterLinkList::~YParameterLinkList() {
    // The proxies ask the list for their targets: they go first.
    proxies_.reset();
    DeleteLinks();
}

void YParameterLinkList::DeleteLinkArray(YArray<YLinkTarget*>& links) noexcept {
    for (YLinkTarget* link : links) {
        delete link;
    }
    links.Free();
}

void YParameterLinkList::DeleteLinks() noexcept { DeleteLinkArray(links_); }

void YParameterLinkList::AddLink(YLinkTarget* link) {
    YScopedLock hold(lock_);
    try {
        // Room in the copies is made before the link joins, so a failure leaves the list as it
        // was. The link belongs to this call from the start and is deleted on a throw; the caller
        // must not touch it then.
        ReserveLinkCopies(links_.GetCount() + 1);
        links_.Append(link);
    } catch (...) {
        delete link;
        throw;
    }
    // The link is in the array already but the list lock is still held, so a thread that takes the
    // lock first finds it bound.
    link->Bind(owner_, &lock_, &itemWrites_, &expressionLock_);
    YLinkTarget::TouchSettings();
}

void YParameterLinkList::ClearLinks() {
    if (links_.IsEmpty()) {
        return;
    }
    YArray<YLinkTarget*> none;
    // The links leave the list under its lock and are deleted once it is released.
    SwapLinks(none);
}

bool YParameterLinkList::HasEnabledTarget() const {
    for (const YLinkTarget* link : links_) {
        if (link->IsEnabled()) {
            return true;
        }
    }
    return false;
}

void YParameterLinkList::ResolveTargets() {
    YScopedLock hold(lock_);
    for (YLinkTarget* link : links_) {
        link->ResolveTarget();
    }
}

void YParameterLinkList::StoreLinks(YStoreContext& context) {
    if (context.IsStoring()) {
        const YString element = YString::Literal("Parameter");
        for (YLinkTarget* link : links_) {
            YStoreContext child = context.ForChild(context.node->AddSubItem(element));
            StoreLink(*link, child);
        }
        return;
    }
    // The array holds bare pointers, so a failed read has to delete what it built so far. links_
    // is untouched until SwapLinks.
    YArray<YLinkTarget*> loaded;
    try {
        ReadLinks(context, loaded);
    } catch (...) {
        DeleteLinkArray(loaded);
        throw;
    }
    SwapLinks(loaded);
}

void YParameterLinkList::ReadLinks(YStoreContext& context, YArray<YLinkTarget*>& loaded) {
    const YString element = YString::Literal("Parameter");
    const auto isLink = [&](const YXmlNode* node) {
        const YString& name = node->GetName();
        return name.Length() == element.Length() && name.CompareNoCase(0, element, 0, name.Length()) == 0;
    };
    // Counting first refuses an oversized list before a single link is built, and lets the array
    // take its full size at once.
    int32_t count = 0;
    for (YXmlNode* node = context.node->GetFirstChild(); node != nullptr; node = node->GetNextSibling()) {
        count += isLink(node) ? 1 : 0;
    }
    if (count > kMaxLinks) {
        throw YException(YString::Literal("A link list holds at most 4096 links."));
    }
    loaded.SetCapacity(count);
    for (YXmlNode* node = context.node->GetFirstChild(); node != nullptr; node = node->GetNextSibling()) {
        if (!isLink(node)) {
            continue;
        }
        // Appended before it is read: if StoreLink throws, the link is already in loaded and the
        // caller's cleanup deletes it.
        loaded.Append(NewLink());
        YStoreContext child = context.ForChild(node);
        StoreLink(*loaded[loaded.GetCount() - 1], child);
    }
}

void YParameterLinkList::SwapLinks(YArray<YLinkTarget*>& loaded) {
    {
        YScopedLock hold(lock_);
        // Comes before the moves because it can throw; the current links are then still in place.
        ReserveLinkCopies(loaded.GetCount());
        // Three moves exchange the arrays, after which loaded holds the old links for the deletion
        // below.
        YArray<YLinkTarget*> old(std::move(links_));
        links_ = std::move(loaded);
        loaded = std::move(old);
        linksVersion_.fetch_add(1, std::memory_order_acq_rel);
        // Still inside the lock, so new links are not reached through it before they carry this
        // list's locks and write clock.
        BindLinks();
        YLinkTarget::TouchSettings();
    }
    // By now no thread can get at the old links through the list. A pointer from GetLink must
    // therefore not be kept past the list lock on a thread other than the one that changes the
    // links.
    DeleteLinkArray(loaded);
}

void YParameterLinkList::BindLinks() {
    for (YLinkTarget* link : links_) {
        link->Bind(owner_, &lock_, &itemWrites_, &expressionLock_);
    }
}

bool YParameterLinkList::SavePreset(YXmlNode& node, const YString* name) {
    if (name == nullptr) {
        return false;
    }
    node.SetAttribute(YHashedString(YString::Literal("name")), YVariant::FromString(*name));
    YStoreContext context{uint8_t(YStoreContext::kStoring | YStoreContext::kHashKeys), &node};
    StoreLinks(context);
    return true;
}

bool YParameterLinkList::LoadPreset(YXmlNode& node) {
    GuardedCall("LoadPreset", [&] {
        YScopedLock hold;
        // The parameter lock is the outer one and SwapLinks takes the list lock within it. It
        // spans the parsing too, and a list without an owner goes without it.
        hold.AcquireOptional(owner_ != nullptr ? owner_->GetParameterLockable() : nullptr);
        if (owner_ != nullptr) {
            owner_->ReplacementLog() = YString();
        }
        YStoreContext context{YStoreContext::kHashKeys, &node};
        StoreLinks(context);
    });
    if (owner_ != nullptr) {
        // Runs after the guarded call, when the parameter lock is released, so showing the log
        // does not hold up blocks.
        owner_->ShowReplacementLogAfterLoad();
    }
    return true;
}

void YParameterLinkList::SetExposed(bool exposed) {
    if (!exposed) {
        proxies_.reset();
    } else if (proxies_ == nullptr) {
        // Exposing a list that is exposed already keeps the existing block, so pointers to its
        // proxies stay valid.
        proxies_ = std::make_unique<YLinkProxyBlock>(this);
    }
}

bool YParameterLinkList::UpdateLinkParameters(bool acm) {
    const bool want = rangesEnabled_ != 0 || acm;
    if (want == IsExposed()) {
        return false;
    }
    SetExposed(want);
    return true;
}

YParameterItem* YParameterLinkList::GetProxyTarget(int32_t link, int32_t kind) {
    // The proxy block has a fixed number of rows, whatever the link count, so a row without a link
    // is normal: it gets null here and stamp 0 below.
    return link >= 0 && link < links_.GetCount() ? links_[link]->GetItemOfKind(kind) : nullptr;
}

uint32_t YParameterLinkList::GetProxyTargetStamp(int32_t link, int32_t kind) const {
    return link >= 0 && link < links_.GetCount() ? links_[link]->GetWriteStampOfKind(kind) : 0;
}
