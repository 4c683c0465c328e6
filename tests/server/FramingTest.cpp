// Requests reach the server in whatever pieces TCP makes of them: split in
// the middle of a number, several in one read, more in one burst than one
// read takes. Every connection keeps its own unfinished bytes although all
// of them read through one shared buffer. Answers leave in the order of their
// requests, also when one of them waits for its change to be durable.
#include <gtest/gtest.h>

#include "ServerHarness.h"
#include "WireClient.h"

namespace mivo::servertest {
namespace {

class Framing : public ::testing::Test {
  protected:
    Framing() : server_(testOptions(dir_.path())) {}

    void SetUp() override { ASSERT_TRUE(server_.ok()) << server_.error(); }

    TempDir dir_;
    InProcessServer server_;
};

const char* const kAsked[] = {"<#QUERY_ONLINE#>", "<#REFRESH_BEAN#>", "<#GET_USER_INFO#>"};

std::string threeRequests() {
    std::string bytes;
    for (const char* tag : kAsked) {
        bytes += encodeRequest(tag);
    }
    return bytes;
}

void expectThreeAnswers(WireClient& client) {
    for (const char* tag : kAsked) {
        EXPECT_TRUE(client.waitFor(tag)) << tag;
    }
}

TEST_F(Framing, TwoClientsSendingByteByByteInTurnAreBothAnswered) {
    WireClient a;
    WireClient b;
    ASSERT_TRUE(a.login(server_.gamePort(), 31));
    ASSERT_TRUE(b.login(server_.gamePort(), 32));
    const std::string bytes = threeRequests();
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        a.sendRaw(bytes.substr(k, 1));
        b.sendRaw(bytes.substr(k, 1));
    }
    expectThreeAnswers(a);
    expectThreeAnswers(b);
}

TEST_F(Framing, ABurstLongerThanOneReadIsAnsweredWhole) {
    WireClient client;
    ASSERT_TRUE(client.login(server_.gamePort(), 33));
    constexpr int kRequests = 3000;  // about 60 KiB, several reads
    std::string burst;
    for (int k = 0; k < kRequests; ++k) {
        burst += encodeRequest("<#QUERY_ONLINE#>");
    }
    // Cut so that the second piece starts inside a request.
    client.sendRaw(burst.substr(0, burst.size() / 2 + 3));
    client.sendRaw(burst.substr(burst.size() / 2 + 3));
    int answered = 0;
    while (answered < kRequests && client.waitFor("<#QUERY_ONLINE#>")) {
        ++answered;
    }
    EXPECT_EQ(answered, kRequests);
    client.send("<#GET_USER_INFO#>");
    EXPECT_TRUE(client.waitFor("<#GET_USER_INFO#>"));
}

TEST_F(Framing, AnswersKeepTheRequestsOrderWhenOneWaitsForTheDatabase) {
    WireClient client;
    ASSERT_TRUE(client.login(server_.gamePort(), 34));
    client.send("<#GET_RANDOM_PLAYER#>");
    ASSERT_TRUE(client.waitFor("<#GET_RANDOM_PLAYER#>"));
    // The result's reward must be durable before it is answered; the two
    // answers after it must not overtake it.
    client.sendRaw(encodeRequest("<#JIANGLI#>", {1}) + encodeRequest("<#QUERY_ONLINE#>") +
                   encodeRequest("<#REFRESH_BEAN#>"));
    const auto result = client.next();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->tag, "<#RESULT#>");
    const auto online = client.next();
    ASSERT_TRUE(online);
    EXPECT_EQ(online->tag, "<#QUERY_ONLINE#>");
    const auto bean = client.next();
    ASSERT_TRUE(bean);
    EXPECT_EQ(bean->tag, "<#REFRESH_BEAN#>");
    EXPECT_EQ(bean->i(0), result->i(4));
}

}  // namespace
}  // namespace mivo::servertest
