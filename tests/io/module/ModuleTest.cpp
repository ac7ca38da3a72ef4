// The module table: creation on first request, reference counting, and the
// library start-up and shut-down that go with the first and last module.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/concurrency/YEvent.h"
#include "core/containers/YScratchBufferPool.h"
#include "core/errors/YException.h"
#include "core/text/YCodePage.h"
#include "io/files/YFile.h"
#include "io/module/YLibraryRegistry.h"
#include "io/module/YModule.h"
#include "platform/SystemFolders.h"
#include "tests/core/strings/YStringTestSupport.h"
#include "tests/io/ScratchUserFolders.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using lh::test::Narrow;

// Atomic because the race test creates and destroys modules on eight threads at once.
std::atomic<int> created{0};
std::atomic<int> destroyed{0};

// The library path the counting modules report instead of the test
// program's own; empty keeps the real one. Each test runs in a process of its
// own, so a path set by one never reaches another.
std::string libraryPathForTest;

// Counts constructions and destructions, which lets the tests see when the table deletes a module.
// It can also report a library path of the test's choosing, which decides where the resource file
// is looked for.
class CountingModule : public YModule {
public:
    CountingModule() { ++created; }
    ~CountingModule() override { ++destroyed; }

protected:
    YString LocateLibrary() const override {
        if (libraryPathForTest.empty()) return YModule::LocateLibrary();
        return YString::FromCString(libraryPathForTest.c_str());
    }
};

// Factory installed by the ModuleTable fixture. It gives up the raw pointer, and the table deletes
// the module on its last release.
YModule* CreateCounting(const YString& name) {
    auto* module = new CountingModule;
    module->SetName(name);
    return module;
}

// Fails after a module has been built. The unique_ptr destroys that module while the exception
// unwinds, so the created and destroyed counts stay equal unless something else leaks.
YModule* CreateFailing(const YString&) {
    auto module = std::make_unique<CountingModule>();
    throw std::runtime_error("product construction failed");
}

using lh::test::ScratchUserFolders;

class ModuleTable : public ::testing::Test {
protected:
    void SetUp() override {
        // The factory is global to the process, so TearDown clears it again; a test may replace it
        // in between, as the failed creation test does.
        SetProductModuleFactory(CreateCounting);
        created = destroyed = 0;
    }
    void TearDown() override { SetProductModuleFactory(nullptr); }
};

