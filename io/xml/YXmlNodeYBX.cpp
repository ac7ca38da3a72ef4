// The YBX binary form of settings trees: the signature 00 'Y' 'B' 'X', then
// one-byte records: X (element, name, zero byte), A (attribute name, zero
// byte, variant record), V (element value), '/' (end of a child element)
// and '~' (end of the root and of the document).
#include <cstring>

#include "core/errors/YException.h"
#include "io/streams/YMemoryStream.h"
#include "core/text/YStream.h"
#include "io/streams/YZlibStream.h"
#include "io/xml/YXmlNode.h"

namespace {

constexpr uint8_t kSignature[4] = {0x00, 'Y', 'B', 'X'};
constexpr int64_t kReadPiece = 65536;

// Names are 8-bit: a literal's bytes, or each character's byte (codes above
// 255 accent-folded to their low byte). A zero byte would end the name early
// and turn the rest into records, so characters that come out as zero are
// left out.
template <int N>
void WriteName(YStreamWriteBuffer& out, const YStringStorage<N>& name) {
    const int32_t n = name.Length();
    if (name.IsNarrow() && std::memchr(name.NarrowText(), 0, static_cast<size_t>(n)) == nullptr) {
        out.Write(name.NarrowText(), n);
    } else {
        YString text;
        for (int32_t i = 0; i < n; ++i) text.AppendChar(name.CharAt(i));
        const YByteBuffer bytes = text.ToNarrowBuffer(false);
        for (int64_t i = 0; i < bytes.size; ++i) {
            if (bytes.data[i] != 0) out.WriteByte(bytes.data[i]);
        }
    }
    out.WriteByte(0);
}

// The length of the zero-terminated name at position, which must end inside
// the block (the messages of ByteBufferStringLength).
int64_t NameLength(const YByteBuffer& block, int64_t position) {
    if (position < 0 || position >= block.size) {
        ThrowXmlContentError("Invalid buffer GetStringLength call.", YXmlErrorForm::Bare);
    }
    const uint8_t* start = block.data + position;
    const uint8_t* end = block.data + block.size;
    for (const uint8_t* p = start; p < end; ++p) {
        if (*p == 0) {
            return p - start;
        }
    }
    ThrowXmlContentError("Not a terminated string for GetStringLength.", YXmlErrorForm::Bare);
}

// Settings trees repeat a few names many times; each name met is kept with
// its widened text and hash in a small table keyed by its length and end
// bytes, so a repeat costs one compare of the bytes. Names shorter than 16
// bytes with 16 bytes of data at hand (nearly all of them) are found and
// compared a machine word at a time.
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
    static constexpr size_t kSlots = 64;
    // A short name's bytes, zero-padded to 16.
    struct Key {
        uint64_t low = 0;
        uint64_t high = 0;
        int64_t length = -1;
        bool operator==(const Key&) const = default;
    };
    template <typename Name>
    struct Slot {
        Key key;
        const uint8_t* bytes = nullptr;
        Name name;
    };

    static constexpr uint64_t kOnes = 0x0101010101010101ull;
    static constexpr uint64_t kHighs = 0x8080808080808080ull;

    // The index of the first zero byte of a little-endian word, or 8.
    static int64_t ZeroByteIndex(uint64_t word) {
        const uint64_t found = (word - kOnes) & ~word & kHighs;
        return found == 0 ? 8 : __builtin_ctzll(found) / 8;
    }

    static uint64_t KeepBytes(uint64_t word, int64_t count) {
        return count >= 8 ? word : word & ((uint64_t(1) << (count * 8)) - 1);
    }

    // The key of the name at bytes when it is shorter than 16 bytes and 16
    // bytes lie before end; length -1 otherwise.
    static Key ShortKey(const uint8_t* bytes, const uint8_t* end) {
        Key key;
        if (end - bytes < 16) return key;
        uint64_t low, high;
        std::memcpy(&low, bytes, 8);
        std::memcpy(&high, bytes + 8, 8);
        int64_t length = ZeroByteIndex(low);
        if (length == 8) {
            length += ZeroByteIndex(high);
            if (length == 16) return key;
        }
        key.low = KeepBytes(low, length);
        key.high = length > 8 ? KeepBytes(high, length - 8) : 0;
        key.length = length;
        return key;
    }

