// End to end: what happens around a friend fight — a rematch, a friend who
// quits, a connection cut once (rejoined) and cut for good, a room that
// times out, and a stay in the background. Two `mivogame --headless
// --autoplay` clients (uids 1 and 2 of the default seed, friends) against a
// fresh mivo-server; where the connection is the point, the inviter talks to
// the server through a proxy of the test's own.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CutProxy.h"
#include "E2EFixture.h"
#include "engine/crypto/Ed25519.h"
#include "engine/store/KeyValueStore.h"

namespace {

using namespace std::chrono_literals;
using e2e::count;
using e2e::joined;

constexpr int kInviter = 1;
constexpr int kFriend = 2;

/// One client and everything it printed.
struct Client {
    std::unique_ptr<e2e::Process> process;
    std::vector<std::string> lines;
    std::optional<int> status;

    /// Reads until a line starting with `prefix`; false when none came.
    bool waitFor(const std::string& prefix, std::chrono::seconds timeout = 120s) {
        return process->readUntil(prefix, timeout, lines).has_value();
    }
    void finish(std::chrono::seconds timeout = 120s) { status = process->wait(timeout, lines); }
    /// A line starting with `later` comes after the first one starting with
    /// `first`.
    bool follows(const std::string& first, const std::string& later) const {
        bool seen = false;
        for (const std::string& line : lines) {
            if (seen && line.rfind(later, 0) == 0) {
                return true;
            }
            seen = seen || line.rfind(first, 0) == 0;
        }
        return false;
    }
    /// The line that follows the first one starting with `prefix`.
    std::string after(const std::string& prefix) const {
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            if (lines[i].rfind(prefix, 0) == 0) {
                return lines[i + 1];
            }
        }
        return {};
    }
};

class FightEndToEndTest : public e2e::EndToEndTest {
  protected:
    /// The friend answers first, then the inviter invites; `server` replaces
    /// the inviter's server address (a proxy) when given.
    void start(std::vector<std::string> inviterExtra, std::vector<std::string> friendExtra,
               const std::string& server = "") {
        const std::vector<std::string> common = {"--time-scale", "4", "--matches", "1"};
        friendExtra.insert(friendExtra.begin(), common.begin(), common.end());
        friendExtra.push_back("--accept");
        friend_.process = startPlayer(kFriend, "friend", friendExtra);
        inviterExtra.insert(inviterExtra.begin(), common.begin(), common.end());
        inviterExtra.insert(inviterExtra.end(), {"--invite", std::to_string(kFriend)});
        if (!server.empty()) {
            inviterExtra.insert(inviterExtra.end(), {"--server", server});
        }
        inviter_.process = startPlayer(kInviter, "inviter", inviterExtra);
    }
    /// By uid on an open server; with the account its settings hold on a
    /// keys server.
    std::unique_ptr<e2e::Process> startPlayer(int uid, const std::string& name,
                                              const std::vector<std::string>& extra) {
        return serverLogin == e2e::Login::Open ? startGameAs(uid, name, extra)
                                               : startDevice(name, extra);
    }
    /// Both run to their ends, which must be normal ones (exit 0).
    void finishBoth() {
        inviter_.finish();
        friend_.finish();
        for (const Client* side : {&inviter_, &friend_}) {
            ASSERT_TRUE(side->status) << transcripts();
            EXPECT_EQ(*side->status, 0) << transcripts();
        }
    }
    std::string transcripts() const {
        return "inviter:\n" + joined(inviter_.lines) + "friend:\n" + joined(friend_.lines) +
               "inviter log:\n" + logOf("inviter") + "friend log:\n" + logOf("friend");
    }
    static int results(const Client& client) { return count(client.lines, "result "); }

    Client inviter_;
    Client friend_;
};

