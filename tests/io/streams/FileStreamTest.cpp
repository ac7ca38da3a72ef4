// File, console and mapped-file streams.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "io/streams/YFileStream.h"
#include "tests/io/streams/StreamTestSupport.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using lh::test::ExpectYException;
using lh::test::Narrow;

YString Path(const std::string& path) { return YString::FromCString(path.c_str()); }

// The temporary stream is destroyed at the end of the statement, so the file is flushed and closed
// before a test opens it. Binary mode keeps line ends as given.
void WriteFile(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

// Returns the raw bytes, and an empty string when the file cannot be opened.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileStreamTest : public ::testing::Test {
protected:
    // The test framework builds a new fixture for each test, so every test has its own folder
    // object and short file names do not clash.
    lh::test::TempFolder folder;
};

TEST_F(FileStreamTest, OpeningAMissingFileNamesItAndTheCause) {
    const std::string path = folder.Join("missing.xml");
    ExpectYException([&] { YFileStream stream(Path(path), kFileRead); },
                     "File \"" + path + "\" could not be opened. Make sure that it exists.\nError: \"" +
                         std::strerror(ENOENT) + "\".",
                     257);
    // The parent folders do not exist either, and a replacing open has to fail rather than create
    // them.
    const std::string deep = folder.Join("no/such/folder.xml");
    try {
        YFileStream stream(Path(deep), kFileReplace);
        ADD_FAILURE();
    } catch (const YException& e) {
        // rfind with start position 0 matches at the beginning only, so this is a prefix test that
        // leaves the system's reason open.
        EXPECT_EQ(Narrow(e.Message()).rfind("File \"" + deep + "\" could not be created.", 0), 0u);
        EXPECT_EQ(e.Code(), 257);
    }
}

TEST_F(FileStreamTest, FoldersAreNotFiles) {
    // A folder inside ours: a replacing open may make its temporary file
    // beside the target before it finds a folder there.
    const std::string target = folder.Join("sub");
    fs::create_directory(target);
    for (int32_t flags : {kFileRead, kFileWrite, kFileReplace}) {
        try {
            YFileStream stream(Path(target), flags);
            ADD_FAILURE() << flags;
        } catch (const YException& e) {
            EXPECT_EQ(e.Code(), 257);
            // Whichever mode was asked for, the message must give the "is a directory" reason and
            // not the error of some later step.
            EXPECT_NE(Narrow(e.Message()).find(std::strerror(EISDIR)), std::string::npos);
        }
    }
    EXPECT_TRUE(fs::is_directory(target));
}

TEST_F(FileStreamTest, EmptyNameReopensTheStoredOne) {
    YFileStream fresh;
    // A stream that was never given a name has nothing to fall back on when the name is empty.
    ExpectYException([&] { fresh.Open(YString(), kFileRead); },
                     "Empty filename cannot be created. This is an internal error.", 0);
    ExpectYException([&] { fresh.Write("x", 1); }, "File stream is not initialized.", 258);
    EXPECT_FALSE(fresh.IsOpen());

    WriteFile(folder.Join("a.txt"), "abc");
    YFileStream stream(Path(folder.Join("a.txt")), kFileRead);
    stream.Close();
    EXPECT_FALSE(stream.IsOpen());
    // Close keeps the name, so an empty one now means the file opened before, and reading starts
    // again at its first byte.
    stream.Open(YString(), kFileRead);
    char buffer[4] = {};
    EXPECT_EQ(stream.Read(buffer, 3), 3);
    EXPECT_STREQ(buffer, "abc");
}

TEST_F(FileStreamTest, ShortReadAtTheEndIsNoError) {
    WriteFile(folder.Join("ten"), "0123456789");
    YFileStream stream(Path(folder.Join("ten")), kFileRead);
    // Moving off the start first makes it visible if GetSize seeks to the end and does not come
    // back.
    stream.Seek(3, kSeekStart);
    EXPECT_EQ(stream.GetSize(), 10);
    EXPECT_EQ(stream.GetPosition(), 3);  // GetSize leaves the position alone
    stream.Seek(0, kSeekStart);
    char buffer[64];
    EXPECT_EQ(stream.Read(buffer, 64), 10);
    EXPECT_TRUE(stream.IsEnd());
}

