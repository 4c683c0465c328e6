// Lost connections, bad peers and the mends around them.

#include <dirent.h>
#include <pthread.h>
#include <signal.h>

#include <cstring>
#include <thread>

#include "NetFixture.h"
#include "data/QYDataAccess.h"
#include "data/QYPlayerData.h"
#include "data/QYUserData.h"
#include "net/QYBNSocketUitl.h"
#include "net/QYMessageDispatcher.h"
#include "net/QYNetControl.h"

namespace nettest {
namespace {

// The total includes "." and ".." and the descriptor opendir() itself uses, so only the difference
// between two calls means something. It is 0 if the directory can't be opened.
int openDescriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d) != nullptr) {
            ++n;
        }
        ::closedir(d);
    }
    return n;
}

// Everything the dispatcher can write, as one comparable text.
std::string holders() {
    // Lives until the text is complete, so it spans the reads of the names and the friend map,
    // which unlike the counters are not atomic loads.
    QYDataAccess access;
    std::string s;
    // The comma keeps neighbouring values apart: 1 then 12 gives "1,12," and 11 then 2 gives
    // "11,2,".
    auto add = [&s](auto v) { s += std::to_string(v) + ","; };
    for (QYUserInfoModel* m : {QYUserData::userInfo, QYPlayerData::opponentInfo}) {
        s += m->getName() + "," + m->getHeadUrl() + ",";
        add(m->getUid());
        add(m->getLevel());
        add(m->getCurrentExp());
        add(m->getSumExp());
        add(m->getNubiCount());
        add(m->isConcern());
    }
    add(QYUserData::nubiCount.load());
    for (auto& c : QYUserData::niangCard) {
        add(c.load());
    }
    add(QYUserData::gameFriends.size());
    for (auto& [uid, f] : QYUserData::gameFriends) {
        add(uid);
        add(f->getOnlineState());
    }
    add(QYUserData::isRefreshFriendList.load());
    add(QYPlayerData::onLienNumber.load());
    add(QYPlayerData::difficultyLevel.load());
    for (auto& v : QYPlayerData::systemAIDifficulty) {
        add(v.load());
    }
    add(QYPlayerData::roomIdOfPK.load());
    add(QYPlayerData::leftCleanCountOfPKGame.load());
    add(QYPlayerData::rightCleanCountOfPKGame.load());
    add(QYPlayerData::isReadyOfFriendFightGame.load());
    return s;
}

// `tag` only labels a failure; `bytes` already contains it.
struct Message {
    const char* tag;
    std::string bytes;
};

