// The large resource library: builds with every flag combination read back
// entry by entry, threaded builds with many entries, and refused files.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/strings/YHashedString.h"
#include "io/resources/YLargeResourceLibrary.h"
#include "tests/io/streams/StreamTestSupport.h"
#include "tests/support/TempFolder.h"

namespace {

using lh::test::ExpectYException;
using lh::test::InflatingBomb;

YString Y(const std::string& text) { return YString::FromCString(text.c_str()); }

// The length grows by 37 bytes per index and the letters advance by index + 3, so no two indexes
// give the same text. Index 0 is 200 bytes starting "adgj", index 1 is 237 bytes starting "aeim".
// A block handed to the wrong entry therefore shows up as a mismatch.
std::string FileContent(int index) {
    std::string text;
    for (int i = 0; i < 200 + index * 37; ++i) text += static_cast<char>('a' + (i * (index + 3)) % 26);
    return text;
}

std::string ReadAll(YStream& stream) {
    std::string out;
    char buffer[4096];
    for (int64_t n; (n = stream.Read(buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    return out;
}

// OpenEntry hands over ownership of the entry, and the stream belongs to that entry, so everything
// is read before the entry is released.
std::string ReadEntry(YLargeResourceLibrary& library, YXmlNode& element) {
    std::unique_ptr<YLargeResourceEntry> entry(library.OpenEntry(element));
    return ReadAll(entry->GetStream());
}

class LargeLibrary : public ::testing::Test {
protected:
    // count files under the base folder, listed under a root with one
    // "dir" element; the first file's element is spelled "File".
    void MakeTree(int count) {
        for (int i = 0; i < count; ++i) {
            const std::string name = "f" + std::to_string(i) + ".preset";
            // The temporary ofstream is destroyed at the end of this statement, so the file is
            // flushed and closed before AddPath looks at its path.
            std::ofstream(folder.Join(name), std::ios::binary) << FileContent(i);
            YLargeResourceLibrary::AddPath(Y(name), root);
        }
        // Only the first element gets the capital letter, which makes index 0 the check that entry
        // names are matched without regard to case.
        root.GetFirstChild()->SetName(YString::Literal("File"));
        // Added after the files, so the folder's element sits at index count and the root has
        // count + 1 children.
        YLargeResourceLibrary::AddPath(Y(folder.Path()), root);
    }
    // Writes the library for root to one fixed path, replacing what an earlier call left there.
    // The stream is closed before the path is returned, so the caller can open a finished file.
    std::string Build(int32_t flags) {
        const std::string path = folder.Join("backup.presetbackup");
        YFileStream out(Y(path), kFileReplace);
        YString base = Y(folder.Path());
        YLargeResourceFileSource source;
        YLargeResourceLibrary::Build(&base, root, out, source, flags);
        out.Close();
        return path;
    }
    lh::test::TempFolder folder;
    YXmlNode root;
};

TEST_F(LargeLibrary, EveryFlagCombinationReadsBack) {
    MakeTree(5);
    for (int32_t flags : {0x00, 0x01, 0x02, 0x03, 0x07, 0x0B, 0x13, 0x17}) {
        SCOPED_TRACE(flags);
        // The same root is built eight times. Placement attributes are cleared before each round
        // so that offsets from one build cannot pass for those of the next.
        for (YXmlNode* e = root.GetFirstChild(); e; e = e->GetNextSibling()) {
            e->RemoveAttribute("filestart"_yh);
            e->RemoveAttribute("filesize"_yh);
        }
        const std::string path = Build(flags);
        YLargeResourceLibrary library;
        library.Open(Y(path));
        EXPECT_EQ(library.GetFlags(), flags);
        // Five files plus the folder's own element.
        EXPECT_EQ(library.GetChildCount(), 6);
        EXPECT_FALSE(library.HasAttribute("filestart"_yh));
        int index = 0;
        for (YXmlNode* e = library.GetFirstChild(); e; e = e->GetNextSibling(), ++index) {
            if (index == 5) {
                EXPECT_FALSE(e->HasAttribute("filestart"_yh));  // the "dir" element
                continue;
            }
            // Elements keep the order of the tree, so the position in the list is also the number
            // passed to FileContent.
            EXPECT_EQ(ReadEntry(library, *e), FileContent(index));
        }
        // The same through a plain file stream instead of the mapping.
        YFileStream stream(Y(path), kFileRead);
        // Declared after the stream it reads from, so it is destroyed before that stream.
        YLargeResourceLibrary unmapped;
        unmapped.Read(stream);
        EXPECT_EQ(ReadEntry(unmapped, *unmapped.GetFirstChild()->GetNextSibling()), FileContent(1));
    }
}

TEST_F(LargeLibrary, ThreadedBuildOfManyEntriesPointsEachAtItsOwnBlock) {
    // With 150 files the contents run from 200 to 5713 bytes (200 + 149 * 37), all of different
    // lengths, so entries finished out of order and given each other's offsets would be noticed.
    MakeTree(150);
    const std::string path = Build(kLargeLibraryCompressEntries);
    YLargeResourceLibrary library;
    library.Open(Y(path));
    int index = 0;
    // The index limit ends the walk before the folder's element, which has no block to read.
    for (YXmlNode* e = library.GetFirstChild(); e && index < 150; e = e->GetNextSibling(), ++index) {
        ASSERT_TRUE(e->HasAttribute("filestart"_yh)) << index;
        EXPECT_EQ(ReadEntry(library, *e), FileContent(index)) << index;
    }
    // Catches a list that ended early, which the loop alone would accept.
    EXPECT_EQ(index, 150);
}

class FailingReadStream : public YStream {
public:
    // Opening succeeds and the first read throws, so the error arises while an entry is being
    // packed and not while its source is looked up.
    int64_t Read(void*, int64_t) override { throw YException(YString::Literal("read failed")); }
};

// Gives a source for every "file" element; the one named "bad" fails
// while it is read.
class FailingSource : public YLargeResourceFileSource {
public:
    YStream* OpenEntrySource(void* context, YXmlNode* element) override {
        // The other elements fall through to the base class and are read from their real files, so
        // one failure sits among good entries.
        if (element->GetAttributeText("path"_yh, YString()).CompareNoCase(0, YString::Literal("bad"), 0, 3) == 0) {
            return new FailingReadStream();
        }
        return YLargeResourceFileSource::OpenEntrySource(context, element);
    }
};

TEST_F(LargeLibrary, FailedEntriesOfAThreadedBuildAreReported) {
    MakeTree(3);
    // Appended after the three files and the folder, which makes it the last child; the final
    // check of this test relies on that.
    YLargeResourceLibrary::AddPath(YString::Literal("bad"), root);
    YMemoryStream out;
    YString base = Y(folder.Path());
    FailingSource source;
    ExpectYException([&] { YLargeResourceLibrary::Build(&base, root, out, source, kLargeLibraryCompressEntries); },
                     "read failed", 0);
    // The library is complete without the failed entry.
    out.Seek(0, kSeekStart);
    YLargeResourceLibrary library;
    library.Read(out);
    EXPECT_EQ(ReadEntry(library, *library.GetFirstChild()->GetNextSibling()), FileContent(1));
    EXPECT_FALSE(library.GetLastChild()->HasAttribute("filestart"_yh));
}

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The braces pick the iterator-pair constructor, because stream iterators do not convert to
    // uint8_t and so cannot form a list of elements.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ReadBytes(YLargeResourceLibrary& library, const std::vector<uint8_t>& bytes) {
    YMemoryStream stream;
    stream.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
    library.Read(stream);
}

// Overwrites the eight-byte little-endian definition size that starts 12 bytes before the end,
// leaving the last four bytes alone. 2097153 (0x200001) is stored as 01 00 20 00 00 00 00 00. The
// vector must hold at least 12 bytes.
void PutTrailerSize(std::vector<uint8_t>& bytes, uint64_t size) {
    for (int i = 0; i < 8; ++i)
        bytes[bytes.size() - 12 + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
}

TEST_F(LargeLibrary, RefusedFiles) {
    MakeTree(2);
    const std::vector<uint8_t> good = FileBytes(Build(0));
    std::vector<uint8_t> changed = good;
    changed[changed.size() - 30] ^= 0x20;  // the last byte of the definition
    std::vector<uint8_t> tooLarge = good;
    // One byte above the largest accepted definition, 2097152 bytes.
    PutTrailerSize(tooLarge, 2097153);
    // The zeros give the claimed definition enough room inside the file, and the 28-byte trailer
    // is borrowed from a good one. Both size checks pass, so the refusal has to come from the
    // content.
    std::vector<uint8_t> atTheCap(2097152 + 100, 0);
    atTheCap.insert(atTheCap.end(), good.end() - 28, good.end());
    PutTrailerSize(atTheCap, 2097152);
    std::vector<uint8_t> longerThanFile = good;
    // This size is far below the cap, but a definition as long as the whole file leaves no room
    // for the trailer.
    PutTrailerSize(longerThanFile, good.size());
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string message;
        int code;
    } cases[] = {
        {"changed definition", changed, "Resource library file is corrupt.", 0},
        {"definition above the cap", tooLarge,
         "Invalid large resource library format (incorrect definition size 2097153).", 0},
        {"definition at the cap passes the size check", atTheCap, "Resource library file is corrupt.", 0},
        {"definition longer than the file", longerThanFile,
         "Invalid large resource library format (incorrect definition size " + std::to_string(good.size()) + ").", 0},
        {"shorter than a trailer", std::vector<uint8_t>(good.end() - 20, good.end()),
         "Could not read the required data from stream.", 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        YLargeResourceLibrary library;
        ExpectYException([&] { ReadBytes(library, c.bytes); }, c.message, c.code);
        // A refused read must not leave a partly filled definition behind.
        EXPECT_EQ(library.GetChildCount(), 0);
    }
}

TEST_F(LargeLibrary, EntriesAreBoundedByTheirSizeAndTheFile) {
    MakeTree(2);
    const std::string path = Build(0);
    YLargeResourceLibrary library;
    library.Open(Y(path));
    YXmlNode& first = *library.GetFirstChild();
    // A smaller filesize shortens the entry: 10 of the 200 stored bytes are returned, and the
    // stream then reports its end.
    first.SetAttribute("filesize"_yh, YVariant::FromInt64(10));
    EXPECT_EQ(ReadEntry(library, first), FileContent(0).substr(0, 10));
    // In turn: a negative start, a start beyond the file, a valid start with a size running past
    // the end, and a negative size. Each is refused by OpenEntry, before anything is read.
    const struct { int64_t start, size; } outside[] = {{-1, 5}, {1 << 30, 5}, {0, 1 << 30}, {5, -1}};
    for (const auto& c : outside) {
        first.SetAttribute("filestart"_yh, YVariant::FromInt64(c.start));
        first.SetAttribute("filesize"_yh, YVariant::FromInt64(c.size));
        ExpectYException([&] { library.OpenEntry(first); }, "Resource library file is corrupt.", 0);
    }
    // The size is still -1 from the last round, so the message shows that the missing start is
    // reported ahead of the bad size.
    first.RemoveAttribute("filestart"_yh);
    ExpectYException([&] { library.OpenEntry(first); }, "Could not find required attribute (filestart).", 0);
}

// A compressed entry that claims more than the decompression cap and
// inflates without end is cut off at the cap, like any other compressed
// input, however it is read.
TEST_F(LargeLibrary, CompressedEntriesInflateNoFurtherThanTheCap) {
    // Eight pieces of 1 MiB more than the cap holds. A cap of 64 MiB would give 72 pieces.
    const int64_t pieces = (kMaxDecompressedSize >> 20) + 8;
    const std::string bomb = InflatingBomb("", std::string(1 << 20, 'z'), pieces);
    YMemoryStream file;
    // The packed data goes first, at offset 0, to match the filestart set below; the definition is
    // written behind it.
    file.Write(bomb.data(), static_cast<int64_t>(bomb.size()));
    YXmlNode definition;
    definition.SetName(Y("library"));
    YXmlNode* element = definition.AddSubItem(Y("file"));
    element->SetAttribute("filestart"_yh, YVariant::FromInt64(0));
    // Claims 2 MiB per piece, twice what the pieces hold, so the declared size is not what ends
    // the read.
    element->SetAttribute("filesize"_yh, YVariant::FromInt64(pieces << 21));
    WriteLargeLibraryDefinition(definition, file, kLargeLibraryCompressEntries);
    YLargeResourceLibrary library;
    library.Read(file);
    // Opened outside the expected-exception block: opening must succeed, and only reading may hit
    // the limit.
    std::unique_ptr<YLargeResourceEntry> entry(library.OpenEntry(*library.GetFirstChild()));
    std::vector<char> buffer(1 << 20);
    int64_t total = 0;
    ExpectYException(
        [&] {
            for (int64_t n; (n = entry->GetStream().Read(buffer.data(), int64_t(buffer.size()))) > 0;) total += n;
        },
        "Decompressed data exceeds the size limit.", 256);
    // Bytes handled by the read that throws are not counted, so the total can stay below the cap
    // but must not pass it.
    EXPECT_LE(total, kMaxDecompressedSize);
}

}  // namespace