// The inviter also measures (--stats): a fight's frames count as a match's.
TEST_F(FightEndToEndTest, BothAskingForARematchFightASecondTimeToItsResult) {
    start({"--rematch", "1", "--matches", "2", "--stats"}, {"--rematch", "1", "--matches", "2"});
    finishBoth();
    for (const Client* side : {&inviter_, &friend_}) {
        EXPECT_EQ(count(side->lines, "fight "), 1) << transcripts();
        EXPECT_GE(count(side->lines, "again"), 1) << transcripts();
        EXPECT_EQ(count(side->lines, "rematch"), 1) << transcripts();
        EXPECT_EQ(results(*side), 2) << transcripts();
        EXPECT_EQ(count(side->lines, "final "), 2) << transcripts();
    }
    const std::string log = logOf("inviter");
    const std::size_t at = log.find("match-frames=");
    ASSERT_NE(at, std::string::npos) << transcripts();
    EXPECT_GT(std::atoll(log.c_str() + at + 13), 0) << log.substr(at, 80);
    EXPECT_NE(log.find("stats: match textures"), std::string::npos) << transcripts();
}

TEST_F(FightEndToEndTest, AFriendWhoQuitsLeavesTheOtherAnAlertThatTakesItToTheLobby) {
    start({"--quit-after", "5"}, {});
    ASSERT_TRUE(friend_.waitFor("alert interrupted")) << transcripts();
    const auto alerted = std::chrono::steady_clock::now();
    ASSERT_TRUE(friend_.waitFor("lobby", 30s)) << transcripts();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - alerted).count();
    // 3.5 s of game time at four times real time, untouched.
    EXPECT_GT(seconds, 3.5 / 4 - 0.3) << transcripts();
    EXPECT_LT(seconds, 3.5 / 4 + 2.0) << transcripts();
    finishBoth();
    EXPECT_EQ(count(inviter_.lines, "quit"), 1) << transcripts();
    EXPECT_EQ(results(inviter_) + results(friend_), 0) << transcripts();
    EXPECT_TRUE(inviter_.follows("quit", "lobby")) << transcripts();
}

TEST_F(FightEndToEndTest, OneCutConnectionIsRejoinedSilentlyAndTheFightEnds) {
    e2e::CutProxy proxy(std::stoi(gamePort()));
    ASSERT_GT(proxy.port(), 0);
    start({}, {}, "127.0.0.1:" + std::to_string(proxy.port()));
    ASSERT_TRUE(inviter_.waitFor("cleared 3/35")) << transcripts();
    const int before = proxy.accepted();
    proxy.cutAll();
    finishBoth();
    EXPECT_GT(proxy.accepted(), before) << "the inviter came back through the proxy";
    EXPECT_EQ(count(inviter_.lines, "alert "), 0) << transcripts();
    EXPECT_EQ(results(inviter_), 1) << transcripts();
    EXPECT_EQ(results(friend_), 1) << transcripts();
    EXPECT_NE(logOf("inviter").find("重连结果"), std::string::npos) << transcripts();
}

TEST_F(FightEndToEndTest, AConnectionCutAndRefusedShowsTheDisconnectAlertAndTheLobby) {
    e2e::CutProxy proxy(std::stoi(gamePort()));
    ASSERT_GT(proxy.port(), 0);
    start({}, {}, "127.0.0.1:" + std::to_string(proxy.port()));
    ASSERT_TRUE(inviter_.waitFor("cleared 3/35")) << transcripts();
    proxy.refuse();
    const int accepted = proxy.accepted();
    proxy.cutAll();
    ASSERT_TRUE(inviter_.waitFor("alert disconnect", 30s))
        << "accepted " << accepted << " then " << proxy.accepted() << "\n"
        << transcripts();
    ASSERT_TRUE(inviter_.waitFor("lobby", 30s)) << transcripts();
    // The lobby cannot reach the server either: the program ends with 1.
    inviter_.finish(60s);
    ASSERT_TRUE(inviter_.status) << transcripts();
    EXPECT_EQ(*inviter_.status, 1) << transcripts();
    friend_.process.reset();  // its fight has no more to show here
}