TEST_F(ModuleTable, OneModulePerNameWhateverTheCase) {
    YModule* first = YModuleGetOrCreate(YString::Literal("Lanternhall"));
    YModule* again = YModuleGetOrCreate(YString::Literal("LANTERNHALL"));
    EXPECT_EQ(first, again);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(YModuleFind(YString::Literal("lanternhall")), first);
    EXPECT_EQ(YModuleFind(YString::Literal("Other")), nullptr);
    EXPECT_TRUE(YLibraryRegistry::Get().IsStarted());
    // YModuleGetOrCreate returns the module without counting a reference for the caller. One is
    // added here so that the release below is the last one and destroys the module.
    first->AddRef();
    YModuleDecRef(first);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(ModuleTable, LastReleaseDestroysAndStopsTheLibraryUntilTheNextRequest) {
    YModule* module = YModuleAcquire(YString::Literal("Lanternhall"));
    module->AddRef();
    // YModuleAcquire already counted one reference, so a single AddRef makes two and two releases
    // are needed.
    EXPECT_EQ(module->GetReferences(), 2);
    YModuleDecRef(module);
    EXPECT_EQ(destroyed, 0);
    EXPECT_TRUE(YLibraryRegistry::Get().IsStarted());
    YModuleDecRef(module);
    EXPECT_EQ(destroyed, 1);
    // The pointer is dead after the last release, so the table is asked by name.
    EXPECT_EQ(YModuleFind(YString::Literal("Lanternhall")), nullptr);
    EXPECT_FALSE(YLibraryRegistry::Get().IsStarted());

    YModule* next = YModuleAcquire(YString::Literal("Lanternhall"));
    // The second request builds a new module, because the first one was deleted and not kept for
    // reuse.
    EXPECT_EQ(created, 2);
    EXPECT_TRUE(YLibraryRegistry::Get().IsStarted());
    YModuleDecRef(next);
    EXPECT_FALSE(YLibraryRegistry::Get().IsStarted());
}

TEST_F(ModuleTable, AFailedCreationRegistersNothingAndLeavesTheLibraryStopped) {
    SetProductModuleFactory(CreateFailing);
    EXPECT_THROW(YModuleGetOrCreate(YString::Literal("Broken")), std::runtime_error);
    EXPECT_EQ(YModuleFind(YString::Literal("Broken")), nullptr);
    EXPECT_FALSE(YLibraryRegistry::Get().IsStarted());
    // Whatever the failed creation built has also been destroyed.
    EXPECT_EQ(created, destroyed);
}

TEST_F(ModuleTable, InitializeRecordsTheLibraryPathAndDataFolder) {
    YModule* module = YModuleAcquire(YString::Literal("Lanternhall"));
    // No path is set for this test, so LocateLibrary falls through to YModule and has to report
    // the binary this code runs in. The data folder name defaults to that file's name without its
    // extension.
    const std::string own = lh::platform::OwnModulePath();
    EXPECT_EQ(Narrow(module->GetDllPath()), own);
    EXPECT_EQ(Narrow(module->GetDataFolderName()), fs::path(own).stem().string());
    YModuleDecRef(module);

    // A folder name chosen before Initialize stays.
    YModule plain;
    plain.SetDataFolderName(YString::Literal("Reverb"));
    plain.Initialize();
    EXPECT_EQ(Narrow(plain.GetDataFolderName()), "Reverb");
    // This module lives on the stack and not in the table, so no release stops the library for it;
    // the test has to.
    YLibraryRegistry::Get().Shutdown();
}

TEST_F(ModuleTable, CreationAndReleaseRaceFromManyThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            // Each pass may create the module and delete it again, or share one that another
            // thread still holds. With 8 threads of 200 passes the number created can be anything
            // from 1 to 1600, so the checks only ask that as many were destroyed.
            for (int i = 0; i < 200; ++i) YModuleDecRef(YModuleAcquire(YString::Literal("Raced")));
        });
    // The counts and the table are final only once all threads have ended.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(YModuleFind(YString::Literal("Raced")), nullptr);
    EXPECT_EQ(created.load(), destroyed.load());
    EXPECT_FALSE(YLibraryRegistry::Get().IsStarted());
}

// Reports at exit whether what a module may use in its destructor still
// stands when the table deletes it.
class ModuleLeftAtExit : public YModule {
public:
    // Touches the shared scratch pool and the module's own event queue. If the pool were torn down
    // before the table at exit, this would use a dead object. The text goes to stderr because that
    // is the stream a death test matches.
    ~ModuleLeftAtExit() override {
        YScratchBufferPool::Shared().FreeAll();
        std::fprintf(stderr, "deleted at exit, %d queued\n", static_cast<int>(GetGuiEventQueue().EntryCount()));
    }
};

YModule* CreateLeftAtExit(const YString& name) {
    auto* module = new ModuleLeftAtExit;
    module->SetName(name);
    return module;
}

