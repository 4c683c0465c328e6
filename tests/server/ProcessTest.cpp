// The mivo-server program itself: the listening line, clean stops on SIGINT
// and SIGTERM, state kept across a restart, and a database that survives a
// kill -9 in the middle of a burst of writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <httplib.h>

#include "ServerHarness.h"
#include "WireClient.h"
#include "server/http/FollowApi.h"

namespace mivo::servertest {
namespace {

// Runs the server program as a process of its own and checks what shows only from outside: its
// exit status on signals, what a restart on the same directory keeps, how it behaves when
// descriptors run out, and whether a kill loses confirmed changes. The tests work in temporary
// directories, play through WireClient, and then look at the log, the database or the certificate.
// fileText() returns a whole file, or an empty string if it cannot be opened.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Process, PrintsItsPortsAndStopsCleanlyOnSignals) {
    for (int signal : {SIGTERM, SIGINT}) {
        TempDir dir;
        ServerProcess server(dir.path(), {});
        ASSERT_TRUE(server.ok());
        WireClient client;
        ASSERT_TRUE(client.login(server.ports().game, 5));
        // Zero means the program caught the signal and left by itself; dying from it would be
        // reported as 128 plus the signal number, as the SIGKILL test below expects.
        EXPECT_EQ(server.stopWith(signal), 0);
        EXPECT_TRUE(client.closedByServer());
        const std::string log = server.logText();
        EXPECT_NE(log.find("signal " + std::to_string(signal) + ": stopping"), std::string::npos);
        EXPECT_NE(log.find("connection 1 opened from 127.0.0.1:"), std::string::npos);
        EXPECT_NE(log.find("(uid 5) closed: server stopping"), std::string::npos);
        EXPECT_EQ(integrityOf(dir.path()), "ok");
    }
}

TEST(Process, StateSurvivesARestart) {
    // Declared outside the inner block so that the directory outlives the first server and the
    // second one starts on the same files.
    TempDir dir;
    const std::string secret = "RestartSigningPrefix";
    const std::vector<std::string> env = {"MIVO_FOLLOW_SECRET=" + secret};
    int32_t level = 0, exp = 0, nubi = 0, card = 0, opponent = 0;
    std::string cert;
    {
        // With a single simulated player, the match after the restart meets the same opponent as
        // this one, so its flag tells whether the follow was kept.
        ServerProcess server(dir.path(), {"--bot-pool", "1"}, env);
        ASSERT_TRUE(server.ok());
        cert = fileText(dir.path() + "/server-cert.pem");
        WireClient client;
        ASSERT_TRUE(client.login(server.ports().game, 7));
        client.send("<#GET_RANDOM_PLAYER#>");
        opponent = client.waitFor("<#GET_RANDOM_PLAYER#>")->i(0);
        for (int k = 0; k < 5; ++k) {
            client.send("<#JIANGLI#>", {1});
            const auto r = client.waitFor("<#RESULT#>");
            level = r->i(1);
            exp = r->i(2);
        }
        client.send("<#EXTRACT_CARD#>");
        card = client.waitFor("<#EXTRACT_CARD#>")->i(1);
        // Read after the five rewards and the draw, so this is the final balance to compare with
        // after the restart.
        nubi = client.waitFor("<#REFRESH_BEAN#>")->i(0);
        httplib::SSLClient https("127.0.0.1", server.ports().https);
        https.set_ca_cert_path((dir.path() + "/server-cert.pem").c_str());
        https.enable_server_certificate_verification(true);
        const std::string path =
            "/gameapi/gameAttentionUser?id=7&user_by_id=" + std::to_string(opponent) +
            "&token=" + mivo::server::FollowApi::tokenFor(secret, 7, opponent);
        ASSERT_EQ(https.Get(path.c_str())->status, 200);
        EXPECT_EQ(server.stopWith(SIGTERM), 0);
        EXPECT_EQ(server.logText().find(secret), std::string::npos);
    }
    // Guards the comparison below: had the rewards not raised the level, a server that forgot
    // everything could still report the same level.
    ASSERT_EQ(level, 2);
    ServerProcess server(dir.path(), {"--bot-pool", "1"}, env);
    ASSERT_TRUE(server.ok());
    WireClient client;
    ASSERT_TRUE(client.login(server.ports().game, 7));
    client.send("<#GET_USER_INFO#>");
    const auto info = client.waitFor("<#GET_USER_INFO#>");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->i(0), level);
    EXPECT_EQ(info->i(1), exp);
    EXPECT_EQ(info->i(3), nubi);
    // The card list arrives after the profile without a request of its own.
    const auto cards = client.waitFor("<#NIANG_CARD#>");
    ASSERT_EQ(cards->i(0), 1);
    EXPECT_EQ(cards->i(1), card);
    client.send("<#GET_RANDOM_PLAYER#>");
    EXPECT_EQ(client.waitFor("<#GET_RANDOM_PLAYER#>")->i(2), 1);  // still followed
    // The seed data went in once, and the certificate was kept.
    EXPECT_EQ(server.logText().find("new database seeded"),
              server.logText().rfind("new database seeded"));
    // A newly made certificate would differ in its bytes, so equality shows that the file was
    // reused.
    EXPECT_EQ(fileText(dir.path() + "/server-cert.pem"), cert);
}