// One of every incoming message, with values that change the holders.
std::vector<Message> everyIncomingMessage() {
    // Four ints shared by GET_USER_INFO, REFRESH_INFO, RESULT and BATTLE_RESULT, so a change here
    // alters all four.
    auto progress = I(9) + I(8) + I(7) + I(6);
    // A message is tested at every cut only if it is listed here. A count has to match the entries
    // after it: U_FRIENDS announces 2 and carries two records of five fields. With a larger count
    // the message would never be complete, and with a smaller one the leftover bytes would be read
    // as the next tag.
    return {
        {"<#OK#>", T("<#OK#>")},
        {"<#GET_USER_INFO#>", T("<#GET_USER_INFO#>") + T("名") + T("url") + progress},
        {"<#REFRESH_INFO#>", T("<#REFRESH_INFO#>") + progress},
        {"<#REFRESH_BEAN#>", T("<#REFRESH_BEAN#>") + I(5)},
        {"<#GET_RANDOM_PLAYER#>", T("<#GET_RANDOM_PLAYER#>") + I(3) + T("o") + T("u") + I(2) +
                                      I(1) + I(8) + I(1) + I(2) + I(3) + I(4) + I(5) + I(6) + I(7)},
        {"<#NIANG_CARD#>", T("<#NIANG_CARD#>") + I(2) + I(1) + I(2)},
        {"<#RESULT#>", T("<#RESULT#>") + I(1) + progress + I(3) + I(4)},
        {"<#EXTRACT_CARD#>", T("<#EXTRACT_CARD#>") + I(1) + I(2) + I(3)},
        {"<#QUERY_ONLINE#>", T("<#QUERY_ONLINE#>") + I(5)},
        {"<#U_FRIENDS#>", T("<#U_FRIENDS#>") + I(2) + I(1) + T("a") + T("b") + I(1) + I(1) + I(2) +
                              T("c") + T("d") + I(2) + I(2)},
        {"<#F_ONLINE#>", T("<#F_ONLINE#>") + I(2) + I(100) + I(2) + I(101) + I(1)},
        {"<#FIGHT_APPLY#>", T("<#FIGHT_APPLY#>") + I(1) + T("n") + T("h") + I(2)},
        {"<#FIGHT_APPLY_WAIT#>", T("<#FIGHT_APPLY_WAIT#>")},
        {"<#FIGHT_UN_AGREE#>", T("<#FIGHT_UN_AGREE#>") + I(4)},
        {"<#FIGHT_REFUSED#>", T("<#FIGHT_REFUSED#>") + I(4) + I(2)},
        {"<#FIGHT_WITHDRAWN#>", T("<#FIGHT_WITHDRAWN#>") + I(4)},
        {"<#FIGHT_BEGIN#>", T("<#FIGHT_BEGIN#>") + I(1) + I(2) + I(3)},
        {"<#GAME_START#>", T("<#GAME_START#>")},
        {"<#NOW_COUNT#>", T("<#NOW_COUNT#>") + I(0) + I(2) + I(3) + I(4)},
        {"<#BATTLE_RESULT#>", T("<#BATTLE_RESULT#>") + I(1) + progress + I(3) + I(4)},
        {"<#GAME_OVER2#>", T("<#GAME_OVER2#>")},
        {"<#FIGHT_APPLY_INGAME#>", T("<#FIGHT_APPLY_INGAME#>") + I(1) + T("n") + T("h") + I(2)},
        {"<#FIGHT_BEGIN_INGAME#>", T("<#FIGHT_BEGIN_INGAME#>") + I(1) + I(2) + I(3)},
        {"<#QUIT_TO_MENU#>", T("<#QUIT_TO_MENU#>") + I(4)},
        {"<#ROOM_TIME_OUT#>", T("<#ROOM_TIME_OUT#>") + I(4)},
        {"<#ADD_LIGHT_BEAN#>", T("<#ADD_LIGHT_BEAN#>")},
        {"<#RECONNECT_PK#>", T("<#RECONNECT_PK#>") + I(1)},
    };
}

using Faults = NetFixture;

// The peer closes after every byte offset of every message in turn: the
// client posts "RAV_Disconnect" once, its receive loop ends, a cut message
// changes nothing and posts nothing, no descriptor is left open, and the
// next connection works.
TEST_F(Faults, PeerClosesAfterEveryByteOfEveryMessage) {
    // Taken before the first connection but with the peer's listener already open, so the same
    // listener is in both totals.
    const int descriptors = openDescriptors();
    for (const Message& m : everyIncomingMessage()) {
        // Starts at 0, a close with no bytes at all, and stops before the full size, so no message
        // ever arrives whole.
        for (std::size_t cut = 0; cut < m.bytes.size(); ++cut) {
            connect();
            // Cleared after the login so that the disconnect is the only notification left to
            // count.
            recorder->clear();
            std::string before = holders();
            peer.send(m.bytes.substr(0, cut));
            peer.closeClient();
            ASSERT_TRUE(recorder->waitFor("RAV_Disconnect")) << m.tag << " cut at " << cut;
            // Once the receive loop has ended it can't post or write any more, which makes the
            // checks below final and not a matter of timing.
            ASSERT_TRUE(eventually([] { return QYBNSocketUitl::runningReceiveLoops() == 0; }))
                << m.tag << " cut at " << cut;
            EXPECT_EQ(recorder->all().size(), 1u) << m.tag << " cut at " << cut;
            EXPECT_EQ(holders(), before) << m.tag << " cut at " << cut;
            EXPECT_FALSE(QYNetControl::isConnect());
        }
    }
    // The descriptors are compared only after this flag has dropped too, not just the receive
    // loops.
    ASSERT_TRUE(eventually([] { return !QYBNSocketUitl::_isOpenHeadThread.load(); }));
    EXPECT_EQ(openDescriptors(), descriptors);
    connect();
    EXPECT_TRUE(fence());
}

