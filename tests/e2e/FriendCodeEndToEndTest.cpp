// Friends made by code, end to end: fresh homes against a real mivo-server
// with its default login (device keys). One prints its friend code, the
// other adds it, and the two fight; a removed friendship reaches the other
// player while both are online.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "E2EFixture.h"

namespace {

using namespace std::chrono_literals;
using e2e::count;
using e2e::joined;
using e2e::Process;

/// One home: the lines it printed and how it ended.
struct Home {
    std::unique_ptr<Process> process;
    std::vector<std::string> lines;
    std::optional<int> status;

    /// The rest of the line that starts with `prefix` (waiting for it).
    std::string valueOf(const std::string& prefix) {
        for (const std::string& line : lines) {
            if (line.rfind(prefix, 0) == 0) {
                return line.substr(prefix.size());
            }
        }
        std::optional<std::string> line = process->readUntil(prefix, 60s, lines);
        return line ? line->substr(prefix.size()) : std::string();
    }
    bool has(const std::string& line) const {
        for (const std::string& seen : lines) {
            if (seen == line) {
                return true;
            }
        }
        return false;
    }
    std::vector<std::pair<int, int>> finals() const {
        std::vector<std::pair<int, int>> out;
        for (const std::string& line : lines) {
            int own = 0;
            int other = 0;
            if (std::sscanf(line.c_str(), "final %d/35 %d/35", &own, &other) == 2) {
                out.emplace_back(own, other);
            }
        }
        return out;
    }
    void end() {
        if (process && !status) {
            process->signal(SIGTERM);
            status = process->wait(20s, lines);
        }
    }
};

class FriendCodeEndToEndTest : public e2e::EndToEndTest {
  protected:
    void SetUp() override {
        serverExtra = {"--login", "keys"};  // the binary's default, over the fixture's open
        EndToEndTest::SetUp();
    }
    void TearDown() override {
        for (Home* home : {&owner_, &adder_}) {
            home->end();
        }
        EndToEndTest::TearDown();
    }

    /// A fresh home: no uid, so the game makes and proves its own account.
    std::unique_ptr<Process> startHome(const std::string& name,
                                       const std::vector<std::string>& extra) {
        std::vector<std::string> argv = {MIVOGAME_BIN,
                                         "--headless",
                                         "--autoplay",
                                         "--server",
                                         "127.0.0.1:" + gamePort(),
                                         "--resources",
                                         MIVO_RESOURCE_ROOT,
                                         "--settings-file",
                                         dir_ + "/" + name + ".kv",
                                         "--follow-base-url",
                                         "https://127.0.0.1:" + httpsPort_};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return std::make_unique<Process>(argv, dir_ + "/" + name + ".log");
    }
    std::string transcripts() const {
        return "owner:\n" + joined(owner_.lines) + "adder:\n" + joined(adder_.lines) +
               "owner log:\n" + logOf("owner") + "adder log:\n" + logOf("adder");
    }

    /// The code's owner waits for invitations; the other adds the code it
    /// printed and invites the friend it added. Both play `matches`.
    void befriendAndFight(const std::vector<std::string>& both) {
        std::vector<std::string> ownerArgs = {"--print-account", "--accept", "--time-scale", "4"};
        ownerArgs.insert(ownerArgs.end(), both.begin(), both.end());
        owner_.process = startHome("owner", ownerArgs);
        ownerUid_ = owner_.valueOf("account new ");
        const std::string code = owner_.valueOf("friend code ");
        ASSERT_FALSE(ownerUid_.empty()) << transcripts();
        ASSERT_EQ(code.size(), 8u) << transcripts();

        std::vector<std::string> adderArgs = {"--print-account", "--add-friend", code, "--invite",
                                              "added",           "--time-scale", "4"};
        adderArgs.insert(adderArgs.end(), both.begin(), both.end());
        adder_.process = startHome("adder", adderArgs);
        adder_.status = adder_.process->wait(240s, adder_.lines);
        owner_.status = owner_.process->wait(60s, owner_.lines);
        adderUid_ = adder_.valueOf("account new ");
    }

