// Requests reach the server in whatever pieces TCP makes of them: split in
// the middle of a number, several in one read, more in one burst than one
// read takes. Every connection keeps its own unfinished bytes although all
// of them read through one shared buffer. Answers leave in the order of their
// requests, also when one of them waits for its change to be durable, when
// the answers of one turn to several connections are written together, and
// when a slow reader takes them in pieces.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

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

// The answers to `rounds` × kAsked, checked in order and field by field.
void expectAnswersInOrder(WireClient& client, int rounds, int32_t online) {
    for (int k = 0; k < rounds; ++k) {
        const auto count = client.next();
        ASSERT_TRUE(count) << "round " << k;
        ASSERT_EQ(count->tag, "<#QUERY_ONLINE#>") << "round " << k;
        EXPECT_EQ(count->i(0), online);
        const auto bean = client.next();
        ASSERT_TRUE(bean) << "round " << k;
        ASSERT_EQ(bean->tag, "<#REFRESH_BEAN#>") << "round " << k;
        EXPECT_EQ(bean->i(0), 100);
        const auto info = client.next();
        ASSERT_TRUE(info) << "round " << k;
        ASSERT_EQ(info->tag, "<#GET_USER_INFO#>") << "round " << k;
        EXPECT_EQ(info->i(0), 1);          // level
        EXPECT_EQ(info->i(3), 100);        // Nubi
        const auto cards = client.next();  // the profile's cards follow it
        ASSERT_TRUE(cards) << "round " << k;
        ASSERT_EQ(cards->tag, "<#NIANG_CARD#>") << "round " << k;
    }
}

std::string rounds(int count) {
    std::string bytes;
    for (int k = 0; k < count; ++k) {
        bytes += threeRequests();
    }
    return bytes;
}

TEST_F(Framing, BurstsFromSeveralClientsAtOnceAreAnsweredEachInItsOrder) {
    constexpr int kClients = 6;
    constexpr int kRounds = 40;
    std::vector<std::unique_ptr<WireClient>> clients;
    for (int k = 0; k < kClients; ++k) {
        clients.push_back(std::make_unique<WireClient>());
        ASSERT_TRUE(clients.back()->login(server_.gamePort(), 40 + k));
    }
    // Sent in small pieces in turn, so that one turn of the server holds
    // requests of several clients and answers several of them together.
    const std::string bytes = rounds(kRounds);
    for (std::size_t at = 0; at < bytes.size(); at += 7) {
        for (auto& client : clients) {
            client->sendRaw(bytes.substr(at, 7));
        }
    }
    for (auto& client : clients) {
        expectAnswersInOrder(*client, kRounds, kClients);
    }
}

// The server runs in this process: find its end of `client`'s connection
// and give it a small send buffer, so that its writes end part way (the
// kernel would otherwise grow the buffer past what a test sends).
bool shrinkServerSendBuffer(const WireClient& client) {
    for (int fd = 3; fd < 4096; ++fd) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 &&
            peer.sin_family == AF_INET && ntohs(peer.sin_port) == client.localPort()) {
            const int bytes = 4096;
            return ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
        }
    }
    return false;
}

TEST_F(Framing, ASlowReaderGetsEveryAnswerWholeAndInOrder) {
    WireClient slow;
    slow.setReceiveBuffer(4096);
    ASSERT_TRUE(slow.login(server_.gamePort(), 50));
    ASSERT_TRUE(shrinkServerSendBuffer(slow));
    // About 100 KiB of answers: far more than the kernel's buffers hold
    // (the server's writes end part way), less than the write queue.
    constexpr int kRounds = 600;
    slow.sendRaw(rounds(kRounds));
    std::this_thread::sleep_for(200ms);  // the server meets a full socket
    expectAnswersInOrder(slow, kRounds, 1);
    EXPECT_TRUE(server_.logLines("closed").empty());
}

TEST_F(Framing, AConnectionCutInTheMiddleOfAWriteEndsOnlyItself) {
    WireClient bystander;
    ASSERT_TRUE(bystander.login(server_.gamePort(), 51));
    WireClient cut;
    cut.setReceiveBuffer(4096);
    ASSERT_TRUE(cut.login(server_.gamePort(), 52));
    ASSERT_TRUE(shrinkServerSendBuffer(cut));
    cut.sendRaw(rounds(600));
    ASSERT_TRUE(cut.next());  // the answers have begun
    std::this_thread::sleep_for(100ms);
    cut.reset();
    EXPECT_TRUE(server_.waitForLog("(uid 52) closed: "));
    bystander.sendRaw(rounds(3));
    expectAnswersInOrder(bystander, 3, 1);
    WireClient after;
    ASSERT_TRUE(after.login(server_.gamePort(), 52));
}

}  // namespace
}  // namespace mivo::servertest