// The message is ahead of the close in the byte stream, so by the time the disconnect is posted it
// must have been handled, and its effects can be checked without a fence.
TEST_F(Faults, AWholeMessageBeforeTheCloseIsStillHandled) {
    connect();
    peer.send(T("<#REFRESH_BEAN#>") + I(31));
    peer.closeClient();
    ASSERT_TRUE(recorder->waitFor("RAV_Disconnect"));
    EXPECT_EQ(recorder->count("RAV_RefreshUserNubiCount"), 1);
    EXPECT_EQ(QYUserData::nubiCount.load(), 31);
    EXPECT_TRUE(logs.contains("接收到的数据 status == 0"));
    // Polled, unlike the line before, because the receive thread may still be on its way out when
    // the disconnect arrives.
    EXPECT_TRUE(eventually([&] { return logs.contains("线程关闭啦"); }));
}

// Each case breaks off right after the bad number and the peer stays open, so the client has to
// end the connection on the number alone instead of waiting for what it announces.
TEST_F(Faults, BadLengthsAndCountsEndTheConnection) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"negative tag length", I(-1)},
        {"huge tag length", I(0x7fffffff)},
        {"one byte over the text bound", I(QYBNSocketUitl::kMaxTextLength + 1)},
        {"negative field length", T("<#GET_USER_INFO#>") + I(-5)},
        {"huge friend count", T("<#U_FRIENDS#>") + I(QYMessageDispatcher::kMaxCount + 1)},
        {"huge online count", T("<#F_ONLINE#>") + I(0x7fffffff)},
        {"huge card count", T("<#NIANG_CARD#>") + I(2000000000)},
    };
    for (const Case& c : cases) {
        // Every case ends its connection, so the next one needs a new login.
        connect();
        recorder->clear();
        std::string before = holders();
        peer.send(c.bytes);  // the peer keeps the connection open
        ASSERT_TRUE(recorder->waitFor("RAV_Disconnect")) << c.what;
        EXPECT_TRUE(eventually([] { return QYBNSocketUitl::runningReceiveLoops() == 0; }))
            << c.what;
        EXPECT_EQ(recorder->all().size(), 1u) << c.what;
        EXPECT_EQ(holders(), before) << c.what;
        // Shows that the client closes its socket and doesn't merely stop reading.
        EXPECT_TRUE(peer.clientClosed()) << c.what;
    }
}

TEST_F(Faults, LengthsAndCountsAtTheBoundAreAccepted) {
    connect();
    // A tag of exactly the bound is read (and ignored as unknown).
    peer.send(T(std::string(static_cast<std::size_t>(QYBNSocketUitl::kMaxTextLength), 'x')));
    // Entry i is the pair 1000 + i and 1, eight bytes, so 8 * kMaxCount bytes follow the count.
    std::string states = T("<#F_ONLINE#>") + I(QYMessageDispatcher::kMaxCount);
    for (int i = 0; i < QYMessageDispatcher::kMaxCount; ++i) {
        states += I(1000 + i) + I(1);
    }
    peer.send(states);
    // The fence is answered only if the client is still in step after both large messages; a
    // single byte too many or too few would garble its tag.
    EXPECT_TRUE(fence());
    EXPECT_TRUE(QYUserData::isRefreshFriendList.load());
    EXPECT_EQ(recorder->count("RAV_Disconnect"), 0);
}

// The seed is fixed, so every run sends the same bytes and a failing round can be repeated.
TEST_F(Faults, GarbageNeverCrashes) {
    std::uint32_t seed = 12345;
    for (int round = 0; round < 20; ++round) {
        connect();
        std::string garbage(4096, '\0');
        for (char& c : garbage) {
            // The unsigned arithmetic wraps at 32 bits. The top byte is used because the low bits
            // of such a generator repeat after short periods.
            seed = seed * 1664525u + 1013904223u;
            c = static_cast<char>(seed >> 24);
        }
        peer.send(garbage);
        peer.closeClient();
        // The recorder is not cleared between rounds, so the total must grow by one each time: 1
        // after round 0, 20 after round 19.
        ASSERT_TRUE(recorder->waitFor("RAV_Disconnect", round + 1)) << round;
        ASSERT_TRUE(eventually([] { return QYBNSocketUitl::runningReceiveLoops() == 0; }));
    }
}

