/*
 * Loads, saves and looks up a block of resource bytes and the tree that describes it. Each load
 * fills a fresh library and swaps it in as its last step, so a throw on the way leaves the target
 * as it was. The header is checked first, then the definition is parsed and the data attached, and
 * only then is the table built, because its resources point into both. For the same reason
 * resources are deleted before the tree and the data.
 */
#include "io/resources/YResourceLibrary.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/errors/YException.h"
#include "core/strings/YHashedString.h"
#include "core/text/YFormatter.h"
#include "io/streams/YFileStream.h"
#include "io/xml/YXmlIterator.h"

namespace {

constexpr int32_t kHeaderBytes = 12;
constexpr int32_t kWholeName = 2147483647;

struct LibraryHeader {
    int32_t definitionSize;
    int32_t dataSize;
};

// Joined as unsigned values, since the top byte reaches the sign bit: FF FF FF FF gives -1, which
// ReadHeader refuses as a size.
int32_t LoadInt32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void StoreInt32(YStream& stream, int32_t value) {
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    stream.Write(bytes, 4);
}

[[noreturn]] void ThrowBadLibrary() {
    throw YException(YString(), YString::Literal("Invalid resource library format."), 256);
}

// Reads the three leading integers and checks the two sizes against the
// caps and the bytes the stream still holds, before anything is allocated.
LibraryHeader ReadHeader(YStream& stream) {
    uint8_t bytes[kHeaderBytes];
    if (stream.Read(bytes, kHeaderBytes) != kHeaderBytes) {
        ThrowReadError();
    }
    const LibraryHeader header{LoadInt32(bytes + 4), LoadInt32(bytes + 8)};
    if (header.definitionSize < 0 || header.dataSize < 0 || header.definitionSize > kMaxResourceDefinitionBytes) {
        ThrowBadLibrary();
    }
    // -1 means that the stream cannot tell its size. The check is then skipped, and a short stream
    // is noticed by the later reads.
    int64_t remaining = -1;
    try {
        remaining = stream.GetSize() - stream.GetPosition();
    } catch (const YException&) {
    }
    // Added in 64 bits, because the largest sizes let through, 16777216 and 2147483647, would
    // overflow an int32.
    if (remaining >= 0 && int64_t{header.definitionSize} + header.dataSize > remaining) {
        ThrowReadError();
    }
    return header;
}

[[noreturn]] void ThrowBadEntry(const YString& id) {
    throw YExceptionFormatted(YString(),
                              YFormatter(YString::Literal("Invalid resource library entry ({0}).")).AddString(id), 256);
}

}  // namespace

// The data and the element are borrowed from the library. The size is the stored one, so for a
// compressed resource the packed size.
YResource::YResource(const YString& name, YXmlNode* element, const uint8_t* data, int32_t size, bool compressed)
    : Name(name), Compressed(compressed ? 1 : 0), Element(element) {
    Memory.Attach(data, size);
}

YResource::~YResource() { Zlib.End(); }

YStream& YResource::OpenStream() {
    Memory.Seek(0, kSeekStart);
    if (Compressed == 0) {
        return Memory;
    }
    // Ending the previous run first lets a half-read resource be opened again from its start.
    Zlib.End();
    Zlib.Init(&Memory, false, 0);
    return Zlib;
}

// Find calls this too, so looking a resource up moves the bytes under a reader that is still at
// work on it.
void YResource::Rewind() { Memory.Seek(0, kSeekStart); }

YMemoryStream& YResource::GetMemoryStream() {
    if (Compressed != 0) {
        throw YException(YString::Literal("Attempt to attach compressed resource using memory-stream."));
    }
    Memory.Seek(0, kSeekStart);
    return Memory;
}

void YResourceList::Clear(bool keep, bool free) {
    for (int32_t i = 0; i < Items.GetCount(); ++i) {
        if (!keep) {
            delete Items[i];
        }
        Items[i] = nullptr;
    }
    if (free) {
        Items.Free();
    } else {
        Items.SetCount(0);
    }
}

void YResourceList::Swap(YResourceList& other) noexcept { std::swap(Items, other.Items); }

YResourceLibrary::~YResourceLibrary() {
    Resources.Clear(false, true);
    ReleaseData();
}

// The free matches the malloc in LoadFromStreamChecked; a borrowed block still belongs to the
// caller's stream. Resetting the flag leaves an empty library that borrows nothing.
void YResourceLibrary::ReleaseData() noexcept {
    if (!DataBorrowed) {
        std::free(Data);
    }
    Data = nullptr;
    DataSize = 0;
    DataBorrowed = false;
}

void YResourceLibrary::Clear() {
    Resources.Clear(false, true);
    YXmlNode::Clear();
    ReleaseData();
}

// DataBorrowed has to travel with Data, or the wrong side would free the block. No data bytes
// move, so the resources' pointers into them stay valid, and the old content goes away with other.
void YResourceLibrary::TakeContent(YResourceLibrary& other) noexcept {
    SwapContent(other);
    Resources.Swap(other.Resources);
    std::swap(Data, other.Data);
    std::swap(DataSize, other.DataSize);
    std::swap(DataBorrowed, other.DataBorrowed);
}

