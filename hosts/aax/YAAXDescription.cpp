/*
 * Turns the channel abilities of a short-lived plug-in into the descriptors an AAX host reads at
 * registration. YAAXGetEffectDescriptions drives it: it asks the collection for a descriptor,
 * fills a YAAXPluginInformation from the temporary plug-in, and has YAAXDescribeEffect add one
 * component per layout that YAAXLayouts selects. The choice rests on two constant tables, one
 * mapping channel counts to stem formats and one listing the layouts in the order in which they
 * are offered. The effect is added to the collection after it has been fully described.
 */
#include "hosts/aax/YAAXDescription.h"

#include <string>

#include "hosts/aax/YAAXGUI.h"
#include "hosts/aax/YAudioPluginAAXAdapter.h"
#include "hosts/common/YHostRoad.h"
#include "hosts/common/YPluginCreation.h"
#include "hosts/common/YPluginIdentity.h"
#include "plugin/core/YAudioPlugin.h"

namespace aax = lh::aax;

namespace {

// One channel count with its stem format in each of the two columns; kStemNone marks a column that
// has no format for that count.
struct StemRow {
    int32_t channels;
    aax::StemFormat ordinary;
    aax::StemFormat ambisonic;
};

// Four channels is the one count with a format in both columns, so the ambisonic flag must travel
// with the count. Counts of 9 and 16 exist as ambisonic only.
constexpr StemRow kStems[] = {
    {1, 0x1, aax::kStemNone},       {2, 0x10002, aax::kStemNone}, {3, 0x20003, aax::kStemNone},
    {4, 0x40004, 0xE0004},          {5, 0x50005, aax::kStemNone}, {6, 0x60006, aax::kStemNone},
    {7, 0xB0007, aax::kStemNone},   {8, 0xC0008, aax::kStemNone}, {9, aax::kStemNone, 0x120009},
    {16, aax::kStemNone, 0x130010},
};

// Each ambisonic row has an identifier of its own, so a host never finds
// two components under one native or AudioSuite identifier.
constexpr YAAXLayout kRows[kAAXLayoutRows] = {
    {1, 1, 0, false},  {1, 2, 1, false},  {2, 2, 2, false},  {3, 3, 5, false}, {4, 4, 9, false}, {5, 5, 14, false},
    {6, 6, 20, false}, {7, 7, 27, false}, {8, 8, 35, false}, {4, 4, 36, true}, {9, 9, 37, true}, {16, 16, 38, true},
};
// Ambisonic rows are offered only to plug-ins of more than this many channels.
constexpr int32_t kAmbisonicAbove = 8;

// The mono-to-stereo row belongs with the stereo one: m = 2 allows both.
int32_t MinimumBoundOf(const YAAXLayout& row) {
    // The largest int32_t makes an ambisonic row pass any minimum, so the skipping loop in
    // YAAXLayouts never runs past the first of them. The ordinary rows' bounds rise from 1 to 8 in
    // table order, which that loop relies on.
    return row.ambisonic ? 0x7FFFFFFF : (row.inputs == 1 && row.outputs == 2 ? 2 : row.outputs);
}

}  // namespace

aax::StemFormat YAAXStemFormat(int32_t channels, bool ambisonic) {
    for (const StemRow& row : kStems) {
        if (row.channels == channels) {
            return ambisonic ? row.ambisonic : row.ordinary;
        }
    }
    // A count outside the table, such as 10, has no format in either column.
    return aax::kStemNone;
}

