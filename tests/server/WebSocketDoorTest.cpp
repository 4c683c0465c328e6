// The WebSocket door: the frame reader's rules one by one, the handshake's,
// and the door against a real server: a page's connection logs in and plays
// the TCP port's stream in binary frames; a bad or oversized frame, or a
// WebSocket that never logs in, ends only that connection. Also the page's
// files from --web-root.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <httplib.h>

#include "AccountClient.h"
#include "ServerHarness.h"
#include "WireClient.h"
#include "server/http/WebServer.h"
#include "server/net/WebSocketFrames.h"

namespace mivo::servertest {
namespace {

using mivo::server::WebSocketReader;
using Status = WebSocketReader::Status;

constexpr uint8_t kMask[4] = {0x37, 0xfa, 0x21, 0x3d};

/// A client frame: `first` is FIN/RSV/opcode; masked unless told otherwise.
std::string clientFrame(uint8_t first, const std::string& payload, bool masked = true,
                        int forceLengthBytes = -1) {
    std::string frame(1, static_cast<char>(first));
    const uint64_t size = payload.size();
    const uint8_t maskBit = masked ? 0x80 : 0x00;
    int lengthBytes = forceLengthBytes >= 0 ? forceLengthBytes
                      : size < 126          ? 0
                      : size <= 0xFFFF      ? 2
                                            : 8;
    if (lengthBytes == 0) {
        frame.push_back(static_cast<char>(maskBit | size));
    } else {
        frame.push_back(static_cast<char>(maskBit | (lengthBytes == 2 ? 126 : 127)));
        for (int shift = (lengthBytes - 1) * 8; shift >= 0; shift -= 8) {
            frame.push_back(static_cast<char>((size >> shift) & 0xFF));
        }
    }
    if (masked) {
        frame.append(reinterpret_cast<const char*>(kMask), 4);
    }
    for (std::size_t i = 0; i < payload.size(); ++i) {
        frame.push_back(static_cast<char>(payload[i] ^ (masked ? kMask[i & 3] : 0)));
    }
    return frame;
}

std::string binary(const std::string& payload) {
    return clientFrame(0x82, payload);
}

struct Fed {
    Status status;
    std::string error;
    std::string stream;
    std::string replies;
};

Fed feed(const std::string& bytes, std::size_t limit = 1024, bool byteByByte = false) {
    WebSocketReader reader(limit);
    std::vector<uint8_t> stream;
    Fed out{Status::Ok, {}, {}, {}};
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const std::size_t step = byteByByte ? 1 : bytes.size();
    for (std::size_t at = 0; at < bytes.size() && out.status == Status::Ok; at += step) {
        auto result = reader.feed(std::span(data + at, std::min(step, bytes.size() - at)), stream);
        out.status = result.status;
        out.error = result.error;
        out.replies += result.replies;
    }
    out.stream.assign(stream.begin(), stream.end());
    return out;
}

TEST(WebSocketFrames, TheReaderRefusesWhatNoBrowserSends) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;        // nullptr: accepted
        std::string before = {};  // the stream from the frames before the bad one
    };
    const std::string big(126, 'x');
    std::string topBit = clientFrame(0x82, "", true, 8);
    topBit[2] = static_cast<char>(0x80);
    const std::vector<Case> cases = {
        {"a masked binary frame", binary("abc"), nullptr},
        {"an unmasked frame", clientFrame(0x82, "abc", false), "unmasked"},
        {"a text frame", clientFrame(0x81, "abc"), "text frame"},
        {"reserved bit 1", clientFrame(0xC2, "abc"), "reserved bits"},
        {"reserved bit 3", clientFrame(0x92, "abc"), "reserved bits"},
        {"a reserved data opcode", clientFrame(0x83, "abc"), "reserved data opcode"},
        {"a reserved control opcode", clientFrame(0x8B, ""), "reserved control opcode"},
        {"a fragmented ping", clientFrame(0x09, "hi"), "fragmented or long control"},
        {"a control frame of 126 bytes", clientFrame(0x89, big), "fragmented or long control"},
        {"a continuation with nothing open", clientFrame(0x80, "abc"), "continuation"},
        {"a new message inside a fragmented one", clientFrame(0x02, "ab") + binary("cd"),
         "inside a fragmented", "ab"},
        {"a 16-bit length below 126", clientFrame(0x82, "abc", true, 2), "more bytes than needed"},
        {"a 64-bit length below 65536", clientFrame(0x82, "abc", true, 8),
         "more bytes than needed"},
        {"a 64-bit length with its top bit", topBit, "top bit"},
    };
    for (const Case& c : cases) {
        for (bool byteByByte : {false, true}) {
            const Fed fed = feed(c.bytes, 1024, byteByByte);
            SCOPED_TRACE(std::string(c.what) + (byteByByte ? " (byte by byte)" : ""));
            if (c.error == nullptr) {
                EXPECT_EQ(fed.status, Status::Ok);
                EXPECT_EQ(fed.stream, "abc");
            } else {
                EXPECT_EQ(fed.status, Status::Invalid);
                EXPECT_NE(fed.error.find(c.error), std::string::npos) << fed.error;
                EXPECT_EQ(fed.stream, c.before);
            }
        }
    }
}

