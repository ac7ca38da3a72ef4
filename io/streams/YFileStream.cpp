/*
 * Carries stream calls to C library file handles and to mapped files, and turns failures into
 * stream exceptions that hold the file name and the system's error text. A file opened for
 * replacement is written to a temporary beside the target; closing then commits or discards it,
 * and that choice falls in one place, CloseHandles. The console stream reuses the same handle
 * pair, but binds handles it does not own and must unbind them before the base destructor runs. In
 * the file stream errors travel through errno, so a failure learned another way is stored there
 * before the message is built.
 */
#include "io/streams/YFileStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/text/Utf8.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"

namespace {

YString Quoted(const char* before, const YString& name, const char* middle, const YString& detail, const char* after) {
    YString text = YString::Literal(before);
    text += name;
    text += YString::Literal(middle);
    text += detail;
    text += YString::Literal(after);
    return text;
}

// Both write modes also allow reading, so the read flag matters only without the write flag. Write
// alone gives "r+b", which edits an existing file in place and fails if there is none. Write with
// create gives "w+b", which empties the file; Open uses that pair only on a temporary, so the old
// content survives. Create alone gives null, which Open reports as EINVAL.
const char* ModeOf(int32_t flags) {
    if (flags & kFileWrite) return (flags & kFileCreate) ? "w+b" : "r+b";
    return (flags & kFileRead) ? "rb" : nullptr;
}

YString LastErrorText() { return FromSystemText(lh::platform::GetLastErrorText()); }

}  // namespace

std::string ToSystemPath(const YString& path) {
    const YByteBuffer bytes = EncodeUtf8(path, false);
    return std::string(reinterpret_cast<const char*>(bytes.data), static_cast<size_t>(bytes.size));
}

YString FromSystemText(const std::string& text) {
    YByteBuffer bytes;
    bytes.Borrow(text.data(), static_cast<int64_t>(text.size()));
    return DecodeUtf8(bytes);
}

YString GetErrnoText() { return YString::FromCString(std::strerror(errno)); }

// ---- YFileStream ----

YFileStream::YFileStream(const YString& name, int32_t flags) { Open(name, flags); }

YFileStream::~YFileStream() {
    // A save that is being unwound by an exception must not replace the old
    // file with a partial one.
    const bool unwinding = std::uncaught_exceptions() > uncaughtAtOpen_;
    try {
        CloseHandles(!unwinding);
    } catch (...) {
        // Destructors cannot report; Close does.
    }
}

void YFileStream::Close() { CloseHandles(true); }

// Ends both the normal close and the abandoned save: with commit false the temporary is dropped
// quietly, with commit true it is put in place or the call throws. With nothing open it ends at
// the empty-target return, so repeated calls do nothing.
void YFileStream::CloseHandles(bool commit) {
    bool flushed = true;
    if (read_) flushed = std::fclose(read_) == 0;
    // A file opened by Open has one handle in both members, and closing it twice would be
    // undefined. The fclose stands before flushed so that it runs even if the first close failed.
    if (write_ && write_ != read_) flushed = std::fclose(write_) == 0 && flushed;
    const int closeError = errno;
    read_ = write_ = nullptr;
    lastOp_ = LastOp::None;
    // Both paths are cleared before anything can throw, so a later Close or the destructor does
    // not try to commit or discard the same temporary again.
    const std::string temporary = std::exchange(openedPath_, std::string());
    const std::string target = std::exchange(targetPath_, std::string());
    if (target.empty()) return;
    if (!commit || !flushed) {
        lh::platform::DiscardTemporaryFile(temporary);
        if (commit) {
            // Discarding the temporary may have changed errno, so the value from the failed close
            // is put back for the message.
            errno = closeError;
            ThrowWriteError();
        }
        return;
    }
    if (!lh::platform::CommitTemporaryFile(temporary, target)) {
        errno = lh::platform::GetLastError();
        ThrowWriteError();
    }
}

void YFileStream::BindHandles(std::FILE* read, std::FILE* write) {
    read_ = read;
    write_ = write;
}