// The same two friends with accounts of their own on a server that takes
// only proven logins: their device keys are seeded, their settings hold them.
class KeysFightEndToEndTest : public FightEndToEndTest {
  protected:
    void SetUp() override {
        serverLogin = e2e::Login::Keys;
        // Both play through the proxy, the address their proofs name.
        proxy_ = std::make_unique<e2e::CutProxy>(0);
        ASSERT_GT(proxy_->port(), 0);
        serverExtra = {"--login-address", proxyAddress()};
        serverSeed = "friends 1 2\n";
        for (const int uid : {kInviter, kFriend}) {
            engine::ed25519::PublicKey publicKey{};
            ASSERT_TRUE(engine::ed25519::makeSeed(keys_[uid]));
            ASSERT_TRUE(engine::ed25519::publicKeyOf(keys_[uid], publicKey));
            serverSeed += "key " + std::to_string(uid) + " " + hex(publicKey) + "\n";
        }
        FightEndToEndTest::SetUp();
        proxy_->relayTo(std::stoi(gamePort()));
        for (const auto& [uid, name] : {std::pair{kInviter, "inviter"}, {kFriend, "friend"}}) {
            engine::KeyValueStore settings(settingsOf(name));
            ASSERT_TRUE(settings.setString("account.key", hex(keys_[uid])));
            ASSERT_TRUE(settings.setInt("account.uid", uid));
        }
    }
    static std::string hex(const std::array<unsigned char, 32>& bytes) {
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string text;
        for (const unsigned char byte : bytes) {
            text += kDigits[byte >> 4];
            text += kDigits[byte & 0x0F];
        }
        return text;
    }

    std::string proxyAddress() const { return "127.0.0.1:" + std::to_string(proxy_->port()); }

    std::map<int, engine::ed25519::Seed> keys_;
    std::unique_ptr<e2e::CutProxy> proxy_;
};

TEST_F(KeysFightEndToEndTest, TheRejoinAfterACutProvesTheKeyFirst) {
    start({}, {"--server", proxyAddress()}, proxyAddress());
    ASSERT_TRUE(inviter_.waitFor("cleared 3/35")) << transcripts();
    proxy_->cutAll();
    finishBoth();
    EXPECT_EQ(results(inviter_), 1) << transcripts();
    EXPECT_EQ(results(friend_), 1) << transcripts();
    EXPECT_NE(logOf("inviter").find("重连结果"), std::string::npos) << transcripts();
    // The first login and the rejoin, each a proven one; the server took
    // no claim without a proof.
    const std::string log = logOf("inviter");
    const std::string proven = "AccountLogin: signed in as 1";
    const std::size_t first = log.find(proven);
    ASSERT_NE(first, std::string::npos) << transcripts();
    EXPECT_NE(log.find(proven, first + 1), std::string::npos) << transcripts();
    EXPECT_EQ(e2e::readFile(dir_ + "/server.log").find("without a proof"), std::string::npos);
}

class QuickRoomTimeOutTest : public FightEndToEndTest {
  protected:
    void SetUp() override {
        serverExtra = {"--room-timeout", "3"};
        FightEndToEndTest::SetUp();
    }
};

TEST_F(QuickRoomTimeOutTest, ARoomWithoutProgressTimesOutOnBothSides) {
    start({"--stall-after", "5"}, {"--stall-after", "5"});
    finishBoth();
    for (const Client* side : {&inviter_, &friend_}) {
        EXPECT_EQ(count(side->lines, "alert timeout"), 1) << transcripts();
        EXPECT_TRUE(side->follows("alert timeout", "lobby")) << transcripts();
        EXPECT_EQ(results(*side), 0) << transcripts();
    }
}

TEST_F(FightEndToEndTest, AStayInTheBackgroundComesBackIntoTheSameFight) {
    start({}, {"--background-at", "2", "--background-for", "3"});
    finishBoth();
    EXPECT_EQ(count(friend_.lines, "background"), 1) << transcripts();
    EXPECT_EQ(friend_.after("background"), "foreground") << transcripts();
    for (const Client* side : {&inviter_, &friend_}) {
        EXPECT_EQ(count(side->lines, "fight "), 1) << transcripts();
        EXPECT_EQ(count(side->lines, "alert "), 0) << transcripts();
        EXPECT_EQ(results(*side), 1) << transcripts();
    }
}

}  // namespace
