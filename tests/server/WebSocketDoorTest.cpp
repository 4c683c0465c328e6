// The WebSocket door: the frame reader's rules one by one, the handshake's,
// and the door against a real server: a page's connection logs in and plays
// the TCP port's stream in binary frames; a bad or oversized frame, or a
// WebSocket that never logs in, ends only that connection. Also the page's
// files from --web-root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <httplib.h>
#include <openssl/ssl.h>

#include "AccountClient.h"
#include "ServerHarness.h"
#include "WireClient.h"
#include "server/http/DoorGate.h"
#include "server/http/WebRequest.h"

namespace mivo::servertest {
namespace {

// A fixed mask keeps the test frames the same from run to run. clientFrame writes these four bytes
// after the length and XORs payload byte i with kMask[i & 3]; the server has to undo exactly that.
constexpr uint8_t kMask[4] = {0x37, 0xfa, 0x21, 0x3d};

/// A client frame: `first` is FIN/RSV/opcode; masked unless told otherwise.
std::string clientFrame(uint8_t first, const std::string& payload, bool masked = true,
                        int forceLengthBytes = -1) {
    // The first byte goes out unchecked, so a test can break the framing rules on purpose: 0x82 is
    // a final binary frame, 0x02 the same without FIN, 0x80 a final continuation, 0x88 a close,
    // 0x89 a ping.
    std::string frame(1, static_cast<char>(first));
    const uint64_t size = payload.size();
    const uint8_t maskBit = masked ? 0x80 : 0x00;
    // Picks the shortest form the protocol allows: 125 fits the second byte itself, 126 takes two
    // further bytes and 65536 takes eight. forceLengthBytes overrides this to write a small size
    // in a long form; only 0, 2 and 8 match the markers written below.
    int lengthBytes = forceLengthBytes >= 0 ? forceLengthBytes
                      : size < 126          ? 0
                      : size <= 0xFFFF      ? 2
                                            : 8;
    if (lengthBytes == 0) {
        frame.push_back(static_cast<char>(maskBit | size));
    } else {
        frame.push_back(static_cast<char>(maskBit | (lengthBytes == 2 ? 126 : 127)));
        // Extended lengths go out with the highest byte first: 1000 is 0x03E8, so two length bytes
        // become 03 and then E8.
        for (int shift = (lengthBytes - 1) * 8; shift >= 0; shift -= 8) {
            frame.push_back(static_cast<char>((size >> shift) & 0xFF));
        }
    }
    if (masked) {
        frame.append(reinterpret_cast<const char*>(kMask), 4);
    }
    // The mask covers the payload only, and its position counts from the payload's start. An
    // unmasked frame XORs with 0, which leaves the bytes as they are.
    for (std::size_t i = 0; i < payload.size(); ++i) {
        frame.push_back(static_cast<char>(payload[i] ^ (masked ? kMask[i & 3] : 0)));
    }
    return frame;
}

// One whole message in one masked frame, the form in which a well-behaved page sends wire data.
// The payload may hold several wire messages or a piece of one, because the server reads the
// payloads as one stream.
std::string binary(const std::string& payload) {
    return clientFrame(0x82, payload);
}

// Calls the handshake check directly, without a server. The refused rows differ from the accepted
// row in one point each, so a failing row names the rule that broke.
TEST(WebSocketFrames, TheHandshakeFollowsTheRfc) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> headers;
        int status;
        // Major and minor number in one: 11 is HTTP/1.1 and 10 is HTTP/1.0. Rows that leave it out
        // get 11.
        int version = 11;
    };
    const std::pair<std::string, std::string> upgrade{"upgrade", "websocket"};
    // Connection is a list, and its words ignore letter case. A check that compared the whole
    // value with "upgrade" would refuse this header, although browsers do send lists like it.
    const std::pair<std::string, std::string> connection{"connection", "keep-alive, Upgrade"};
    // The sample key from RFC 6455: 24 characters of base64 that carry 16 bytes, the length the
    // protocol demands.
    const std::pair<std::string, std::string> key{"sec-websocket-key", "dGhlIHNhbXBsZSBub25jZQ=="};
    const std::pair<std::string, std::string> version{"sec-websocket-version", "13"};
    // 0 means the request asks for no upgrade and is ordinary HTTP, 101 accepts, 400 is a
    // malformed upgrade, and 426 is a well-formed one in a protocol version the server does not
    // speak.
    const std::vector<Case> cases = {
        {"a plain GET", {}, 0},
        {"all that is needed", {upgrade, connection, key, version}, 101},
        {"over HTTP/1.0", {upgrade, connection, key, version}, 400, 10},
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
        request.version = c.version;
        for (const auto& [name, value] : c.headers) {
            request.headers[name] = value;
        }
        EXPECT_EQ(mivo::server::webSocketHandshake(request), c.status) << c.what;
    }
}

