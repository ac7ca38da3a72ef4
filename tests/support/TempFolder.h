#pragma once
// A fresh folder under the system's temporary folder, removed with all its
// contents when the object goes away.
#include <string>

namespace lh::test {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    // Path of an entry inside the folder.
    std::string Join(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace lh::test