void YFileStream::Open(const YString& name, int32_t flags) {
    Close();
    if (!name.IsEmpty()) name_ = name;
    if (name_.IsEmpty()) ThrowStreamError("Empty filename cannot be created. This is an internal error.", 0);
    const std::string path = ToSystemPath(name_);
    std::string target;
    std::string opened = path;
    if ((flags & kFileReplace) == kFileReplace) {
        opened = lh::platform::CreateTemporaryFileBeside(path);
        if (opened.empty())
            errno = lh::platform::GetLastError();
        else
            target = path;
    }
    const char* mode = ModeOf(flags);
    std::FILE* handle = nullptr;
    if (!mode)
        errno = EINVAL;
    else if (lh::platform::FolderExists(path))
        errno = EISDIR;  // the C library would open a folder
    else if (!opened.empty())
        handle = std::fopen(opened.c_str(), mode);
    if (!handle) {
        // The text is taken first because discarding the temporary may change errno.
        const YString error = GetErrnoText();
        if (!target.empty()) lh::platform::DiscardTemporaryFile(opened);
        if (flags & kFileCreate)
            ThrowStreamError(Quoted("File \"", name_,
                                    "\" could not be created. Make sure there is no write-protected file already "
                                    "existing.\nError: \"",
                                    error, "\"."),
                             257);
        ThrowStreamError(
            Quoted("File \"", name_, "\" could not be opened. Make sure that it exists.\nError: \"", error, "\"."),
            257);
    }
    read_ = write_ = handle;
    openedPath_ = opened;
    targetPath_ = target;
    // The destructor compares counts rather than asking whether any exception is active. A stream
    // opened by cleanup code during unwinding records 1 and still commits if the count is 1 when
    // it is destroyed; a further exception raises it to 2 and the temporary is dropped.
    uncaughtAtOpen_ = std::uncaught_exceptions();
    sizeAtOpen_ = GetSize();
}

void YFileStream::CheckOpen() const {
    if (!read_ && !write_) ThrowStreamError("File stream is not initialized.", 258);
}

void YFileStream::ThrowWriteError() const {
    ThrowStreamError(Quoted("Error writing to file \"", name_, "\", error \"", GetErrnoText(), "\"."), 256);
}

// Seeking by zero satisfies that rule without moving the position. Separate read and write
// handles, as on the console, do not need it.
void YFileStream::SwitchTo(LastOp op) {
    if (lastOp_ != LastOp::None && lastOp_ != op && read_ == write_) std::fseek(read_, 0, SEEK_CUR);
    lastOp_ = op;
}

void YFileStream::Write(const void* data, int64_t size) {
    CheckOpen();
    if (size <= 0) return;
    SwitchTo(LastOp::Write);
    auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const size_t written = std::fwrite(bytes, 1, static_cast<size_t>(size), write_);
        if (written == 0) ThrowWriteError();
        bytes += written;
        size -= static_cast<int64_t>(written);
    }
}

int64_t YFileStream::Read(void* buffer, int64_t size) {
    CheckOpen();
    if (size <= 0) return 0;
    SwitchTo(LastOp::Read);
    const size_t got = std::fread(buffer, 1, static_cast<size_t>(size), read_);
    // A short count at the end of the file is a normal result; only a stream error throws.
    if (static_cast<int64_t>(got) < size && !std::feof(read_) && std::ferror(read_))
        ThrowStreamError(Quoted("Error reading from file \"", name_, "\", error \"", GetErrnoText(), "\"."), 256);
    return static_cast<int64_t>(got);
}