TEST(Process, SaysSoWhenItRunsOutOfDescriptorsAndRecovers) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Their runtimes need descriptors of their own for some checks and
    // report false faults when the process has none left.
    GTEST_SKIP() << "not under the sanitizers";
#endif
    TempDir dir;
    // The last argument caps the descriptors the server process may hold at 100.
    ServerProcess server(dir.path(), {}, {}, 100);
    ASSERT_TRUE(server.ok());
    EXPECT_NE(server.logText().find("descriptor limit 100 (ulimit -n) is below --max-connections "
                                    "10000: about 36 connections fit"),
              std::string::npos);
    // Log in until a login is not answered: the server could not accept it.
    std::vector<std::unique_ptr<WireClient>> clients;
    bool refused = false;
    for (int k = 0; k < 100 && !refused; ++k) {
        auto client = std::make_unique<WireClient>();
        ASSERT_TRUE(client->connect(server.ports().game));
        client->send("<#CONNECT#>", {1000 + k});
        // A successful connect() proves little, because the kernel completes the handshake for a
        // listening socket before the program accepts it. The missing answer to the login is what
        // reveals that the limit was reached.
        refused = !client->waitFor("<#OK#>", 500ms);
        // The unanswered client is kept too, as the last element with its connection open. That is
        // why the expected line counts size() - 1: with 40 clients here, 39 were let in.
        clients.push_back(std::move(client));
    }
    ASSERT_TRUE(refused) << "100 descriptors held more than 100 connections";
    const std::string line = "out of file descriptors: " + std::to_string(clients.size() - 1) +
                             " connections open and the process may hold 100 (ulimit -n)";
    // The log belongs to another process and may lag behind, so it is polled for up to 100 times
    // 10 ms, about a second.
    for (int wait = 0; wait < 100 && server.logText().find(line) == std::string::npos; ++wait) {
        std::this_thread::sleep_for(10ms);
    }
    const std::string log = server.logText();
    EXPECT_NE(log.find(line), std::string::npos)
        << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    // The first and the last match are at the same position only if the line occurs once.
    EXPECT_EQ(log.find(line), log.rfind(line)) << "the line repeats";
    // Once others leave, the waiting client is let in.
    clients.erase(clients.begin(), clients.begin() + 3);
    // Erasing from the front leaves the unanswered client at the back. Its login was sent long
    // before, so nothing is sent again; the answer comes once the server can accept the
    // connection.
    EXPECT_TRUE(clients.back()->waitFor("<#OK#>"));
    EXPECT_NE(server.logText().find("accepting again"), std::string::npos);
}

