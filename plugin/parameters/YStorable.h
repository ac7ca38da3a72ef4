#pragma once
// The root of every object that stores itself into a settings tree and owns
// parameter items: plug-ins, modulators, panels. It keeps the list of its
// items in definition order and gives them the whole-tree store and the
// store of one section.
#include <cstdint>

#include "core/concurrency/YEvent.h"
#include "core/containers/YArray.h"
#include "core/strings/YString.h"
#include "plugin/parameters/YStoreContext.h"

class YParameterItem;

class YStorable : public YTrackedObject {
public:
    YStorable() = default;
    YStorable(const YStorable&) = delete;
    YStorable& operator=(const YStorable&) = delete;
    ~YStorable() override;

    // Writes the "#" marker, then lets every storable item store itself.
    // set-up thread (under the plug-in's store lock); allocates.
    virtual void Store(YStoreContext& context);
    // Stores item and the rest of its section (up to the next section
    // header); false when item is not in the list.
    virtual bool StoreChildItem(YParameterItem* item, YStoreContext& context);
    // Storing: writes "#" = true. Loading: the context's key form follows
    // the tree's marker (absent: the "parameter" form of older trees).
    static void StoreMarker(YStoreContext& context);

    // The preset-target operations a preset manager calls (set-up thread;
    // allocates). The caption of a preset element: its "name", else
    // "Unnamed preset".
    virtual YString GetPresetCaption(YXmlNode& node);
    // Writes the preset header and then the settings into node; false, and
    // nothing written, when there is no name (the user cancelled the name
    // prompt).
    virtual bool StorePreset(YXmlNode& node, const YString* name, const YString* info);
    // Reads the settings from a preset element; true when they were taken.
    virtual bool LoadPreset(YXmlNode& node);
    // Called after a randomizer wrote random settings into the target.
    virtual void OnPresetRandomized() {}
    // The shared header: "name" and, when given, "info"; false without a name.
    static bool SavePresetHeader(YXmlNode& node, const YString* name, const YString* info);

    // Called by the items' processing-value changes when they ask for it;
    // the owner then refreshes what depends on its parameters at the next
    // block. audio thread; allocates nothing; never waits.
    virtual void MarkParametersChanged() {}
    // The same mark from one item's change. `noted`: the item has already
    // set its bit in the change mark the owner gave it, so an owner that
    // reads only changed items knows which one. audio thread; allocates
    // nothing; never waits.
    virtual void MarkItemChanged(bool noted) { MarkParametersChanged(); }

    // Items append themselves when they are defined. set-up thread; allocates.
    void AppendChildItem(YParameterItem* item) { childItems_.Append(item); }
    int32_t GetChildItemCount() const { return childItems_.GetCount(); }
    YParameterItem* GetChildItem(int32_t index) const { return childItems_[index]; }
    int32_t FindChildItem(const YParameterItem* item) const;
    // Empties the list; the items stay alive (their owners delete them).
    void ReleaseChildItems() { childItems_.Free(); }

private:
    YArray<YParameterItem*> childItems_;  // not owned
};
