// The web ports against slow, idle and oversized clients: a handful of such
// sockets must not keep a real request waiting, and kept-alive requests are
// answered without a delayed-ACK stall. Also the request-head parser's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "ServerHarness.h"
#include "WireClient.h"
#include "server/http/WebServer.h"

namespace mivo::servertest {
namespace {

using mivo::server::parseRequestHead;
using mivo::server::WebRequest;

// HTTP/1.1 without a Connection header, so the connection stays open after the answer; the idle
// and shedding tests depend on that.
const std::string kHeadRequest = "GET /head/1.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

/// One HTTP answer read from a raw socket: its status line, or empty.
std::string readAnswer(WireClient& client) {
    // Reading one byte at a time stops exactly at the blank line, so no part of the body is taken
    // along with the head.
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
        const auto byte = client.readBytes(1);
        if (!byte) {
            return {};
        }
        head += *byte;
    }
    // "Content-Length: " is 16 characters long, so at + 16 is the first digit, and stoul stops at
    // the line end. The body has to be read off as well, or the next answer on this connection
    // would seem to start inside it.
    const std::size_t at = head.find("Content-Length: ");
    const std::size_t length = at == std::string::npos ? 0 : std::stoul(head.substr(at + 16));
    if (length > 0 && !client.readBytes(length)) {
        return {};
    }
    return head.substr(0, head.find("\r\n"));
}

double millisSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

class WebLimits : public ::testing::Test {
  protected:
    WebLimits()
        : server_([&] {
              auto options = testOptions(dir_.path());
              options.httpHeadTimeoutSeconds = 0.5;
              options.httpIdleTimeoutSeconds = 0.5;
              options.httpMaxPerAddress = 4;
              return options;
          }()) {}

    void SetUp() override { ASSERT_TRUE(server_.ok()) << server_.error(); }

    /// A real request from 127.0.0.1; its time in ms, or -1 when it failed.
    double timedRequest() {
        httplib::Client client("127.0.0.1", server_.ports().http);
        client.set_connection_timeout(5, 0);
        client.set_read_timeout(5, 0);
        const auto start = std::chrono::steady_clock::now();
        const auto answer = client.Get("/head/1.png");
        // The callers check for at least 0 as well as for an upper bound, because a failure's -1
        // would pass the upper bound alone.
        return answer && answer->status == 200 ? millisSince(start) : -1.0;
    }

    // Opens `count` connections that send nothing yet. Success here only means that TCP connected:
    // a socket over the address limit connects as well and is closed by the server afterwards.
    std::vector<std::unique_ptr<WireClient>> open(const std::string& from, int count) {
        std::vector<std::unique_ptr<WireClient>> sockets;
        for (int k = 0; k < count; ++k) {
            auto s = std::make_unique<WireClient>();
            s->setSourceAddress(from);
            EXPECT_TRUE(s->connect(server_.ports().http));
            sockets.push_back(std::move(s));
        }
        return sockets;
    }

