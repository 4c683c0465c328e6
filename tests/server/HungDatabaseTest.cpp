// A PostgreSQL server that stops answering (stopped with SIGSTOP here; a
// network black hole looks the same to the game server): the logins and
// changes waiting for it are refused after the time-outs, and everyone else
// is answered as usual meanwhile. Runs against the tests' own PostgreSQL.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "AccountClient.h"
#include "ServerHarness.h"
#include "WireClient.h"

namespace mivo::servertest {
namespace {

/// The PostgreSQL processes serving `dataDir`'s database, and the
/// postmaster (which makes new connections), stopped until destruction,
/// also when a test fails.
class StoppedDatabase {
  public:
    explicit StoppedDatabase(const std::string& dataDir) {
        PGconn* db = PQconnectdb(databaseFor(dataDir).c_str());
        PGresult* r = PQexec(db,
                             "SELECT pid FROM pg_stat_activity WHERE datname = current_database() "
                             "AND pid <> pg_backend_pid()");
        for (int row = 0; row < PQntuples(r); ++row) {
            pids_.push_back(std::stoi(PQgetvalue(r, row, 0)));
        }
        PQclear(r);
        PQfinish(db);
        const char* uriFile = std::getenv("MIVO_TEST_POSTGRES_FILE");
        const std::string uriPath = uriFile != nullptr ? uriFile : "";
        const std::string dir = uriPath.substr(0, uriPath.rfind('/'));
        std::ifstream pidFile(dir + "/data/postmaster.pid");
        int postmaster = 0;
        if (pidFile >> postmaster && postmaster > 0) {
            pids_.push_back(postmaster);
        }
        for (int pid : pids_) {
            ::kill(pid, SIGSTOP);
        }
    }
    ~StoppedDatabase() { resume(); }
    StoppedDatabase(const StoppedDatabase&) = delete;
    StoppedDatabase& operator=(const StoppedDatabase&) = delete;

    void resume() {
        for (int pid : pids_) {
            ::kill(pid, SIGCONT);
        }
        pids_.clear();
    }
    /// The server's backends and the postmaster.
    std::size_t count() const { return pids_.size(); }

