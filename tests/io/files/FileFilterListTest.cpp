// File-type filter lists and the framework's own lists.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "io/files/YFileFilterList.h"
#include "tests/core/strings/YStringTestSupport.h"

namespace {

using lh::test::Narrow;

// Filter lists are built from a name and a text of extensions separated by semicolons, then asked
// whether given paths match. The later tests check the shared lists for audio, image and text
// files, which are handed out by reference and compared by content and by address. S turns plain
// literals into the framework's strings for all of them.
YString S(const char* text) { return YString::FromCString(text); }

TEST(FileFilterList, MatchesByExtensionIgnoringCaseAndAccents) {
    YFileFilterList list;
    list.Add(S("Audio"), S("wav;flac"));
    list.Add(S("Pictures"), YString::FromUtf16(u"png;\u00e9"));  // an accented e
    struct Case {
        const char* path;
        bool matches;
    };
    // Only what follows the last dot of the file name counts: a dot in a folder name gives no
    // extension, and "loop.wav.txt" is a txt file. A name that is nothing but ".wav" does have an
    // extension. The whole extension must match, so "wa" fails against "wav".
    const Case cases[] = {
        {"C:/x/Loop.WAV", true},
        {"/x/loop.flac", true},
        {"/x/a.b/readme", false},
        {"/x/readme", false},
        {"/x/loop.wav.txt", false},
        {"/x/photo.PnG", true},
        {"/x/odd.E", true},
        {"/x/.wav", true},
        {"/x/loop.wa", false},
        {"/x/loop.", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(list.Matches(S(c.path)), c.matches) << c.path;
}

// A list without filters matches nothing, but a filter without patterns matches everything, even
// names without an extension. One such filter opens the whole list, whatever the others say.
TEST(FileFilterList, AFilterWithoutPatternsTakesEveryFile) {
    YFileFilterList empty;
    EXPECT_FALSE(empty.Matches(S("/x/readme")));

    YFileFilterList list;
    list.Add(S("Audio"), S("wav"));
    EXPECT_FALSE(list.Matches(S("/x/readme")));
    list.Add(S("All files"), YString());
    EXPECT_TRUE(list.Matches(S("/x/readme")));
    EXPECT_TRUE(list.Matches(S("/x/notes.txt")));
}

TEST(FileFilterList, PatternsAreKeptSortedWithoutRegardToCase) {
    const YFileFilter filter(S("Mixed"), S("wav;AIFF;flac;Mp3"));
    EXPECT_EQ(Narrow(filter.name), "Mixed");
    std::vector<std::string> patterns;
    for (const YString& p : filter.patterns) patterns.push_back(Narrow(p));
    // Sorting by character code would put "Mp3" ahead of "flac". The spelling of each pattern is
    // kept.
    EXPECT_EQ(patterns, (std::vector<std::string>{"AIFF", "flac", "Mp3", "wav"}));
}

TEST(FileFilterList, FrameworkListsHoldTheirOneFilter) {
    struct Case {
        // The case refers to the shared list and does not copy it.
        const YFileFilterList& list;
        const char* name;
        std::vector<std::string> patterns;
    };
    const Case cases[] = {
        {GetAudioFileFilters(), "Audio files", {"aif", "aiff", "flac", "mp3", "rf64", "wav", "yaf"}},
        {GetImageFileFilters(), "Image files", {"jpeg", "jpg", "png", "tga", "yimg"}},
        {GetTextFileFilters(), "Text files", {"doc", "pdf", "rtf", "txt"}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.list.GetCount(), 1) << c.name;
        EXPECT_EQ(Narrow(c.list[0].name), c.name);
        std::vector<std::string> patterns;
        for (const YString& p : c.list[0].patterns) patterns.push_back(Narrow(p));
        EXPECT_EQ(patterns, c.patterns) << c.name;
    }
    EXPECT_TRUE(GetAudioFileFilters().Matches(S("/x/take.RF64")));
    EXPECT_TRUE(GetImageFileFilters().Matches(S("/x/knob.yimg")));
    // Refusing a name without an extension also shows that none of these lists contains a filter
    // that takes every file.
    for (const char* path : {"/x/take.ogg", "/x/readme"}) {
        EXPECT_FALSE(GetAudioFileFilters().Matches(S(path))) << path;
        EXPECT_FALSE(GetImageFileFilters().Matches(S(path))) << path;
        EXPECT_FALSE(GetTextFileFilters().Matches(S(path))) << path;
    }
}

TEST(FileFilterList, FrameworkListsAreBuiltOnceWhateverThreadAsksFirst) {
    std::vector<const YFileFilterList*> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes its own element of a vector that was sized beforehand, so the threads
    // need no lock. The results are read only after all of them are joined.
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &GetTextFileFilters(); });
    for (auto& t : threads) t.join();
    for (const YFileFilterList* list : seen) EXPECT_EQ(list, &GetTextFileFilters());
    // One filter means that the list was not filled a second time by another thread.
    EXPECT_EQ(GetTextFileFilters().GetCount(), 1);
}

}  // namespace
