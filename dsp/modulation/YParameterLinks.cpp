#include "dsp/modulation/YParameterLinks.h"

#include <cmath>

#include "core/errors/YException.h"
#include "plugin/parameters/YParameterRegistry.h"

namespace {

const YHashedString& EnabledKey() {
    static const YHashedString key(YString::Literal("ParameterEnabled"));
    return key;
}
const YHashedString& NameKey() {
    static const YHashedString key(YString::Literal("ParameterName"));
    return key;
}
const YHashedString& BackupKey() {
    static const YHashedString key(YString::Literal("ValueBackup"));
    return key;
}

}  // namespace

// ---------------------------------------------------------------------------
// Link targets

YLinkTarget::YLinkTarget(YParameterRegistry* plugin) : owner_(plugin) { Bind(plugin, nullptr); }

void YLinkTarget::Bind(YParameterRegistry* plugin, YLockable* listLock) {
    owner_ = plugin;
    value_.SetLinkedParameter(plugin, &index_);
    maxValue_.SetLinkedParameter(plugin, &index_);
    // MaxValue converts its texts without the lock.
    value_.SetLinkLock(listLock);
}

bool YLinkTarget::ResolveTarget() {
    if (parameterName_.IsEmpty() || owner_ == nullptr) {
        enabled_ = 0;
        index_ = 0;
        return false;
    }
    index_ = owner_->ResolveParameterId(parameterName_, nullptr);
    return true;
}

void YLinkTarget::Store(YStoreContext& context) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        if (enabled_ == 0) {
            node.SetAttribute(EnabledKey(), YVariant::FromInt(0));
        }
        if (!parameterName_.IsEmpty()) {
            node.SetAttribute(NameKey(), YVariant::FromString(parameterName_));
        }
    } else {
        enabled_ = node.HasAttribute(EnabledKey()) ? (node.GetAttribute().ToInt() != 0 ? 1 : 0) : 1;
        parameterName_ = node.GetAttributeText(NameKey(), YString());
    }
    value_.StoreValue(context, YString::Literal("Value"), 0.0);
    maxValue_.StoreValue(context, YString::Literal("MaxValue"), 1.0);
    range_.StoreValue(context, YString::Literal("Range"), 1.0);
    if (!context.IsStoring()) {
        ResolveTarget();
    }
}

void YLinkTarget::StoreWithBackup(YStoreContext& context) {
    Store(context);
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        if (std::fabs(1.0 + backup_) >= 1e-10) {
            node.SetAttribute(BackupKey(), YVariant::FromDouble(backup_));
        }
        return;
    }
    backup_ = node.HasAttribute(BackupKey()) ? node.GetAttribute().ToDouble() : kNoBackup;
}

YParameterItem* YLinkTarget::GetItemOfKind(int32_t kind) {
    switch (kind) {
        case YLinkProxyParameter::kValue: return &value_;
        case YLinkProxyParameter::kMaxValue: return &maxValue_;
        case YLinkProxyParameter::kRange: return &range_;
        default: return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Link lists

YParameterLinkList::~YParameterLinkList() {
    // The proxies ask the list for their targets: they go first.
    proxies_.reset();
    DeleteLinks();
}

void YParameterLinkList::DeleteLinks() noexcept {
    for (YLinkTarget* link : links_) {
        delete link;
    }
    links_.Free();
}

void YParameterLinkList::AddLink(YLinkTarget* link) {
    YScopedLock hold(lock_);
    try {
        links_.Append(link);
    } catch (...) {
        delete link;
        throw;
    }
    link->Bind(owner_, &lock_);
}

void YParameterLinkList::ClearLinks() {
    if (links_.IsEmpty()) {
        return;
    }
    YScopedLock hold(lock_);
    DeleteLinks();
}

bool YParameterLinkList::HasEnabledTarget() const {
    for (const YLinkTarget* link : links_) {
        if (link->IsEnabled()) {
            return true;
        }
    }
    return false;
}

void YParameterLinkList::StoreLinks(YStoreContext& context) {
    const YString element = YString::Literal("Parameter");
    if (context.IsStoring()) {
        StoreLinkTargets(context, element, false);
        return;
    }
    YScopedLock hold(lock_);
    DeleteLinks();
    StoreLinkTargets(context, element, false);
    BindLinks();
}

void YParameterLinkList::StoreLinkTargets(YStoreContext& context, const YString& elementName, bool clearFirst) {
    const uint8_t bits = uint8_t(context.flags & (YStoreContext::kStoring | YStoreContext::kHashKeys));
    if (context.IsStoring()) {
        for (YLinkTarget* link : links_) {
            YStoreContext child{bits, context.node->AddSubItem(elementName)};
            StoreLink(*link, child);
        }
        return;
    }
    if (clearFirst) {
        DeleteLinks();
    }
    for (YXmlNode* element = context.node->GetFirstChild(); element != nullptr; element = element->GetNextSibling()) {
        const YString& name = element->GetName();
        if (name.Length() != elementName.Length() || name.CompareNoCase(0, elementName, 0, name.Length()) != 0) {
            continue;
        }
        auto link = std::make_unique<YLinkTarget>(owner_);
        YStoreContext child{bits, element};
        StoreLink(*link, child);
        links_.Append(link.get());
        link.release();
    }
}

void YParameterLinkList::BindLinks() {
    for (YLinkTarget* link : links_) {
        link->Bind(owner_, &lock_);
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
        hold.AcquireOptional(owner_ != nullptr ? owner_->GetParameterLockable() : nullptr);
        if (owner_ != nullptr) {
            owner_->ReplacementLog() = YString();
        }
        YStoreContext context{YStoreContext::kHashKeys, &node};
        StoreLinks(context);
    });
    if (owner_ != nullptr) {
        owner_->ShowReplacementLogAfterLoad();
    }
    return true;
}

void YParameterLinkList::SetExposed(bool exposed) {
    if (!exposed) {
        proxies_.reset();
    } else if (proxies_ == nullptr) {
        proxies_ = std::make_unique<YLinkProxyBlock>(this);
    }
}

YParameterItem* YParameterLinkList::GetProxyTarget(int32_t link, int32_t kind) {
    return link >= 0 && link < links_.GetCount() ? links_[link]->GetItemOfKind(kind) : nullptr;
}