    void expectMirroredFinals(std::size_t fights) {
        ASSERT_TRUE(adder_.status && owner_.status) << transcripts();
        EXPECT_EQ(*adder_.status, 0) << transcripts();
        EXPECT_EQ(*owner_.status, 0) << transcripts();
        EXPECT_TRUE(adder_.has("added " + ownerUid_)) << transcripts();
        EXPECT_TRUE(owner_.has("befriended " + adderUid_)) << transcripts();
        EXPECT_NE(adderUid_, ownerUid_);
        const auto a = adder_.finals();
        const auto b = owner_.finals();
        ASSERT_EQ(a.size(), fights) << transcripts();
        ASSERT_EQ(b.size(), fights) << transcripts();
        for (std::size_t i = 0; i < fights; ++i) {
            EXPECT_EQ(a[i].first, b[i].second) << transcripts();
            EXPECT_EQ(a[i].second, b[i].first) << transcripts();
        }
    }

    Home owner_;
    Home adder_;
    std::string ownerUid_;
    std::string adderUid_;
};

TEST_F(FriendCodeEndToEndTest, TwoFreshAccountsBefriendByCodeAndFightOneMatch) {
    befriendAndFight({"--matches", "1"});
    expectMirroredFinals(1);
    EXPECT_EQ(count(adder_.lines, "invite "), 1) << transcripts();
}

TEST_F(FriendCodeEndToEndTest, TwoFreshAccountsBefriendByCodeAndPlayARematch) {
    befriendAndFight({"--matches", "2", "--rematch", "1"});
    expectMirroredFinals(2);
    for (const Home* home : {&adder_, &owner_}) {
        EXPECT_EQ(count(home->lines, "rematch"), 1) << transcripts();
    }
}

// Both stay in the lobby (--accept presses no match button); the adder
// comes back to end the friendship while the owner is still there.
TEST_F(FriendCodeEndToEndTest, ARemovedFriendLeavesBothSidesWhileBothAreOnline) {
    owner_.process = startHome("owner", {"--print-account", "--accept"});
    ownerUid_ = owner_.valueOf("account new ");
    const std::string code = owner_.valueOf("friend code ");
    ASSERT_EQ(code.size(), 8u) << transcripts();

    adder_.process = startHome("adder", {"--print-account", "--add-friend", code, "--accept"});
    adderUid_ = adder_.valueOf("account new ");
    ASSERT_EQ(adder_.valueOf("added "), ownerUid_) << transcripts();
    ASSERT_EQ(owner_.valueOf("befriended "), adderUid_) << transcripts();
    // A second add of the same code is refused as a friendship already made.
    adder_.end();
    adder_ = {};
    adder_.process = startHome("adder", {"--add-friend", code, "--accept"});
    EXPECT_EQ(adder_.valueOf("add refused "), "already") << transcripts();
    adder_.end();

    adder_ = {};
    adder_.process = startHome("adder", {"--remove-friend", ownerUid_, "--accept"});
    EXPECT_EQ(adder_.valueOf("removed "), ownerUid_) << transcripts();
    EXPECT_EQ(owner_.valueOf("unfriended "), adderUid_) << transcripts();
    // The owner's table lost the row (the list never drops rows on a friend
    // list): its log says so.
    owner_.end();
    EXPECT_NE(logOf("owner").find("好友已移除 uid=" + adderUid_), std::string::npos)
        << transcripts();
}

// The code's owner adding its own code, and a code nobody holds.
TEST_F(FriendCodeEndToEndTest, OwnAndUnknownCodesAreRefusedWithTheirReasons) {
    owner_.process = startHome("owner", {"--print-account", "--accept"});
    const std::string code = owner_.valueOf("friend code ");
    ASSERT_EQ(code.size(), 8u) << transcripts();
    owner_.end();
    owner_ = {};
    owner_.process = startHome("owner", {"--add-friend", code, "--accept"});
    EXPECT_EQ(owner_.valueOf("add refused "), "self") << transcripts();
    owner_.end();

    const std::string unknown = code == "ABCDEFGH" ? "HGFEDCBA" : "ABCDEFGH";
    adder_.process = startHome("adder", {"--add-friend", unknown, "--invite", "added"});
    adder_.status = adder_.process->wait(60s, adder_.lines);
    EXPECT_TRUE(adder_.has("add refused unknown")) << transcripts();
    ASSERT_TRUE(adder_.status) << transcripts();
    EXPECT_EQ(*adder_.status, 3) << "a refused code ends --invite added";
}

}  // namespace
