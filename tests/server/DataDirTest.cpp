// Where the server keeps its database, certificate and key when no folder is
// given: after the XDG base directories, never the folder it was started in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/stat.h>

#include "ServerHarness.h"

namespace mivo::servertest {
namespace {

// An absolute XDG_DATA_HOME wins whether or not HOME is set, and only "/mivo-server" is added to
// it; otherwise the folder goes under HOME's ".local/share". A null pointer stands for an unset
// variable.
TEST(DataDir, DefaultFollowsXdgThenHome) {
    struct Case {
        const char* xdg;
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {"/x/data", "/home/p", "/x/data/mivo-server"},
        {nullptr, "/home/p", "/home/p/.local/share/mivo-server"},
        {"", "/home/p", "/home/p/.local/share/mivo-server"},
        // A relative XDG_DATA_HOME is invalid and ignored.
        {"rel/data", "/home/p", "/home/p/.local/share/mivo-server"},
        {"/x/data", nullptr, "/x/data/mivo-server"},
        {nullptr, nullptr, ""},
        {nullptr, "", ""},
    };
    for (const Case& c : cases) {
        // A std::string must not be built from a null pointer, so unset variables are spelled out.
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " / " +
                     (c.home ? c.home : "(unset)"));
        EXPECT_EQ(mivo::server::defaultDataDir(c.xdg, c.home), c.expected);
    }
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied, because the setenv or unsetenv below may invalidate the pointer getenv
            // returned.
            old_ = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // An empty old_ means the variable was not set before, so it is removed again.
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // A copy would put the old value back a second time, possibly over a later change.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(DataDir, DefaultFolderIsMadeWithItsParentsForTheOwnerOnly) {
    TempDir dir;
    // Neither "not" nor "yet" exists, so the server has to make both on the way to its own folder.
    const std::string xdg = dir.path() + "/not/yet";
    // Declared before the server, so the variable is set when the server starts and restored only
    // after it is gone.
    ScopedEnv env("XDG_DATA_HOME", xdg.c_str());
    InProcessServer server(testOptions(""));
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string data = xdg + "/mivo-server";
    struct stat info {};
    ASSERT_EQ(::stat(data.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((dir.path() + "/not").c_str(), &info), 0);
    // For the parent only the group and other bits are checked; the data folder itself must be
    // exactly 0700.
    EXPECT_EQ(info.st_mode & 0077, 0u);
    EXPECT_TRUE(std::filesystem::exists(data + "/server-cert.pem"));
    EXPECT_TRUE(std::filesystem::exists(data + "/server-key.pem"));
}

TEST(DataDir, NoFolderAtAllIsAStartErrorNotTheCurrentFolder) {
    // Both have to go, since either one alone yields a folder.
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    InProcessServer server(testOptions(""));
    EXPECT_FALSE(server.ok());
    EXPECT_NE(server.error().find("no data directory"), std::string::npos) << server.error();
}

}  // namespace
}  // namespace mivo::servertest