    // Declared before server_, so the directory exists when the options are built from its path,
    // and is removed only after the server is gone.
    TempDir dir_;
    InProcessServer server_;
};

TEST_F(WebLimits, SlowHeadsNeitherStarveOthersNorOutliveTheHeadDeadline) {
    // Sockets from several hosts trickle a head that never ends.
    std::vector<std::unique_ptr<WireClient>> slow;
    // Three hosts with four sockets each, 12 in all, fill every host's allowance without going
    // past it.
    for (const char* host : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        for (auto& s : open(host, 4)) {
            s->sendRaw("GET /head/1.png HTTP/1.1\r\n");
            slow.push_back(std::move(s));
        }
    }
    const double ms = timedRequest();
    std::printf("request beside %zu slowloris sockets: %.2f ms\n", slow.size(), ms);
    EXPECT_GE(ms, 0.0);
    EXPECT_LT(ms, 400.0);  // well inside the head deadline the slow ones get
    // A byte every 100 ms does not extend the deadline of the whole head.
    const auto start = std::chrono::steady_clock::now();
    // 800 ms is longer than the 500 ms head deadline. If each byte restarted the timer, the
    // sockets would still be open at the end. Some are closed while the loop runs, so the outcome
    // of sendRaw is not looked at.
    while (millisSince(start) < 800.0) {
        for (auto& s : slow) {
            s->sendRaw("X");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    int closed = 0;
    for (auto& s : slow) {
        closed += s->closedByServer(500ms) ? 1 : 0;
    }
    EXPECT_EQ(closed, static_cast<int>(slow.size()));
    EXPECT_TRUE(server_.waitForLog("no whole request head in time"));
}

TEST_F(WebLimits, AStalledTlsHandshakeEndsAtTheHeadDeadline) {
    std::vector<std::unique_ptr<WireClient>> stalled;
    for (int k = 0; k < 4; ++k) {
        auto s = std::make_unique<WireClient>();
        s->setSourceAddress("127.0.0.2");
        ASSERT_TRUE(s->connect(server_.ports().https));
        // The length is given because the bytes include a zero, where a string built from the
        // literal alone would end.
        s->sendRaw(std::string("\x16\x03\x01\x02\x00", 5));  // a ClientHello cut short
        stalled.push_back(std::move(s));
    }
    httplib::SSLClient client("127.0.0.1", server_.ports().https);
    // The client verifies the server against the certificate in its data directory, so an answer
    // also proves that a complete handshake went through beside the stalled ones.
    client.set_ca_cert_path((dir_.path() + "/server-cert.pem").c_str());
    client.enable_server_certificate_verification(true);
    const auto start = std::chrono::steady_clock::now();
    const auto answer = client.Get("/gameapi/gameAttentionUser?id=1&user_by_id=2&token=x");
    const double ms = millisSince(start);
    ASSERT_TRUE(answer);
    // A refusal of these parameters serves as well as a success here: it is a whole answer over
    // TLS, and its timing is what matters.
    EXPECT_EQ(answer->status, 400);
    std::printf("https request beside 4 stalled handshakes: %.2f ms\n", ms);
    EXPECT_LT(ms, 400.0);
    for (auto& s : stalled) {
        EXPECT_TRUE(s->closedByServer(1500ms));
    }
}

TEST_F(WebLimits, IdleKeptAliveConnectionsCostNothingAndLeaveAtTheIdleTimeOut) {
    std::vector<std::unique_ptr<WireClient>> idle;
    for (const char* host : {"127.0.0.2", "127.0.0.3"}) {
        for (auto& s : open(host, 4)) {
            s->sendRaw(kHeadRequest);
            // Taking the whole answer leaves the connection between two requests, where the idle
            // time-out applies and not the head deadline. The log line checked at the end tells
            // the two apart.
            EXPECT_EQ(readAnswer(*s), "HTTP/1.1 200 OK");
            idle.push_back(std::move(s));  // kept alive, silent
        }
    }
    const double ms = timedRequest();
    std::printf("request beside %zu idle keep-alive connections: %.2f ms\n", idle.size(), ms);
    EXPECT_GE(ms, 0.0);
    EXPECT_LT(ms, 400.0);
    for (auto& s : idle) {
        EXPECT_TRUE(s->closedByServer(1500ms));
    }
    EXPECT_TRUE(server_.waitForLog("idle past the keep-alive time-out"));
}

TEST_F(WebLimits, ConnectionsPerAddressAtTheLimitAndOnePast) {
    auto held = open("127.0.0.2", 4);
    // Four waits of 20 ms stay well below the half-second deadline, so a close seen here would be
    // a refusal and not a time-out.
    for (auto& s : held) {
        EXPECT_FALSE(s->closedByServer(20ms));
    }
    auto past = open("127.0.0.2", 1);
    EXPECT_TRUE(past[0]->closedByServer(500ms));
    EXPECT_TRUE(server_.waitForLog("http connection from 127.0.0.2 refused"));
    // Other hosts are served, and a freed place can be taken again.
    EXPECT_GE(timedRequest(), 0.0);
    held[0]->disconnect();
    // Gives the server time to notice the disconnect; a new connection counted before that would
    // still be the fifth.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto again = open("127.0.0.2", 1);
    // Only an answer proves that the place was granted, since a refused socket connects too.
    again[0]->sendRaw(kHeadRequest);
    EXPECT_EQ(readAnswer(*again[0]), "HTTP/1.1 200 OK");
}

TEST_F(WebLimits, KeptAliveRequestsAreAnsweredWithoutAnAckDelay) {
    httplib::Client client("127.0.0.1", server_.ports().http);
    // Without this the client would open a new connection for each request, and a stall between
    // requests on one connection could not show.
    client.set_keep_alive(true);
    std::vector<double> times;
    for (int k = 0; k < 20; ++k) {
        const auto start = std::chrono::steady_clock::now();
        const auto answer = client.Get("/head/1.png");
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200);
        times.push_back(millisSince(start));
    }
    // The first request also pays for connecting, so it is left out. Of the other 19 the tenth in
    // order is the median, which one slow request on a busy machine does not move.
    std::vector<double> later(times.begin() + 1, times.end());
    std::sort(later.begin(), later.end());
    const double median = later[later.size() / 2];
    std::printf("kept-alive requests 2 to 20: median %.3f ms, slowest %.3f ms\n", median,
                later.back());
    // A delayed ACK holds a Nagle-delayed write for about 40 ms.
    EXPECT_LT(median, 20.0);
}

TEST_F(WebLimits, OversizedHeadsAndBodiesAreRefused) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* status;
    };
    const std::string filler(200, 'a');
    // This head has no Host either, which alone would earn a 400; the expected 431 shows that the
    // size is judged first.
    std::string big = "GET /head/1.png HTTP/1.1\r\n";
    // Starts at 26 bytes and grows by 212 a line, so 43 lines give 9142 bytes, past the 8192 of
    // the limit.
    while (big.size() < 9000) {
        big += "X-Filler: " + filler + "\r\n";
    }
    big += "\r\n";
    const Case cases[] = {
        {"head over 8 KiB", big, "HTTP/1.1 431 Request Header Fields Too Large"},
        {"a body", "GET /head/1.png HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello",
         "HTTP/1.1 413 Payload Too Large"},
        {"not a GET", "POST /head/1.png HTTP/1.1\r\nHost: x\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed"},
        {"garbage", "\x16\x03\x01 hello\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"a path outside", "GET /head/../mivo.db HTTP/1.1\r\nHost: x\r\n\r\n",
         "HTTP/1.1 404 Not Found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new client for each case, closed at the end of the pass, so one case's refusal cannot
        // affect the next and the test holds just one of the four places.
        WireClient s;
        ASSERT_TRUE(s.connect(server_.ports().http));
        s.sendRaw(c.bytes);
        EXPECT_EQ(readAnswer(s), c.status);
    }
}

TEST_F(WebLimits, ShapesASmugglerSendsGetOneRefusalAndNeverASecondAnswer) {
    // Each head hides a second request in what a lenient parser reads as
    // its body, or in what another server in front would read differently.
    const std::string hidden = "GET /head/2.png HTTP/1.1\r\nHost: x\r\n\r\n";
    // The exact size of the hidden request. A parser that honours the length swallows the hidden
    // request as a body; one that overlooks it goes on to answer the hidden request, which would
    // show as a second answer.
    const std::string length = std::to_string(hidden.size());
    struct Case {
        const char* what;
        std::string head;
        // The first 13 characters of the expected answer, or null where 400, 413 and a close
        // without an answer are all accepted.
        const char* status;
    };
    const std::string start = "GET /head/1.png HTTP/1.1\r\nHost: x\r\n";
    const std::vector<Case> cases = {
        {"a space before a length's colon", start + "Content-Length : " + length + "\r\n\r\n",
         "HTTP/1.1 400 "},
        {"a tab before a length's colon", start + "Content-Length\t: " + length + "\r\n\r\n",
         "HTTP/1.1 400 "},
        {"a space before chunked's colon", start + "Transfer-Encoding : chunked\r\n\r\n",
         "HTTP/1.1 400 "},
        {"a folded Transfer-Encoding", start + "Transfer-Encoding:\r\n chunked\r\n\r\n",
         "HTTP/1.1 400 "},
        {"a bare LF in a value", start + "X-A: a\nTransfer-Encoding: chunked\r\n\r\n",
         "HTTP/1.1 400 "},
        {"a bare CR in a value", start + "X-A: a\rContent-Length: 5\r\n\r\n", "HTTP/1.1 400 "},
        {"HTTP/1.1 without a Host", "GET /head/1.png HTTP/1.1\r\n\r\n", "HTTP/1.1 400 "},
        {"two Hosts", start + "Host: y\r\n\r\n", "HTTP/1.1 400 "},
        {"two lengths", start + "Content-Length: 0\r\nContent-Length: " + length + "\r\n\r\n",
         "HTTP/1.1 400 "},
        {"chunked and a length",
         start + "Transfer-Encoding: chunked\r\nContent-Length: " + length + "\r\n\r\n", nullptr},
        {"an upgrade over HTTP/1.0",
         "GET / HTTP/1.0\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
         "HTTP/1.1 400 "},
        {"a plain length", start + "Content-Length: " + length + "\r\n\r\n", "HTTP/1.1 413 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WireClient s;
        ASSERT_TRUE(s.connect(server_.ports().http));
        // Both requests go out in one send, so the hidden one is already there when the server
        // decides what to do after the first head.
        s.sendRaw(c.head + hidden);
        std::string all;
        // Goes on until a read gets nothing, waiting up to a second for each byte, so that a late
        // second answer is still counted.
        while (const auto byte = s.readBytes(1, 1000ms)) {
            all += *byte;
        }
        std::size_t answers = 0;
        for (std::size_t at = all.find("HTTP/1."); at != std::string::npos;
             at = all.find("HTTP/1.", at + 1)) {
            ++answers;
        }
        EXPECT_LE(answers, 1u) << all;
        if (c.status != nullptr) {
            // "HTTP/1.1 400 " is 13 characters, so the reason phrase is left open. If nothing was
            // answered, `all` is empty and this check fails.
            EXPECT_EQ(all.substr(0, 13), c.status);
        } else if (answers == 1) {
            EXPECT_TRUE(all.rfind("HTTP/1.1 400 ", 0) == 0 || all.rfind("HTTP/1.1 413 ", 0) == 0)
                << all;
        }
        EXPECT_EQ(all.find("image/png"), std::string::npos) << "an answer to the hidden request";
    }
}

// Has its own server because it needs a limit on all connections together, and because the
// fixture's half-second head deadline could close the drippers before they are shed.
TEST(WebShedding, AFullPortShedsTheOldestUnfinishedHeadsForRealRequests) {
    TempDir dir;
    auto options = testOptions(dir.path());
    options.httpMaxPerAddress = 4;
    options.httpMaxConnections = 8;
    InProcessServer server(options);
    ASSERT_TRUE(server.ok()) << server.error();
    // The port at its limit: 8 connections from two hosts dripping heads.
    std::vector<std::unique_ptr<WireClient>> dripping;
    for (const char* from : {"127.0.0.2", "127.0.0.3"}) {
        for (int k = 0; k < 4; ++k) {
            auto s = std::make_unique<WireClient>();
            s->setSourceAddress(from);
            ASSERT_TRUE(s->connect(server.ports().http));
            s->sendRaw("GET /head/1.png HTTP/1.1\r\n");
            // Besides checking that the socket was accepted, the pause lets the server take up
            // each connection before the next, so the order in `dripping` is their order of age.
            EXPECT_FALSE(s->closedByServer(20ms));
            dripping.push_back(std::move(s));
        }
    }
    // A real request one past the limit takes the oldest dripper's place;
    // kept alive, it is the newest, so the next one takes the next
    // dripper's.
    std::vector<std::unique_ptr<WireClient>> real;
    // After the first round the port holds seven drippers and one kept-alive connection, again
    // eight, so the second request must push out a dripper too. Round k is expected to close
    // dripping[k].
    for (int k = 0; k < 2; ++k) {
        real.push_back(std::make_unique<WireClient>());
        real.back()->setSourceAddress("127.0.0.4");
        ASSERT_TRUE(real.back()->connect(server.ports().http));
        real.back()->sendRaw(kHeadRequest);
        EXPECT_EQ(readAnswer(*real.back()), "HTTP/1.1 200 OK") << k;
        EXPECT_TRUE(dripping[static_cast<std::size_t>(k)]->closedByServer(500ms)) << k;
    }
    // The other six must still be open: each newcomer costs one connection and no more.
    for (std::size_t k = 2; k < dripping.size(); ++k) {
        EXPECT_FALSE(dripping[k]->closedByServer(10ms)) << k;
    }
    EXPECT_EQ(server.logLines("makes room").size(), 2u);
    // The per-address limit still holds before any shedding.
    WireClient fifth;
    fifth.setSourceAddress("127.0.0.3");
    ASSERT_TRUE(fifth.connect(server.ports().http));
    EXPECT_TRUE(fifth.closedByServer(500ms));
}

TEST(RequestHead, ParsesWhatTheClientsSendAndRefusesTheRest) {
    struct Case {
        const char* head;
        bool ok;
        int status;
        // Compared only in rows where ok is true; in the refused rows the value has no effect.
        bool keepAlive;
    };
    // Covers both defaults for keeping a connection: HTTP/1.1 keeps it unless told "close",
    // HTTP/1.0 drops it unless told "Keep-Alive". A well-formed version that is not served gets
    // 505, while "HTTP/2", without a minor number, is a malformed line and gets 400. The last row
    // lacks the blank line that ends a head.
    const Case cases[] = {
        {"GET /a HTTP/1.1\r\nHost: x\r\n\r\n", true, 200, true},
        {"GET /a HTTP/1.0\r\n\r\n", true, 200, false},
        {"GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true, 200, true},
        {"GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", true, 200, false},
        {"GET /a HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", true, 200, true},
        {"GET /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", false, 413, false},
        {"DELETE /a HTTP/1.1\r\nHost: x\r\n\r\n", false, 405, true},
        {"GET /a HTTP/2.0\r\nHost: x\r\n\r\n", false, 505, false},
        {"GET /a HTTP/2\r\nHost: x\r\n\r\n", false, 400, false},
        {"GET a HTTP/1.1\r\n\r\n", false, 400, false},
        {"GET /a  HTTP/1.1\r\n\r\n", false, 400, false},
        {"GET /a HTTP/1.1\r\nno colon\r\n\r\n", false, 400, true},
        {"GET /a HTTP/1.1", false, 400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        WebRequest request;
        bool keepAlive = false;
        int status = 0;
        EXPECT_EQ(parseRequestHead(c.head, request, keepAlive, status), c.ok);
        // The status is checked on success too, where the parser must set it to 200.
        EXPECT_EQ(status, c.status);
        if (c.ok) {
            EXPECT_EQ(keepAlive, c.keepAlive);
        }
    }
    // The query is decoded; the first of repeated names counts.
    WebRequest request;
    bool keepAlive = false;
    int status = 0;
    ASSERT_TRUE(parseRequestHead(
        "GET /gameapi/gameAttentionUser?id=7&user_by_id=%39%30&token=a+b&id=8&bad=%zz&flag "
        "HTTP/1.1\r\nHost: x\r\n\r\n",
        request, keepAlive, status));
    EXPECT_EQ(request.path, "/gameapi/gameAttentionUser");
    EXPECT_EQ(request.parameter("id"), "7");
    // %39 and %30 are the characters 9 and 0; in the token below, a plus sign stands for a space.
    EXPECT_EQ(request.parameter("user_by_id"), "90");
    EXPECT_EQ(request.parameter("token"), "a b");
    // "zz" is not hexadecimal, so the escape is kept as it was written and the request is not
    // refused.
    EXPECT_EQ(request.parameter("bad"), "%zz");
    // A name without "=" and a name that is absent both read as empty, so parameter() alone cannot
    // tell them apart.
    EXPECT_EQ(request.parameter("flag"), "");
    EXPECT_EQ(request.parameter("missing"), "");
}

}  // namespace
}  // namespace mivo::servertest
