/*
 * Publishes the plug-in's single VST3 class to the host and turns its creation requests into
 * adapters. getClassInfo2 builds the class description, and the shorter and the wide record are
 * derived from its result. createInstance goes through CreatePluginInstance to a new adapter and
 * then asks it for the face the host wants. One global lock covers the factory pointer and its
 * reference count, because the last release and the next GetPluginFactoryInstance can come from
 * different threads.
 */
#include "hosts/vst3/YVST3Factory.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "hosts/common/YHostText.h"
#include "hosts/common/YPluginCreation.h"
#include "hosts/common/YPluginIdentity.h"
#include "hosts/vst3/YAudioPluginVST3Adapter.h"

namespace lh::vst3 {

// getClassInfo copies the first 116 bytes of a PClassInfo2 straight into a PClassInfo, which works
// just while these fields share their offsets.
static_assert(offsetof(PClassInfo2, cardinality) == offsetof(PClassInfo, cardinality) &&
              offsetof(PClassInfo2, category) == offsetof(PClassInfo, category) &&
              offsetof(PClassInfo2, name) == offsetof(PClassInfo, name));

namespace {

// Cuts text to the field: in 64 bytes at most 63 characters survive, then a zero. strncpy alone
// leaves a too long text unterminated. bytes must be at least 1, or the subtraction wraps.
void CopyText(char* out, size_t bytes, const char* text) {
    std::strncpy(out, text, bytes - 1);
    out[bytes - 1] = 0;
}

void CopyWide(char16_t* out, size_t count, const char* text) {
    size_t i = 0;
    for (; i + 1 < count && text[i] != 0; ++i) {
        // Through uint8_t first, because a negative char would widen with its sign: 0xE9 becomes
        // 0x00E9, not 0xFFE9.
        out[i] = char16_t(uint8_t(text[i]));
    }
    out[i] = 0;
}

class YVST3Factory final : public IPluginFactory3 {
public:
    tresult queryInterface(const TUID iid, void** obj) override {
        if (obj == nullptr) {
            return kInvalidArgument;
        }
        *obj = nullptr;
        // The three factory interfaces form one inheritance chain, so one pointer answers for each
        // identifier here.
        if (!FUnknown::kIid.Matches(iid) && !IPluginFactory::kIid.Matches(iid) && !IPluginFactory2::kIid.Matches(iid) &&
            !IPluginFactory3::kIid.Matches(iid)) {
            return kNoInterface;
        }
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    uint32_t addRef() override;
    uint32_t release() override;

    tresult getFactoryInfo(PFactoryInfo* info) override {
        if (info == nullptr) {
            return kInvalidArgument;
        }
        std::memset(info, 0, sizeof(*info));
        CopyText(info->vendor, sizeof(info->vendor), lh::hosts::kVendorName);
        CopyText(info->url, sizeof(info->url), kVendorUrl);
        CopyText(info->email, sizeof(info->email), kVendorEmail);
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }
    int32_t countClasses() override { return 1; }
    // The first record is the second one's head: one description serves both.
    tresult getClassInfo(int32_t index, PClassInfo* info) override {
        PClassInfo2 full;
        // A null info is caught here, since getClassInfo2 sees the address of the local record
        // instead.
        const tresult result = info != nullptr ? getClassInfo2(index, &full) : kInvalidArgument;
        if (result == kResultOk) {
            std::memcpy(info, &full, sizeof(PClassInfo));
        }
        return result;
    }
    tresult getClassInfo2(int32_t index, PClassInfo2* info) override {
        if (index != 0 || info == nullptr) {
            return kInvalidArgument;
        }
        std::memset(info, 0, sizeof(*info));
        std::memcpy(info->cid, kClassId, 16);
        info->cardinality = PClassInfo::kManyInstances;
        CopyText(info->category, sizeof(info->category), kClassCategory);
        CopyText(info->name, sizeof(info->name), lh::hosts::kProductName);
        CopyText(info->subCategories, sizeof(info->subCategories), kSubCategories);
        CopyText(info->version, sizeof(info->version), kClassVersion);
        CopyText(info->sdkVersion, sizeof(info->sdkVersion), kSdkVersion);
        return kResultOk;
    }
    tresult getClassInfoUnicode(int32_t index, PClassInfoW* info) override {
        PClassInfo2 narrow;
        const tresult result = getClassInfo2(index, &narrow);
        if (result != kResultOk) {
            return result;
        }
        std::memset(info, 0, sizeof(*info));
        std::memcpy(info->cid, narrow.cid, 16);
        info->cardinality = narrow.cardinality;
        std::memcpy(info->category, narrow.category, sizeof(info->category));
        // The count is in 16-bit units, not bytes; sizeof would give 128 and allow writes past the
        // field.
        CopyWide(info->name, 64, narrow.name);
        std::memcpy(info->subCategories, narrow.subCategories, sizeof(info->subCategories));
        CopyWide(info->vendor, 64, narrow.vendor);
        CopyWide(info->version, 64, narrow.version);
        CopyWide(info->sdkVersion, 64, narrow.sdkVersion);
        return kResultOk;
    }
    tresult setHostContext(FUnknown*) override { return kResultOk; }

    tresult createInstance(FIDString cid, FIDString iid, void** obj) override {
        if (obj == nullptr) {
            return kInvalidArgument;
        }
        *obj = nullptr;
        if (cid == nullptr || iid == nullptr || std::memcmp(cid, kClassId, 16) != 0) {
            return kNoInterface;
        }
        FUnknown* instance = CreatePluginInstance(nullptr);
        if (instance == nullptr) {
            return kResultFalse;
        }
        // The requested face takes its own reference before the creation reference is dropped; the
        // other order could destroy the adapter before it is asked.
        const tresult result = instance->queryInterface(iid, obj);
        instance->release();
        return result == kResultOk ? kResultOk : kNoInterface;
    }

    std::atomic<uint32_t> references{1};
};

std::mutex factoryLock;
YVST3Factory* factory = nullptr;  // guarded by factoryLock

uint32_t YVST3Factory::addRef() {
    std::lock_guard<std::mutex> hold(factoryLock);
    return ++references;
}

// The count reaching zero and the pointer being cleared happen under one lock, so
// GetPluginFactoryInstance can't revive an object about to be deleted. The lock is global, not a
// member, and stays valid after delete this.
uint32_t YVST3Factory::release() {
    std::lock_guard<std::mutex> hold(factoryLock);
    const uint32_t left = --references;
    if (left == 0) {
        factory = nullptr;
        delete this;
    }
    return left;
}

}  // namespace

IPluginFactory* GetPluginFactoryInstance() {
    std::lock_guard<std::mutex> hold(factoryLock);
    if (factory != nullptr) {
        // Counts directly: addRef would lock factoryLock again, and a std::mutex can't be locked
        // twice by one thread.
        ++factory->references;
    } else {
        factory = new YVST3Factory();
    }
    return factory;
}

FUnknown* CreatePluginInstance(void*) {
    return YVST3DispatchCreateInstance(nullptr, lh::hosts::kProductName, lh::hosts::kProductCategory);
}

}  // namespace lh::vst3

lh::vst3::FUnknown* YVST3DispatchCreateInstance(void*, const char* name, const char* category) {
    YAudioPluginVST3Adapter* adapter = lh::hosts::RunCreationRoad<YAudioPluginVST3Adapter>(
        name, category, "VST3 Plugin main", [](YAudioPlugin* plugin) { return new YAudioPluginVST3Adapter(plugin); });
    return adapter != nullptr ? adapter->GetUnknown() : nullptr;
}
