// Where the game looks for its resources without a setting: beside its
// program (an install), then the build's source tree; a folder counts only
// with csbFile/ in it.

#include "app/desktop/ResourceLocator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(ResourceLocatorTest, BesideTheProgramFirstThenTheBuildTree) {
    char pattern[] = "/tmp/mivo-locate-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    const fs::path program = root / "usr" / "bin" / "mivogame";
    const fs::path installed = root / "usr" / "share" / "mivogame";
    const fs::path tree = root / "src" / "resources";
    fs::create_directories(program.parent_path());
    fs::create_directories(tree / "csbFile");

    const auto candidates = resourceCandidates(program, tree);
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(firstResourceFolder(candidates), tree) << "nothing installed: the build tree";
    fs::create_directories(installed);
    EXPECT_EQ(firstResourceFolder(candidates), tree) << "a share folder without csbFile/";
    fs::create_directories(installed / "csbFile");
    EXPECT_EQ(firstResourceFolder(candidates), installed);
    fs::remove_all(tree);
    fs::remove_all(installed / "csbFile");
    EXPECT_FALSE(firstResourceFolder(candidates)) << "a broken install";
    EXPECT_EQ(resourceCandidates({}, {}).size(), 0u);
    fs::remove_all(root);
}

}  // namespace