  private:
    std::vector<int> pids_;
};

TEST(HungDatabase, OnlyTheLoginAndTheChangeWaitingForItAreHeldAndRefused) {
    if (testPostgres().empty()) {
        GTEST_SKIP() << "PostgreSQL only";
    }
    TempDir dir;
    auto options = testOptions(dir.path());
    options.dbStatementTimeoutSeconds = 1.5;
    options.dbConnectTimeoutSeconds = 1.0;
    InProcessServer server(options);
    ASSERT_TRUE(server.ok()) << server.error();
    WireClient a;
    WireClient c;
    ASSERT_TRUE(a.login(server.gamePort(), 1));
    ASSERT_TRUE(c.login(server.gamePort(), 3));
    c.send("<#U_FRIENDS#>");
    ASSERT_TRUE(c.waitFor("<#U_FRIENDS#>"));

    StoppedDatabase stopped(dir.path());
    ASSERT_GE(stopped.count(), 3U);  // reader, writer and postmaster at least

    // A login that must read its account waits; the online player is
    // answered all the while, until that login is refused.
    WireClient b;
    ASSERT_TRUE(b.connect(server.gamePort()));
    b.send("<#CONNECT#>", {7});  // not in memory: its read must ask the database
    int answers = 0;
    double slowestMs = 0;
    const auto until = std::chrono::steady_clock::now() + 10s;
    bool refused = false;
    while (!refused && std::chrono::steady_clock::now() < until) {
        const auto asked = std::chrono::steady_clock::now();
        a.send("<#QUERY_ONLINE#>");
        const auto online = a.waitFor("<#QUERY_ONLINE#>", 5s);
        ASSERT_TRUE(online);
        EXPECT_EQ(online->i(0), 2);
        slowestMs = std::max(slowestMs, std::chrono::duration<double, std::milli>(
                                            std::chrono::steady_clock::now() - asked)
                                            .count());
        ++answers;
        refused = b.closedByServer(1ms);
    }
    std::printf("QUERY_ONLINE during a stopped PostgreSQL: %d answers, slowest %.2f ms\n", answers,
                slowestMs);
    ASSERT_TRUE(refused);
    EXPECT_GE(answers, 100);
    EXPECT_TRUE(server.waitForLog("login as uid 7 refused: the database did not answer"));
    EXPECT_TRUE(server.waitForLog("database did not answer within 1.5 s"));

    // A change: its answer is held, then the connection is closed (the
    // change refused); the other player is answered meanwhile.
    a.send("<#ADD_LIGHT_BEAN#>", {5});
    c.send("<#QUERY_ONLINE#>");
    EXPECT_TRUE(c.waitFor("<#QUERY_ONLINE#>"));
    EXPECT_TRUE(a.closedByServer(8s));
    EXPECT_TRUE(server.waitForLog("changes could not be written"));
    // Requests that read on the network thread are answered at once too,
    // without what they cannot read: friends not in memory.
    c.send("<#U_FRIENDS#>");
    EXPECT_TRUE(c.waitFor("<#U_FRIENDS#>"));

    // PostgreSQL answers again: logins and changes work as before.
    stopped.resume();
    WireClient again;
    ASSERT_TRUE(again.login(server.gamePort(), 7));
    again.send("<#ADD_LIGHT_BEAN#>", {5});
    EXPECT_TRUE(again.waitFor("<#ADD_LIGHT_BEAN#>", 5s));
    c.send("<#U_FRIENDS#>");
    const auto friends = c.waitFor("<#U_FRIENDS#>");
    ASSERT_TRUE(friends);
    EXPECT_EQ(friends->i(0), 5);
}

// A proof whose key read meets a stopped database: the connection is closed
// without a refusal and nothing is counted against the player, while the
// online player is answered; once it answers again the proof holds.
TEST(HungDatabase, AProofItCannotReadIsNotCountedAgainstThePlayer) {
    if (testPostgres().empty()) {
        GTEST_SKIP() << "PostgreSQL only";
    }
    TempDir dir;
    auto options = testOptions(dir.path());
    options.login = mivo::server::LoginMode::Keys;
    options.proofFailuresPerAccount = 1;  // one counted failure would lock it
    options.dbStatementTimeoutSeconds = 1.5;
    options.dbConnectTimeoutSeconds = 1.0;
    InProcessServer server(options);
    ASSERT_TRUE(server.ok()) << server.error();
    DeviceKey key;
    WireClient online;
    const auto uid = makeAccount(online, server.gamePort(), key);
    ASSERT_TRUE(uid);
    online.send("<#CONNECT#>", {*uid});
    ASSERT_TRUE(online.waitFor("<#OK#>"));

    {
        StoppedDatabase stopped(dir.path());
        WireClient device;
        ASSERT_TRUE(device.connect(server.gamePort()));
        const auto challenge = askChallenge(device);
        ASSERT_TRUE(challenge);
        device.sendRaw(encodeRequest(
            "<#PROVE#>", {*uid},
            {key.publicKey(), key.signLogin(*challenge, loopback(server.gamePort()), *uid)}));
        online.send("<#QUERY_ONLINE#>");
        EXPECT_TRUE(online.waitFor("<#QUERY_ONLINE#>", 500ms));
        EXPECT_FALSE(device.next(8s).has_value());  // closed, and nothing said
        EXPECT_TRUE(server.waitForLog("not checked: the database did not answer"));
    }
    WireClient later;
    EXPECT_TRUE(loginWithKey(later, server.gamePort(), *uid, key));
}

// Requests that wait for a count of the limits per address or account (in
// the database that processes share): a stopped database closes them after
// the statement time-out without counting anything, and the online player
// is answered at once meanwhile.
TEST(HungDatabase, RequestsWaitingForACountAreClosedAndNobodyElseWaits) {
    if (testPostgres().empty()) {
        GTEST_SKIP() << "PostgreSQL only";
    }
    TempDir dir;
    auto options = testOptions(dir.path());
    options.dbStatementTimeoutSeconds = 1.5;
    options.dbConnectTimeoutSeconds = 1.0;
    InProcessServer server(options);
    ASSERT_TRUE(server.ok()) << server.error();
    WireClient online;
    ASSERT_TRUE(online.login(server.gamePort(), 1));
    WireClient guesser;
    ASSERT_TRUE(guesser.connect(server.gamePort()));
    ASSERT_TRUE(askChallenge(guesser));
    guesser.send("<#CONNECT#>", {3});
    ASSERT_TRUE(guesser.waitFor("<#OK#>"));

    StoppedDatabase stopped(dir.path());
    // A new account and a friend code, each waiting for its count.
    WireClient maker;
    ASSERT_TRUE(maker.connect(server.gamePort()));
    const auto challenge = askChallenge(maker);
    ASSERT_TRUE(challenge);
    const DeviceKey key;
    maker.sendRaw(encodeRequest(
        "<#NEW_ACCOUNT#>", {},
        {key.publicKey(), key.signLogin(*challenge, loopback(server.gamePort()), 0)}));
    guesser.sendRaw(encodeRequest("<#ADD_FRIEND#>", {}, {"ZZZZZZZZ"}));
    double slowestMs = 0;
    for (int k = 0; k < 20; ++k) {
        const auto asked = std::chrono::steady_clock::now();
        online.send("<#QUERY_ONLINE#>");
        ASSERT_TRUE(online.waitFor("<#QUERY_ONLINE#>", 500ms));
        slowestMs = std::max(slowestMs, std::chrono::duration<double, std::milli>(
                                            std::chrono::steady_clock::now() - asked)
                                            .count());
    }
    std::printf("QUERY_ONLINE while counts wait for a stopped PostgreSQL: slowest %.2f ms\n",
                slowestMs);
    EXPECT_FALSE(maker.next(8s).has_value());  // closed, and nothing said
    EXPECT_FALSE(guesser.next(8s).has_value());
    EXPECT_TRUE(server.waitForLog("proof for uid 0 not checked: the database did not answer"));
    EXPECT_TRUE(server.waitForLog("friend code not checked: the database did not answer"));
}

}  // namespace
}  // namespace mivo::servertest