TEST(WebSocketFrames, TheFrameLimitHoldsAtTheLimitAndOnePast) {
    for (std::size_t limit : {125u, 126u, 65535u, 65536u}) {
        SCOPED_TRACE(limit);
        const Fed at = feed(binary(std::string(limit, 'a')), limit);
        EXPECT_EQ(at.status, Status::Ok);
        EXPECT_EQ(at.stream.size(), limit);
        const Fed past = feed(binary(std::string(limit + 1, 'a')), limit);
        EXPECT_EQ(past.status, Status::Invalid);
        EXPECT_NE(past.error.find("longer than the limit"), std::string::npos);
    }
    // Refused from the header alone: the payload need not arrive.
    const std::string header = binary(std::string(70000, 'a')).substr(0, 14);
    EXPECT_EQ(feed(header, 65536).status, Status::Invalid);
}

TEST(WebSocketFrames, PayloadsJoinIntoOneStreamWhateverTheSplit) {
    // Fragments, pings between them, empty frames and a message split
    // across frames all give the same bytes in order.
    const std::string bytes = clientFrame(0x02, "ab") + clientFrame(0x89, "p1") +
                              clientFrame(0x00, "") + clientFrame(0x80, "cd") + binary("") +
                              binary(std::string(300, 'e')) + clientFrame(0x8A, "unasked pong") +
                              binary("f");
    const std::string expected = "abcd" + std::string(300, 'e') + "f";
    for (bool byteByByte : {false, true}) {
        const Fed fed = feed(bytes, 1024, byteByByte);
        EXPECT_EQ(fed.status, Status::Ok) << fed.error;
        EXPECT_EQ(fed.stream, expected);
        EXPECT_EQ(fed.replies, mivo::server::webSocketFrame(mivo::server::kWsPong, "p1"));
    }
}

TEST(WebSocketFrames, ACloseIsAnsweredAndEndsTheStream) {
    const std::string code("\x03\xe8", 2);  // 1000
    const Fed fed = feed(binary("ab") + clientFrame(0x88, code + "bye") + binary("never"));
    EXPECT_EQ(fed.status, Status::Closed);
    EXPECT_EQ(fed.stream, "ab");
    EXPECT_EQ(fed.replies, mivo::server::webSocketFrame(mivo::server::kWsClose, code));
}