TEST_F(Faults, SilentPeerThenCloseConnectEndsTheBlockedRead) {
    connect();
    // Checked without waiting: the receive loop is already counted when connect() returns. The
    // peer sends nothing, so that loop has no data to read.
    ASSERT_EQ(QYBNSocketUitl::runningReceiveLoops(), 1);
    QYNetControl::closeConnect();
    EXPECT_EQ(recorder->count("RAV_Disconnect"), 1);  // posted on the calling thread
    EXPECT_TRUE(eventually([] { return QYBNSocketUitl::runningReceiveLoops() == 0; }));
    EXPECT_EQ(QYBNSocketUitl::_socketHandle.load(), 0);
    EXPECT_TRUE(peer.clientClosed());
    QYNetControl::closeConnect();  // a second close posts nothing
    EXPECT_EQ(recorder->count("RAV_Disconnect"), 1);
    EXPECT_TRUE(logs.contains("-----closeConnect()-----"));
}

TEST_F(Faults, RefusedAndUnresolvableConnectionsFailAndPost) {
    // Listening and then stopping yields a port that was free a moment ago and has no listener
    // now, so connecting to it is refused.
    ScriptedPeer closed;
    unsigned short refusedPort = closed.port();
    closed.stopListening();
    struct Case {
        const char* host;
        unsigned short port;
        bool logsNoConnect;
    };
    // Only the refused port is expected to log "no connect!!!"; the other three hosts fail without
    // that line. Names under .invalid are reserved and don't resolve. "::1" fails although the
    // peer is listening on that port number at 127.0.0.1.
    for (Case c : {Case{"127.0.0.1", refusedPort, true}, Case{"no-such-host.invalid", 1, false},
                   Case{"", 1, false}, Case{"::1", peer.port(), false}}) {
        // Recorder and log are both emptied, so each host is judged by its own single notification
        // and its own log lines.
        recorder->clear();
        logs.clear();
        EXPECT_FALSE(QYNetControl::connectServerWithIp(c.host, c.port, 7)) << c.host;
        EXPECT_FALSE(QYNetControl::isConnect());
        EXPECT_EQ(recorder->count("RAV_Disconnect"), 1) << c.host;
        EXPECT_EQ(logs.contains("no connect!!!"), c.logsNoConnect) << c.host;
    }
    EXPECT_EQ(QYBNSocketUitl::runningReceiveLoops(), 0);
}

// Covers three ways to a disconnect: closing a live connection, and a failed connect through each
// of the two classes.
TEST_F(Faults, TheSwitchSilencesDisconnect) {
    QYNetControl::setupNetworkNotificationSwitch(false);
    connect();
    QYNetControl::closeConnect();
    EXPECT_FALSE(QYBNSocketUitl::connectServer("", 1));
    EXPECT_FALSE(QYNetControl::connectServerWithIp("", 1, 1));
    EXPECT_EQ(recorder->count("RAV_Disconnect"), 0);
    // The switch is static and would otherwise stay off after this test.
    QYNetControl::setupNetworkNotificationSwitch(true);
}

// An old receive thread still blocked on its socket must never act on the
// connection that replaced it.
TEST_F(Faults, AnOldReceiveThreadLeavesTheNewConnectionAlone) {
    connect(7);
    ScriptedPeer second;
    // The first peer keeps its side open, so the old receive thread may still be running while the
    // second connection is made.
    QYNetControl::closeConnect();
    ASSERT_TRUE(QYNetControl::connectServerWithIp("127.0.0.1", second.port(), 8));
    ASSERT_TRUE(second.accept());
    ASSERT_TRUE(second.expect(T("<#CONNECT#>") + I(8)));
    // The first peer's close reaches only the first connection's thread.
    peer.closeClient();
    // One loop must remain, the second connection's. Zero would mean that the first peer's close
    // had ended both.
    EXPECT_TRUE(eventually([] { return QYBNSocketUitl::runningReceiveLoops() == 1; }));
    EXPECT_TRUE(QYNetControl::isConnect());
    EXPECT_GT(QYBNSocketUitl::_socketHandle.load(), 0);
    // This one comes from the closeConnect() above; the first peer's close must not add another.
    EXPECT_EQ(recorder->count("RAV_Disconnect"), 1);
    // Checks both directions of the new connection: the request has to reach the second peer, and
    // that peer's answer has to be dispatched.
    QYNetControl::requestUserInfo();
    EXPECT_TRUE(second.expect(T("<#GET_USER_INFO#>")));
    second.send(T("<#QUERY_ONLINE#>") + I(88));
    EXPECT_TRUE(recorder->waitFor("RAV_RefreshOnlineNumber"));
    QYNetControl::closeConnect();
    // Waited for here because `second` is destroyed at the end of the test, before TearDown runs.
    EXPECT_TRUE(eventually([] { return QYBNSocketUitl::runningReceiveLoops() == 0; }));
}

