// The game's own account, end to end: the real program, headless, against
// the real mivo-server with its default login (device keys). Fresh homes
// become accounts of their own and keep them in a 0600 settings file, the
// next start proves the key, a bare claim of the uid gets nothing, a second
// device linked by code plays as the same account, and signing the other
// devices out drops their keys: a device replaced by another login is told
// so and stays away, and a signed-out one is refused.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "E2EFixture.h"
#include "tests/support/Loopback.h"
#include "tests/support/WireBytes.h"

namespace {

using namespace std::chrono_literals;

/// What a connection got before the server closed it.
struct Answer {
    std::string bytes;
    bool closed = false;
};

/// A bare "<#CONNECT#>" for `uid`, as a client from before the proof sends
/// it, and everything that comes back within the wait.
Answer claimByUidAlone(int port, int uid) {
    Answer answer;
    const int fd = mivo::test::connectToLoopback(port);
    if (fd < 0) {
        return answer;
    }
    mivo::test::sendAll(fd, mivo::test::T("<#CONNECT#>") + mivo::test::I(uid));
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, 200) <= 0) {
            continue;
        }
        char buffer[512];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            answer.closed = true;
            break;
        }
        answer.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return answer;
}

class AccountEndToEndTest : public e2e::EndToEndTest {
  protected:
    void SetUp() override {
        serverLogin = e2e::Login::Keys;
        EndToEndTest::SetUp();
    }
    void TearDown() override {
        games_.clear();  // ends every game still running
        EndToEndTest::TearDown();
    }