void YResourceLibrary::LoadFromStream(YStream& stream) {
    RunXmlLoad([&] { LoadFromStreamChecked(stream); });
}

void YResourceLibrary::LoadFromStreamChecked(YStream& stream) {
    YResourceLibrary fresh;
    const LibraryHeader header = ReadHeader(stream);
    YMemoryStream definition;
    if (CopyStream(stream, definition, header.definitionSize) != header.definitionSize) {
        ThrowReadError();
    }
    definition.Seek(0, kSeekStart);
    fresh.YXmlNode::LoadFromStream(definition);
    if (header.dataSize > 0) {
        // Kept in fresh at once, so its destructor frees the block if the read or BuildTable
        // throws.
        fresh.Data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(header.dataSize)));
        if (fresh.Data == nullptr) {
            throw YException(YString::Literal("Out of memory."));
        }
        fresh.DataSize = header.dataSize;
        if (stream.Read(fresh.Data, header.dataSize) != header.dataSize) {
            ThrowReadError();
        }
    }
    fresh.BuildTable();
    TakeContent(fresh);
}

void YResourceLibrary::LoadFromBlock(YMemoryStream& stream) {
    RunXmlLoad([&] { LoadFromBlockChecked(stream); });
}

void YResourceLibrary::LoadFromBlockChecked(YMemoryStream& stream) {
    YResourceLibrary fresh;
    const LibraryHeader header = ReadHeader(stream);
    YMemoryStream definition;
    // ReadHeader has checked that both parts fit, so they are used where they lie. From position 0
    // with sizes 40 and 100, the definition starts at 12 and the data at 52, and the stream is
    // left at 152.
    definition.Attach(stream.GetData() + stream.GetPosition(), header.definitionSize);
    fresh.YXmlNode::LoadFromStream(definition);
    stream.Seek(header.definitionSize, kSeekCurrent);
    fresh.Data = const_cast<uint8_t*>(stream.GetData() + stream.GetPosition());
    fresh.DataSize = header.dataSize;
    fresh.DataBorrowed = true;
    stream.Seek(header.dataSize, kSeekCurrent);
    fresh.BuildTable();
    TakeContent(fresh);
}

void YResourceLibrary::LoadFromFile(const YString& path) {
    YFileStream stream(path, kFileRead);
    LoadFromStream(stream);
    stream.Close();
}

void YResourceLibrary::SaveToStream(YStream& stream) const {
    // Serialised to memory first, because its size goes in front of it.
    YMemoryStream definition;
    WriteYBX(definition, true);
    StoreInt32(stream, 0);
    StoreInt32(stream, static_cast<int32_t>(definition.GetSize()));
    StoreInt32(stream, DataSize);
    stream.Write(definition.GetData(), definition.GetSize());
    if (DataSize > 0) {
        stream.Write(Data, DataSize);
    }
}

// Entries are the children of "resources" whose names begin with
// "resource"; each must lie inside the data block.
void YResourceLibrary::BuildTable() {
    Resources.Clear(false, true);
    // A definition without this child gets an empty one and yields no resources.
    YXmlNode* list = GetOrAddSubItem(YString::Literal("resources"));
    YXmlSubItemIterator entries;
    entries.Begin(list, YString::Literal("resource"));
    while (entries.NextPrefix()) {
        YXmlNode* entry = entries.GetCurrent();
        const YString id = entry->GetRequiredAttribute("id"_yh).AsString();
        uint8_t compressed = 0;
        if (entry->HasAttribute("compressed"_yh)) {
            compressed = static_cast<uint8_t>(entry->GetAttribute().ToInt() & 0xFF);
        }
        // Checked in 64 bits before narrowing: a size of 2^32 + 1 must not
        // read as one byte.
        const int64_t size = entry->GetRequiredAttribute("size"_yh).ToInt64();
        const int64_t offset = entry->GetRequiredAttribute("offset"_yh).ToInt64();
        // Written as a subtraction so that no sum can overflow: with 100 data bytes and a size of
        // 30, offset 70 passes and 71 does not. A size above the block makes the right side
        // negative and is refused.
        if (offset < 0 || size < 0 || offset > int64_t{DataSize} - size) {
            ThrowBadEntry(id);
        }
        Resources.Append(new YResource(id, entry, Data + offset, static_cast<int32_t>(size), compressed != 0));
    }
}

YResource* YResourceLibrary::Lookup(const YString& name) const {
    // Searches in definition order, so of two entries with one name the first is found.
    for (int32_t i = 0; i < Resources.GetCount(); ++i) {
        if (Resources[i]->GetName().CompareNoCase(0, name, 0, kWholeName) == 0) {
            return Resources[i];
        }
    }
    return nullptr;
}

YResource& YResourceLibrary::Find(const YString& name) const {
    YResource* resource = Lookup(name);
    if (resource == nullptr) {
        throw YExceptionFormatted(
            YString(), YFormatter(YString::Literal("Cannot find requested resource ({0}).")).AddString(name), 0);
    }
    resource->Rewind();
    return *resource;
}

// Does not rewind, unlike Find, so a reader at work on the resource is left undisturbed.
bool YResourceLibrary::Contains(const YString& name) const { return Lookup(name) != nullptr; }