// Selects one unbroken run of kRows. With m = 2 and M = 2 the 1-1 row is skipped (bound 1), 1-2
// and 2-2 are written, and 3-3 ends the run, so the result is 2. With m = 1 and M = 16 all 12 rows
// are written.
int32_t YAAXLayouts(int32_t minimumChannels, int32_t channels, YAAXLayout* layouts, int32_t capacity) {
    int32_t row = 0;
    while (row < kAAXLayoutRows && minimumChannels > MinimumBoundOf(kRows[row])) {
        ++row;
    }
    int32_t count = 0;
    for (; row < kAAXLayoutRows && count < capacity; ++row) {
        const YAAXLayout& layout = kRows[row];
        const int32_t needs = layout.inputs > layout.outputs ? layout.inputs : layout.outputs;
        // Stopping at the first misfit loses nothing, because the needs rise through the ordinary
        // rows, and the ambisonic rows, which start again at 4, require M above 8 anyway. With M =
        // 9 the run ends before the 16-channel row.
        if (needs > channels || (layout.ambisonic && channels <= kAmbisonicAbove)) {
            break;
        }
        layouts[count++] = layout;
    }
    return count;
}

void YAAXDispatchGetPluginInformation(const char* name, const char* category, YAAXPluginInformation* info) {
    const YString wideName = lh::hosts::WidenHostText(name);
    // The product module is ensured before the creation context and the plug-in are made.
    lh::hosts::EnsureProductModule(wideName);
    YPluginCreationContext context(wideName, lh::hosts::WidenHostText(category));
    YAudioPlugin* plugin = lh::hosts::CreateProductPlugin(context);
    try {
        plugin->Initialize();
        info->inputBusCount = plugin->GetInputBusCount();
        info->outputBusCount = plugin->GetOutputBusCount();
        info->minimumChannelCount = plugin->Options().minChannels;
        // The most channels per bus the plug-in can be set up for: before a
        // host configures it, its own channel count may still be 0.
        const int32_t configured = plugin->GetChannelCount();
        const int32_t most = plugin->Options().maxChannels;
        // An unconfigured plug-in with a count of 0 and a maximum of 16 reports 16.
        info->channelCount = configured > most ? configured : most;
        info->receivesMIDI = lh::hosts::PluginReceivesMIDI(*plugin) ? 1 : 0;
        info->sendsMIDI = lh::hosts::PluginSendsMIDI(*plugin) ? 1 : 0;
        plugin->Shutdown();
    } catch (...) {
        // The plug-in belongs to this function, so it is deleted before the exception goes on to
        // the caller. Fields of info that were read before the failure keep their new values.
        lh::hosts::DeletePluginQuietly(plugin);
        throw;
    }
    delete plugin;
}

namespace {

// Declares the context fields under the fixed YAAXField indexes. Optional fields are left out when
// the plug-in lacks the ability, and the indexes of the others do not move up to fill the gap.
void DeclareFields(aax::IComponentDescriptor& component, const YAAXPluginInformation& info) {
    component.AddAudioIn(kFieldAudioIn);
    // The first input bus is the main input, so a side chain needs a second one.
    if (info.inputBusCount >= 2) {
        component.AddSideChainIn(kFieldSideChainIn);
    }
    component.AddAudioOut(kFieldAudioOut);
    // Bus 1 is the main output declared above. Three output buses therefore add two stereo stems,
    // "Output 2" and "Output 3".
    for (int32_t bus = 2; bus <= info.outputBusCount; ++bus) {
        const std::string stem = "Output " + std::to_string(bus);
        component.AddAuxOutputStem(YAAXStemFormat(2, false), stem.c_str());
    }
    component.AddAudioBufferLength(kFieldBufferLength);
    component.AddDataInPort(kFieldBypassPort, kBypassPacketBytes, aax::kPortUnbuffered);
    component.AddPrivateData(kFieldPrivateData, kPrivateDataBytes);
    if (info.receivesMIDI != 0) {
        component.AddMIDINode(kFieldMIDIIn, aax::MIDINodeType::kLocalInput, lh::hosts::kProductName,
                              aax::kMIDIAllChannels);
    }
    if (info.sendsMIDI != 0) {
        const std::string node = std::string(lh::hosts::kProductName) + " Out";
        component.AddMIDINode(kFieldMIDIOut, aax::MIDINodeType::kLocalOutput, node.c_str(), aax::kMIDIAllChannels);
    }
}

// The layout supplies both the stem formats and the identifier offset, so changing an offset in
// kRows changes the identifiers a host sees for that layout.
void FillProperties(aax::IPropertyMap& properties, const YAAXLayout& layout) {
    properties.AddProperty(aax::kPropertyManufacturerId, lh::hosts::kAAXManufacturerId);
    properties.AddProperty(aax::kPropertyProductId, lh::hosts::kAAXProductId);
    properties.AddProperty(aax::kPropertyCanBypass, 1);
    properties.AddProperty(aax::kPropertyInputStemFormat, YAAXStemFormat(layout.inputs, layout.ambisonic));
    properties.AddProperty(aax::kPropertyOutputStemFormat, YAAXStemFormat(layout.outputs, layout.ambisonic));
    properties.AddProperty(aax::kPropertyNativeId, lh::hosts::kAAXManufacturerId + layout.offset);
    properties.AddProperty(aax::kPropertyAudioSuiteId, lh::hosts::kAAXAudioSuiteIdBase + layout.offset);
    properties.AddProperty(aax::kPropertyUsesClientGUI, 1);
    properties.AddProperty(aax::kPropertySupportsSaveRestore, 1);
}

// The host is given the address of this function as a procedure taking no arguments, so the
// product name and category are bound here.
YAudioPluginAAXAdapter* CreateProductEffectParameters() {
    return YAAXDispatchCreateInstance(lh::hosts::kProductName, lh::hosts::kProductCategory);
}

YAAXGUI* CreateProductGUI() { return YAAXDispatchCreateGUI(lh::hosts::kProductName); }

}  // namespace

