// A PostgreSQL server that stops answering (stopped with SIGSTOP here; a
// network black hole looks the same to the game server): the logins and
// changes waiting for it are refused after the time-outs, and everyone else
// is answered as usual meanwhile. Runs against the tests' own PostgreSQL.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A follow over the game connection that meets a stopped database is "not
// saved" (try again), not "no such user": the read that failed found no
// account, which is not the same as a uid that does not exist.
TEST(HungDatabase, AFollowItCannotReadIsNotSavedRatherThanNoSuchUser) {
    if (testPostgres().empty()) {
        GTEST_SKIP() << "PostgreSQL only";
    }
    TempDir dir;
    auto options = testOptions(dir.path());
    options.dbStatementTimeoutSeconds = 1.5;
    options.dbConnectTimeoutSeconds = 1.0;
    InProcessServer server(options);
    ASSERT_TRUE(server.ok()) << server.error();
    WireClient follower;  // speaks the account messages, "<#FOLLOW#>" among them
    ASSERT_TRUE(follower.connect(server.gamePort()));
    ASSERT_TRUE(askChallenge(follower));
    follower.send("<#CONNECT#>", {4});
    ASSERT_TRUE(follower.waitFor("<#OK#>"));

    {
        StoppedDatabase stopped(dir.path());
        follower.send("<#FOLLOW#>", {2});
        const auto follow = follower.waitFor("<#FOLLOW#>", 8s);
        ASSERT_TRUE(follow);
        EXPECT_EQ(follow->i(0), 5);
        EXPECT_EQ(follow->i(1), 2);
        EXPECT_TRUE(
            server.waitForLog("follow request 4 -> 2 not saved: the database did not answer"));
    }
    EXPECT_TRUE(server.waitForLog("database answers again", 1, 10000));
    follower.send("<#FOLLOW#>", {2});
    const auto again = follower.waitFor("<#FOLLOW#>", 5s);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->i(0), 0);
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

/// A follow request sent over TLS, its answer read only when asked: the
/// test knows the request has left before it asks for anything else.
class FollowInFlight {
  public:
    FollowInFlight(int port, int id, int userById, const std::string& prefix) {
        ctx_ = SSL_CTX_new(TLS_client_method());
        fd_ = connectLoopback(port);
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, fd_);
        char json[64];
        std::snprintf(json, sizeof json, "{\"id\":\"%d\",\"user_by_id\":\"%d\"}", id, userById);
        char request[256];
        std::snprintf(request, sizeof request,
                      "GET /gameapi/gameAttentionUser?id=%d&user_by_id=%d&token=%s HTTP/1.1\r\n"
                      "Host: 127.0.0.1\r\nConnection: close\r\n\r\n",
                      id, userById, md5Hex(prefix + json).c_str());
        const int length = static_cast<int>(std::strlen(request));
        sent_ = fd_ >= 0 && SSL_connect(ssl_) == 1 && SSL_write(ssl_, request, length) == length;
    }
    ~FollowInFlight() {
        SSL_free(ssl_);
        SSL_CTX_free(ctx_);
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FollowInFlight(const FollowInFlight&) = delete;
    FollowInFlight& operator=(const FollowInFlight&) = delete;

    bool sent() const { return sent_; }
    /// True when some of the answer has come (not only the session tickets
    /// TLS 1.3 sends after the handshake).
    bool answered() {
        pollfd p{fd_, POLLIN, 0};
        if (SSL_pending(ssl_) == 0 && ::poll(&p, 1, 0) <= 0) {
            return false;
        }
        const int flags = ::fcntl(fd_, F_GETFL);
        ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
        char byte = 0;
        const int got = SSL_peek(ssl_, &byte, 1);
        ::fcntl(fd_, F_SETFL, flags);
        return got > 0;
    }
    /// The whole answer (the server closes after it); empty past `within`.
    std::string answer(std::chrono::milliseconds within) {
        std::string all;
        const auto until = std::chrono::steady_clock::now() + within;
        char piece[4096];
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            if (SSL_pending(ssl_) == 0 && ::poll(&p, 1, 100) <= 0) {
                continue;
            }
            const int got = SSL_read(ssl_, piece, sizeof piece);
            if (got <= 0) {
                return all;
            }
            all.append(piece, static_cast<std::size_t>(got));
        }
        return {};
    }

  private:
    static int connectLoopback(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 &&
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    static std::string md5Hex(const std::string& text) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
        std::string hex;
        char pair[3];
        for (unsigned int i = 0; i < length; ++i) {
            std::snprintf(pair, sizeof pair, "%02x", digest[i]);
            hex += pair;
        }
        return hex;
    }

    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    int fd_ = -1;
    bool sent_ = false;
};

