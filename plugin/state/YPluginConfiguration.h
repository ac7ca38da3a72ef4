#pragma once
// The two configuration files of the vendor's plug-ins: the process-wide
// options every plug-in reads once ("YPluginConfiguration.xml", written
// outside the system) and the settings of one product that outlive projects
// and presets ("GlobalConfiguration.xml": the editor design in use). Both
// are settings trees in any stored form; a file that is missing or cannot
// be read behaves as an empty "Configuration" element.
#include <atomic>
#include <cstdint>

#include "core/strings/YString.h"

class YXmlNode;

// The process-wide options. Each keeps the low eight bits of the number in
// the file; readers treat any value but 0 as on.
struct YPluginGlobalOptions {
    uint8_t acm = 0;
    uint8_t surround = 0;
    uint8_t ambisonics = 0;
    uint8_t confirmationEnabled = 1;
    uint8_t defaultColorsByType = 1;
    uint8_t allowStyleChangeToFit = 1;
};

// Fills options from the root of a configuration tree, in the file's order;
// an attribute missing (names in any letter case) gives its default.
void ReadPluginGlobalOptions(YXmlNode& root, YPluginGlobalOptions& options);

// Loads a configuration file into tree. Any failure (no file, unreadable,
// malformed) leaves tree empty with its root named "Configuration"; nothing
// is reported. set-up or GUI thread; allocates.
void LoadConfigurationFile(const YString& path, YXmlNode& tree);

// Names the root "Configuration", drops every "BandPluginDefaultSettings"
// child and writes the tree to path (YBX compressed, or text while YBX is
// disabled) through a temporary file, so a failed save keeps the old file.
// Throws the YException of a failed write.
void SaveGlobalConfigurationFile(YXmlNode& tree, const YString& path);

// The editor design of a "GUI" value among guiCount designs: a modulo that
// is never negative; one design when guiCount is not above 0.
int32_t SelectEditorDesign(int32_t gui, int32_t guiCount);

// The process's options, read once from the vendor's file by the first
// plug-in. Reading twice at once on two threads is safe: one reads, the
// other waits for it.
class YProcessGlobalOptions {
public:
    static const YPluginGlobalOptions& Get() { return options_; }
    static bool IsRead() { return read_.load(std::memory_order_acquire); }
    // Reads path unless the options were read already. set-up thread.
    static void ReadOnce(const YString& path);
    // Reads path again, for tests and tools that change the file.
    static void Reread(const YString& path);

private:
    static YPluginGlobalOptions options_;
    static std::atomic<bool> read_;
};
