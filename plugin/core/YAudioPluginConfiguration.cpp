// Where the plug-in finds its two configuration files: the vendor's
// process-wide options and the product's own settings.
#include "io/files/YFile.h"
#include "io/module/YModule.h"
#include "io/xml/YXmlNode.h"
#include "plugin/core/YAudioPlugin.h"
#include "plugin/state/YPluginConfiguration.h"

namespace {

const YString kPluginConfigurationFile = "YPluginConfiguration.xml"_ys;
const YString kGlobalConfigurationFile = "GlobalConfiguration.xml"_ys;

}  // namespace

void YAudioPlugin::ReadGlobalOptions() {
    YProcessGlobalOptions::ReadOnce(YModule::GetVendorDataPath_File_User(kPluginConfigurationFile, false));
}

// Reads the same vendor file as ReadGlobalOptions, but into the caller's tree.
void YAudioPlugin::LoadPluginConfigurationFile(YXmlNode& tree) {
    LoadConfigurationFile(YModule::GetVendorDataPath_File_User(kPluginConfigurationFile, false), tree);
}

// With ownFolder the path is built from GetNameAt(1) and needs no module; otherwise the module
// that created the plug-in supplies it.
void YAudioPlugin::LoadGlobalConfiguration(YXmlNode& tree, bool ownFolder) {
    YString path;
    if (ownFolder) {
        path = YFile::JoinPath(YModule::GetDataPath_User(GetNameAt(1), false), kGlobalConfigurationFile);
    } else if (createInfo_.module != nullptr) {
        path = createInfo_.module->GetDataPath_File_User(kGlobalConfigurationFile, false);
    }
    // Without ownFolder and without a module, the path is still empty here and is passed on as it
    // is.
    LoadConfigurationFile(path, tree);
}

// Writes to the module's path only, so LoadGlobalConfiguration finds the result with ownFolder
// false. Unlike the load, a missing module throws here, before anything is written.
void YAudioPlugin::SaveGlobalConfiguration(YXmlNode& tree) {
    if (createInfo_.module == nullptr) {
        throw YException("The plugin has no module folder to save its configuration in."_ys);
    }
    SaveGlobalConfigurationFile(tree, createInfo_.module->GetDataPath_File_User(kGlobalConfigurationFile, false));
}