// One module is acquired and never released, the other never gets a reference at all; both must be
// deleted, which is why the line is expected twice.
TEST(ModuleTableDeathTest, ModulesNeverReleasedAreDeletedAtProcessExit) {
    // The block runs in a child process, so its factory and its modules never reach this one.
    // std::exit matters: it runs the static destructors and exit handlers, which _exit or abort
    // would skip.
    EXPECT_EXIT(
        {
            SetProductModuleFactory(CreateLeftAtExit);
            YModuleAcquire(YString::Literal("Leaked"));
            YModuleGetOrCreate(YString::Literal("NeverReferenced"));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "deleted at exit, 0 queued\ndeleted at exit, 0 queued");
}

TEST_F(ModuleTable, ShutdownEmptiesTheCodePageCaches) {
    YModule* module = YModuleAcquire(YString::Literal("Lanternhall"));
    YCodePage& page = YCodePage::sPages[2];
    uint8_t byte = 0;
    // Encoding is what fills the reverse table. Decoding byte 0xA1 first gives a character that
    // this page is sure to contain.
    ASSERT_TRUE(page.EncodeChar(page.DecodeByte(0xA1), byte));
    EXPECT_FALSE(page.reverse.IsEmpty());
    YModuleDecRef(module);
    // The page is a static object, so the reference is still good after the library has stopped;
    // only its cached table is gone.
    EXPECT_TRUE(page.reverse.IsEmpty());
    // The next encoding builds the table again.
    ASSERT_TRUE(page.EncodeChar(page.DecodeByte(0xA1), byte));
    EXPECT_EQ(byte, 0xA1);
}

// Appends the value lowest byte first, whatever the machine's own byte order: 300 is 0x12C and
// becomes 2C 01 00 00. The shift is done on an unsigned value, so negative numbers give their
// two's complement bytes.
void PutInt32(std::string& out, int32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
}

// A resource block or file: header, XML text definition, data.
std::string ResourceBytes(const std::string& id, const std::string& data) {
    // The size attribute has to agree with the data that follows, 8 for "built in" and 7 for "on
    // disk". The offset counts from the start of the data, not of the block.
    const std::string definition = "<ystyle><resources><resource id=\"" + id + "\" offset=\"0\" size=\"" +
                                   std::to_string(data.size()) + "\"/></resources></ystyle>";
    std::string out;
    // The header is three 4-byte numbers, 12 bytes in all; the second and third give the lengths
    // of the definition and of the data.
    PutInt32(out, 0);
    PutInt32(out, static_cast<int32_t>(definition.size()));
    PutInt32(out, static_cast<int32_t>(data.size()));
    return out + definition + data;
}

// Each test stands its library in a temporary folder of its own, so tests
// that ctest runs side by side never share the resource file beside it.
class BuiltinResources : public ModuleTable {
protected:
    void SetUp() override {
        ModuleTable::SetUp();
        // Only the path is needed; no library file is created. It has to be set before a module is
        // acquired, because the start of the library looks for resources beside it.
        libraryPathForTest = folder.Join("Lanternhall.so");
    }
    void TearDown() override {
        // Takes the block back out of the registry, which outlives the fixture, so a later start
        // does not read this test's bytes.
        YLibraryRegistry::Get().SetBuiltinResources(nullptr, 0);
        libraryPathForTest.clear();
        ModuleTable::TearDown();
    }
    YResourceLibrary& Resources() { return YLibraryRegistry::Get().GetResourceLibrary(); }
    // The resource file beside the library ("Lanternhall.so" -> ".yrf").
    void WriteResourceFile(const std::string& bytes) const {
        std::ofstream(folder.Join("Lanternhall.yrf"), std::ios::binary) << bytes;
    }

    lh::test::TempFolder folder;
};

TEST_F(BuiltinResources, TheBuiltInBlockIsReadAtStartAndTheFileBesideTheLibraryIsNot) {
    // The registry is given a bare pointer and a size, so the string is static and its bytes stay
    // in place across both starts and TearDown.
    static const std::string block = ResourceBytes("ystyle", "built in");
    YLibraryRegistry::Get().SetBuiltinResources(reinterpret_cast<const uint8_t*>(block.data()),
                                                static_cast<int32_t>(block.size()));
    // A valid file that would load if it were looked at, so the absence of "fromfile" below shows
    // that the built-in block wins.
    WriteResourceFile(ResourceBytes("fromfile", "on disk"));
    YModule* module = YModuleAcquire(YString::Literal("Lanternhall"));
    // An ASSERT, since the lookup below makes sense only if the resource was loaded.
    ASSERT_EQ(Resources().GetResourceCount(), 1);
    // The resource was stored as "ystyle"; the lookup must ignore case.
    YMemoryStream& bytes = Resources().Find(YString::Literal("YSTYLE")).GetMemoryStream();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.GetData()), static_cast<size_t>(bytes.GetSize())),
              "built in");
    EXPECT_FALSE(Resources().Contains(YString::Literal("fromfile")));
    YModuleDecRef(module);
    // Releasing the only module stops the library, which has to drop the resources and any child
    // libraries with them.
    EXPECT_EQ(Resources().GetResourceCount(), 0);
    EXPECT_EQ(Resources().GetChildCount(), 0);

    // The next start reads the block again.
    module = YModuleAcquire(YString::Literal("Lanternhall"));
    EXPECT_TRUE(Resources().Contains(YString::Literal("ystyle")));
    YModuleDecRef(module);
}

