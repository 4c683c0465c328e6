// The game's own account, end to end: the real program, headless, against a
// game server of the test's that checks every proof (AccountGameServer; the
// real server's side of the protocol is built elsewhere). A fresh home makes
// an account and keeps it in a 0600 settings file, the next start proves it
// with its key, a second device linked by code is the same account, and
// signing the other devices out drops their keys: a device replaced by
// another login is told so and stays away, and a signed-out one is refused.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AccountGameServer.h"
#include "Process.h"

namespace {

using namespace std::chrono_literals;

class AccountEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/mivo-account-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        games_.clear();  // ends every game still running
        if (!HasFailure()) {
            std::filesystem::remove_all(dir_);
        } else {
            std::printf("logs kept in %s\n", dir_.c_str());
        }
    }

    // A device: its own settings file, no uid (the device's own account).
    e2e::Process& startDevice(const std::string& device, const std::string& run,
                              const std::vector<std::string>& extra) {
        std::vector<std::string> argv = {
            MIVOGAME_BIN,        "--headless",
            "--server",          "127.0.0.1:" + std::to_string(server_.port()),
            "--resources",       MIVO_RESOURCE_ROOT,
            "--settings-file",   settings(device),
            "--follow-base-url", "https://127.0.0.1:1"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        games_.push_back(std::make_unique<e2e::Process>(argv, log(run)));
        return *games_.back();
    }
    std::string settings(const std::string& device) const { return dir_ + "/" + device + ".kv"; }
    std::string log(const std::string& run) const { return dir_ + "/" + run + ".log"; }

    // The value after `prefix` on the next line that starts with it.
    std::string valueOf(e2e::Process& game, const std::string& prefix, const std::string& run) {
        std::vector<std::string> seen;
        std::optional<std::string> line = game.readUntil(prefix, 60s, seen);
        if (!line) {
            ADD_FAILURE() << "no '" << prefix << "' line\n" << e2e::readFile(log(run));
            return "";
        }
        return line->substr(prefix.size());
    }
    static void end(e2e::Process& game) {
        game.signal(SIGTERM);
        std::vector<std::string> rest;
        game.wait(20s, rest);
    }
    // The key as the settings file holds it ("s account.key HEX").
    std::string storedKey(const std::string& device) const {
        const std::string text = e2e::readFile(settings(device));
        const std::string field = "s account.key ";
        const std::size_t at = text.find(field);
        return at == std::string::npos ? "" : text.substr(at + field.size(), 64);
    }
    bool logSays(const std::string& run, const std::string& text) const {
        return within(30s, [&] { return e2e::readFile(log(run)).find(text) != std::string::npos; });
    }
    template <typename Predicate>
    static bool within(std::chrono::seconds limit, Predicate predicate) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!predicate()) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    std::string dir_;
    e2e::AccountGameServer server_;
    std::vector<std::unique_ptr<e2e::Process>> games_;
};

TEST_F(AccountEndToEndTest, AFreshHomeMakesAnAccountAndTheNextStartProvesItWithItsKey) {
    e2e::Process& first =
        startDevice("home", "first", {"--autoplay", "--link-code", "--print-account"});
    const std::string uid = valueOf(first, "account new ", "first");
    ASSERT_FALSE(uid.empty());
    valueOf(first, "link code ", "first");  // logged in: the lobby holds
    end(first);

    struct stat info {};
    ASSERT_EQ(::stat(settings("home").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string key = storedKey("home");
    ASSERT_EQ(key.size(), 64u) << e2e::readFile(settings("home"));
    EXPECT_NE(e2e::readFile(settings("home")).find("account.uid"), std::string::npos);

    e2e::Process& second =
        startDevice("home", "second", {"--autoplay", "--link-code", "--print-account"});
    EXPECT_EQ(valueOf(second, "account ", "second"), uid);
    valueOf(second, "link code ", "second");
    end(second);
    EXPECT_EQ(server_.accountsMade(), 1);
    EXPECT_EQ(server_.proofsAccepted(), 2);
    EXPECT_EQ(server_.proofsRefused(), 0);
    EXPECT_EQ(server_.unprovenLogins(), 0);
    for (const char* run : {"first", "second"}) {
        EXPECT_EQ(e2e::readFile(log(run)).find(key), std::string::npos) << "the key in " << run;
    }
}

TEST_F(AccountEndToEndTest, ALinkedDeviceIsTheSameAccountAndSigningOutShutsTheOtherOut) {
    e2e::Process& phone =
        startDevice("a", "a-link", {"--autoplay", "--link-code", "--print-account"});
    const std::string uid = valueOf(phone, "account new ", "a-link");
    const std::string code = valueOf(phone, "link code ", "a-link");
    ASSERT_EQ(code.size(), 8u);

    // The second device links before any account of its own is made.
    e2e::Process& laptop = startDevice("b", "b-link", {"--use-link", code, "--print-account"});
    EXPECT_EQ(valueOf(laptop, "linked ", "b-link"), uid);
    EXPECT_EQ(valueOf(laptop, "account ", "b-link"), uid);
    std::vector<std::string> rest;
    std::optional<int> phoneStatus = phone.wait(30s, rest);
    EXPECT_EQ(phoneStatus, std::optional<int>(0)) << e2e::readFile(log("a-link"));
    EXPECT_NE(std::find(rest.begin(), rest.end(), "link used"), rest.end());
    EXPECT_EQ(server_.accountsMade(), 1) << "the laptop made no account of its own";
    EXPECT_EQ(server_.keysOf(std::stoi(uid)), 2u);
    EXPECT_NE(storedKey("a"), storedKey("b")) << "each device has its own key";

    // The phone back online; the laptop's login replaces it, and the
    // replaced phone stays away instead of throwing the laptop out in turn.
    e2e::Process& phoneAgain =
        startDevice("a", "a-again", {"--autoplay", "--link-code", "--print-account"});
    EXPECT_EQ(valueOf(phoneAgain, "account ", "a-again"), uid);
    end(laptop);
    e2e::Process& signer = startDevice("b", "b-signs", {"--sign-out-others", "--print-account"});
    EXPECT_EQ(valueOf(signer, "account ", "b-signs"), uid);
    EXPECT_EQ(valueOf(signer, "signed out ", "b-signs"), "1");
    EXPECT_TRUE(logSays("a-again", "AccountLogin: signed in elsewhere"));
    EXPECT_TRUE(logSays("a-again", "qyalert_box_signedInElsewhere.png"));
    EXPECT_EQ(server_.keysOf(std::stoi(uid)), 1u);

    // The phone's key is gone: its next start is refused and shows so.
    e2e::Process& phoneOut = startDevice("a", "a-out", {"--autoplay", "--link-code"});
    EXPECT_TRUE(logSays("a-out", "the server refused the proof (reason 2)"));
    EXPECT_TRUE(logSays("a-out", "qyalert_box_signedOut.png"));
    // Exactly the logins above: the replaced phone tried no other.
    EXPECT_EQ(server_.proofsAccepted(), 4);  // made, linked, the phone again, the laptop
    EXPECT_EQ(server_.proofsRefused(), 1);
    EXPECT_EQ(server_.loggedIn(), (std::multiset<int>{std::stoi(uid)}));
    end(phoneAgain);
    end(phoneOut);
    end(signer);
}

}  // namespace
