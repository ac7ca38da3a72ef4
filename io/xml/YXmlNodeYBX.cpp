// The YBX binary form of settings trees: the signature 00 'Y' 'B' 'X', then
// one-byte records: X (element, name, zero byte), A (attribute name, zero
// byte, variant record), V (element value), '/' (end of a child element)
// and '~' (end of the root and of the document).
#include <cstring>

#include "core/errors/YException.h"
#include "io/streams/YMemoryStream.h"
#include "io/streams/YStream.h"
#include "io/streams/YZlibStream.h"
#include "io/xml/YXmlNode.h"

namespace {

constexpr uint8_t kSignature[4] = {0x00, 'Y', 'B', 'X'};
constexpr int64_t kReadPiece = 65536;

[[noreturn]] void Fail(const char* message) {
    throw YException(YString::Literal(message), YExceptionCode::General);
}

// Names are 8-bit: a literal's bytes, or each character's byte (codes above
// 255 accent-folded to their low byte). A zero character would end the name
// early and turn the rest into records, so it is left out.
template <int N>
void WriteName(YStreamWriteBuffer& out, const YStringStorage<N>& name) {
    const int32_t n = name.Length();
    if (name.IsNarrow() && std::memchr(name.NarrowText(), 0, static_cast<size_t>(n)) == nullptr) {
        out.Write(name.NarrowText(), n);
    } else {
        YString text;
        for (int32_t i = 0; i < n; ++i) {
            if (name.CharAt(i) != 0) text.AppendChar(name.CharAt(i));
        }
        const YByteBuffer bytes = text.ToNarrowBuffer(false);
        out.Write(bytes.data, bytes.size);
    }
    out.WriteByte(0);
}

// Settings trees repeat a few names many times; the names met last are
// kept with their widened text and hash so that a repeat is one compare.
class NameCache {
public:
    const YString& ElementName(const YByteBuffer& block, int64_t& position) {
        return Lookup(elements_, block, position, [](YString& name, const YString& text) { name = text; });
    }

    const YHashedString& AttributeName(const YByteBuffer& block, int64_t& position) {
        return Lookup(attributes_, block, position, [](YHashedString& name, YString text) {
            // A name with a blank loses every character up to code 32.
            if (text.FindNoCase(YString::Literal(" "), 0) >= 0) {
                text.RemoveWhitespace();
            }
            name.Set(text);
        });
    }

private:
    static constexpr int kEntries = 16;
    template <typename Name>
    struct Entry {
        const uint8_t* bytes = nullptr;
        int64_t length = -1;
        Name name;
    };
    template <typename Name>
    struct Ring {
        Entry<Name> entries[kEntries];
        int next = 0;
    };

    // The cached name for the bytes at position (up to their zero byte,
    // which must lie in the block), made by make on a miss; moves position
    // past the zero byte.
    template <typename Name, typename Make>
    const Name& Lookup(Ring<Name>& ring, const YByteBuffer& block, int64_t& position, Make&& make) {
        const int64_t length = ByteBufferStringLength(block, position);
        const uint8_t* bytes = block.data + position;
        position += length + 1;
        for (Entry<Name>& e : ring.entries) {
            if (e.length == length && std::memcmp(e.bytes, bytes, static_cast<size_t>(length)) == 0) {
                return e.name;
            }
        }
        Entry<Name>& e = ring.entries[ring.next];
        ring.next = (ring.next + 1) % kEntries;
        YString text;
        text.AssignNarrow(reinterpret_cast<const char*>(bytes), static_cast<int32_t>(length));
        make(e.name, text);
        e.bytes = bytes;
        e.length = length;
        return e.name;
    }