void YAAXDescribeEffect(aax::IEffectDescriptor& effect, const YAAXPluginInformation& info) {
    effect.AddName(lh::hosts::kProductName);
    effect.AddCategory(aax::kCategoryReverb);
    effect.AddProcPtr(reinterpret_cast<void*>(&CreateProductEffectParameters), aax::kProcCreateEffectParameters);
    effect.AddProcPtr(reinterpret_cast<void*>(&CreateProductGUI), aax::kProcCreateGUI);
    YAAXLayout layouts[kAAXLayoutRows];
    // The array has room for every row, so the capacity never cuts the list short.
    const int32_t count = YAAXLayouts(info.minimumChannelCount, info.channelCount, layouts, kAAXLayoutRows);
    for (int32_t i = 0; i < count; ++i) {
        aax::IComponentDescriptor* component = effect.NewComponentDescriptor();
        if (component == nullptr) {
            // A component the host does not make is passed over, and the remaining layouts are
            // still described.
            continue;
        }
        DeclareFields(*component, info);
        aax::IPropertyMap* properties = component->NewPropertyMap();
        if (properties != nullptr) {
            FillProperties(*properties, layouts[i]);
        }
        // The process procedure is added even when no property map was made; properties is then
        // null.
        component->AddProcessProc(&YAAXProcessCallback, properties);
        effect.AddComponent(component);
    }
}

aax::Result YAAXGetEffectDescriptions(aax::ICollection* collection) {
    aax::IEffectDescriptor* effect = collection != nullptr ? collection->NewDescriptor() : nullptr;
    if (effect == nullptr) {
        return aax::kErrorNullObject;
    }
    YAAXPluginInformation info;
    // An exception from building the temporary plug-in leaves this function before AddEffect, so
    // the collection gets no half-described effect.
    YAAXDispatchGetPluginInformation(lh::hosts::kProductName, lh::hosts::kProductCategory, &info);
    YAAXDescribeEffect(*effect, info);
    collection->AddEffect(lh::hosts::kProductName, effect);
    collection->SetManufacturerName(lh::hosts::kVendorName);
    collection->AddPackageName(lh::hosts::kProductName);
    collection->SetPackageVersion(uint32_t(lh::hosts::kProductVersion));
    return aax::kSuccess;
}