TEST(Process, DatabaseSurvivesKillDuringAWriteBurst) {
    TempDir dir;
    constexpr int kClients = 8;
    // Written by one client thread and read by the main thread during the burst, hence the
    // atomics.
    struct Progress {
        std::atomic<int32_t> acked{-1};    // last Nubi the server confirmed
        std::atomic<int32_t> inFlight{0};  // change of the request on its way
        std::atomic<int> answers{0};
    };
    // Sized once and never grown, since atomics can be neither copied nor moved.
    std::vector<Progress> progress(kClients);
    int gamePort = 0;
    {
        ServerProcess server(dir.path(), {});
        ASSERT_TRUE(server.ok());
        gamePort = server.ports().game;
        std::vector<std::thread> threads;
        threads.reserve(kClients);
        for (int c = 0; c < kClients; ++c) {
            // c is captured by value because the loop goes on changing it while the thread runs.
            threads.emplace_back([&, c] {
                WireClient client;
                if (!client.login(gamePort, 100 + c)) {
                    return;
                }
                client.send("<#GET_RANDOM_PLAYER#>");
                if (!client.waitFor("<#GET_RANDOM_PLAYER#>")) {
                    return;
                }
                client.send("<#REFRESH_BEAN#>");
                auto bean = client.waitFor("<#REFRESH_BEAN#>");
                if (!bean) {
                    return;
                }
                int32_t nubi = bean->i(0);
                progress[c].acked = nubi;
                for (int k = 0;; ++k) {
                    const bool draw = k % 2 == 1;
                    // Stored before the request goes out, so a kill at any later moment finds the
                    // possible change on record. Even rounds earn 20, odd rounds spend 50 if the
                    // balance allows it: from 100 the balance goes 120, 70, 90, 40, 60, 10, 30,
                    // and the next draw is expected to change nothing.
                    progress[c].inFlight = draw ? (nubi >= 50 ? -50 : 0) : 20;
                    if (draw) {
                        client.send("<#EXTRACT_CARD#>");
                    } else {
                        client.send("<#JIANGLI#>", {1});
                    }
                    std::optional<Message> answer;
                    if (!draw) {
                        answer = client.waitFor("<#RESULT#>");
                        if (answer) {
                            nubi = answer->i(4);
                        }
                    } else {
                        answer = client.waitFor("<#EXTRACT_CARD#>");
                        // Only a draw answered with 1 is followed by a new balance; otherwise nubi
                        // stays as it is. If the kill falls between the two messages, answer ends
                        // up empty and the draw counts as unconfirmed, with its -50 still in
                        // inFlight.
                        if (answer && answer->i(0) == 1) {
                            answer = client.waitFor("<#REFRESH_BEAN#>");
                            if (answer) {
                                nubi = answer->i(0);
                            }
                        }
                    }
                    if (!answer) {
                        return;  // the server is gone
                    }
                    // The loop ends only on a missing answer, before this line. So once a thread
                    // has finished, acked is the last confirmed balance and inFlight belongs to
                    // the request after it.
                    progress[c].acked = nubi;
                    progress[c].answers++;
                }
            });
        }
        // Let the burst run, every client in it, then kill the server in the
        // middle of it.
        const auto going = [&] {
            return std::all_of(progress.begin(), progress.end(),
                               [](const Progress& p) { return p.answers >= 5; }) &&
                   progress[kClients - 1].answers >= 50;
        };
        // Waits two seconds at most; if the burst is still too slow by then, the check after the
        // kill reports it.
        for (int wait = 0; wait < 200 && !going(); ++wait) {
            std::this_thread::sleep_for(10ms);
        }
        // SIGKILL cannot be caught, so no shutdown code of the server gets to run.
        EXPECT_EQ(server.stopWith(SIGKILL), 128 + SIGKILL);
        EXPECT_GE(progress[kClients - 1].answers, 50) << "the burst had not got going";
        // Joining makes the progress values final before they are compared, and destroying a
        // thread that is still joinable would terminate the test program.
        for (auto& t : threads) {
            t.join();
        }
    }
    EXPECT_EQ(integrityOf(dir.path()), "ok");

    ServerProcess server(dir.path(), {});
    ASSERT_TRUE(server.ok());
    for (int c = 0; c < kClients; ++c) {
        // At least one answer means that acked holds a real balance and not its initial -1.
        ASSERT_GE(progress[c].answers, 1) << "client " << c << " never got going";
        WireClient client;
        ASSERT_TRUE(client.login(server.ports().game, 100 + c));
        client.send("<#REFRESH_BEAN#>");
        const int32_t nubi = client.waitFor("<#REFRESH_BEAN#>")->i(0);
        // Everything confirmed is there; at most the one unconfirmed change on
        // top of it.
        const int32_t acked = progress[c].acked;
        // With 70 confirmed and a reward of 20 on its way, both 70 and 90 pass: 90 means the
        // change was saved but its answer never arrived. A lower balance would be a lost confirmed
        // change.
        EXPECT_TRUE(nubi == acked || nubi == acked + progress[c].inFlight)
            << "client " << c << ": " << nubi << " after " << acked << " + "
            << progress[c].inFlight;
    }
}

}  // namespace
}  // namespace mivo::servertest
