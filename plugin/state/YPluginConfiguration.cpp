/*
 * Reads the process-wide options from a settings tree and publishes them through a flag. options_
 * is filled under the lock and read_ is then set with release order, so a thread that sees IsRead
 * return true also sees the filled options. A YException on loading counts as an empty file, which
 * leaves the options read and at their defaults.
 */
#include "plugin/state/YPluginConfiguration.h"

#include <mutex>

#include "core/errors/YException.h"
#include "io/xml/YXmlNode.h"

namespace {

// Made on first use, so it is ready even for a call during static initialisation.
std::mutex& ReadLock() {
    static std::mutex lock;
    return lock;
}

void ReadOption(YXmlNode& root, const YHashedString& key, uint8_t& value, uint8_t defaultValue) {
    // GetAttribute without a key returns what HasAttribute just found, so the two must stay in
    // this order. A stored 256 keeps only its low byte and becomes 0.
    value = root.HasAttribute(key) ? uint8_t(root.GetAttribute().ToInt()) : defaultValue;
}

}  // namespace

YPluginGlobalOptions YProcessGlobalOptions::options_;
std::atomic<bool> YProcessGlobalOptions::read_{false};

void ReadPluginGlobalOptions(YXmlNode& root, YPluginGlobalOptions& options) {
    const YPluginGlobalOptions defaults;
    ReadOption(root, "ACM"_yh, options.acm, defaults.acm);
    ReadOption(root, "Surround"_yh, options.surround, defaults.surround);
    ReadOption(root, "Ambisonics"_yh, options.ambisonics, defaults.ambisonics);
    ReadOption(root, "ConfirmationEnabled"_yh, options.confirmationEnabled, defaults.confirmationEnabled);
    ReadOption(root, "DefaultColorsByType"_yh, options.defaultColorsByType, defaults.defaultColorsByType);
    ReadOption(root, "AllowStyleChangeToFit"_yh, options.allowStyleChangeToFit, defaults.allowStyleChangeToFit);
}

void LoadConfigurationFile(const YString& path, YXmlNode& tree) {
    try {
        tree.LoadFromFile(path);
    } catch (const YException&) {
        tree.Clear();
        tree.SetName("Configuration"_ys);
    }
}

void SaveGlobalConfigurationFile(YXmlNode& tree, const YString& path) {
    tree.SetName("Configuration"_ys);
    tree.RemoveSubItems("BandPluginDefaultSettings"_ys);
    tree.SaveToFile(path, true);
}

int32_t SelectEditorDesign(int32_t gui, int32_t guiCount) {
    if (guiCount <= 0) {
        return 0;
    }
    const int32_t design = gui % guiCount;
    // The remainder takes the sign of gui: -1 among 4 designs leaves -1, which becomes 3.
    return design < 0 ? design + guiCount : design;
}

void YProcessGlobalOptions::ReadOnce(const YString& path) {
    if (IsRead()) {
        return;
    }
    std::lock_guard<std::mutex> hold(ReadLock());
    // Checked again because another thread may have finished the read while this one waited; the
    // mutex already gives the ordering.
    if (!read_.load(std::memory_order_relaxed)) {
        YXmlNode tree;
        LoadConfigurationFile(path, tree);
        ReadPluginGlobalOptions(tree, options_);
        read_.store(true, std::memory_order_release);
    }
}

// Get takes no lock, so no other thread may use the options during this call.
void YProcessGlobalOptions::Reread(const YString& path) {
    std::lock_guard<std::mutex> hold(ReadLock());
    YXmlNode tree;
    LoadConfigurationFile(path, tree);
    ReadPluginGlobalOptions(tree, options_);
    read_.store(true, std::memory_order_release);
}