    e2e::Process& start(const std::string& device, const std::string& run,
                        const std::vector<std::string>& extra) {
        // Each run of a device writes a log of its own; the device is its
        // settings file.
        games_.push_back(startDevice(run, extra, device));
        return *games_.back();
    }
    // The value after `prefix` on the next line that starts with it.
    std::string valueOf(e2e::Process& game, const std::string& prefix, const std::string& run) {
        std::vector<std::string> seen;
        std::optional<std::string> line = game.readUntil(prefix, 90s, seen);
        if (!line) {
            ADD_FAILURE() << "no '" << prefix << "' line\n" << logOf(run);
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
        const std::string text = e2e::readFile(settingsOf(device));
        const std::string field = "s account.key ";
        const std::size_t at = text.find(field);
        return at == std::string::npos ? "" : text.substr(at + field.size(), 64);
    }
    bool logSays(const std::string& run, const std::string& text) const {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (logOf(run).find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    int keysOf(const std::string& uid) {
        e2e::Database db(dbPath());
        return db.ok() ? db.deviceKeys(std::stoi(uid)) : -1;
    }

    std::vector<std::unique_ptr<e2e::Process>> games_;
};

TEST_F(AccountEndToEndTest, TwoFreshHomesAreTwoAccountsThatProveTheirKeysAndABareClaimGetsNothing) {
    const std::vector<std::string> holdInTheLobby = {"--link-code", "--print-account"};
    std::string uids[2];
    const char* homes[2] = {"one", "two"};
    for (int k = 0; k < 2; ++k) {
        e2e::Process& first = start(homes[k], std::string(homes[k]) + "-first", holdInTheLobby);
        uids[k] = valueOf(first, "account new ", std::string(homes[k]) + "-first");
        valueOf(first, "link code ", std::string(homes[k]) + "-first");  // logged in
        end(first);
    }
    ASSERT_FALSE(uids[0].empty());
    ASSERT_FALSE(uids[1].empty());
    EXPECT_NE(uids[0], uids[1]);

    for (int k = 0; k < 2; ++k) {
        struct stat info {};
        ASSERT_EQ(::stat(settingsOf(homes[k]).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << homes[k];
        ASSERT_EQ(storedKey(homes[k]).size(), 64u) << e2e::readFile(settingsOf(homes[k]));
        const std::string run = std::string(homes[k]) + "-again";
        e2e::Process& again = start(homes[k], run, holdInTheLobby);
        EXPECT_EQ(valueOf(again, "account ", run), uids[k]);
        valueOf(again, "link code ", run);
        end(again);
        EXPECT_EQ(keysOf(uids[k]), 1);
    }

    // The uid alone, as a client of the time before the proof claims it.
    const Answer answer = claimByUidAlone(std::stoi(gamePort()), std::stoi(uids[0]));
    EXPECT_TRUE(answer.closed);
    EXPECT_EQ(answer.bytes.size(), 0u);
    EXPECT_NE(e2e::readFile(dir_ + "/server.log")
                  .find("login as uid " + uids[0] + " without a proof of its key"),
              std::string::npos);

    stopServer();
    const std::vector<std::string> logs = {"one-first", "one-again", "two-first", "two-again",
                                           "server"};
    for (const char* home : homes) {
        for (const std::string& run : logs) {
            EXPECT_EQ(logOf(run).find(storedKey(home)), std::string::npos)
                << "the key of " << home << " in " << run << ".log";
        }
    }
}

TEST_F(AccountEndToEndTest, ALinkedDevicePlaysAsTheSameAccountAndSigningOutShutsTheOtherOut) {
    e2e::Process& phone = start("phone", "phone-link", {"--link-code", "--print-account"});
    const std::string uid = valueOf(phone, "account new ", "phone-link");
    const std::string code = valueOf(phone, "link code ", "phone-link");
    ASSERT_EQ(code.size(), 8u);

    // The second device links before any account of its own is made, and
    // plays a match as the linked account.
    e2e::Process& laptop =
        start("laptop", "laptop-link",
              {"--use-link", code, "--print-account", "--matches", "1", "--time-scale", "4"});
    EXPECT_EQ(valueOf(laptop, "linked ", "laptop-link"), uid);
    EXPECT_EQ(valueOf(laptop, "account ", "laptop-link"), uid);
    std::vector<std::string> played;
    EXPECT_EQ(laptop.wait(120s, played), std::optional<int>(0)) << logOf("laptop-link");
    int exp = 0;
    int nubi = 0;
    ASSERT_TRUE(std::any_of(played.begin(), played.end(), [&](const std::string& line) {
        return e2e::parseResult(line, exp, nubi);
    })) << e2e::joined(played);
    std::vector<std::string> rest;
    EXPECT_EQ(phone.wait(30s, rest), std::optional<int>(0)) << logOf("phone-link");
    EXPECT_NE(std::find(rest.begin(), rest.end(), "link used"), rest.end());
    EXPECT_EQ(keysOf(uid), 2);
    EXPECT_NE(storedKey("phone"), storedKey("laptop")) << "each device has its own key";
    {
        e2e::Database db(dbPath());
        const e2e::Account account = db.account(std::stoi(uid));
        EXPECT_TRUE(account.level > 1 || account.exp == exp) << "the match went to " << uid;
    }

    // The phone back online; the laptop's login replaces it, and the
    // replaced phone stays away instead of throwing the laptop out in turn.
    e2e::Process& phoneAgain = start("phone", "phone-again", {"--link-code", "--print-account"});
    EXPECT_EQ(valueOf(phoneAgain, "account ", "phone-again"), uid);
    e2e::Process& signer =
        start("laptop", "laptop-signs", {"--link-code", "--sign-out-others", "--print-account"});
    EXPECT_EQ(valueOf(signer, "account ", "laptop-signs"), uid);
    EXPECT_EQ(valueOf(signer, "signed out ", "laptop-signs"), "1");
    EXPECT_TRUE(logSays("phone-again", "AccountLogin: signed in elsewhere"));
    EXPECT_TRUE(logSays("phone-again", "qyalert_box_signedInElsewhere.png"));
    EXPECT_EQ(keysOf(uid), 1);

    // The phone's key is gone: its next start is refused and shows so.
    e2e::Process& phoneOut = start("phone", "phone-out", {"--link-code"});
    EXPECT_TRUE(logSays("phone-out", "the server refused the proof (reason 2)"));
    EXPECT_TRUE(logSays("phone-out", "qyalert_box_signedOut.png"));
    // Neither threw the other out in turn: the replaced phone tried no
    // login with its dropped key, and the laptop was never replaced.
    EXPECT_EQ(logOf("phone-again").find("refused the proof"), std::string::npos);
    EXPECT_EQ(logOf("laptop-signs").find("signed in elsewhere"), std::string::npos);
    end(phoneAgain);
    end(phoneOut);
    end(signer);
}

// A game without the follow API's signing prefix (as a page always is)
// follows over its proven game connection; the server records it for the
// uid that connection proved.
TEST_F(AccountEndToEndTest, WithoutTheSigningPrefixTheFollowGoesOverTheProvenConnection) {
    unsetenv("MIVO_FOLLOW_SIGNING_PREFIX");  // the fixture sets it again for the next test
    e2e::Process& game =
        start("solo", "solo", {"--print-account", "--matches", "1", "--time-scale", "4"});
    const std::string uid = valueOf(game, "account new ", "solo");
    std::vector<std::string> lines;
    ASSERT_EQ(game.wait(120s, lines), std::optional<int>(0)) << logOf("solo");
    const std::string log = logOf("solo");
    EXPECT_NE(log.find("asked over the game connection"), std::string::npos) << log;
    EXPECT_NE(log.find("is recorded"), std::string::npos) << log;
    e2e::Database db(dbPath());
    EXPECT_EQ(db.account(std::stoi(uid)).follows, 1);
}

// What scripts/play does on its first start after device keys came: the
// progress an open server kept for uid 1 goes to this home's fresh game by
// the operator's link code, and the game plays on as uid 1.
class KeptProgressEndToEndTest : public e2e::EndToEndTest {};

TEST_F(KeptProgressEndToEndTest, TheOperatorsLinkCodeGivesUidOnesProgressToAFreshHome) {
    std::unique_ptr<e2e::Process> before =
        startGame({"--matches", "2", "--time-scale", "4"});  // by uid, as before
    std::vector<std::string> lines;
    ASSERT_EQ(before->wait(120s, lines), std::optional<int>(0)) << gameLog();
    stopServer();
    e2e::Account kept;
    {
        e2e::Database db(dbPath());
        kept = db.account(1);
        EXPECT_EQ(db.deviceKeys(1), 0);
    }
    ASSERT_TRUE(kept.level > 1 || kept.exp > 0) << e2e::joined(lines);

    // Beside no server, on the kept database: the code alone on its output.
    e2e::Process operatorCode(
        {MIVO_SERVER_BIN, "--data-dir", dir_ + "/server", "--make-link-code", "1"},
        dir_ + "/link-code.log");
    std::vector<std::string> printed;
    ASSERT_EQ(operatorCode.wait(30s, printed), std::optional<int>(0)) << logOf("link-code");
    ASSERT_EQ(printed.size(), 1u) << e2e::joined(printed);

    restartServer(e2e::Login::Keys);
    std::unique_ptr<e2e::Process> home = startDevice(
        "home",
        {"--use-link", printed[0], "--print-account", "--matches", "1", "--time-scale", "4"});
    lines.clear();
    EXPECT_TRUE(home->readUntil("linked 1", 60s, lines)) << logOf("home");
    EXPECT_TRUE(home->readUntil("account 1", 60s, lines)) << logOf("home");
    EXPECT_EQ(home->wait(120s, lines), std::optional<int>(0)) << logOf("home");
    stopServer();
    e2e::Database db(dbPath());
    const e2e::Account now = db.account(1);
    // The match went on top of the kept progress.
    EXPECT_GE(now.level, kept.level);
    EXPECT_TRUE(now.level > kept.level || now.exp > kept.exp) << e2e::joined(lines);
    EXPECT_EQ(db.deviceKeys(1), 1);
}

}  // namespace
