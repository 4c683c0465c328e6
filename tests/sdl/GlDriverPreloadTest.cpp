// The GL driver loaded ahead of the window: which file Mesa will open is
// told from its search path and the files there (a driver that cannot be
// told loads nothing), and a preload that finds nothing or fails leaves no
// thread and a window that opens as before.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/backend/sdl/GlDriverPreload.h"
#include "engine/backend/sdl/SdlWindow.h"
#include "engine/base/Director.h"

namespace {

namespace fs = std::filesystem;
using engine::sdl::GlDriverPreload;

class DriverDirs : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("mivo-dri-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // A folder under the root holding the named files; "a=b" makes a a
    // hard link of b (one file, two names, as Debian's megadriver is).
    std::string folder(const std::string& name, const std::vector<std::string>& files) {
        fs::path dir = root_ / name;
        fs::create_directories(dir);
        for (const std::string& file : files) {
            std::size_t equals = file.find('=');
            if (equals != std::string::npos) {
                fs::create_hard_link(dir / file.substr(equals + 1), dir / file.substr(0, equals));
            } else {
                std::ofstream(dir / file) << file;
            }
        }
        return dir.string();
    }

    fs::path root_;
};

TEST_F(DriverDirs, TheDriverIsTheOneMesaWouldOpenOrNone) {
    const std::string mega = folder("mega", {"swrast_dri.so", "iris_dri.so=swrast_dri.so",
                                             "radeonsi_dri.so=swrast_dri.so", "README"});
    const std::string split = folder("split", {"swrast_dri.so", "iris_dri.so"});
    const std::string onlySoftware = folder("soft", {"swrast_dri.so", "libother.so"});
    const std::string none = folder("none", {"iris_dri.so"});
    const std::string missing = (root_ / "missing").string();
    struct Case {
        const char* what;
        GlDriverPreload::Environment environment;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"one megadriver file under many names", {"", false, mega}, mega + "/swrast_dri.so"},
        {"software asked for", {"", true, split}, split + "/swrast_dri.so"},
        {"a hardware driver of its own may be picked", {"", false, split}, ""},
        {"the software driver alone", {"", false, onlySoftware}, onlySoftware + "/swrast_dri.so"},
        {"no software driver", {"", true, none}, ""},
        {"a folder that is not there", {"", true, missing}, ""},
        {"nothing known", {"", true, ""}, ""},
        {"the search path goes past folders without it",
         {missing + ":" + none + "::" + mega, false, split},
         mega + "/swrast_dri.so"},
        {"the search path replaces the built-in folder", {none, true, mega}, ""},
        {"the first folder holding it decides", {split + ":" + mega, false, ""}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GlDriverPreload::driverFile(c.environment), c.expected) << c.what;
    }
    EXPECT_TRUE(GlDriverPreload::libraries({"", false, split}).empty());
    const std::vector<std::string> libraries = GlDriverPreload::libraries({"", false, mega});
    ASSERT_EQ(libraries.size(), 3u);
    EXPECT_EQ(libraries.front(), "libGL.so.1");
    EXPECT_EQ(libraries.back(), mega + "/swrast_dri.so");
}

TEST_F(DriverDirs, APreloadLoadsWhatItCanAndLeavesNoThread) {
    const std::string notElf = folder("fake", {"swrast_dri.so"}) + "/swrast_dri.so";
    {
        GlDriverPreload nothing({});
        EXPECT_FALSE(nothing.running()) << "nothing to load: no thread";
        EXPECT_EQ(nothing.loadedCount(), 0u);
    }
    GlDriverPreload failing({notElf, "libmivo-no-such-library.so.7"});
    failing.finish();
    EXPECT_FALSE(failing.running());
    EXPECT_EQ(failing.loadedCount(), 0u);
    failing.finish();  // twice is harmless

    GlDriverPreload some({"libmivo-no-such-library.so.7", "libm.so.6"});
    some.finish();
    EXPECT_FALSE(some.running());
    EXPECT_EQ(some.loadedCount(), 1u);
}

// The window and its context open after a preload that loaded nothing and
// after one that loaded this system's driver (when it has one to tell).
TEST(GlDriverPreloadTest, TheWindowOpensAfterAPreloadWhateverItLoaded) {
    const std::vector<std::vector<std::string>> preloads = {
        {"libmivo-no-such-library.so.7"},
        GlDriverPreload::libraries(GlDriverPreload::processEnvironment())};
    for (const std::vector<std::string>& libraries : preloads) {
        GlDriverPreload preload(libraries);
        engine::sdl::SdlWindowOptions options;
        options.width = 64;
        options.height = 64;
        options.hidden = true;
        options.vsync = false;
        auto window = engine::sdl::SdlWindow::create(options);
        ASSERT_NE(window, nullptr) << libraries.size() << " libraries preloaded";
        preload.finish();
        EXPECT_FALSE(preload.running());
        EXPECT_LE(preload.loadedCount(), libraries.size());
        window.reset();
        engine::Director::getInstance().reset();
    }
}

}  // namespace
