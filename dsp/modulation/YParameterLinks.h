#pragma once
// Links from a modulation source to plug-in parameters: one link target per
// driven parameter, and the storable list of them that MultiParameters and
// modulators are. A list stores its links as "Parameter" elements, loads
// them as a preset of its own, and can show the items of its first links
// to hosts through proxy parameters.
//
// Threads: the list's links change on the GUI or set-up thread under the
// list lock (and, for preset loads, the plug-in's parameter lock, so blocks
// never see a half-loaded list); host threads reach the proxies, which take
// the list lock.
#include <cstdint>
#include <memory>

#include "core/concurrency/YCriticalSection.h"
#include "core/containers/YArray.h"
#include "core/strings/YString.h"
#include "plugin/parameters/YLinkItems.h"
#include "plugin/parameters/YStorable.h"

class YParameterRegistry;

class YLinkTarget {
public:
    // "ValueBackup" absent: no backup.
    static constexpr double kNoBackup = -1.0;

    explicit YLinkTarget(YParameterRegistry* plugin);
    YLinkTarget(const YLinkTarget&) = delete;
    YLinkTarget& operator=(const YLinkTarget&) = delete;

    // Binds the texts of Value and MaxValue to the plug-in's parameter and
    // the Value item's conversions to the list lock.
    void Bind(YParameterRegistry* plugin, YLockable* listLock);
    // With a stored name: the index it resolves to (-1 when nothing is
    // like it), true. Without: the link is disabled, index 0, false.
    bool ResolveTarget();
    // The link's settings in the context's element; a load resolves the
    // name again. set-up thread; allocates.
    void Store(YStoreContext& context);
    // Store, then the modulator's backup value ("ValueBackup").
    void StoreWithBackup(YStoreContext& context);

    YParameterRegistry* GetOwner() const { return owner_; }
    int32_t GetTargetIndex() const { return index_; }
    void SetTargetIndex(int32_t index) { index_ = index; }
    const YString& GetParameterName() const { return parameterName_; }
    void SetParameterName(const YString& name) { parameterName_ = name; }
    bool IsEnabled() const { return enabled_ != 0; }
    void SetEnabled(bool on) { enabled_ = on ? 1 : 0; }
    double GetBackup() const { return backup_; }
    void SetBackup(double backup) { backup_ = backup; }
    YLinkTargetValueItem& ValueItem() { return value_; }
    YLinkTargetValueItem& MaxValueItem() { return maxValue_; }
    YDoubleParameterItem& RangeItem() { return range_; }
    // The item a proxy of this kind stands for.
    YParameterItem* GetItemOfKind(int32_t kind);

private:
    YParameterRegistry* owner_;
    int32_t index_ = -1;
    YLinkTargetValueItem value_{0.0};
    YLinkTargetValueItem maxValue_{1.0};
    YDoubleParameterItem range_{YRange{1.0, 0.0, 1.0}};
    uint8_t enabled_ = 1;
    YString parameterName_;
    double backup_ = kNoBackup;
};

class YParameterLinkList : public YStorable, public YLinkProxySource {
public:
    explicit YParameterLinkList(YParameterRegistry* plugin) : owner_(plugin) {}
    ~YParameterLinkList() override;

    YParameterRegistry* GetOwner() const { return owner_; }
    void SetOwner(YParameterRegistry* owner) { owner_ = owner; }
    int32_t GetLinkCount() const { return links_.GetCount(); }
    YLinkTarget& GetLink(int32_t index) const { return *links_[index]; }
    // Takes the link, bound to this list. set-up or GUI thread; allocates.
    void AddLink(YLinkTarget* link);
    // Destroys every link under the list lock; the state walk calls it
    // before it loads links.
    virtual void ClearLinks();
    // Whether some link is enabled: only then a modulator's links are kept
    // in the state.
    virtual bool HasEnabledTarget() const;
    // The links in the state walk: StoreLinks.
    virtual void StoreTargets(YStoreContext& context) { StoreLinks(context); }
    YCriticalSection& ListLock() { return lock_; }

    // Storing writes a "Parameter" child per link; loading replaces the
    // links by the "Parameter" children under the list lock and binds the
    // new ones. set-up or GUI thread; allocates.
    virtual void StoreLinks(YStoreContext& context);
    // The element loop of StoreLinks, without the lock: one element per
    // link, or (loading) one new link per element after an optional clear.
    void StoreLinkTargets(YStoreContext& context, const YString& elementName, bool clearFirst);
    // Binds every link to the owner and the list lock.
    virtual void BindLinks();
    // One link's settings; modulators add the backup value.
    virtual void StoreLink(YLinkTarget& link, YStoreContext& context) { link.Store(context); }
    // The links as a preset of their own: false (nothing written) when
    // no name was given, the user having cancelled.
    bool SavePreset(YXmlNode& node, const YString* name);
    // Replaces the links under the plug-in's parameter lock, then shows the
    // replacement log; never fails towards the caller. GUI thread.
    bool LoadPreset(YXmlNode& node);

    // Shows the items of the first links to hosts through proxies, or
    // stops. set-up thread; allocates.
    void SetExposed(bool exposed);
    bool IsExposed() const { return proxies_ != nullptr; }
    YLinkProxyBlock* GetProxies() const { return proxies_.get(); }
    YParameterItem* GetProxyTarget(int32_t link, int32_t kind) override;
    YLockable* GetProxyLock() override { return &lock_; }

private:
    void DeleteLinks() noexcept;

    YParameterRegistry* owner_;
    YArray<YLinkTarget*> links_;  // owned
    YCriticalSection lock_;
    std::unique_ptr<YLinkProxyBlock> proxies_;
};
