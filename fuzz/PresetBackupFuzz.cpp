// A preset backup from outside restored into a temporary vendor folder:
// the library opens or is refused, each entry is written or refused, and
// nothing is ever written outside the vendor folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/errors/YException.h"
#include "presets/manager/YPresetBackup.h"

namespace {

namespace fs = std::filesystem;

struct Sandbox {
    Sandbox() {
        char pattern[] = "/tmp/lh-fuzz-backup-XXXXXX";
        root = mkdtemp(pattern);
        vendor = root + "/vendor";
        library = root + "/in.presetbackup";
    }
    std::string root, vendor, library;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Sandbox* box = new Sandbox;
    fs::remove_all(box->vendor);
    fs::create_directories(box->vendor);
    std::ofstream(box->library, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), long(size));
    try {
        RestorePresets(YString::FromCString(box->library.c_str()), YString::FromCString(box->vendor.c_str()));
    } catch (const YException&) {
    }
    // Only the library and the vendor folder may exist in the sandbox.
    for (const auto& entry : fs::directory_iterator(box->root)) {
        const std::string name = entry.path().filename().string();
        if (name != "vendor" && name != "in.presetbackup") std::abort();
    }
    return 0;
}