    // The cached name for the bytes at position (up to their zero byte,
    // which must lie in the block), made by make on a miss; moves position
    // past the zero byte.
    template <typename Name, typename Make>
    const Name& Lookup(Slot<Name> (&slots)[kSlots], const YByteBuffer& block, int64_t& position, Make&& make) {
        if (position < 0 || position >= block.size) {
            ThrowXmlContentError("Invalid buffer GetStringLength call.", YXmlErrorForm::Bare);
        }
        const uint8_t* bytes = block.data + position;
        Key key = ShortKey(bytes, block.data + block.size);
        // Keys made without the words hold only the length: their bytes are
        // compared in full.
        const bool byWords = key.length >= 0;
        if (!byWords) {
            key.length = NameLength(block, position);
        }
        const int64_t length = key.length;
        position += length + 1;
        Slot<Name>& slot = slots[(key.low * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(length)) >> 58];
        if (slot.key == key && (byWords || std::memcmp(slot.bytes, bytes, static_cast<size_t>(length)) == 0)) {
            return slot.name;
        }
        YString text;
        text.AssignNarrow(reinterpret_cast<const char*>(bytes), static_cast<int32_t>(length));
        make(slot.name, text);
        slot.key = key;
        slot.bytes = bytes;
        return slot.name;
    }

    Slot<YString> elements_[kSlots];
    Slot<YHashedString> attributes_[kSlots];
};

void ReadExactly(YStream& stream, uint8_t* buffer, int64_t size) {
    int64_t done = 0;
    while (done < size) {
        const int64_t got = stream.Read(buffer + done, size - done);
        if (got <= 0) {
            ThrowXmlContentError("Not an YBX file.", YXmlErrorForm::Bare);
        }
        done += got;
    }
}

// Builds the records into root, which is empty. Every read is checked
// against the end of the data, records that need an open element refuse to
// run without one, and nesting is capped. A refused input may leave a part
// built in root; the caller drops it.
void BuildFromYBX(YXmlNode& root, const YByteBuffer& block) {
    YXmlNode* current = nullptr;
    NameCache names;
    YXmlTreeBudget budget;
    YXmlTreeBlocks blocks(&budget);
    int32_t depth = 0;
    int64_t position = 0;
    for (;;) {
        if (position >= block.size) {
            ThrowXmlContentError("Unexpected YBX end.", YXmlErrorForm::Bare);
        }
        const uint8_t command = block.data[position++];
        if (command != 'X' && current == nullptr) {
            ThrowXmlContentError("Incorrect YBX command identifier.", YXmlErrorForm::Bare);
        }
        switch (command) {
            case 'X': {
                const YString& name = names.ElementName(block, position);
                if (current == nullptr) {
                    root.SetName(name);
                    current = &root;
                } else {
                    if (++depth > kMaxXmlDepth) {
                        ThrowXmlContentError("Elements are nested too deeply.");
                    }
                    current = blocks.AddChild(*current, name);
                }
                break;
            }
            case 'A': {
                const YHashedString& name = names.AttributeName(block, position);
                YXmlAttribute* entry = blocks.AddAttribute(*current, name);
                const int64_t start = position;
                position = entry->value.ReadBinary(block, position);
                blocks.CountValue(position - start);
                break;
            }
            case 'V': {
                const int64_t start = position;
                position = current->GetValue().ReadBinary(block, position);
                blocks.CountValue(position - start);
                break;
            }
            case '/':
                if (current == &root) {
                    ThrowXmlContentError("Incorrect YBX ending.", YXmlErrorForm::Bare);
                }
                current = current->GetParent();
                --depth;
                break;
            case '~':
                if (current == &root) {
                    return;
                }
                ThrowXmlContentError("Unexpected YBX end.", YXmlErrorForm::Bare);
            default: ThrowXmlContentError("Incorrect YBX command identifier.", YXmlErrorForm::Bare);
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
    RunXmlLoad([&] { ParseYBXBlock(data, size); });
}

void YXmlNode::ParseYBXBlock(const uint8_t* data, int64_t size) {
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
    RunXmlLoad([&] { ReadYBXStream(stream); });
}

void YXmlNode::ReadYBXStream(YStream& stream) {
    uint8_t signature[4];
    ReadExactly(stream, signature, 4);
    if (std::memcmp(signature, kSignature, 4) != 0) {
        ThrowXmlContentError("Not an YBX file.", YXmlErrorForm::Bare);
    }
    if (auto* memory = dynamic_cast<YMemoryStream*>(&stream)) {
        // Bytes already in memory are parsed where they lie.
        // The stream's own size and position, whatever a derived class says.
        const int64_t start = memory->YMemoryStream::GetPosition();
        const int64_t size = memory->YMemoryStream::GetSize() - start;
        if (size > kMaxXmlInputSize) {
            ThrowXmlContentError("The data is too large.");
        }
        ParseYBXBlock(memory->GetData() + start, size);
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
            ThrowXmlContentError("The data is too large.");
        }
        data.Write(piece, got);
    }
    ParseYBXBlock(data.GetData(), data.GetSize());
}