// Checks doorRefusal on hand-built requests: 0 lets the request in, 403 refuses its Origin, and
// 404 stands for a wrong path or a closed door.
TEST(WebSocketDoorRules, OnlyThePagesOwnOriginsAndNamedOnesGetIn) {
    using mivo::server::DoorRules;
    using mivo::server::WebPeer;
    // In order: the door is open, one foreign origin is named, and one proxy address is trusted to
    // send X-Forwarded headers.
    const DoorRules rules{true, {"https://games.example"}, {"127.0.0.9"}};
    struct Case {
        const char* what;
        std::string path;
        std::vector<std::pair<std::string, std::string>> headers;
        WebPeer peer;
        int status;
    };
    // The flag tells whether the connection came over TLS, which decides between http and https in
    // the page's own origin. The address is that of the socket's other end, not one taken from a
    // header.
    const WebPeer plain{false, "127.0.0.1"};
    const WebPeer proxy{false, "127.0.0.9"};
    const std::pair<std::string, std::string> host{"host", "mivo.test:8080"};
    const std::vector<Case> cases = {
        {"no Origin: not a page", "/", {host}, plain, 0},
        {"the page's own origin", "/", {host, {"origin", "http://mivo.test:8080"}}, plain, 0},
        {"the same in other letter case",
         "/",
         {host, {"origin", "HTTP://Mivo.Test:8080"}},
         plain,
         0},
        {"another port", "/", {host, {"origin", "http://mivo.test:8081"}}, plain, 403},
        {"the other scheme", "/", {host, {"origin", "https://mivo.test:8080"}}, plain, 403},
        {"over TLS, https",
         "/",
         {host, {"origin", "https://mivo.test:8080"}},
         {true, "127.0.0.1"},
         0},
        {"a hostile page", "/", {host, {"origin", "http://evil.example"}}, plain, 403},
        {"a sandboxed page", "/", {host, {"origin", "null"}}, plain, 403},
        {"no Host to compare with", "/", {{"origin", "http://mivo.test:8080"}}, plain, 403},
        {"a named origin", "/", {host, {"origin", "https://games.example"}}, plain, 0},
        {"another path", "/game", {host}, plain, 404},
        {"forwarded by a trusted proxy",
         "/",
         {{"host", "127.0.0.9:8080"},
          {"origin", "https://mivo.test"},
          {"x-forwarded-proto", "https"},
          {"x-forwarded-host", "mivo.test"}},
         proxy,
         0},
        {"forwarded by anybody else",
         "/",
         {{"host", "127.0.0.1:8080"},
          {"origin", "https://mivo.test"},
          {"x-forwarded-proto", "https"},
          {"x-forwarded-host", "mivo.test"}},
         plain,
         403},
    };
    for (const Case& c : cases) {
        mivo::server::WebRequest request;
        request.path = c.path;
        for (const auto& [name, value] : c.headers) {
            request.headers[name] = value;
        }
        EXPECT_EQ(mivo::server::doorRefusal(rules, request, c.peer), c.status) << c.what;
    }
    // Default rules mean a shut door: even "/" without an Origin gets 404, the same status as a
    // wrong path.
    mivo::server::WebRequest request;
    request.path = "/";
    EXPECT_EQ(mivo::server::doorRefusal(DoorRules{}, request, plain), 404) << "a closed door";
}

// Proxies append the address they saw, so the header is read from its right end: trusted proxies
// are passed over and the first other address is the client. What stands left of it may have been
// written by the client itself.
TEST(WebSocketDoorRules, AForwardedAddressCountsOnlyFromATrustedProxy) {
    using mivo::server::WebPeer;
    const mivo::server::DoorRules rules{true, {}, {"127.0.0.9", "127.0.0.8"}};
    struct Case {
        const char* what;
        const char* forwardedFor;  // nullptr: none
        WebPeer peer;
        const char* client;
    };
    const WebPeer proxy{false, "127.0.0.9"};
    // When the header is absent, holds no address or names only proxies, the answer falls back to
    // the socket's own address, so the result is never empty. Blanks around an address are
    // dropped, as the IPv6 row shows.
    const std::vector<Case> cases = {
        {"no proxy", "203.0.113.5", {false, "127.0.0.1"}, "127.0.0.1"},
        {"a trusted proxy", "203.0.113.5", proxy, "203.0.113.5"},
        {"what the client wrote before it", "198.51.100.1, 203.0.113.5", proxy, "203.0.113.5"},
        {"two trusted proxies", "203.0.113.5, 127.0.0.8", proxy, "203.0.113.5"},
        {"an IPv6 client", " 2001:db8::1 ", proxy, "2001:db8::1"},
        {"no header", nullptr, proxy, "127.0.0.9"},
        {"not an address", "unknown", proxy, "127.0.0.9"},
        {"only proxies", "127.0.0.8", proxy, "127.0.0.9"},
    };
    for (const Case& c : cases) {
        mivo::server::WebRequest request;
        // The null check keeps "no header" apart from an empty one, and a std::string must not be
        // assigned from a null pointer.
        if (c.forwardedFor != nullptr) {
            request.headers["x-forwarded-for"] = c.forwardedFor;
        }
        EXPECT_EQ(mivo::server::clientAddress(rules, request, c.peer), c.client) << c.what;
    }
}

// --- against a real server -------------------------------------------------

