#pragma once
// The large resource library packs many files into one: the files' bytes
// (each stored plainly or as one zlib or bzip2 stream) followed by a
// definition tree that lists them, the MD5 digest of that definition, its
// stored size (int64) and a flags word (int32). It is written once by
// Build and read by mapping the file and opening single entries.
#include <cstdint>

#include "io/streams/YFileStream.h"
#include "io/streams/YMemoryStream.h"
#include "io/streams/YZlibStream.h"
#include "io/xml/YXmlNode.h"

class YStringArray;

// Flags of a large library.
enum : int32_t {
    kLargeLibraryCompressEntries = 0x01,
    kLargeLibraryCompressDefinition = 0x02,
    kLargeLibraryBzip2 = 0x04,
    kLargeLibrarySingleThread = 0x08,
    kLargeLibraryScramble = 0x10,  // obfuscation only, never protection
};

// Stored definitions larger than this are refused.
inline constexpr int64_t kMaxLargeLibraryDefinitionBytes = 0x200000;
// Bytes of the trailer behind the definition.
inline constexpr int64_t kLargeLibraryTrailerBytes = 28;

// Gives Build the data of each element: a new stream that Build reads to its
// end and deletes, or null to skip the element.
class YLargeResourceSource {
public:
    virtual ~YLargeResourceSource() = default;
    virtual YStream* OpenEntrySource(void* context, YXmlNode* element) = 0;
};

// Files named by "file" elements (below the root), relative to a base
// folder: context is a const YString* with the folder.
class YLargeResourceFileSource : public YLargeResourceSource {
public:
    YStream* OpenEntrySource(void* context, YXmlNode* element) override;
};

// The reader of one entry: a size-limited view of its bytes as they were
// before compression. A compressed entry inflates to kMaxDecompressedSize
// at most, whatever size the file gives it.
class YLargeResourceEntry {
public:
    enum : int32_t { kPlain = 0, kZlib = 1, kBzip2 = 2 };

    YLargeResourceEntry() = default;
    ~YLargeResourceEntry();
    YLargeResourceEntry(const YLargeResourceEntry&) = delete;
    YLargeResourceEntry& operator=(const YLargeResourceEntry&) = delete;

    // view is the mapped file or null (then the source stream is read
    // directly from fileStart); every earlier decompression is ended first.
    void Attach(const uint8_t* view, YStream* source, int64_t fileStart, int64_t fileSize, int64_t viewLength,
                int32_t type, bool scramble);
    // The entry's bytes; at most the entry's size.
    YStream& GetStream() { return *View; }

private:
    void Detach() noexcept;

    YMemoryStream Memory;
    YZlibStream Zlib;
    YBzip2Stream Bzip2;
    YSizeStream* View = nullptr;
};

// Once read, the library is the root of its definition tree.
class YLargeResourceLibrary : public YXmlNode {
public:
    YLargeResourceLibrary() = default;
    ~YLargeResourceLibrary();

    static void* operator new(size_t size) { return ::operator new(size); }
    static void operator delete(void* block) { ::operator delete(block); }

    // Writes a library of root's tree from the output's position. Elements
    // the provider gives data for gain "filestart" and "filesize". With
    // compressed entries and without kLargeLibrarySingleThread the entries
    // are compressed on the shared worker pool; entries that fail there are
    // left out, and Build throws their messages once the library is
    // written.
    static void Build(void* context, YXmlNode& root, YStream& output, YLargeResourceSource& provider, int32_t flags);

    // Reads the trailer and the definition; the stream must stay open for
    // OpenEntry. A refused library leaves the previous tree as it was.
    void Read(YStream& stream);
    void Open(const YString& path);
    // A new reader of the entry element's bytes; the caller deletes it.
    YLargeResourceEntry* OpenEntry(YXmlNode& element);
    int32_t GetFlags() const { return Flags; }

    // Appends a "dir" child for an existing folder, else a "file" child,
    // with the attribute "path".
    static void AddPath(const YString& path, YXmlNode& parent);
    static void AddPaths(const YStringArray& paths, YXmlNode& parent);

private:
    // Read's work, run so that memory running out is a refusal.
    void ReadChecked(YStream& stream);

    YMappedFile Mapping;
    YStream* Source = nullptr;
    int32_t Flags = 0;
};

// Writes the definition block and the 28-byte trailer of root's tree.
void WriteLargeLibraryDefinition(const YXmlNode& root, YStream& output, int32_t flags);