TEST_F(FileStreamTest, SeekReturnsTheNewPosition) {
    WriteFile(folder.Join("s"), std::string(100, 'x'));
    YFileStream stream(Path(folder.Join("s")), kFileRead);
    const struct {
        int64_t offset;
        int32_t origin;
        int64_t position;
    } cases[] = {{10, kSeekStart, 10}, {5, kSeekCurrent, 15}, {-1, kSeekEnd, 99}, {0, kSeekStart, 0}};
    // The rows build on each other: 10 from the start, 5 further to 15, one before the end of 100
    // bytes is 99, then back to 0.
    for (const auto& c : cases) EXPECT_EQ(stream.Seek(c.offset, c.origin), c.position);
    ExpectYException([&] { stream.Seek(0, 7); }, "Invalid seek origin.", 2);
    try {
        // A file stream refuses a position before the start with code 256, whereas the memory
        // stream and the mapped file clamp it to 0.
        stream.Seek(-5, kSeekStart);
        ADD_FAILURE();
    } catch (const YException& e) {
        EXPECT_EQ(e.Code(), 256);
    }
}

TEST_F(FileStreamTest, ReplacingWritesThenReadsBack) {
    const std::string path = folder.Join("new.bin");
    YFileStream stream(Path(path), kFileReplace);
    stream.Write(std::string(100, 'w').data(), 100);
    EXPECT_TRUE(stream.IsEnd());  // measured at open: 0
    // Unlike the end test above, GetSize takes in the bytes written since the open.
    EXPECT_EQ(stream.GetSize(), 100);
    stream.Seek(0, kSeekStart);
    char buffer[4];
    EXPECT_EQ(stream.Read(buffer, 4), 4);
    stream.Write("tail", 4);  // switching direction needs no extra call
    stream.Close();
    // The read left the position at 4, so "tail" covers bytes 4 to 7 of the 100 and 92 of the old
    // ones follow.
    EXPECT_EQ(ReadFile(path), std::string(4, 'w') + "tail" + std::string(92, 'w'));
}

