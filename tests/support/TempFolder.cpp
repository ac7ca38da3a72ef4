/*
 * Lets mkdtemp name and create the folder, then deletes by the stored path.
 */
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace lh::test {

TempFolder::TempFolder() {
    std::string base = std::filesystem::temp_directory_path().string() + "/lanternhall-test-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable copy.
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempFolder::~TempFolder() {
    // With ec, a failed removal does not throw from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace lh::test
