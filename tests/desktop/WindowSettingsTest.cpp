// The window's placement written into the settings file when it closes and
// read back at the next start, through the same sources as every setting;
// a value out of range in the file is not used.

#include "app/desktop/WindowSettings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/backend/sdl/SdlWindow.h"
#include "engine/backend/sdl/WindowPlacement.h"
#include "engine/store/KeyValueStore.h"

namespace {

class WindowSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/mivo-window-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    /// The options a new start would open the window with.
    engine::sdl::SdlWindowOptions restart(const std::vector<std::string>& args = {}) {
        engine::Config config(windowsettings::windowSettingSpecs());
        engine::KeyValueStore file(path());
        config.resolve(
            &file, [](const std::string&) { return std::nullopt; }, args);
        engine::sdl::SdlWindowOptions options;
        windowsettings::applyWindowSettings(config, options);
        return options;
    }
    std::string path() const { return dir_ + "/settings.kv"; }

    std::string dir_;
};

TEST_F(WindowSettingsTest, ThePlacementComesBackAtTheNextStart) {
    engine::sdl::SdlWindowOptions first = restart();
    EXPECT_EQ(first.width, 450);
    EXPECT_EQ(first.height, 800);
    EXPECT_FALSE(first.x || first.y) << "centred the first time";
    EXPECT_TRUE(first.clampToDisplays);

    engine::sdl::WindowPlacement left;
    left.width = 600;
    left.height = 900;
    left.x = -1500;  // on a display left of the primary
    left.y = 40;
    left.fullscreen = true;
    {
        engine::KeyValueStore file(path());
        windowsettings::rememberWindow(file, left);
    }
    engine::sdl::SdlWindowOptions again = restart();
    EXPECT_EQ(again.width, 600);
    EXPECT_EQ(again.height, 900);
    ASSERT_TRUE(again.x && again.y);
    EXPECT_EQ(*again.x, -1500);
    EXPECT_EQ(*again.y, 40);
    EXPECT_TRUE(again.fullscreen);
    EXPECT_EQ(again.pixelScale, 0);

    // The command line still wins over what was remembered.
    engine::sdl::SdlWindowOptions forced =
        restart({"--window-width=500", "--window-fullscreen=0", "--window-pixel-scale=2",
                 "--window-x=520", "--window-y=30"});
    EXPECT_EQ(forced.width, 500);
    EXPECT_FALSE(forced.fullscreen);
    EXPECT_EQ(forced.pixelScale, 2);
    ASSERT_TRUE(forced.x && forced.y);
    EXPECT_EQ(*forced.x, 520);
    EXPECT_EQ(*forced.y, 30);
}

TEST_F(WindowSettingsTest, ASizeBelowTheMinimumInTheFileIsNotUsed) {
    {
        engine::KeyValueStore file(path());
        file.setInt(windowsettings::kWidth, 10);
        file.setInt(windowsettings::kPixelScale, 9);
    }
    engine::sdl::SdlWindowOptions options = restart();
    EXPECT_EQ(options.width, 450);
    EXPECT_EQ(options.pixelScale, 0);
}

}  // namespace
