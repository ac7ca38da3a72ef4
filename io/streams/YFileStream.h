#pragma once
// Streams bound to the file system: buffered files, the console, and whole
// files mapped read-only into memory.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/text/YStream.h"
#include "platform/MappedFile.h"

// Open flags of YFileStream.
enum : int32_t {
    kFileRead = 1,
    kFileWrite = 2,
    kFileCreate = 4,
    kFileReplace = kFileWrite | kFileCreate,
};

// The path as the system wants it (UTF-8), and system texts back.
std::string ToSystemPath(const YString& path);
YString FromSystemText(const std::string& text);
// The run-time library's message for the current errno value.
YString GetErrnoText();

// Keeps the file name for messages and reopening.
class YNamedStream : public YStream {
public:
    const YString& GetName() const { return name_; }

protected:
    YString name_;
};

// A file read and written through the run-time library's buffered handles.
//
// Replacing a file (kFileReplace) never touches the old file until the new
// one is complete: the data goes to a temporary file beside it, which Close
// flushes and renames over the target. If the stream is destroyed while an
// exception unwinds, the temporary file is dropped and the old file stays.
class YFileStream : public YNamedStream {
public:
    YFileStream() = default;
    YFileStream(const YString& name, int32_t flags);
    ~YFileStream() override;

    // An empty name reopens the stored one.
    void Open(const YString& name, int32_t flags);
    // Closes the handles; a replaced file is put in place here, and a
    // failure to do so throws.
    void Close();

    void Write(const void* data, int64_t size) override;
    int64_t Read(void* buffer, int64_t size) override;
    // Returns the new position.
    int64_t Seek(int64_t offset, int32_t origin) override;
    int64_t GetPosition() override;
    void Flush() override;
    bool IsEnd() override;
    void Truncate() override;
    int64_t GetSize() override;
    bool IsOpen() override { return read_ != nullptr || write_ != nullptr; }

protected:
    void CheckOpen() const;
    // The console stream binds the standard handles.
    void BindHandles(std::FILE* read, std::FILE* write);
    [[noreturn]] void ThrowWriteError() const;
    std::FILE* ReadHandle() const { return read_; }
    std::FILE* WriteHandle() const { return write_; }

private:
    enum class LastOp { None, Read, Write };
    // The C library needs a positioning call between a read and a write.
    void SwitchTo(LastOp op);
    void CloseHandles(bool commit);

    int64_t sizeAtOpen_ = 0;
    std::FILE* read_ = nullptr;
    std::FILE* write_ = nullptr;
    LastOp lastOp_ = LastOp::None;
    std::string openedPath_;  // the file the handle is on (a temporary when replacing)
    std::string targetPath_;  // the file a temporary replaces; empty otherwise
    int uncaughtAtOpen_ = 0;
};

// Standard input and output. Text is written as UTF-8.
class YConsoleStream : public YFileStream {
public:
    YConsoleStream();
    // For tests: other handles in place of the standard ones.
    YConsoleStream(std::FILE* input, std::FILE* output);
    ~YConsoleStream() override;

    void Write(const void* data, int64_t size) override;
    int64_t Read(void* buffer, int64_t size) override;
    uint8_t ReadLine(char* buffer, int64_t size) override;
    void WriteString(const YString& text) override;
    void WriteLine(const YString& text) override;
};

// A whole file mapped read-only for random access.
class YMappedFile : public YNamedStream {
public:
    YMappedFile() = default;
    ~YMappedFile() override { Close(); }

    void Open(const YString& name);
    void Close();

    int64_t Read(void* buffer, int64_t size) override;
    int64_t Seek(int64_t offset, int32_t origin) override;
    int64_t GetPosition() override { return position_; }
    bool IsEnd() override { return position_ >= size_; }
    int64_t GetSize() override { return size_; }
    bool IsOpen() override { return map_.IsOpen(); }

    // The mapped bytes; valid until Close.
    const uint8_t* GetData() const { return map_.Data(); }

private:
    lh::platform::MappedFile map_;
    int64_t size_ = 0;
    int64_t position_ = 0;
};
