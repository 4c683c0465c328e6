// The real program in a window (SDL's offscreen driver): the size it was
// given is written into its settings file when a signal ends it, and the
// next start opens the window at that size without being told.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Process.h"

namespace {

using namespace std::chrono_literals;

class WindowRememberTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/mivo-window-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    void TearDown() override {
        if (!HasFailure()) {
            std::filesystem::remove_all(dir_);
        }
    }

    /// Starts the game in a window (no server: port 1 refuses), waits for
    /// its window line, ends it with SIGTERM and returns that line.
    std::string runOnce(const std::vector<std::string>& extra, int run) {
        std::vector<std::string> argv = {
            MIVOGAME_BIN,       "--server",        "127.0.0.1:1",        "--resources",
            MIVO_RESOURCE_ROOT, "--settings-file", dir_ + "/settings.kv"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        const std::string log = dir_ + "/game" + std::to_string(run) + ".log";
        e2e::Process game(argv, log);
        EXPECT_TRUE(game.started());
        std::string line;
        for (int i = 0; i < 200 && line.empty(); ++i) {
            const std::string text = e2e::readFile(log);
            const std::size_t at = text.find("SDL: window ");
            if (at != std::string::npos) {
                line = text.substr(at, text.find(" on ", at) - at);
            } else {
                std::vector<std::string> none;
                game.wait(50ms, none);
            }
        }
        game.signal(SIGTERM);
        std::vector<std::string> rest;
        EXPECT_EQ(game.wait(20s, rest), std::optional<int>(0)) << e2e::readFile(log);
        return line;
    }

    std::string dir_;
};

TEST_F(WindowRememberTest, TheSizeOfTheLastRunComesBack) {
    EXPECT_EQ(runOnce({"--window-width=500", "--window-height=700"}, 1), "SDL: window 500 x 700");
    EXPECT_EQ(runOnce({}, 2), "SDL: window 500 x 700");
}

}  // namespace
