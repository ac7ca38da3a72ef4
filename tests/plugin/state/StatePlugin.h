#pragma once
// A plug-in for the state tests: the core tests' plug-in with MultiParameters
// that keep one number, a counter of undo clears, a resource it can fail to
// find, and helpers that turn states into chunks and trees.
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/modulation/YModulation.h"
#include "io/streams/YMemoryStream.h"
#include "io/xml/YXmlNode.h"
#include "plugin/state/YStateChunk.h"
#include "tests/plugin/core/TestPlugin.h"
#include "tests/plugin/parameters/TestText.h"

namespace lh::test {

using Bytes = std::vector<uint8_t>;

// A MultiParameter that is in use while it holds a number other than 0 and
// stores it as "Value"; counts its resets.
class NumberMultiParameter : public YMultiParameter {
public:
    using YMultiParameter::YMultiParameter;
    bool IsInUse() const override { return number != 0.0; }
    void StoreSettings(YStoreContext& context) override {
        if (context.IsStoring()) {
            context.node->SetAttribute("Value"_yh, YVariant::FromDouble(number));
        } else {
            number = context.node->HasAttribute("Value"_yh) ? context.node->GetAttribute().ToDouble() : 0.0;
        }
    }
    void CreateParameters() override {
        number = 0.0;
        ++resets;
    }
    double GetCompactValue() const override { return number; }
    bool ApplyCompactValue(double value, bool presetTree) override {
        number = value;
        return true;
    }
    double number = 0.0;
    int resets = 0;
};

class StatePlugin : public TestPlugin {
public:
    explicit StatePlugin(int32_t parameters = 4, int32_t maxChannels = 8) {
        parameterCount = parameters;
        options_.maxChannels = maxChannels;
    }
    YMultiParameter* NewMultiParameter() override { return new NumberMultiParameter(this); }
    void ClearUndoHistory() override {
        ++undoClears;
        YAudioPlugin::ClearUndoHistory();
    }
    void Store(YStoreContext& context) override {
        YAudioPlugin::Store(context);
        if (!context.IsStoring() && !missing.empty()) {
            AddMissingResource(YString::FromCString(missing.c_str()));
        }
    }
    NumberMultiParameter& Multi(int32_t k) { return *static_cast<NumberMultiParameter*>(GetMultiParameter(k)); }
    YTypedParameterItem& Item(int32_t k) { return *parameters[size_t(k)]; }
    // The key the item is stored under.
    YString Key(int32_t k, bool hashForm = true) { return Item(k).MakeKeyName(hashForm, false); }
    void MakeNestedModule() { options_.Set(0, 0, true); }
    void UseCompactStore() { options_.Set(8, 6, true); }
    void AfterStateLoad() override {
        ++afterLoads;
        YAudioPlugin::AfterStateLoad();
    }
    int afterLoads = 0;

    int undoClears = 0;
    std::string missing;
};

inline Bytes Save(YAudioPlugin& plugin) {
    YMemoryStream stream;
    if (!plugin.SaveChunk(stream)) {
        return {};
    }
    return Bytes(stream.GetData(), stream.GetData() + stream.GetSize());
}

inline bool Load(YAudioPlugin& plugin, const Bytes& bytes) {
    return plugin.LoadChunk(bytes.data(), int64_t(bytes.size()));
}

inline Bytes ChunkOf(const YXmlNode& root) {
    YMemoryStream stream;
    WriteStateChunk(root, stream);
    return Bytes(stream.GetData(), stream.GetData() + stream.GetSize());
}

inline void ReadTree(const Bytes& bytes, YXmlNode& root) { ReadStateChunk(bytes.data(), int64_t(bytes.size()), root); }

// Turns the process-wide YBX switch and puts it back.
class DisableYBXScope {
public:
    explicit DisableYBXScope(bool disable) : was_(IsYBXDisabled()) { SetDisableYBX(disable); }
    ~DisableYBXScope() { SetDisableYBX(was_); }

private:
    bool was_;
};

}  // namespace lh::test