TEST_F(BuiltinResources, WithoutABuiltInBlockTheFileBesideTheLibraryIsRead) {
    YModule* module = YModuleAcquire(YString::Literal("Lanternhall"));
    EXPECT_EQ(Resources().GetResourceCount(), 0);  // no file: no error, nothing loaded
    // This release is needed for the second half: the file is looked for when the library starts,
    // and it starts again only after the last module has gone.
    YModuleDecRef(module);

    WriteResourceFile(ResourceBytes("fromfile", "on disk"));
    module = YModuleAcquire(YString::Literal("Lanternhall"));
    EXPECT_TRUE(Resources().Contains(YString::Literal("FromFile")));
    YModuleDecRef(module);
}

TEST_F(BuiltinResources, AnUnreadableFileBesideTheLibraryIsIgnored) {
    // Ten bytes end inside the third number of the 12-byte header, so the file cannot be parsed.
    WriteResourceFile(ResourceBytes("fromfile", "on disk").substr(0, 10));
    YModule* module = YModuleAcquire(YString::Literal("Lanternhall"));
    // In contrast to a damaged built-in block, a damaged file does not stop the module from being
    // created and registered.
    EXPECT_EQ(YModuleFind(YString::Literal("Lanternhall")), module);
    EXPECT_EQ(Resources().GetResourceCount(), 0);
    YModuleDecRef(module);
}

TEST_F(BuiltinResources, ATruncatedBlockFailsTheStartAndRegistersNoModule) {
    // The same cut inside the header as in the damaged file, but here the start must fail.
    static const std::string block = ResourceBytes("ystyle", "built in").substr(0, 10);
    YLibraryRegistry::Get().SetBuiltinResources(reinterpret_cast<const uint8_t*>(block.data()),
                                                static_cast<int32_t>(block.size()));
    EXPECT_THROW(YModuleAcquire(YString::Literal("Lanternhall")), YException);
    EXPECT_EQ(YModuleFind(YString::Literal("Lanternhall")), nullptr);
    // The failed start has to be undone completely, or the next request would find a library
    // marked as started with nothing loaded.
    EXPECT_FALSE(YLibraryRegistry::Get().IsStarted());
    EXPECT_EQ(created, destroyed);
}

// A name in triple braces is replaced by that text, itself expanded: "x{{{b}}}y" gives "xBy". An
// unknown name vanishes and leaves "xy", while an opening without its closing braces stays as
// written.
TEST(LibraryTexts, ReferencesExpandAndSelfReferenceStops) {
    // Pairs of name and text; the pair of null pointers ends the table, as no length is passed.
    static const char* const texts[][2] = {
        {"a", "x{{{b}}}y"},        {"b", "B"},
        {"missing", "x{{{zz}}}y"}, {"open", "x{{{b"},
        {"loop", "<{{{LOOP}}}>"},  {"braces", "{{{b}}}{{{b}}}"},
        {nullptr, nullptr},
    };
    YLibraryRegistry& registry = YLibraryRegistry::Get();
    registry.SetBuiltinTexts(texts);
    // Loads the texts directly, without a module to start the library.
    registry.LoadBuiltinResources();
    const struct {
        const char* name;
        std::string expanded;
    } cases[] = {
        {"a", "xBy"},
        {"A", "xBy"},  // names are found whatever their case
        {"missing", "xy"},
        {"open", "x{{{b"},
        {"braces", "BB"},
        {"unknown", ""},
        {"loop", std::string(YLibraryRegistry::kMaxTextDepth, '<') + std::string(YLibraryRegistry::kMaxTextDepth, '>')},
    };
    // Each level of "loop" adds one '<' before and one '>' after the next level. With a limit of 3
    // the result would be "<<<>>>", so the expected text has the limit's number of each and
    // nothing between them.
    for (const auto& c : cases)
        EXPECT_EQ(Narrow(registry.GetExpandedText(YString::FromCString(c.name))), c.expanded) << c.name;
    registry.Shutdown();
    EXPECT_EQ(registry.GetExpandedText(YString::Literal("a")).Length(), 0);
    // The registry outlives this test, so it must not keep pointing at the test's table.
    registry.SetBuiltinTexts(nullptr);
}