TEST_F(FileStreamTest, ReplacingKeepsTheOldFileUntilTheNewOneIsComplete) {
    const std::string path = folder.Join("settings.xml");
    WriteFile(path, "old contents");
    {
        // No Close is called: leaving the block destroys the stream, and that is what puts the new
        // contents in place.
        YFileStream stream(Path(path), kFileReplace);
        stream.Write("new", 3);
        EXPECT_EQ(ReadFile(path), "old contents");  // nothing touched yet
    }
    EXPECT_EQ(ReadFile(path), "new");

    // A save that fails part-way leaves the old file and no stray files.
    try {
        YFileStream stream(Path(path), kFileReplace);
        stream.Write("partial", 7);
        // Thrown while the stream is alive, so it is destroyed by stack unwinding instead of a
        // normal scope end. In that case the partial text must be dropped, not installed.
        throw std::runtime_error("serialisation failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(ReadFile(path), "new");
    // One entry means only settings.xml is left; a forgotten temporary file would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}

TEST_F(FileStreamTest, ReplacingAReadOnlyFileWorksAndKeepsItReadOnly) {
    const std::string path = folder.Join("ro.txt");
    WriteFile(path, "old");
    // With no write permission an ordinary user cannot open this file for writing, so the new
    // contents have to be built beside it. The replacement must then take over these permissions.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
    {
        YFileStream stream(Path(path), kFileReplace);
        stream.Write("replaced", 8);
    }
    EXPECT_EQ(ReadFile(path), "replaced");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(FileStreamTest, UpdateInPlaceAndTruncate) {
    const std::string path = folder.Join("t");
    WriteFile(path, "0123456789");
    // This mode keeps the existing ten bytes. "ab" overwrites bytes 2 and 3, and truncating at
    // position 4 drops the rest, which leaves "01ab".
    YFileStream stream(Path(path), kFileWrite);
    stream.Seek(2, kSeekStart);
    stream.Write("ab", 2);
    stream.Seek(4, kSeekStart);
    stream.Truncate();
    EXPECT_EQ(stream.GetSize(), 4);
    stream.Close();
    EXPECT_EQ(ReadFile(path), "01ab");
}

TEST_F(FileStreamTest, NoModeMeansNoOpen) {
    WriteFile(folder.Join("x"), "x");
    try {
        // The file exists, so the missing mode flags are the only reason for the open to fail.
        YFileStream stream(Path(folder.Join("x")), 0);
        ADD_FAILURE();
    } catch (const YException& e) {
        EXPECT_EQ(e.Code(), 257);
    }
}

TEST_F(FileStreamTest, NamesAreUtf8OnDisk) {
    // The leading slash separates the name from the folder path it is appended to. The character
    // U+00E9 must reach the disk as the two bytes C3 A9.
    const YString name = YString::FromUtf16((u"/caf\u00e9.txt"));
    YString full = Path(folder.Path());
    full += name;
    {
        YFileStream stream(full, kFileReplace);
        stream.WriteString(YString::Literal("ok"));
    }
    EXPECT_EQ(ReadFile(folder.Join("caf\xC3\xA9.txt")), "ok");
}

TEST(ConsoleStream, ReadsLinesAndBytesFromItsInput) {
    std::FILE* input = std::tmpfile();
    std::FILE* output = std::tmpfile();
    std::fputs("a\rb\nline two\nxyz", input);
    std::rewind(input);
    {
        YConsoleStream console(input, output);
        char buffer[64];
        // The line is consumed up to its LF although the text stops at the CR, so the "b" is lost
        // and the next call starts at "line two".
        EXPECT_EQ(console.ReadLine(buffer, 64), kLineRead);
        EXPECT_STREQ(buffer, "a");                          // a CR cuts the line
        // A buffer of 5 holds four characters and the terminator; " two" stays in the input for
        // the next call.
        EXPECT_EQ(console.ReadLine(buffer, 5), kLineRead);  // pieces, never status 1
        EXPECT_STREQ(buffer, "line");
        EXPECT_EQ(console.ReadLine(buffer, 64), kLineRead);
        EXPECT_STREQ(buffer, " two");
        EXPECT_EQ(console.Read(buffer, 64), 3);
        EXPECT_EQ(console.ReadLine(buffer, 64), kLineNoData);

        // The console ends a line with a bare LF, where the base stream's WriteLine writes CR LF.
        // The total is 3 letters, 2 bytes for U+00E9, the LF and "!", which makes 7.
        console.WriteLine(YString::FromUtf16(u"caf\u00e9"));
        console.Write("!", 1);
    }
    // The console is already destroyed, yet both files are still used and closed here: it must not
    // close the handles it was given.
    std::fflush(output);
    std::rewind(output);
    char written[32] = {};
    EXPECT_EQ(std::fread(written, 1, sizeof written, output), 7u);
    EXPECT_STREQ(written, "caf\xC3\xA9\n!");
    std::fclose(input);
    std::fclose(output);
}

TEST_F(FileStreamTest, MappedFileReadsAndClampsSeeks) {
    const std::string path = folder.Join("map");
    std::string data(100, 0);
    // Each byte equals its own offset, so a value read also proves where it came from.
    for (int i = 0; i < 100; ++i) data[i] = static_cast<char>(i);
    WriteFile(path, data);
    YMappedFile mapped;
    mapped.Open(Path(path));
    EXPECT_TRUE(mapped.IsOpen());
    EXPECT_EQ(mapped.GetSize(), 100);
    EXPECT_EQ(mapped.Seek(-1, kSeekEnd), 99);
    char buffer[10];
    EXPECT_EQ(mapped.Read(buffer, 10), 1);
    EXPECT_EQ(buffer[0], 99);
    EXPECT_TRUE(mapped.IsEnd());
    // 100 - 500 would lie before the start, so the position stops at 0. The data pointer used next
    // is indexed from the start of the file, whatever the position.
    EXPECT_EQ(mapped.Seek(-500, kSeekCurrent), 0);
    EXPECT_EQ(mapped.GetData()[42], 42);
    ExpectYException([&] { mapped.Flush(); }, "Service \"flush stream\" is not implemented.", 1);
    ExpectYException([&] { mapped.Write("x", 1); }, "Service \"write to stream\" is not implemented.", 1);
    mapped.Close();
    EXPECT_FALSE(mapped.IsOpen());
    // Closing a mapped file also forgets its name, while YFileStream keeps its own for reopening.
    EXPECT_EQ(mapped.GetName().Length(), 0);
}

// An empty file opens but cannot be mapped, and a missing one fails a step earlier; the messages
// tell the two apart. Both attempts use the same object, so a failed Open must leave it closed and
// ready for another.
TEST_F(FileStreamTest, MappingFailuresSayWhichStep) {
    const std::string empty = folder.Join("empty");
    WriteFile(empty, "");
    YMappedFile mapped;
    try {
        mapped.Open(Path(empty));
        ADD_FAILURE();
    } catch (const YException& e) {
        EXPECT_EQ(Narrow(e.Message()).rfind("Could not create file mapping for " + empty + ". Error: ", 0), 0u);
        EXPECT_EQ(e.Code(), 0);
    }
    const std::string missing = folder.Join("missing");
    try {
        mapped.Open(Path(missing));
        ADD_FAILURE();
    } catch (const YException& e) {
        EXPECT_EQ(Narrow(e.Message()).rfind("Could not open file " + missing + " for mapping. Error: ", 0), 0u);
    }
    EXPECT_FALSE(mapped.IsOpen());
}

}  // namespace