TEST(WebSocketFrames, ServerFramesUseTheShortestLength) {
    struct Case {
        std::size_t size;
        std::string header;
    };
    const std::vector<Case> cases = {
        {0, std::string("\x82\x00", 2)},
        {125, std::string("\x82\x7d", 2)},
        {126, std::string("\x82\x7e\x00\x7e", 4)},
        {65535, std::string("\x82\x7e\xff\xff", 4)},
        {65536, std::string("\x82\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
    };
    for (const Case& c : cases) {
        const std::string frame =
            mivo::server::webSocketFrame(mivo::server::kWsBinary, std::string(c.size, 'z'));
        EXPECT_EQ(frame.substr(0, c.header.size()), c.header) << c.size;
        EXPECT_EQ(frame.size(), c.header.size() + c.size);
    }
}

TEST(WebSocketFrames, TheHandshakeFollowsTheRfc) {
    EXPECT_EQ(mivo::server::webSocketAccept("dGhlIHNhbXBsZSBub25jZQ=="),
              "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> headers;
        int status;
    };
    const std::pair<std::string, std::string> upgrade{"upgrade", "websocket"};
    const std::pair<std::string, std::string> connection{"connection", "keep-alive, Upgrade"};
    const std::pair<std::string, std::string> key{"sec-websocket-key", "dGhlIHNhbXBsZSBub25jZQ=="};
    const std::pair<std::string, std::string> version{"sec-websocket-version", "13"};
    const std::vector<Case> cases = {
        {"a plain GET", {}, 0},
        {"all that is needed", {upgrade, connection, key, version}, 101},
        {"no Connection: upgrade", {upgrade, key, version}, 400},
        {"no key", {upgrade, connection, version}, 400},
        {"a key of 15 bytes",
         {upgrade, connection, {"sec-websocket-key", "dGhlIHNhbXBsZSBub25jZQ="}, version},
         400},
        {"version 8", {upgrade, connection, key, {"sec-websocket-version", "8"}}, 426},
    };
    for (const Case& c : cases) {
        mivo::server::WebRequest request;
        request.method = "GET";
        request.path = "/";
        for (const auto& [name, value] : c.headers) {
            request.headers[name] = value;
        }
        std::string answer;
        EXPECT_EQ(mivo::server::webSocketHandshake(request, answer), c.status) << c.what;
        if (c.status == 101) {
            EXPECT_NE(answer.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"),
                      std::string::npos);
            EXPECT_EQ(answer.find("Sec-WebSocket-Protocol"), std::string::npos);
            request.headers["sec-websocket-protocol"] = "binary";
            mivo::server::webSocketHandshake(request, answer);
            EXPECT_NE(answer.find("Sec-WebSocket-Protocol: binary\r\n"), std::string::npos);
        }
    }
}

// --- against a real server -------------------------------------------------

std::string wireText(const std::string& text) {
    std::string out(4, '\0');
    const uint32_t n = static_cast<uint32_t>(text.size());
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    }
    return out + text;
}

std::string wireInt(int32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
    }
    return out;
}

class WebSocketDoor : public ::testing::Test {
  protected:
    explicit WebSocketDoor(mivo::server::LoginMode login = mivo::server::LoginMode::Open)
        : server_([&] {
              auto options = testOptions(dir_.path());
              options.login = login;
              options.loginTimeoutSeconds = 0.5;
              options.webSocketMaxFrameBytes = 1000;
              std::filesystem::create_directories(dir_.path() + "/web/resources");
              std::ofstream(dir_.path() + "/web/index.html") << "<!doctype html>page";
              std::ofstream(dir_.path() + "/web/mivogame.js") << "plain script";
              std::ofstream(dir_.path() + "/web/mivogame.js.gz") << "packed script";
              std::ofstream(dir_.path() + "/secret.txt") << "outside the root";
              std::filesystem::create_symlink(dir_.path() + "/secret.txt",
                                              dir_.path() + "/web/resources/link.txt");
              options.webRoot = dir_.path() + "/web";
              return options;
          }()) {}

    void SetUp() override { ASSERT_TRUE(server_.ok()) << server_.error(); }