class WebSocketDoor : public ::testing::Test {
  protected:
    // The server starts inside this initializer, so its options and the web root must be complete
    // before the lambda returns. The lambda uses dir_, which is already built because it is
    // declared before server_.
    explicit WebSocketDoor(mivo::server::LoginMode login = mivo::server::LoginMode::Open)
        : server_([&] {
              auto options = testOptions(dir_.path());
              options.login = login;
              // Short, so that the time-out test ends quickly. Tests on this fixture that need a
              // longer life must log in within half a second of connecting.
              options.loginTimeoutSeconds = 0.5;
              // Small enough that tests can reach the limit exactly (1000 bytes) and pass it by
              // one (1001).
              options.webSocketMaxFrameBytes = 1000;
              options.webOrigins = {"https://games.example"};
              std::filesystem::create_directories(dir_.path() + "/web/resources");
              // The stream is a temporary that is closed at the end of its statement, so the text
              // is on disk before the server starts. The same holds for the files below.
              std::ofstream(dir_.path() + "/web/index.html") << "<!doctype html>page";
              std::ofstream(dir_.path() + "/web/mivogame.js") << "plain script";
              // Not real gzip data: the differing text shows which of the two copies was served.
              // Clients must therefore switch decompression off before they ask for it.
              std::ofstream(dir_.path() + "/web/mivogame.js.gz") << "packed script";
              // Lies one level above the web root and can be named in two ways, by
              // "/../secret.txt" and through the symbolic link made next. Both must fail.
              std::ofstream(dir_.path() + "/secret.txt") << "outside the root";
              std::filesystem::create_symlink(dir_.path() + "/secret.txt",
                                              dir_.path() + "/web/resources/link.txt");
              options.webRoot = dir_.path() + "/web";
              return options;
          }()) {}

    // A fatal failure here keeps the test body from running against a server that did not start.
    // The constructor could not do this, because ASSERT macros need a function returning void.
    void SetUp() override { ASSERT_TRUE(server_.ok()) << server_.error(); }

    /// The answer's head to an upgrade request for `path` with `headers`.
    std::string upgradeHead(WireClient& client, const std::string& path, const std::string& headers,
                            const std::string& extra = {}) {
        if (!client.connect(server_.ports().http)) {
            return {};
        }
        // extra follows the blank line in the same send, so the first frames can reach the server
        // together with the request head. The server must not lose bytes it read past the head.
        client.sendRaw(
            "GET " + path +
            " HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
            "Sec-WebSocket-Protocol: binary\r\n" +
            headers + "\r\n" + extra);
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos) {
            // One byte at a time, so that reading stops right behind the blank line. A larger read
            // could swallow the start of the first server frame, which frame() and anyFrame()
            // expect to find next.
            const auto byte = client.readBytes(1);
            if (!byte) {
                // The connection ended early. The caller gets the part that came, and its check of
                // the status line then fails.
                return head;
            }
            head += *byte;
        }
        return head;
    }

    /// A WebSocket on the HTTP port, upgraded; false when the server refused.
    bool open(WireClient& client, const std::string& extra = {}) {
        const std::string head = upgradeHead(client, "/", "Host: 127.0.0.1\r\n", extra);
        // rfind with position 0 asks whether the head starts with this text. An empty head, from a
        // failed connect, gives false. The request carried no Origin, so the origin rules do not
        // stand in its way.
        return head.rfind("HTTP/1.1 101 ", 0) == 0;
    }

    /// The next server frame: its first byte and payload.
    std::optional<std::pair<uint8_t, std::string>> anyFrame(WireClient& client) {
        // Server frames are not masked, so the second byte is the plain length and no key follows
        // it. The values 126 and 127 announce two or eight more length bytes.
        const auto header = client.readBytes(2);
        if (!header) {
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
                // The highest byte comes first: 01 and 2C give (1 << 8) | 0x2C = 300. Without the
                // cast a signed char such as E8 would turn negative and fill the upper bits.
                size = (size << 8) | static_cast<uint8_t>(c);
            }
        }
        // An empty payload is a valid frame, not a closed connection, so it is answered without
        // touching the socket.
        auto payload = size == 0 ? std::optional<std::string>("") : client.readBytes(size);
        if (!payload) {
            return std::nullopt;
        }
        return std::make_pair(static_cast<uint8_t>((*header)[0]), *payload);
    }

    /// The next server frame's payload (binary frames only).
    std::optional<std::string> frame(WireClient& client) {
        // Reads as anyFrame does but gives up on a first byte other than 0x82, which includes
        // pings, closes and fragments. By then the two header bytes are gone while the payload is
        // still unread, so the stream is out of step and a test should stop there.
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

    // Must stay above server_: the server's options need the directory, and members are destroyed
    // in reverse order, so the server is gone before its files are.
    TempDir dir_;
    InProcessServer server_;
};

class WebSocketDoorWithKeys : public WebSocketDoor {
  protected:
    // Differs from the base only in the login mode: a uid alone no longer logs in, and the client
    // must first prove that it holds the account's key.
    WebSocketDoorWithKeys() : WebSocketDoor(mivo::server::LoginMode::Keys) {}
};

