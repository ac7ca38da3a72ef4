#pragma once
// A named collection of binary resources (images, fonts, nested libraries)
// kept as one block of bytes and a definition tree that says where each
// resource lies and whether it is zlib-compressed. The resource file beside
// the library, the built-in resources and a style's own library share one
// layout: int32 0, int32 definition size D, int32 data size S, the
// definition (any stored form of a settings tree), the data block.
#include <cstdint>
#include <cstddef>

#include "core/containers/YArray.h"
#include "core/strings/YString.h"
#include "io/streams/YMemoryStream.h"
#include "io/streams/YZlibStream.h"
#include "io/xml/YXmlNode.h"

// Definitions larger than this are refused before they are read.
inline constexpr int32_t kMaxResourceDefinitionBytes = 16 << 20;

// One entry; valid until its library is cleared or loaded again. Each
// resource has one reader at a time: opening it again restarts the stream.
class YResource {
public:
    YResource(const YString& name, YXmlNode* element, const uint8_t* data, int32_t size, bool compressed);
    ~YResource();
    YResource(const YResource&) = delete;
    YResource& operator=(const YResource&) = delete;

    // The stream to read the resource from, at its start; it belongs to the
    // resource.
    YStream& OpenStream();
    // Puts the raw bytes back at their start.
    void Rewind();
    // The raw bytes of an uncompressed resource, rewound.
    YMemoryStream& GetMemoryStream();

    const YString& GetName() const { return Name; }
    bool IsCompressed() const { return Compressed != 0; }
    YXmlNode* GetElement() const { return Element; }

private:
    YString Name;
    YMemoryStream Memory;
    YZlibStream Zlib;
    uint8_t Compressed;
    YXmlNode* Element;
};

// The owned resources of a library, in definition order.
class YResourceList {
public:
    ~YResourceList() { Clear(false, true); }
    // Deletes the resources unless keep; frees the array when free.
    void Clear(bool keep, bool free);
    void Append(YResource* resource) { Items.Append(resource); }
    int32_t GetCount() const { return Items.GetCount(); }
    YResource* operator[](int32_t index) const { return Items[index]; }
    void Swap(YResourceList& other) noexcept;

private:
    YArray<YResource*> Items;
};

// The library is itself the root of its definition tree.
class YResourceLibrary : public YXmlNode {
public:
    YResourceLibrary() = default;
    ~YResourceLibrary();

    // Libraries are whole objects, not pooled tree elements.
    static void* operator new(size_t size) { return ::operator new(size); }
    static void operator delete(void* block) { ::operator delete(block); }

    // Drops the resources, the definition tree and the data block.
    void Clear();
    // Each load replaces the whole content; a load that fails leaves the
    // previous content as it was.
    void LoadFromStream(YStream& stream);
    // Reads the layout from a memory stream in place: the data block stays
    // the stream's, which must outlive the library.
    void LoadFromBlock(YMemoryStream& stream);
    void LoadFromFile(const YString& path);
    void SaveToStream(YStream& stream) const;
    // Creates one resource per entry of the definition.
    void BuildTable();

    // Names compare without case and accents; Find throws "Cannot find
    // requested resource ({0})." when none matches.
    YResource& Find(const YString& name) const;
    bool Contains(const YString& name) const;
    int32_t GetResourceCount() const { return Resources.GetCount(); }
    YResource& GetResource(int32_t index) const { return *Resources[index]; }
    int32_t GetDataSize() const { return DataSize; }

private:
    // The loads' work, run so that memory running out is a refusal.
    void LoadFromStreamChecked(YStream& stream);
    void LoadFromBlockChecked(YMemoryStream& stream);
    YResource* Lookup(const YString& name) const;
    void ReleaseData() noexcept;
    void TakeContent(YResourceLibrary& other) noexcept;

    YResourceList Resources;
    uint8_t* Data = nullptr;
    int32_t DataSize = 0;
    bool DataBorrowed = false;
};