TEST(ModuleDataFolders, UserFoldersAreCreatedUnderTheVendorFolder) {
    const std::string vendor = ScratchUserFolders::home->Join("Veltrane");
    EXPECT_EQ(Narrow(YModule::GetDataPath_User(YString::Literal("Reverb"), false)), vendor + "/Reverb");
    EXPECT_TRUE(fs::is_directory(vendor + "/Reverb"));

    YModule module;
    module.SetDataFolderName(YString::Literal("Hall"));
    // Asking for a file's path creates the folder it belongs in, so a caller can write there at
    // once, but not the file itself.
    EXPECT_EQ(Narrow(module.GetDataPath_File_User(YString::Literal("GPU.xml"), false)), vendor + "/Hall/GPU.xml");
    EXPECT_TRUE(fs::is_directory(vendor + "/Hall"));
    EXPECT_FALSE(fs::exists(vendor + "/Hall/GPU.xml"));
    EXPECT_EQ(Narrow(YModule::GetVendorDataPath_File_User(YString::Literal("Favourites.xml"), false)),
              vendor + "/Favourites.xml");

    // An existing user folder is used as it is.
    std::ofstream(vendor + "/Reverb/kept") << "x";
    EXPECT_EQ(Narrow(YModule::GetDataPath_User(YString::Literal("Reverb"), true)), vendor + "/Reverb");
    YLibraryRegistry::Get().Shutdown();
}

// Every instance names the shared module's data folder as it is made, on
// whichever thread the host makes it, while other instances read the
// folder for their files: each read gives one whole name. A name too long
// to keep inline shares its storage, so a torn write also frees it twice.
TEST(ModuleDataFolders, TheFolderNameReadsWholeWhileInstancesNameItOnOtherThreads) {
    const std::string vendor = ScratchUserFolders::home->Join("Veltrane");
    const std::string longName(80, 'L');
    const YString names[2] = {YString::Literal("Hall"), YString::FromCString(longName.c_str())};
    // Other tests may have left folders here, so the names present beforehand are noted and only
    // new ones are judged at the end.
    std::set<std::string> before;
    if (fs::is_directory(vendor)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(vendor)) {
            before.insert(entry.path().filename().string());
        }
    }
    YModule module;
    module.SetDataFolderName(names[0]);
    std::atomic<bool> done{false};
    std::atomic<int> readersStarted{0};
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    // Each round adds a writer and then a reader, so threads 0 and 2 write while 1 and 3 read. The
    // joins below depend on this order.
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            // The names change only once both readers have read, so the
            // reads meet the writes however the threads are scheduled, and
            // the first folder read is made under the first name.
            while (readersStarted.load() < 2) {
                std::this_thread::yield();
            }
            for (int i = 0; i < 20000; ++i) {
                // The two writers start on opposite names, so at the same i they store different
                // ones and the value keeps changing.
                module.SetDataFolderName(names[(i + t) % 2]);
            }
        });
        threads.emplace_back([&, t] {
            // Reads at least once even if done is already set, and goes on until the writers have
            // finished.
            for (bool first = true; first || !done.load(); first = false) {
                // One reader takes the name directly. The other takes it from a file path, where
                // ".../Hall/x.xml" gives "Hall", and so also exercises the creation of the folder.
                const std::string name =
                    t == 0 ? Narrow(module.GetDataFolderName())
                           : fs::path(Narrow(module.GetDataPath_File_User(YString::Literal("x.xml"), false)))
                                 .parent_path()
                                 .filename()
                                 .string();
                torn += name == "Hall" || name == longName ? 0 : 1;
                // Counted once per reader, after its first read; the writers wait until this
                // reaches 2.
                readersStarted += first ? 1 : 0;
            }
        });
    }
    // The writers have to be joined first. The readers stop only when done is set, so joining one
    // of them before that would wait for ever.
    threads[0].join();
    threads[2].join();
    done.store(true);
    threads[1].join();
    threads[3].join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_TRUE(fs::is_directory(vendor + "/Hall"));
    // The path reader made the folders of names it read, and no other.
    for (const fs::directory_entry& entry : fs::directory_iterator(vendor)) {
        const std::string made = entry.path().filename().string();
        // A mixed or damaged name could leave a folder of its own behind, which would show up here
        // even if no reader noticed it.
        EXPECT_TRUE(before.count(made) != 0 || made == "Hall" || made == longName) << made;
    }
    YLibraryRegistry::Get().Shutdown();
}

}  // namespace
