// The favourite directories file.
#include "presets/manager/YFavouriteDirectories.h"
#include "tests/presets/manager/PresetTestSupport.h"

namespace presets_test {
namespace {

// The search for "a" ignores case: it lands on 'A' at index 3, not on the first entry. The entry
// without text or Path content has the caption "default", and `<Dir>b</Dir>` keeps its path as
// element text instead of an attribute.
TEST(FavouriteDirectories, ReadsBothFormsAndDeletesOnlyTheCurrentOne) {
    lh::test::TempFolder folder;
    const YString file = Y(folder.Join("FavoriteDirectories.xml"));
    YFavouriteDirectories favourites;
    favourites.Load(file);
    EXPECT_EQ(favourites.entries.GetCount(), 0) << "a new user has none";
    WriteBytes(folder.Join("FavoriteDirectories.xml"),
               Quoted("<Other><Dir Path='a' Global='1'/><Dir>b</Dir><Dir Path=''/><Dir Path='A'/></Other>"));
    favourites.Load(file);
    ASSERT_EQ(favourites.entries.GetCount(), 4);
    EXPECT_TRUE(favourites.entries[0].global);
    EXPECT_TRUE(favourites.entries[1].path == "b"_ys);
    EXPECT_FALSE(favourites.entries[1].global);
    EXPECT_TRUE(YFavouriteDirectories::Caption(favourites.entries[2]) == "default"_ys);
    EXPECT_EQ(favourites.FindCurrent("a"_ys), 3) << "the later of two equal paths";
    // Removal goes by index, so the equal path at index 0 must survive: 4 entries become 3, with
    // "a" still first and "b" second.
    favourites.Remove(favourites.FindCurrent("a"_ys));
    favourites.Save(file);
    YFavouriteDirectories again;
    again.Load(file);
    ASSERT_EQ(again.entries.GetCount(), 3);
    EXPECT_TRUE(again.entries[0].path == "a"_ys);
    EXPECT_TRUE(again.entries[1].path == "b"_ys) << "written back with a Path attribute";
}

}  // namespace
}  // namespace presets_test