TEST_F(WebSocketDoorWithKeys, AClaimWithoutProofGetsNothingAndAProofLogsIn) {
    DeviceKey key;
    WireClient owner;
    // The account and its public key are set up over the TCP game port; the page later proves the
    // same key through the WebSocket, so both doors must share one set of accounts.
    const auto uid = makeAccount(owner, server_.gamePort(), key);
    ASSERT_TRUE(uid);
    owner.disconnect();

    WireClient claim;
    ASSERT_TRUE(open(claim, binary(encodeText("<#CONNECT#>") + encodeInt(*uid))));
    // The upgrade itself succeeds, since the door does not judge logins. After it the unproven
    // claim gets not a single byte, not even a close frame, before the connection ends.
    EXPECT_FALSE(claim.readBytes(1).has_value());
    EXPECT_TRUE(claim.closedByServer());

    // The page signs its location's host: the HTTP port's address.
    WireClient page;
    ASSERT_TRUE(open(page, binary(encodeRequest("<#CHALLENGE#>", {1}))));
    const auto challenge = frame(page);
    ASSERT_TRUE(challenge);
    // Four length bytes and the 13 characters of the tag, then a four-byte field, then the 32
    // bytes to sign: 53 in all. The signature below takes its 32 bytes from the end.
    ASSERT_EQ(challenge->size(), 4 + 13 + 4 + 32u);
    const std::string signature = key.signLogin(challenge->substr(challenge->size() - 32),
                                                loopback(server_.ports().http), *uid);
    // Proof and login travel in one frame without waiting for the answer in between. The server
    // has to work through them in order, since the login counts only after the proof.
    page.sendRaw(binary(encodeRequest("<#PROVE#>", {*uid}, {key.publicKey(), signature}) +
                        encodeRequest("<#CONNECT#>", {*uid})));
    std::string answers;
    // Frames are joined before the search, because a tag may be cut by a frame's edge. The loop
    // ends with the tag or, through the ASSERT, when no further binary frame comes.
    while (answers.find("<#OK#>") == std::string::npos) {
        const auto more = frame(page);
        ASSERT_TRUE(more);
        answers += *more;
    }
    // The first 14 bytes are four of length and the ten characters of the tag, so the proof's
    // answer must come before the login's.
    EXPECT_EQ(answers.substr(0, 14), encodeText("<#PROVED#>"));

    // Signed in elsewhere: the page hears it before its WebSocket closes.
    WireClient elsewhere;
    ASSERT_TRUE(loginWithKey(elsewhere, server_.gamePort(), *uid, key));
    std::string last;
    while (last.find("<#KICKED#>") == std::string::npos) {
        const auto more = frame(page);
        ASSERT_TRUE(more) << "no <#KICKED#> before the close";
        last += *more;
    }
    // The loop stops at the tag, so the number behind it must have arrived in the frame that
    // completed the tag.
    EXPECT_NE(last.find(encodeText("<#KICKED#>") + encodeInt(1)), std::string::npos);
    EXPECT_TRUE(page.closedByServer());
}

TEST_F(WebSocketDoor, APageLogsInAndGetsTheTcpStreamInBinaryFrames) {
    WireClient page;
    // The login arrives with the upgrade request itself, split over two frames
    // in the middle of its tag.
    const std::string login = encodeText("<#CONNECT#>") + encodeInt(4);
    // The cut after six bytes leaves the four length bytes and "<#" in the first frame. Both
    // frames are complete messages, so the server must join wire data across messages, not just
    // across fragments.
    ASSERT_TRUE(open(page, binary(login.substr(0, 6)) + binary(login.substr(6))));
    ASSERT_TRUE(server_.waitForLog("logged in as uid 4"));
    const auto first = frame(page);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->substr(0, 10), encodeText("<#OK#>"));
    // A ping between messages is answered in the stream's order.
    page.sendRaw(clientFrame(0x89, "hi"));
    std::string seen;
    // Other answers to the login may come before the pong, so up to 20 frames are looked at. The
    // bound keeps a missing pong from turning into an endless loop.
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
        // The payload must be read off even though nobody looks at it; otherwise the next two
        // bytes would be taken for a frame header.
        if (size > 0) {
            ASSERT_TRUE(page.readBytes(size).has_value());
        }
    }
    FAIL() << "no pong";
}