int64_t YFileStream::Seek(int64_t offset, int32_t origin) {
    CheckOpen();
    if (origin < kSeekStart || origin > kSeekEnd) ThrowStreamError("Invalid seek origin.", 2);
    static constexpr int kOrigins[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    // long is 64 bits on every platform this builds for.
    static_assert(sizeof(long) == sizeof(int64_t));
    if (std::fseek(read_, static_cast<long>(offset), kOrigins[origin]) != 0)
        ThrowStreamError(Quoted("Error performing seek \"", name_, "\", error \"", GetErrnoText(), "\"."), 256);
    lastOp_ = LastOp::None;
    return GetPosition();
}

int64_t YFileStream::GetPosition() {
    CheckOpen();
    return static_cast<int64_t>(std::ftell(read_));
}

void YFileStream::Flush() {
    CheckOpen();
    if (std::fflush(write_) != 0) ThrowWriteError();
}

bool YFileStream::IsEnd() { return GetPosition() >= sizeAtOpen_; }

void YFileStream::Truncate() {
    CheckOpen();
    const int64_t position = GetPosition();
    // The resize works on the file by path and knows nothing of the C library's buffer, so
    // buffered bytes must reach the file first. When replacing, openedPath_ is the temporary, and
    // the old file keeps its length.
    Flush();
    std::error_code error;
    std::filesystem::resize_file(openedPath_, static_cast<uintmax_t>(position), error);
    if (error) {
        errno = error.value();
        ThrowWriteError();
    }
}

// Measures by seeking to the end and back, so bytes still in the write buffer are counted too. The
// seeks also serve as the positioning call between a read and a write, hence the reset of lastOp_.
int64_t YFileStream::GetSize() {
    CheckOpen();
    const long position = std::ftell(read_);
    std::fseek(read_, 0, SEEK_END);
    const long size = std::ftell(read_);
    std::fseek(read_, position, SEEK_SET);
    lastOp_ = LastOp::None;
    return static_cast<int64_t>(size);
}

// ---- YConsoleStream ----

YConsoleStream::YConsoleStream() : YConsoleStream(stdin, stdout) {}

YConsoleStream::YConsoleStream(std::FILE* input, std::FILE* output) { BindHandles(input, output); }

YConsoleStream::~YConsoleStream() {
    // The standard handles belong to the process.
    BindHandles(nullptr, nullptr);
}

void YConsoleStream::Write(const void* data, int64_t size) {
    CheckOpen();
    auto* bytes = static_cast<const uint8_t*>(data);
    for (int64_t i = 0; i < size; ++i) std::fputc(bytes[i], WriteHandle());
}

int64_t YConsoleStream::Read(void* buffer, int64_t size) {
    CheckOpen();
    auto* bytes = static_cast<uint8_t*>(buffer);
    int64_t count = 0;
    // fgetc returns an int so that EOF differs from the byte 0xFF; c must not be narrowed before
    // the comparison.
    for (int c; count < size && (c = std::fgetc(ReadHandle())) != EOF;) bytes[count++] = static_cast<uint8_t>(c);
    return count;
}

uint8_t YConsoleStream::ReadLine(char* buffer, int64_t size) {
    CheckOpen();
    if (size < 1) return kLinePartial;
    const int room = static_cast<int>(std::min<int64_t>(size, INT32_MAX));
    if (!std::fgets(buffer, room, ReadHandle())) {
        buffer[0] = 0;
        return kLineNoData;
    }
    // A CR cuts the line where it stands, as does the LF that ends it.
    if (char* cr = std::strrchr(buffer, '\r')) *cr = 0;
    // For "abc\r\n" the CR cut already leaves "abc" and this search finds nothing; it matters for
    // lines that end in LF alone.
    if (char* lf = std::strrchr(buffer, '\n')) *lf = 0;
    return kLineRead;
}

void YConsoleStream::WriteString(const YString& text) {
    YStream::WriteString(text);
    std::fflush(WriteHandle());
}

void YConsoleStream::WriteLine(const YString& text) {
    WriteString(text);
    std::fputc('\n', WriteHandle());
}

// ---- YMappedFile ----

void YMappedFile::Open(const YString& name) {
    Close();
    name_ = name;
    if (map_.Open(ToSystemPath(name))) {
        size_ = map_.Size();
        return;
    }
    const char* what = "Could not map file ";
    const char* rest = " to memory. Error: ";
    using Step = lh::platform::MappedFile::Step;
    // The texts set above cover a failure of the mapping step itself. The other steps swap in
    // their own words around the name, for example "Could not open file X for mapping. Error:
    // ...".
    switch (map_.FailedStep()) {
        case Step::Open:
            what = "Could not open file ";
            rest = " for mapping. Error: ";
            break;
        case Step::Size:
            what = "Could not retrieve size of file ";
            rest = " for mapping. Error: ";
            break;
        case Step::CreateMapping:
            what = "Could not create file mapping for ";
            rest = ". Error: ";
            break;
        default: break;
    }
    ThrowStreamError(Quoted(what, name, rest, LastErrorText(), ""), 0);
}

void YMappedFile::Close() {
    map_.Close();
    size_ = 0;
    name_ = YString();
}

int64_t YMappedFile::Read(void* buffer, int64_t size) {
    return ReadFromBlock(map_.Data(), size_, position_, buffer, size);
}

int64_t YMappedFile::Seek(int64_t offset, int32_t origin) {
    position_ = ClampedSeekTarget(offset, origin, position_, size_);
    return position_;
}
