// Bad input ends only the connection that sent it, with one log line, and
// the server goes on serving everyone else.
#include <gtest/gtest.h>

#include "ServerHarness.h"
#include "WireClient.h"

namespace mivo::servertest {
namespace {

// Each test gets a fresh server with one well-behaved player, uid 1, already logged in. The tests
// misbehave on other connections and then ask that player for an answer.
class BadInput : public ::testing::Test {
  protected:
    BadInput()
        : server_([&] {
              auto options = testOptions(dir_.path());
              // Small enough for the answers one client leaves unread to pass it; the log text
              // awaited in the slow reader's test, 16384 bytes, is this value.
              options.maxWriteQueueBytes = 16 * 1024;
              return options;
          }()) {}

    void SetUp() override {
        ASSERT_TRUE(server_.ok()) << server_.error();
        ASSERT_TRUE(bystander_.login(server_.gamePort(), 1));
    }

    // A full round trip on the connection opened in SetUp, so it fails if the server stopped or
    // dropped that player along with the faulty client.
    void expectBystanderServed() {
        bystander_.send("<#QUERY_ONLINE#>");
        EXPECT_TRUE(bystander_.waitFor("<#QUERY_ONLINE#>"));
    }

    // The order matters: the server's options use the folder's path, so the folder is made first
    // and, as members are destroyed in reverse, removed last.
    TempDir dir_;
    InProcessServer server_;
    WireClient bystander_;
};

TEST_F(BadInput, EachFaultClosesOnlyItsConnectionWithOneLogLine) {
    struct Fault {
        const char* name;
        bool login;  // log in first
        std::string bytes;
        const char* logged;
    };
    // The over-long length announces 100000 bytes but only two follow, so the server has to refuse
    // on the number alone instead of waiting for the text.
    const Fault faults[] = {
        {"unknown tag", true, encodeRequest("<#NO_SUCH_THING#>", {1, 2}),
         "bad input: unknown tag \"<#NO_SUCH_THING#>\""},
        {"length over the bound", true, encodeInt(100000) + "xx", "over the bound 64"},
        {"negative length", true, encodeInt(-7), "negative text length -7"},
        {"empty tag", true, encodeInt(0) + encodeInt(0), "unknown tag \"\""},
        {"garbled tag", true, encodeText("<#GET_USER\x01INFO#>"), "unknown tag \"<#GET_USER\\x01"},
        {"request before login", false, encodeRequest("<#GET_USER_INFO#>"),
         "<#GET_USER_INFO#> before the login"},
        {"uid zero", false, encodeRequest("<#CONNECT#>", {0}), "login with invalid uid 0"},
        {"negative uid", false, encodeRequest("<#CONNECT#>", {-3}), "login with invalid uid -3"},
        {"simulated player", false, encodeRequest("<#CONNECT#>", {900000001}),
         "login with invalid uid 900000001"},
        {"other uid on a bound connection", true, encodeRequest("<#CONNECT#>", {9}),
         "second login as uid 9"},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        WireClient client;
        if (f.login) {
            ASSERT_TRUE(client.login(server_.gamePort(), 20));
        } else {
            ASSERT_TRUE(client.connect(server_.gamePort()));
        }
        client.sendRaw(f.bytes);
        EXPECT_TRUE(client.closedByServer());
        EXPECT_TRUE(server_.waitForLog(f.logged));
        // All rows share one server and its log, so each expected text must match its own fault
        // only. Counting comes after the wait, once the line is there.
        EXPECT_EQ(server_.logLines(f.logged).size(), 1u);
        expectBystanderServed();
    }
}

TEST_F(BadInput, ClosingInTheMiddleOfAMessage) {
    const std::string request = encodeRequest("<#RECONNECT_PK#>", {20, 1000});
    // The last cut holds back a single byte: even a nearly whole request must count as unfinished.
    for (std::size_t cut : {2ul, 9ul, request.size() - 1}) {
        WireClient client;
        ASSERT_TRUE(client.login(server_.gamePort(), 20));
        client.sendRaw(request.substr(0, cut));
        client.disconnect();
        expectBystanderServed();
    }
    // One line for each of the three cuts.
    EXPECT_TRUE(server_.waitForLog("closed by the client in the middle of a message", 3));
}

TEST_F(BadInput, AClientThatDoesNotReadIsDropped) {
    WireClient slow;
    // Set before the login opens the connection; a small buffer makes the unread answers back up
    // into the server's queue sooner.
    slow.setReceiveBuffer(4096);
    ASSERT_TRUE(slow.login(server_.gamePort(), 20));
    // Ask for far more answers than the kernel buffers and the 16 KiB queue
    // hold, and never read them.
    std::string burst;
    for (int k = 0; k < 40000; ++k) {
        burst += encodeRequest("<#GET_USER_INFO#>");
    }
    slow.sendRaw(burst);
    EXPECT_TRUE(server_.waitForLog("write queue over 16384 bytes", 1, 5000));
    expectBystanderServed();
}

}  // namespace
}  // namespace mivo::servertest