// Sends one broken frame per connection while a TCP player stays logged in, then checks that a
// page at the exact limit and that player are unharmed.
TEST_F(WebSocketDoor, FramesNoBrowserSendsEndOnlyTheirConnection) {
    WireClient player;
    ASSERT_TRUE(player.login(server_.gamePort(), 5));
    // With eight length bytes the size starts at index 2, behind the first byte and the 127
    // marker. Setting 0x80 there makes the length 2^63, and the protocol demands that this bit be
    // zero.
    std::string topBit = clientFrame(0x82, "", true, 8);
    topBit[2] = static_cast<char>(0x80);
    // Most rows break a rule of RFC 6455: clients must mask, control frames may not be split or
    // exceed 125 bytes, lengths take the shortest form, and a close payload holds at least a
    // two-byte code. The limit counts whole messages: 4 + 997 = 1001 bytes is too much although
    // either fragment alone would pass.
    const std::vector<std::pair<const char*, std::string>> frames = {
        {"unmasked", clientFrame(0x82, "abc", false)},
        {"text", clientFrame(0x81, "abc")},
        {"reserved bit 1", clientFrame(0xC2, "abc")},
        {"reserved bit 3", clientFrame(0x92, "abc")},
        {"a reserved data opcode", clientFrame(0x83, "abc")},
        {"a reserved control opcode", clientFrame(0x8B, "")},
        {"a fragmented ping", clientFrame(0x09, "hi")},
        {"a control frame of 126 bytes", clientFrame(0x89, std::string(126, 'x'))},
        {"a continuation with nothing open", clientFrame(0x80, "abc")},
        {"a new message inside a fragmented one", clientFrame(0x02, "ab") + binary("cd")},
        {"a 16-bit length below 126", clientFrame(0x82, "abc", true, 2)},
        {"a 64-bit length below 65536", clientFrame(0x82, "abc", true, 8)},
        {"a 64-bit length with its top bit", topBit},
        {"one past the message limit", binary(std::string(1001, 'a'))},
        {"the limit passed by a fragmented message",
         clientFrame(0x02, encodeText("<#CONNECT#>").substr(0, 4)) +
             clientFrame(0x80, std::string(997, 'a'))},
        {"a close payload of one byte", clientFrame(0x88, "\x03")},
    };
    for (const auto& [what, bytes] : frames) {
        SCOPED_TRACE(what);
        // A fresh connection per row, since a bad frame ends the one it came on and would hide the
        // rows after it.
        WireClient page;
        ASSERT_TRUE(open(page));
        page.sendRaw(bytes);
        // The server may say why in a close frame, but never echoes the
        // client's broken payload, and ends the connection.
        const auto answer = anyFrame(page);
        // No answer is fine too, because the close frame is optional. What counts is that nothing
        // other than a close comes and that the connection ends.
        if (answer) {
            EXPECT_EQ(answer->first, 0x88);
            EXPECT_NE(answer->second, "\x03");
        }
        EXPECT_TRUE(page.closedByServer());
    }
    // The wait lets the last log lines arrive; the exact count then shows that no connection was
    // reported twice.
    EXPECT_TRUE(server_.waitForLog("bad WebSocket frame", frames.size()));
    EXPECT_EQ(server_.logLines("bad WebSocket frame").size(), frames.size());

    WireClient longText;
    ASSERT_TRUE(open(longText));
    // The frame itself is valid, the wire data in it is not: the four length bytes end in three
    // times 0xFF and so announce a text far longer than what follows.
    longText.sendRaw(binary(encodeText("x").substr(0, 1) + "\xff\xff\xff"));
    EXPECT_TRUE(longText.closedByServer()) << "a wire text longer than the server takes";
    // A page keeping to the rules still logs in next to them, in one frame
    // of exactly the limit: the login and heartbeats up to 1000 bytes.
    WireClient atLimit;
    ASSERT_TRUE(open(atLimit));
    std::string stream = encodeText("<#CONNECT#>") + encodeInt(6);
    // A heartbeat takes 12 bytes, four of length and eight of tag. The loop stops when no further
    // one fits, which leaves a gap of 0 to 11 bytes for the line below to fill up to exactly 1000.
    while (stream.size() + 12 <= 1000) {
        stream += encodeText("<-jump->");
    }
    // and the start of one more message (zeros would be a whole message
    // with an empty tag, which ends the connection)
    stream += encodeText("<-jump->").substr(0, 1000 - stream.size());
    atLimit.sendRaw(binary(stream));
    EXPECT_TRUE(server_.waitForLog("logged in as uid 6"));
    EXPECT_FALSE(atLimit.closedByServer(std::chrono::milliseconds(1)));
    // The TCP player was never disturbed.
    player.send("<-jump->");
    EXPECT_FALSE(player.closedByServer(std::chrono::milliseconds(300)));
}