    /// A WebSocket on the HTTP port, upgraded; false when the server refused.
    bool open(WireClient& client, const std::string& extra = {}) {
        if (!client.connect(server_.ports().http)) {
            return false;
        }
        client.sendRaw(
            "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
            "Sec-WebSocket-Protocol: binary\r\n\r\n" +
            extra);
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos) {
            const auto byte = client.readBytes(1);
            if (!byte) {
                return false;
            }
            head += *byte;
        }
        return head.rfind("HTTP/1.1 101 ", 0) == 0;
    }

    /// The next server frame's payload (binary frames only).
    std::optional<std::string> frame(WireClient& client) {
        const auto header = client.readBytes(2);
        if (!header || static_cast<uint8_t>((*header)[0]) != 0x82) {
            return std::nullopt;
        }
        uint64_t size = static_cast<uint8_t>((*header)[1]);
        if (size >= 126) {
            const auto more = client.readBytes(size == 126 ? 2 : 8);
            if (!more) {
                return std::nullopt;
            }
            size = 0;
            for (char c : *more) {
                size = (size << 8) | static_cast<uint8_t>(c);
            }
        }
        return size == 0 ? std::string() : client.readBytes(size);
    }

    TempDir dir_;
    InProcessServer server_;
};

class WebSocketDoorWithKeys : public WebSocketDoor {
  protected:
    WebSocketDoorWithKeys() : WebSocketDoor(mivo::server::LoginMode::Keys) {}
};

TEST_F(WebSocketDoorWithKeys, AClaimWithoutProofGetsNothingAndAProofLogsIn) {
    DeviceKey key;
    WireClient owner;
    const auto uid = makeAccount(owner, server_.gamePort(), key);
    ASSERT_TRUE(uid);
    owner.disconnect();

    WireClient claim;
    ASSERT_TRUE(open(claim, binary(wireText("<#CONNECT#>") + wireInt(*uid))));
    EXPECT_FALSE(claim.readBytes(1).has_value());
    EXPECT_TRUE(claim.closedByServer());

    // The page signs its location's host: the HTTP port's address.
    WireClient page;
    ASSERT_TRUE(open(page, binary(encodeRequest("<#CHALLENGE#>", {1}))));
    const auto challenge = frame(page);
    ASSERT_TRUE(challenge);
    ASSERT_EQ(challenge->size(), 4 + 13 + 4 + 32u);
    const std::string signature = key.signLogin(challenge->substr(challenge->size() - 32),
                                                loopback(server_.ports().http), *uid);
    page.sendRaw(binary(encodeRequest("<#PROVE#>", {*uid}, {key.publicKey(), signature}) +
                        encodeRequest("<#CONNECT#>", {*uid})));
    std::string answers;
    while (answers.find("<#OK#>") == std::string::npos) {
        const auto more = frame(page);
        ASSERT_TRUE(more);
        answers += *more;
    }
    EXPECT_EQ(answers.substr(0, 14), wireText("<#PROVED#>"));
}

TEST_F(WebSocketDoor, APageLogsInAndGetsTheTcpStreamInBinaryFrames) {
    WireClient page;
    // The login arrives with the upgrade request itself, split over two frames
    // in the middle of its tag.
    const std::string login = wireText("<#CONNECT#>") + wireInt(4);
    ASSERT_TRUE(open(page, binary(login.substr(0, 6)) + binary(login.substr(6))));
    ASSERT_TRUE(server_.waitForLog("logged in as uid 4"));
    const auto first = frame(page);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->substr(0, 10), wireText("<#OK#>"));
    // A ping between messages is answered in the stream's order.
    page.sendRaw(clientFrame(0x89, "hi"));
    std::string seen;
    for (int k = 0; k < 20; ++k) {
        const auto header = page.readBytes(2);
        ASSERT_TRUE(header.has_value());
        if (static_cast<uint8_t>((*header)[0]) == 0x8A) {
            EXPECT_EQ(page.readBytes(2), "hi");
            return;
        }
        // Some other answer to the login; skip its payload.
        uint64_t size = static_cast<uint8_t>((*header)[1]);
        if (size >= 126) {
            const auto more = page.readBytes(size == 126 ? 2 : 8);
            size = 0;
            for (char c : *more) {
                size = (size << 8) | static_cast<uint8_t>(c);
            }
        }
        if (size > 0) {
            ASSERT_TRUE(page.readBytes(size).has_value());
        }
    }
    FAIL() << "no pong";
}