TEST_F(Faults, ABrokenPipeNeverEndsTheProcess) {
    connect();
    peer.closeClient(/*reset=*/true);
    // Keep writing until the client notices; SIGPIPE keeps its default action
    // here, so a send without suppression would end this test program.
    std::string big(256 * 1024, 'z');
    // Bounded at 1000 sends, so a client that never notices the loss fails the check below instead
    // of hanging the test.
    for (int i = 0; i < 1000 && QYNetControl::isConnect(); ++i) {
        QYBNSocketUitl::sendStr(big.data(), static_cast<int>(big.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(QYNetControl::isConnect());
    EXPECT_TRUE(recorder->waitFor("RAV_Disconnect"));
    EXPECT_TRUE(eventually([] { return QYBNSocketUitl::runningReceiveLoops() == 0; }));
    // The sending thread and the receive thread can both run into the broken connection, yet it
    // may be reported only once.
    EXPECT_EQ(recorder->count("RAV_Disconnect"), 1);
}

// An empty handler is needed: the default action of SIGUSR1 ends the process, and an ignored
// signal would not interrupt a call.
void ignoreSignal(int) {}

// Signals that interrupt the client's writes and reads: a large write is
// completed in order, and an interrupted read does not shift a value.
TEST_F(Faults, InterruptedWritesAndReadsStayInStep) {
    struct sigaction action {};
    action.sa_handler = ignoreSignal;  // no SA_RESTART: calls return EINTR
    struct sigaction old {};
    ::sigaction(SIGUSR1, &action, &old);
    connect(7);
    std::atomic<bool> stop{false};
    pthread_t mainThread = ::pthread_self();
    std::thread interrupter([&] {
        // Aims at both sides: pthread_kill() hits the test's thread, which does the writing, while
        // kill() leaves the choice of thread to the system.
        while (!stop.load()) {
            ::pthread_kill(mainThread, SIGUSR1);
            ::kill(::getpid(), SIGUSR1);  // reaches some other thread, maybe the receiver
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::string big(4 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        // The pattern repeats every 256 bytes (byte 37 is 259 mod 256 = 3), so a piece that is
        // lost, doubled or out of place shows up in the comparison.
        big[i] = static_cast<char>(i * 7);
    }
    std::string received;
    // Reads on its own thread while this one writes; otherwise the write could fill the socket
    // buffers and wait with nobody emptying them.
    std::thread reader([&] { received = peer.read(4 + big.size(), std::chrono::seconds(20)); });
    QYBNSocketUitl::sendStr(big.data(), static_cast<int>(big.size()));
    reader.join();
    // The four-byte length that sendStr() puts in front is part of what the peer sees. Comparing
    // inside EXPECT_TRUE keeps a failure from printing megabytes.
    EXPECT_TRUE(received == I(static_cast<int>(big.size())) + big);

    // NOW_COUNT carries pairs of uid and count: the count for the user's uid 7 is expected on the
    // left, the one for the opponent's uid 9 on the right.
    QYUserData::userInfo->setUid(7);
    QYPlayerData::opponentInfo->setUid(9);
    std::string count = T("<#NOW_COUNT#>") + I(7) + I(0x01020304) + I(9) + I(0x0a0b0c0d);
    // Single bytes with pauses make the client collect each int over several reads, with signals
    // in between. All four bytes of a count differ, so a shift by one would change the value.
    for (char c : count) {
        peer.send(std::string(1, c));
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    EXPECT_TRUE(fence());
    // The interrupter has to be stopped and joined before the old action is restored, since a late
    // SIGUSR1 with its default action would end the test program.
    stop = true;
    interrupter.join();
    ::sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(QYPlayerData::leftCleanCountOfPKGame.load(), 0x01020304);
    EXPECT_EQ(QYPlayerData::rightCleanCountOfPKGame.load(), 0x0a0b0c0d);
    EXPECT_TRUE(QYNetControl::isConnect());
}

}  // namespace
}  // namespace nettest
