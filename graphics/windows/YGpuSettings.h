#pragma once
// The process-wide GUI switches kept in "GPU.xml" in the vendor's per-user
// folder, shared by every plug-in of the vendor. Each switch is a process
// global that the rest of the program reads directly; it holds its start
// value until the file is read (when the window list is made) and the key's
// default when the file lacks the key. Switches that lower layers own
// ("PluginSleepOnSilence", "SaturationAntialiasing", "DisableYBX") stay
// theirs; the file only reads and writes them.
//
// Reads are lock-free from any thread (single bytes and 32-bit integers);
// writes happen on the GUI thread only, while the file is read or a menu
// switch changes.
#include <atomic>
#include <cstdint>

#include "core/strings/YString.h"

class YXmlNode;

struct YGpuSettings {
    // 0: software drawing; otherwise OpenGL first; 2: without the frame
    // buffer object. Cleared for the process when an OpenGL set-up fails.
    static std::atomic<int32_t> enable;
    static std::atomic<bool> hdpi;
    static std::atomic<int32_t> fps;
    static std::atomic<bool> enablePluginKeyboardInput;
    static std::atomic<bool> forwardPluginKeyboardInput;
    static std::atomic<bool> checkForUpdates;
    static std::atomic<int32_t> samplePreloadingLength;
    static std::atomic<int32_t> sampleMaxMemory;
    static std::atomic<bool> sampleMinimizeSize;
    static std::atomic<int32_t> parallelLoadingThreads;
    static std::atomic<bool> tabletMode;
    // GUI thread only.
    static YString& SampleRoot();
    // The parent of the program-files folder joined with "Samples".
    static const YString& DefaultSampleFolder();

    // Every switch back to its start value (the file not read).
    static void ResetToStartValues();
};

// The walk over the fifteen keys in file order: load sets the switches from
// element's attributes (absent keys take their defaults); save sets the
// attributes that differ from their defaults and removes the rest. Other
// attributes are left alone. GUI thread.
void StoreGuiConfiguration(bool load, YXmlNode& element);

// The path of "GPU.xml" in the vendor's per-user folder.
YString GetGpuSettingsPath();
// Reads the file at path; a missing, unreadable or malformed file leaves
// every switch as it was. GUI thread.
void LoadGpuSettings(const YString& path);
// Writes the switches into the file at path as text XML, keeping what else
// the file held. A failed write raises the stream's YException. GUI thread.
void SaveGpuSettings(const YString& path);