    Ring<YString> elements_;
    Ring<YHashedString> attributes_;
};

void ReadExactly(YStream& stream, uint8_t* buffer, int64_t size) {
    int64_t done = 0;
    while (done < size) {
        const int64_t got = stream.Read(buffer + done, size - done);
        if (got <= 0) {
            Fail("Not an YBX file.");
        }
        done += got;
    }
}

void ReadAttribute(YXmlNode& element, const YByteBuffer& block, int64_t& position, NameCache& names) {
    const YHashedString& name = names.AttributeName(block, position);
    auto* entry = new YXmlAttribute;
    try {
        position = entry->value.ReadBinary(block, position);
        entry->name = name;
    } catch (...) {
        delete entry;
        throw;
    }
    element.GetAttributes().Append(entry);
}

// Builds the records into root, which is empty. Every read is checked
// against the end of the data, records that need an open element refuse to
// run without one, and nesting is capped.
void BuildFromYBX(YXmlNode& root, const YByteBuffer& block) {
    YXmlNode* current = nullptr;
    NameCache names;
    int32_t depth = 0;
    int64_t position = 0;
    for (;;) {
        if (position >= block.size) {
            Fail("Unexpected YBX end.");
        }
        const uint8_t command = block.data[position++];
        if (command != 'X' && current == nullptr) {
            Fail("Incorrect YBX command identifier.");
        }
        switch (command) {
            case 'X': {
                const YString& name = names.ElementName(block, position);
                if (current == nullptr) {
                    root.SetName(name);
                    current = &root;
                } else {
                    if (++depth > kMaxXmlDepth) {
                        ThrowInvalidXmlContents(YString::Literal("Elements are nested too deeply."));
                    }
                    current = current->AddSubItem(name);
                }
                break;
            }
            case 'A': ReadAttribute(*current, block, position, names); break;
            case 'V': position = current->GetValue().ReadBinary(block, position); break;
            case '/':
                if (current == &root) {
                    Fail("Incorrect YBX ending.");
                }
                current = current->GetParent();
                --depth;
                break;
            case '~':
                if (current == &root) {
                    return;
                }
                Fail("Unexpected YBX end.");
            default: Fail("Incorrect YBX command identifier.");
        }
    }
}

}  // namespace

void YXmlNode::WriteYBX(YStream& stream, bool compressed) const {
    if (IsYBXDisabled()) {
        WriteText(stream, compressed, false);
        return;
    }
    if (compressed) {
        YZlibStream zlib;
        zlib.Init(&stream, true, 100);
        WriteYBX(zlib, false);
        zlib.Terminate();
        zlib.End();
        return;
    }
    YStreamWriteBuffer buffer(stream, 1024);
    buffer.Write(kSignature, 4);
    WriteYBXElement(buffer, 0);
    buffer.Flush();
}

void YXmlNode::WriteYBXElement(YStreamWriteBuffer& buffer, int32_t depth) const {
    WalkXmlTree(
        *this,
        [&](const YXmlNode& node, int32_t) {
            buffer.WriteByte('X');
            WriteName(buffer, node.GetName());
            for (const YXmlAttribute* a = node.GetAttributes().First(); a != nullptr; a = a->next) {
                buffer.WriteByte('A');
                WriteName(buffer, a->name.Text());
                a->value.WriteBinary(buffer);
            }
            if (!node.GetValue().IsEmpty()) {
                buffer.WriteByte('V');
                node.GetValue().WriteBinary(buffer);
            }
        },
        [&](const YXmlNode&, int32_t level) { buffer.WriteByte(depth + level < 1 ? '~' : '/'); });
}

void YXmlNode::ParseYBX(const uint8_t* data, int64_t size) {
    YByteBuffer block;
    block.Borrow(data, size);
    // Built aside and swapped in only when complete: a refused input leaves
    // this node as it was.
    YXmlNode tree;
    tree.SetName(name_);
    BuildFromYBX(tree, block);
    Clear();
    SwapContent(tree);
}

void YXmlNode::ReadYBX(YStream& stream) {
    uint8_t signature[4];
    ReadExactly(stream, signature, 4);
    if (std::memcmp(signature, kSignature, 4) != 0) {
        Fail("Not an YBX file.");
    }
    if (auto* memory = dynamic_cast<YMemoryStream*>(&stream)) {
        // Bytes already in memory are parsed where they lie.
        // The stream's own size and position, whatever a derived class says.
        const int64_t start = memory->YMemoryStream::GetPosition();
        const int64_t size = memory->YMemoryStream::GetSize() - start;
        if (size > kMaxXmlInputSize) {
            ThrowInvalidXmlContents(YString::Literal("The data is too large."));
        }
        ParseYBX(memory->GetData() + start, size);
        memory->Seek(0, kSeekEnd);
        return;
    }
    YMemoryStream data;
    uint8_t piece[kReadPiece];
    for (;;) {
        const int64_t got = stream.Read(piece, kReadPiece);
        if (got <= 0) {
            break;
        }
        if (data.GetSize() + got > kMaxXmlInputSize) {
            ThrowInvalidXmlContents(YString::Literal("The data is too large."));
        }
        data.Write(piece, got);
    }
    ParseYBX(data.GetData(), data.GetSize());
}

void YXmlNode::ReadCompressedYBX(YStream& stream) {
    int64_t start = 0;
    try {
        start = stream.GetPosition();
    } catch (const YException&) {
        start = 0;
    }
    try {
        YZlibStream zlib;
        zlib.Init(&stream, false, 0);
        ReadYBX(zlib);
        return;
    } catch (const YException&) {
        // Not compressed YBX: try the plain form from the same place.
    }
    stream.Seek(start, kSeekStart);
    ReadYBX(stream);
}