// Follows wait for the database off the web thread: while two of them are
// held by a stopped PostgreSQL, the page's files and head pictures are
// answered before them, and they get the API's "not saved"; once it
// answers again follows are recorded.
TEST(HungDatabase, FollowsWaitingForItHoldUpNoPageNorPicture) {
    if (testPostgres().empty()) {
        GTEST_SKIP() << "PostgreSQL only";
    }
    constexpr const char* kPrefix = "TestSigningPrefix-20";
    TempDir dir;
    const std::string root = dir.path() + "/page";
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    std::ofstream(root + "/index.html") << "<!doctype html><title>page</title>\n";
    auto options = testOptions(dir.path());
    options.followSecret = kPrefix;
    options.webRoot = root;
    options.dbStatementTimeoutSeconds = 5.0;
    options.dbConnectTimeoutSeconds = 5.0;
    InProcessServer server(options);
    ASSERT_TRUE(server.ok()) << server.error();
    for (int uid : {1, 2, 3}) {
        WireClient player;
        ASSERT_TRUE(player.login(server.gamePort(), uid));
    }
    const auto followed = [&](int id, int userById) {
        FollowInFlight f(server.ports().https, id, userById, kPrefix);
        EXPECT_TRUE(f.sent());
        return f.answer(10s);
    };
    EXPECT_NE(followed(1, 2).find("{\"code\":0,\"msg\":\"ok\"}"), std::string::npos);

    StoppedDatabase stopped(dir.path());
    FollowInFlight first(server.ports().https, 2, 1, kPrefix);
    // From here on the web side is asked for more: the second follow's TLS
    // handshake too needs the web thread.
    const auto asked = std::chrono::steady_clock::now();
    FollowInFlight second(server.ports().https, 3, 1, kPrefix);
    ASSERT_TRUE(first.sent() && second.sent());
    httplib::Client web("127.0.0.1", server.ports().http);
    web.set_read_timeout(10, 0);
    const auto picture = web.Get("/head/2.png");
    const auto page = web.Get("/index.html");
    const double tookMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_FALSE(first.answered());  // the statement time-out is 5 s
    ASSERT_TRUE(picture && page);
    EXPECT_EQ(picture->status, 200);
    EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(page->status, 200);
    EXPECT_LT(tookMs, 1000.0);
    std::printf(
        "a follow's handshake, a picture and a file while follows wait for a stopped "
        "PostgreSQL: %.2f ms\n",
        tookMs);
    for (FollowInFlight* f : {&first, &second}) {
        const std::string answer = f->answer(15s);
        EXPECT_EQ(answer.rfind("HTTP/1.1 500", 0), 0U) << answer;
        EXPECT_NE(answer.find("{\"code\":5,\"msg\":\"not saved\"}"), std::string::npos) << answer;
    }

    stopped.resume();
    EXPECT_TRUE(server.waitForLog("database answers again", 1, 15000));
    EXPECT_NE(followed(2, 1).find("{\"code\":0,\"msg\":\"ok\"}"), std::string::npos);
    EXPECT_TRUE(server.waitForLog("follow recorded: 2 follows 1"));
}

// At most 64 follows wait behind the one the database holds: the 64th is
// held with the rest, the 65th is "not saved" at once; all of them get
// their answer once the one held has timed out.
TEST(HungDatabase, FollowsWaitingPastTheLimitAreNotSavedAtOnce) {
    if (testPostgres().empty()) {
        GTEST_SKIP() << "PostgreSQL only";
    }
    constexpr const char* kPrefix = "TestSigningPrefix-20";
    constexpr int kWaiting = 64;
    TempDir dir;
    auto options = testOptions(dir.path());
    options.followSecret = kPrefix;
    options.httpMaxPerAddress = kWaiting + 8;
    options.dbStatementTimeoutSeconds = 5.0;
    options.dbConnectTimeoutSeconds = 5.0;
    InProcessServer server(options);
    ASSERT_TRUE(server.ok()) << server.error();
    {
        WireClient player;
        ASSERT_TRUE(player.login(server.gamePort(), 2));
    }

    StoppedDatabase stopped(dir.path());
    std::vector<std::unique_ptr<FollowInFlight>> follows;
    for (int k = 0; k < 1 + kWaiting; ++k) {  // the one held, and those waiting behind it
        follows.push_back(std::make_unique<FollowInFlight>(server.ports().https, 2, 1, kPrefix));
        ASSERT_TRUE(follows.back()->sent());
    }
    FollowInFlight past(server.ports().https, 2, 1, kPrefix);
    ASSERT_TRUE(past.sent());
    const std::string refused = past.answer(2s);
    EXPECT_NE(refused.find("{\"code\":5,\"msg\":\"not saved\"}"), std::string::npos) << refused;
    EXPECT_FALSE(follows.back()->answered());
    EXPECT_FALSE(follows.front()->answered());
    for (auto& f : follows) {
        const std::string answer = f->answer(10s);
        EXPECT_NE(answer.find("{\"code\":5,\"msg\":\"not saved\"}"), std::string::npos) << answer;
    }
    EXPECT_EQ(server.logLines("64 follows wait for the database already").size(), 1U);
}

}  // namespace
}  // namespace mivo::servertest
