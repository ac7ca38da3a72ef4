#pragma once
// A whole file mapped read-only into memory.
#include <cstdint>
#include <string>

namespace lh::platform {

class MappedFile {
public:
    // Which step of Open failed, so callers can report it in their words.
    enum class Step { None, Open, Size, CreateMapping, MapView };

    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps path (closing any earlier mapping first). An empty file cannot be
    // mapped and fails at the mapping step. On failure the last error is set
    // and FailedStep() tells where.
    bool Open(const std::string& path);
    void Close();

    const uint8_t* Data() const { return data_; }
    int64_t Size() const { return size_; }
    bool IsOpen() const { return data_ != nullptr; }
    Step FailedStep() const { return failed_; }

private:
    const uint8_t* data_ = nullptr;
    int64_t size_ = 0;
    Step failed_ = Step::None;
};

}  // namespace lh::platform