TEST_F(WebSocketDoor, BadFramesEndOnlyTheirConnection) {
    WireClient player;
    ASSERT_TRUE(player.login(server_.gamePort(), 5));
    const std::vector<std::pair<const char*, std::string>> attacks = {
        {"unmasked", clientFrame(0x82, "abc", false)},
        {"text", clientFrame(0x81, "abc")},
        {"one past the frame limit", binary(std::string(1001, 'a'))},
        {"a wire text longer than the server takes",
         binary(wireText("x").substr(0, 1) + "\xff\xff\xff")},
    };
    for (const auto& [what, bytes] : attacks) {
        SCOPED_TRACE(what);
        WireClient page;
        ASSERT_TRUE(open(page));
        page.sendRaw(bytes);
        EXPECT_TRUE(page.closedByServer());
    }
    EXPECT_EQ(server_.logLines("bad WebSocket frame").size(), 3u);
    // A page keeping to the rules still logs in next to them, in one frame
    // of exactly the limit: the login and heartbeats up to 1000 bytes.
    WireClient atLimit;
    ASSERT_TRUE(open(atLimit));
    std::string stream = wireText("<#CONNECT#>") + wireInt(6);
    while (stream.size() + 12 <= 1000) {
        stream += wireText("<-jump->");
    }
    stream.resize(1000, '\0');  // and the start of one more message
    atLimit.sendRaw(binary(stream));
    EXPECT_TRUE(server_.waitForLog("logged in as uid 6"));
    // The TCP player was never disturbed.
    player.send("<-jump->");
    EXPECT_FALSE(player.closedByServer(std::chrono::milliseconds(300)));
}

TEST_F(WebSocketDoor, AWebSocketThatNeverLogsInEndsAtTheLoginTimeOut) {
    WireClient silent;
    ASSERT_TRUE(open(silent));
    WireClient trickle;
    ASSERT_TRUE(open(trickle));
    trickle.sendRaw(binary(wireText("<#CONNECT#>")).substr(0, 5));  // half a frame
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(silent.closedByServer(std::chrono::milliseconds(3000)));
    EXPECT_TRUE(trickle.closedByServer(std::chrono::milliseconds(3000)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}

TEST_F(WebSocketDoor, ThePagesFilesAreServedIsolatedAndNothingElse) {
    httplib::Client client("127.0.0.1", server_.ports().http);
    client.set_decompress(false);
    const auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<!doctype html>page");
    EXPECT_EQ(page->get_header_value("Cross-Origin-Opener-Policy"), "same-origin");
    EXPECT_EQ(page->get_header_value("Cross-Origin-Embedder-Policy"), "require-corp");
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");

    const auto packed = client.Get("/mivogame.js", {{"Accept-Encoding", "gzip, br"}});
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->body, "packed script");
    EXPECT_EQ(packed->get_header_value("Content-Encoding"), "gzip");
    const auto plainScript = client.Get("/mivogame.js", {{"Accept-Encoding", "identity"}});
    ASSERT_TRUE(plainScript);
    EXPECT_EQ(plainScript->body, "plain script");

    for (const char* path :
         {"/../secret.txt", "/resources/link.txt", "/resources/", "/.hidden",
          "/resources/../index.html", "/index.html%00", "/missing.js", "/resources//link.txt"}) {
        const auto refused = client.Get(path);
        ASSERT_TRUE(refused) << path;
        EXPECT_EQ(refused->status, 404) << path;
    }
    // Head pictures stay where they were.
    EXPECT_EQ(client.Get("/head/1.png")->status, 200);
}

}  // namespace
}  // namespace mivo::servertest