// The deadline must run from the connection on, whatever the client sends. Five bytes are the
// first byte, the length and three of the four mask bytes, so the server is left waiting in the
// middle of a frame header.
TEST_F(WebSocketDoor, AWebSocketThatNeverLogsInEndsAtTheLoginTimeOut) {
    WireClient silent;
    ASSERT_TRUE(open(silent));
    WireClient trickle;
    ASSERT_TRUE(open(trickle));
    trickle.sendRaw(binary(encodeText("<#CONNECT#>")).substr(0, 5));  // half a frame
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(silent.closedByServer(std::chrono::milliseconds(3000)));
    EXPECT_TRUE(trickle.closedByServer(std::chrono::milliseconds(3000)));
    // One clock covers both waits, one after the other. With a time-out of 0.5 seconds, 2.5 leaves
    // room for a slow machine and still shows that neither connection was given much longer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}

TEST_F(WebSocketDoor, ThePagesFilesAreServedIsolatedAndNothingElse) {
    httplib::Client client("127.0.0.1", server_.ports().http);
    // Leaves bodies as they were sent. The packed copy here is plain text, so trying to unpack it
    // would fail.
    client.set_decompress(false);
    const auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<!doctype html>page");
    // Together these two headers make the page cross-origin isolated, which browsers demand before
    // they offer SharedArrayBuffer. Losing either one would break a page that relies on it.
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

    // "/resources/../index.html" is refused although it would end at an existing file: a ".." is
    // not resolved but turned down. Directories, dot files, an encoded zero byte, doubled slashes
    // and links leading out of the root get the same 404 as a missing file.
    for (const char* path :
         {"/../secret.txt", "/resources/link.txt", "/resources/", "/.hidden",
          "/resources/../index.html", "/index.html%00", "/missing.js", "/resources//link.txt"}) {
        const auto refused = client.Get(path);
        ASSERT_TRUE(refused) << path;
        EXPECT_EQ(refused->status, 404) << path;
    }
    // Head pictures stay where they were.
    EXPECT_EQ(client.Get("/head/1.png")->status, 200);

    // The HTTPS port serves the page and the heads too, so a page loaded
    // over HTTPS asks its own origin; the follow API stays there alone.
    httplib::SSLClient secure("127.0.0.1", server_.ports().https);
    // The server's own certificate is the trust anchor, so verification can stay on and a wrong
    // certificate would make the requests fail.
    secure.set_ca_cert_path((dir_.path() + "/server-cert.pem").c_str());
    secure.enable_server_certificate_verification(true);
    const auto securePage = secure.Get("/");
    ASSERT_TRUE(securePage);
    EXPECT_EQ(securePage->status, 200);
    EXPECT_EQ(securePage->body, "<!doctype html>page");
    EXPECT_EQ(securePage->get_header_value("Cross-Origin-Embedder-Policy"), "require-corp");
    EXPECT_EQ(secure.Get("/head/1.png")->status, 200);
    EXPECT_EQ(secure.Get("/resources/link.txt")->status, 404);
    EXPECT_EQ(client.Get("/gameapi/gameAttentionUser?id=1&user_by_id=2&token=x")->status, 404);
}

TEST_F(WebSocketDoor, ACloseIsAnsweredAndEndsTheStream) {
    WireClient page;
    // A close code is two bytes, the highest first: 0x03E8 is 1000, a normal closure.
    const std::string code("\x03\xe8", 2);  // 1000
    ASSERT_TRUE(open(page));
    // All three frames go out in one send, so the heartbeat is already on its way when the server
    // handles the close. Nothing after a close may count as part of the stream.
    page.sendRaw(binary(encodeText("<#CONNECT#>") + encodeInt(8)) +
                 clientFrame(0x88, code + "bye") + binary(encodeText("<-jump->")));
    ASSERT_TRUE(server_.waitForLog("logged in as uid 8"));
    std::optional<std::pair<uint8_t, std::string>> answer;
    // Passes over the login's answers until the close frame. It also ends when the connection
    // does, and then the ASSERT below fails.
    while ((answer = anyFrame(page)) && answer->first != 0x88) {
    }
    ASSERT_TRUE(answer.has_value());
    // Just the code comes back, without the "bye" that the client sent as its reason.
    EXPECT_EQ(answer->second, code);
    EXPECT_TRUE(page.closedByServer());
}

TEST_F(WebSocketDoor, APingFloodThatNeverReadsIsNoLongerRead) {
    WireClient page;
    // Set before open() connects. With so small a buffer the unread pongs soon pile up on the
    // server's side, which is the state under test.
    page.setReceiveBuffer(4096);
    // Logged in, so that only the flood, not the login deadline, decides.
    ASSERT_TRUE(open(page, binary(encodeText("<#CONNECT#>") + encodeInt(10))));
    ASSERT_TRUE(server_.waitForLog("logged in as uid 10"));
    const int fd = page.descriptor();
    // A blocking send would hang as soon as the buffers are full; in this mode it returns at once
    // and the loop can measure the stall.
    ASSERT_GE(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
    // Pongs are answered only as fast as the client takes them: once the
    // socket buffers are full the server reads no more pings, so what the
    // client can send stops growing instead of growing the server.
    const std::string pings = [] {
        std::string many;
        for (int k = 0; k < 512; ++k) {
            // 125 bytes is the largest payload a ping may have, so the pongs grow as large as they
            // can. A frame is 2 + 4 + 125 = 131 bytes, and 512 of them make 67,072 bytes per send.
            many += clientFrame(0x89, std::string(125, 'p'));
        }
        return many;
    }();
    // Sends until the socket takes nothing for half a second (the server
    // has stopped reading) or the flood passes what no buffer holds.
    std::size_t sent = 0;
    bool stalled = false;
    const auto start = std::chrono::steady_clock::now();
    while (!stalled && std::chrono::steady_clock::now() - start < std::chrono::seconds(10) &&
           sent < (256u << 20)) {
        // MSG_NOSIGNAL turns a closed connection into an error code; without it SIGPIPE would end
        // the whole test program.
        const ssize_t n = ::send(fd, pings.data(), pings.size(), MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else {
            // A full buffer is the one error allowed here. Had the server closed the connection,
            // errno would differ and the test would fail: the server is meant to stop reading, not
            // to hang up.
            ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
            pollfd ready{fd, POLLOUT, 0};
            // poll returns 0 when the socket did not become writable within 500 ms, which is taken
            // as the sign that the server has stopped reading.
            stalled = ::poll(&ready, 1, 500) == 0;
        }
    }
    std::printf("ping flood without reading: %.1f MiB sent before the server stopped reading\n",
                static_cast<double>(sent) / (1 << 20));
    EXPECT_TRUE(stalled) << "the server kept reading";
    // sent also counts bytes that only lie in the two sockets' buffers, so it can never be near
    // zero. 64 MiB leaves room for them and is well below the 256 MiB at which the loop gives up.
    EXPECT_LT(sent, 64u << 20);
}

// Repeats the main door rules through real requests, to show that the server's options reach them.
// Host carries the port, because the own origin is built from it and must match Origin to the last
// digit.
TEST_F(WebSocketDoor, TheDoorIsOnSlashForThePagesOriginsOnly) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server_.ports().http) + "\r\n";
    const std::string own = "http://127.0.0.1:" + std::to_string(server_.ports().http);
    struct Case {
        const char* what;
        std::string path;
        std::string headers;
        const char* status;
    };
    // "/mivogame.js" exists as a file, yet an upgrade on it gets 404. A query is cut off before
    // the path is compared, so "/?door" still counts as "/".
    const std::vector<Case> cases = {
        {"no Origin", "/", host, "HTTP/1.1 101 "},
        {"the page's own origin", "/", host + "Origin: " + own + "\r\n", "HTTP/1.1 101 "},
        {"a named origin", "/", host + "Origin: https://games.example\r\n", "HTTP/1.1 101 "},
        {"a hostile page", "/", host + "Origin: http://evil.example\r\n", "HTTP/1.1 403 "},
        {"another path", "/mivogame.js", host, "HTTP/1.1 404 "},
        {"a path with a query", "/?door", host, "HTTP/1.1 101 "},
    };
    for (const Case& c : cases) {
        WireClient page;
        // 13 characters cover "HTTP/1.1 101 " with its last blank. If the connection failed, the
        // head is empty and the comparison fails without an exception.
        EXPECT_EQ(upgradeHead(page, c.path, c.headers).substr(0, 13), c.status) << c.what;
    }
}

TEST(WebSocketDoorSwitch, WithoutTheSwitchThereIsNoDoor) {
    // No web root is set here, so the switch is the only thing that differs between the two
    // servers.
    for (bool door : {false, true}) {
        TempDir dir;
        auto options = testOptions(dir.path());
        options.webDoor = door;
        InProcessServer server(options);
        ASSERT_TRUE(server.ok()) << server.error();
        WireClient page;
        ASSERT_TRUE(page.connect(server.ports().http));
        page.sendRaw(
            "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        const auto status = page.readBytes(13);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, door ? "HTTP/1.1 101 " : "HTTP/1.1 404 ") << door;
    }
}

TEST(WebSocketDoorBehindAProxy, TheProxysForwardedOriginAndAddressCount) {
    TempDir dir;
    auto options = testOptions(dir.path());
    options.webDoor = true;
    options.forwardedFrom = {"127.0.0.5"};
    InProcessServer server(options);
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string upgrade =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
        "Origin: https://mivo.test\r\nX-Forwarded-Proto: https\r\nX-Forwarded-Host: mivo.test\r\n"
        "X-Forwarded-For: 203.0.113.7\r\n\r\n";
    for (const char* from : {"127.0.0.5", "127.0.0.6"}) {
        WireClient page;
        page.setSourceAddress(from);
        ASSERT_TRUE(page.connect(server.ports().http));
        page.sendRaw(upgrade);
        const auto status = page.readBytes(13);
        ASSERT_TRUE(status.has_value());
        // Only the trusted proxy may say which origin the page has.
        EXPECT_EQ(*status, std::string(from) == "127.0.0.5" ? "HTTP/1.1 101 " : "HTTP/1.1 403 ")
            << from;
    }
    // The log must name the forwarded client first and the proxy second. The text ends at the
    // colon because the port behind it changes from run to run.
    EXPECT_TRUE(server.waitForLog("opened from 203.0.113.7 (by way of 127.0.0.5:"));
}

TEST_F(WebSocketDoor, FilesHaveTagsAndASecondVisitGetsNoBody) {
    const std::string big = [] {
        std::string bytes(3 << 20, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // The bytes vary with their place: index 1 gives 7919 >> 5 = 247, and index 2 gives
            // 494, of which the low byte 238 stays. A file of equal bytes would hide pieces sent
            // in the wrong order.
            bytes[i] = static_cast<char>((i * 7919) >> 5);
        }
        return bytes;
    }();
    std::ofstream(dir_.path() + "/web/big.data", std::ios::binary) << big;
    httplib::Client client("127.0.0.1", server_.ports().http);
    client.set_decompress(false);
    const auto first = client.Get("/big.data");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both 3 MiB strings on a failure.
    EXPECT_TRUE(first->body == big) << "the streamed file differs";
    const std::string tag = first->get_header_value("ETag");
    ASSERT_FALSE(tag.empty());
    const auto again = client.Get("/big.data", {{"If-None-Match", tag}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    EXPECT_EQ(again->body, "");
    EXPECT_EQ(again->get_header_value("Cross-Origin-Embedder-Policy"), "require-corp");
    // The packed copy has a tag of its own; another tag gets the file.
    const auto packed = client.Get("/mivogame.js", {{"Accept-Encoding", "gzip"}});
    const auto plainScript = client.Get("/mivogame.js");
    ASSERT_TRUE(packed && plainScript);
    // With one tag for both copies, a cache holding the packed bytes could be told 304 when it
    // asks for the plain ones.
    EXPECT_NE(packed->get_header_value("ETag"), plainScript->get_header_value("ETag"));
    const auto other = client.Get("/big.data", {{"If-None-Match", "\"other\""}});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 200);
    EXPECT_EQ(other->body.size(), big.size());
}

TEST_F(WebSocketDoor, ReadersThatStallOnABigFileHoldUpNoHeadPicture) {
    {
        // The block closes the stream, so all 30 MiB are written out before the first request asks
        // for them.
        std::ofstream out(dir_.path() + "/web/huge.data", std::ios::binary);
        const std::string mib(1 << 20, 'h');
        for (int k = 0; k < 30; ++k) {
            out << mib;
        }
    }
    std::vector<std::unique_ptr<WireClient>> stalled;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        for (int k = 0; k < 8; ++k) {
            // 24 clients ask for the file and never read the answer. The vector keeps them open to
            // the end of the test; if they were destroyed in the loop, their sockets would close
            // and nothing would be stalled.
            auto s = std::make_unique<WireClient>();
            s->setSourceAddress(from);
            s->setReceiveBuffer(4096);
            ASSERT_TRUE(s->connect(server_.ports().http));
            s->sendRaw("GET /huge.data HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            stalled.push_back(std::move(s));
        }
    }
    httplib::Client client("127.0.0.1", server_.ports().http);
    const auto start = std::chrono::steady_clock::now();
    const auto head = client.Get("/head/3.png");
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    std::printf("head picture beside %zu stalled 30 MB downloads: %.2f ms\n", stalled.size(), ms);
    // A server that waited for even one of the stalled readers would not answer in this time, as
    // none of them ever reads on.
    EXPECT_LT(ms, 400.0);
}

TEST(WebSocketHeartbeat, PingsAreNoSignOfLifeOnceLoggedIn) {
    TempDir dir;
    auto options = testOptions(dir.path());
    options.webDoor = true;
    // Short enough to watch, and ten times the interval between the pings, so they would keep the
    // connection alive if they counted.
    options.heartbeatTimeoutSeconds = 1.0;
    InProcessServer server(options);
    ASSERT_TRUE(server.ok()) << server.error();
    WireClient page;
    ASSERT_TRUE(page.connect(server.ports().http));
    page.sendRaw(
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n" +
        binary(encodeText("<#CONNECT#>") + encodeInt(9)));
    ASSERT_TRUE(server.waitForLog("logged in as uid 9"));
    // Pings every 100 ms, nothing else: the heartbeat time-out (1 s) ends it.
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() - start < std::chrono::seconds(4)) {
        page.sendRaw(clientFrame(0x89, "alive?"));
        // The wait for the close doubles as the 100 ms pause between two pings.
        closed = page.closedByServer(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(closed);
    // The lower bound rules out a close for some other reason, such as a refused ping. It lies a
    // little under one second because the clock starts only after the login was seen in the log.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

/// A TLS client over a WireClient's socket, trusting the server's
/// generated certificate: what a page over https:// opens as wss://.
class TlsPage {
  public:
    bool open(int port, const std::string& caFile, const std::string& extra) {
        context_ = SSL_CTX_new(TLS_client_method());
        // An early return may leave the context or the session already made; the destructor frees
        // whichever is set.
        if (context_ == nullptr ||
            SSL_CTX_load_verify_locations(context_, caFile.c_str(), nullptr) != 1 ||
            !socket_.connect(port)) {
            return false;
        }
        // Has to come before SSL_new, which copies the settings of the context. With
        // SSL_VERIFY_PEER a certificate that does not check out makes SSL_connect fail.
        SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
        ssl_ = SSL_new(context_);
        SSL_set_fd(ssl_, socket_.descriptor());
        SSL_set1_host(ssl_, "127.0.0.1");
        if (SSL_connect(ssl_) != 1) {
            return false;
        }
        const std::string head =
            "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
            "\r\nOrigin: https://127.0.0.1:" + std::to_string(port) +
            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n" +
            extra;
        // The socket is blocking, so SSL_write takes the whole text or fails. The head and the
        // first frame thus go out together, as in upgradeHead.
        return SSL_write(ssl_, head.data(), static_cast<int>(head.size())) ==
               static_cast<int>(head.size());
    }

    /// Everything received until `text` appears (or the stream ends).
    std::string readUntil(const std::string& text) {
        // Collects raw bytes, the HTTP head and the frame headers included, so a text is found
        // only if it lies within one frame. The caller must search the result again, since a
        // stream that ended early returns without the text.
        std::string all;
        char piece[4096];
        while (all.find(text) == std::string::npos) {
            const int n = SSL_read(ssl_, piece, sizeof piece);
            if (n <= 0) {
                break;
            }
            all.append(piece, static_cast<std::size_t>(n));
        }
        return all;
    }

    // The session is freed before the context it came from. socket_ is destroyed after this body,
    // so its descriptor is still open while SSL_free runs, and SSL_free does not close it.
    ~TlsPage() {
        if (ssl_ != nullptr) {
            SSL_free(ssl_);
        }
        if (context_ != nullptr) {
            SSL_CTX_free(context_);
        }
    }

  private:
    WireClient socket_;
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
};

TEST_F(WebSocketDoor, APageOverHttpsLogsInThroughWss) {
    TlsPage page;
    ASSERT_TRUE(page.open(server_.ports().https, dir_.path() + "/server-cert.pem",
                          binary(encodeText("<#CONNECT#>") + encodeInt(11))));
    const std::string received = page.readUntil(encodeText("<#OK#>"));
    // readUntil starts at the connection's first byte, so the status line of the upgrade is still
    // at the front of the text.
    EXPECT_EQ(received.rfind("HTTP/1.1 101 ", 0), 0u) << received.substr(0, 40);
    EXPECT_NE(received.find(encodeText("<#OK#>")), std::string::npos);
    ASSERT_TRUE(server_.waitForLog("logged in as uid 11"));
    // The game loop knows the page by its own address, not the relay's.
    EXPECT_FALSE(server_.logLines("opened from 127.0.0.1 (by way of the TLS relay)").empty());
}

}  // namespace
}  // namespace mivo::servertest
