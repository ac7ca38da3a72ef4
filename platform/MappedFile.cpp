#include "platform/MappedFile.h"

#include "platform/Errors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lh::platform {
namespace {

// Closes the descriptor on every path out of Open; the mapping outlives it.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

MappedFile::~MappedFile() { Close(); }

bool MappedFile::Open(const std::string& path) {
    Close();
    const Descriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat status {};
    if (file.fd < 0)
        failed_ = Step::Open;
    else if (fstat(file.fd, &status) != 0)
        failed_ = Step::Size;
    else if (!S_ISREG(status.st_mode) || status.st_size <= 0) {
        // Windows cannot map an empty file either; folders and devices are no
        // files to map.
        errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        failed_ = Step::CreateMapping;
    } else {
        void* view = mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ, MAP_PRIVATE, file.fd, 0);
        if (view != MAP_FAILED) {
            data_ = static_cast<const uint8_t*>(view);
            size_ = status.st_size;
            return true;
        }
        failed_ = Step::MapView;
    }
    return SetLastErrorFromErrno();
}

void MappedFile::Close() {
    if (data_ != nullptr) munmap(const_cast<uint8_t*>(data_), static_cast<size_t>(size_));
    data_ = nullptr;
    size_ = 0;
    failed_ = Step::None;
}

}  // namespace lh::platform
