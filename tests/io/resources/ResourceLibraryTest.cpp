// The resource library: entries by name, raw and compressed resources, the
// stored layout both ways, and files that must be refused.
#include <cstdint>
#include <string>
#include <vector>

#include "io/resources/YResourceLibrary.h"
#include "tests/io/streams/StreamTestSupport.h"
#include "tests/support/AllocationCounter.h"

namespace {

using lh::test::Deflate;
using lh::test::ExpectYException;
using lh::test::Narrow;

// Appends the value in little-endian order. The cast to unsigned keeps the shifts well defined for
// negative values: -5 becomes FB FF FF FF.
void PutInt32(std::string& out, int32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
}

// A library file: the header, an XML text definition and the data block.
std::string LibraryBytes(const std::string& definition, const std::string& data, int32_t definitionSize = -1,
                         int32_t dataSize = -1) {
    // A negative size argument means "use the real length", so this helper cannot write a negative
    // size itself. Tests that need one patch the finished bytes at offset 4 (definition size) or 8
    // (data size).
    std::string out;
    PutInt32(out, 0);
    PutInt32(out, definitionSize >= 0 ? definitionSize : static_cast<int32_t>(definition.size()));
    PutInt32(out, dataSize >= 0 ? dataSize : static_cast<int32_t>(data.size()));
    return out + definition + data;
}

// 311 bytes: a long run that packs well, then a distinct ending that shows whether the tail was
// read too.
const std::string kLogo = std::string(300, 'L') + "end of logo";
// Must stay below kLogo, since namespace-scope objects of one source file are initialised in the
// order they are defined.
const std::string kLogoPacked = Deflate(kLogo);

// Three entries of different spellings, an element that is no entry, and
// data laid out back to back.
std::string SampleDefinition() {
    // The entry stores the packed length, which depends on the compressor and so is computed
    // instead of written out.
    const std::string packedSize = std::to_string(kLogoPacked.size());
    // Font covers bytes 1 to 3 of Plain's five, so entries may overlap. Its compressed value of
    // 256 has a low byte of 0.
    return "<ystyle Color=\"red\"><resources>"
           "<resource id=\"Plain\" offset=\"0\" size=\"5\"/>"
           "<ResourceLogo id=\"Logo\" offset=\"5\" size=\"" +
           packedSize +
           "\" compressed=\"1\"/>"
           "<resourc id=\"Short\" offset=\"0\" size=\"1\"/>"
           "<resourceFont id=\"Font\" offset=\"1\" size=\"3\" compressed=\"256\"/>"
           "<other id=\"Other\" offset=\"0\" size=\"1\"/>"
           "</resources></ystyle>";
}

// The five raw bytes come first, which is why the Logo entry starts at offset 5.
std::string SampleData() { return "HELLO" + kLogoPacked; }

std::string ReadAll(YStream& stream) {
    std::string out;
    // Smaller than the 311-byte logo, so reading it takes at least five calls and the stream has
    // to carry its state between them.
    char buffer[64];
    for (int64_t n; (n = stream.Read(buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    return out;
}

// The stream is gone when this returns, yet the tests go on reading resources, so a library loaded
// this way must hold its own copy of the data.
void Load(YResourceLibrary& library, const std::string& bytes) {
    lh::test::FakeStream stream(bytes);
    library.LoadFromStream(stream);
}

TEST(ResourceLibrary, EntriesAreFoundByIdInAnyCase) {
    YResourceLibrary library;
    Load(library, LibraryBytes(SampleDefinition(), SampleData()));
    // Plain, Logo and Font. An element counts when its name begins with "resource" in any case,
    // whatever follows, so ResourceLogo is an entry and resourc is not.
    ASSERT_EQ(library.GetResourceCount(), 3);
    // The root element of the definition becomes the library node itself, with its name and
    // attributes.
    EXPECT_EQ(Narrow(library.GetName()), "ystyle");
    EXPECT_EQ(Narrow(library.GetAttributeText("Color"_yh, YString())), "red");
    EXPECT_TRUE(library.Contains(YString::Literal("LOGO")));
    EXPECT_TRUE(library.Contains(YString::Literal("font")));
    EXPECT_FALSE(library.Contains(YString::Literal("Short")));  // "resourc" is no entry
    EXPECT_FALSE(library.Contains(YString::Literal("Other")));
    // The lookup ignores case, but the entry keeps the spelling of the file.
    EXPECT_EQ(Narrow(library.Find(YString::Literal("plain")).GetName()), "Plain");
}

TEST(ResourceLibrary, RawAndCompressedResources) {
    YResourceLibrary library;
    Load(library, LibraryBytes(SampleDefinition(), SampleData()));
    YResource& plain = library.Find(YString::Literal("Plain"));
    EXPECT_EQ(ReadAll(plain.OpenStream()), "HELLO");
    EXPECT_EQ(plain.GetMemoryStream().GetSize(), 5);
    // A "compressed" value whose low byte is 0 means raw bytes.
    YResource& font = library.Find(YString::Literal("Font"));
    EXPECT_FALSE(font.IsCompressed());
    // Offset 1 and size 3 within "HELLO".
    EXPECT_EQ(ReadAll(font.OpenStream()), "ELL");
    YResource& logo = library.Find(YString::Literal("Logo"));
    EXPECT_TRUE(logo.IsCompressed());
    // A memory stream exposes stored bytes directly, which for this entry would be the packed
    // ones, so the request is refused.
    ExpectYException([&] { logo.GetMemoryStream(); }, "Attempt to attach compressed resource using memory-stream.", 0);
}

TEST(ResourceLibrary, OpeningACompressedResourceAgainStartsOver) {
    YResourceLibrary library;
    Load(library, LibraryBytes(SampleDefinition(), SampleData()));
    YResource& logo = library.Find(YString::Literal("Logo"));
    char first[10];
    // Leaves the resource's stream in the middle of its data. The next open must still deliver all
    // 311 bytes, and the one after that starts from a stream already read to its end.
    ASSERT_EQ(logo.OpenStream().Read(first, sizeof first), 10);
    EXPECT_EQ(ReadAll(logo.OpenStream()), kLogo);
    EXPECT_EQ(ReadAll(logo.OpenStream()), kLogo);
}

TEST(ResourceLibrary, SavedLibraryReadsBackTheSame) {
    YResourceLibrary library;
    Load(library, LibraryBytes(SampleDefinition(), SampleData()));
    YMemoryStream saved;
    library.SaveToStream(saved);
    saved.Seek(0, kSeekStart);
    YResourceLibrary back;
    back.LoadFromStream(saved);
    ASSERT_EQ(back.GetResourceCount(), library.GetResourceCount());
    // Reading through OpenStream compares the unpacked content, so both the stored bytes and the
    // compressed flag have to survive saving.
    for (int32_t i = 0; i < back.GetResourceCount(); ++i) {
        EXPECT_EQ(Narrow(back.GetResource(i).GetName()), Narrow(library.GetResource(i).GetName()));
        EXPECT_EQ(ReadAll(back.GetResource(i).OpenStream()), ReadAll(library.GetResource(i).OpenStream()));
    }
    EXPECT_EQ(back.Compare(library), 0);
}

TEST(ResourceLibrary, BlockLoadBorrowsTheData) {
    // Four bytes that do not belong to the library, to show where loading stops.
    const std::string bytes = LibraryBytes(SampleDefinition(), SampleData()) + "tail";
    YMemoryStream block;
    block.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
    YResourceLibrary library;
    library.LoadFromBlock(block);
    // The block is left just behind the library, so a caller can go on reading what follows it.
    EXPECT_EQ(block.GetPosition(), static_cast<int64_t>(bytes.size()) - 4);
    YMemoryStream& plain = library.Find(YString::Literal("Plain")).GetMemoryStream();
    // Equal addresses prove that nothing was copied: 12 header bytes, then the definition, then
    // Plain at offset 0. The bytes must therefore outlive a library loaded from a block.
    EXPECT_EQ(reinterpret_cast<const char*>(plain.GetData()), bytes.data() + 12 + SampleDefinition().size());
    // A nested library is a resource read as a library.
    YResourceLibrary outer;
    // The size leaves out the four trailing bytes, so the nested library fills its resource
    // exactly.
    const std::string nestedDefinition = "<resources><resources><resource id=\"ystyle\" offset=\"0\" size=\"" +
                                         std::to_string(bytes.size() - 4) + "\"/></resources></resources>";
    Load(outer, LibraryBytes(nestedDefinition, bytes.substr(0, bytes.size() - 4)));
    YResourceLibrary nested;
    nested.LoadFromStream(outer.Find(YString::Literal("YSTYLE")).OpenStream());
    EXPECT_EQ(nested.GetResourceCount(), 3);
}

TEST(ResourceLibrary, DefinitionWithoutResourcesIsEmpty) {
    YResourceLibrary library;
    Load(library, LibraryBytes("<root><other/></root>", ""));
    EXPECT_EQ(library.GetResourceCount(), 0);
    // A missing "resources" element is no error when loading; only the lookup fails, and it quotes
    // the name as it was asked for.
    ExpectYException([&] { library.Find(YString::Literal("logo")); }, "Cannot find requested resource (logo).", 0);
}

TEST(ResourceLibrary, RefusedFilesKeepThePreviousContent) {
    // Ends at 4 + 5 = 9, one byte past the eight bytes of data supplied below.
    const std::string outside = "<r><resources><resource id=\"Far\" offset=\"4\" size=\"5\"/></resources></r>";
    const std::string negative = "<r><resources><resource id=\"Neg\" offset=\"-1\" size=\"2\"/></resources></r>";
    // Offset plus size is 2147483648, which no longer fits a signed 32-bit integer. A sum taken in
    // that type could not be used to detect the overrun.
    const std::string huge = "<r><resources><resource id=\"Big\" offset=\"1\" size=\"2147483647\"/></resources></r>";
    // Sizes and offsets of 2^32 and more, which narrow to small values.
    const std::string wideSize =
        "<r><resources><resource id=\"Wide\" offset=\"0\" size=\"4294967297\"/></resources></r>";
    // The low 32 bits are 0, a valid offset after narrowing.
    const std::string wideOffset =
        "<r><resources><resource id=\"Far\" offset=\"4294967296\" size=\"1\"/></resources></r>";
    // Also narrows to 1, this time from a negative number.
    const std::string wideNegative =
        "<r><resources><resource id=\"Neg\" offset=\"0\" size=\"-4294967295\"/></resources></r>";
    // The range is valid, so the missing id is the only reason to refuse it.
    const std::string noId = "<r><resources><resource offset=\"0\" size=\"1\"/></resources></r>";
    const struct {
        const char* what;
        std::string bytes;
        const char* message;  // null: any message of the XML reader
        int code;
    } cases[] = {
        {"short header", std::string(8, '\0'), "Could not read the required data from stream.", 256},
        {"negative definition size", LibraryBytes("<r/>", "").replace(4, 4, "\xFB\xFF\xFF\xFF"),
         "Invalid resource library format.", 256},
        {"negative data size", LibraryBytes("<r/>", "").replace(8, 4, "\xFF\xFF\xFF\xFF"),
         "Invalid resource library format.", 256},
        {"data size beyond the file", LibraryBytes("<r/>", "abc", -1, 1000000),
         "Could not read the required data from stream.", 256},
        {"definition beyond the file", LibraryBytes("<r/>", "", 100000000, 0), "Invalid resource library format.", 256},
        {"entry outside the data", LibraryBytes(outside, "12345678"), "Invalid resource library entry (Far).", 256},
        {"negative offset", LibraryBytes(negative, "12"), "Invalid resource library entry (Neg).", 256},
        {"size wrapping around", LibraryBytes(huge, "12"), "Invalid resource library entry (Big).", 256},
        {"size of 2^32 + 1", LibraryBytes(wideSize, "12"), "Invalid resource library entry (Wide).", 256},
        {"offset of 2^32", LibraryBytes(wideOffset, "12"), "Invalid resource library entry (Far).", 256},
        {"size of 1 - 2^32", LibraryBytes(wideNegative, "12"), "Invalid resource library entry (Neg).", 256},
        {"entry without id", LibraryBytes(noId, "1"), "Could not find required attribute (id).", 0},
        {"definition no reader takes", LibraryBytes("\x01\x02garbage", ""), nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        YResourceLibrary library;
        // Good content is loaded first in every case, so the checks at the end can tell a kept
        // library from one that was emptied or half replaced.
        Load(library, LibraryBytes(SampleDefinition(), SampleData()));
        if (c.message != nullptr) {
            ExpectYException([&] { Load(library, c.bytes); }, c.message, c.code);
        } else {
            EXPECT_THROW(Load(library, c.bytes), YException);
        }
        EXPECT_EQ(library.GetResourceCount(), 3);
        EXPECT_EQ(ReadAll(library.Find(YString::Literal("Plain")).OpenStream()), "HELLO");
    }
}

// Each allocation of a load failing in turn: a YException, never
// std::bad_alloc, and the previous content kept (or the new one whole).
TEST(ResourceLibrary, EveryFailedAllocationKeepsThePreviousContent) {
    const std::string replacement =
        LibraryBytes("<r><resources><resource id=\"Other\" offset=\"0\" size=\"3\"/></resources></r>", "abc");
    YResourceLibrary library;
    Load(library, LibraryBytes(SampleDefinition(), SampleData()));
    // Filled before the failing allocations begin, so its own memory is not among those refused.
    YMemoryStream stream;
    stream.Write(replacement.data(), static_cast<int64_t>(replacement.size()));
    bool replaced = false;
    int64_t refused = 0;
    lh::test::ForEachAllocationFailure([&](int64_t) {
        // A failed attempt may have stopped anywhere in the stream, so each one starts again from
        // the beginning.
        stream.Seek(0, kSeekStart);
        try {
            library.LoadFromStream(stream);
            // Reached only when a load returns normally, and never reset. From then on a later
            // failure must leave the new single entry, not the old three.
            replaced = true;
        } catch (const YException&) {
            ++refused;
            EXPECT_EQ(library.GetResourceCount(), replaced ? 1 : 3);
        }
    });
    // Without at least one refused load the test would have shown nothing about failures.
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(replaced);
    EXPECT_EQ(ReadAll(library.Find(YString::Literal("other")).OpenStream()), "abc");
}

}  // namespace
