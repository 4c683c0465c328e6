// The PROXY protocol v2 header a balancer (HAProxy's send-proxy-v2) puts
// before a client's bytes: the decoder on a table of headers, then the three
// ports taking the client's address from it, and only from listed balancers.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ServerHarness.h"
#include "WireClient.h"
#include "server/wire/ProxyHeader.h"

namespace mivo::servertest {
namespace {

using mivo::server::parseProxyHeader;
using mivo::server::ProxyStatus;

// The length is given because the fifth byte is a NUL: built from the bare literal, the string
// would end after four bytes.
const std::string kSignature("\r\n\r\n\0\r\nQUIT\n", 12);

/// A header as HAProxy writes it: version/command byte, family/transport
/// byte, then `body` (addresses and TLVs) with its length before it.
std::string header(uint8_t versionCommand, uint8_t family, const std::string& body) {
    // The result is 16 fixed bytes (signature 12, version/command, family, length 2) and then the
    // body. The length is big-endian and counts the body alone: the 216 bytes of a UNIX block are
    // written as 00 D8. Two bytes hold at most 65535, so a longer body would be announced with a
    // wrong length.
    std::string out = kSignature;
    out += static_cast<char>(versionCommand);
    out += static_cast<char>(family);
    out += static_cast<char>((body.size() >> 8) & 0xFF);
    out += static_cast<char>(body.size() & 0xFF);
    return out + body;
}

// Takes ints so that values above 127, such as 203, can be listed without a narrowing error;
// appending one at a time also keeps zero bytes.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) {
        out += static_cast<char>(v);
    }
    return out;
}

/// IPv4 source 203.0.113.7 port 40000 to 127.0.0.1 port 59422.
std::string inet4(const std::string& source = bytes({203, 0, 113, 7})) {
    // Source, destination, source port, destination port, ports big-endian: 0x9C40 is 40000 and
    // 0xE81E is 59422. With a four-byte source the block is 12 bytes long.
    return source + bytes({127, 0, 0, 1}) + bytes({0x9C, 0x40}) + bytes({0xE8, 0x1E});
}

// Source 2001:db8::5 to ::1 with the same ports as inet4(): 16 + 16 + 4 = 36 bytes.
std::string inet6() {
    std::string source(16, '\0');
    source[0] = '\x20';
    source[1] = '\x01';
    source[2] = '\x0d';
    source[3] = '\xb8';
    source[15] = '\x05';
    return source + std::string(15, '\0') + "\x01" + bytes({0x9C, 0x40, 0xE8, 0x1E});
}

// A view without a copy: `text` must outlive the span, so callers pass a named string or one held
// in the table.
std::span<const uint8_t> spanOf(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// One row of the decoder table. For Invalid rows `size` and `address` are not compared; the
// decoder only has to give a reason.
struct HeaderCase {
    const char* name;
    std::string wire;
    ProxyStatus status;
    std::size_t size;     // Complete: the header's bytes; NeedMore: bytes wanted
    // Empty on a Complete row means that the header names no client, as with LOCAL or the
    // unspecified family.
    std::string address;  // Complete: the client's
};

TEST(ProxyHeader, DecodesHeadersAndRefusesOthers) {
    // One type byte, a two-byte length of 3 and three bytes of value: 6 bytes, which turn the
    // 28-byte IPv4 header into one of 34.
    const std::string tlv = bytes({0x04, 0x00, 0x03, 'a', 'b', 'c'});  // a NOOP TLV
    // Sizes are totals from the first byte, not what is still missing: 27 of 28 bytes give
    // NeedMore with 28. Below 16 bytes the length field is incomplete, so 16 is asked for. A wrong
    // signature is refused without waiting for that: the game request has only 15 bytes and is
    // already Invalid. The blocks one byte short announce their short length, so nothing is
    // outstanding and they are Invalid, not NeedMore.
    const std::vector<HeaderCase> cases = {
        {"IPv4", header(0x21, 0x11, inet4()), ProxyStatus::Complete, 28, "203.0.113.7"},
        {"IPv6", header(0x21, 0x21, inet6()), ProxyStatus::Complete, 52, "2001:db8::5"},
        {"IPv4 with TLVs after the addresses", header(0x21, 0x11, inet4() + tlv),
         ProxyStatus::Complete, 34, "203.0.113.7"},
        {"LOCAL (a health check): the socket's address", header(0x20, 0x00, ""),
         ProxyStatus::Complete, 16, ""},
        {"LOCAL with addresses ignores them", header(0x20, 0x11, inet4()), ProxyStatus::Complete,
         28, ""},
        {"unspecified family", header(0x21, 0x00, ""), ProxyStatus::Complete, 16, ""},
        {"UNIX family", header(0x21, 0x31, std::string(216, 'x')), ProxyStatus::Complete, 232,
         "unix"},
        {"empty", "", ProxyStatus::NeedMore, 16, ""},
        {"part of the signature", kSignature.substr(0, 5), ProxyStatus::NeedMore, 16, ""},
        {"fixed part cut short", header(0x21, 0x11, inet4()).substr(0, 15), ProxyStatus::NeedMore,
         16, ""},
        {"addresses cut short", header(0x21, 0x11, inet4()).substr(0, 27), ProxyStatus::NeedMore,
         28, ""},
        {"TLV cut short", header(0x21, 0x11, inet4() + tlv).substr(0, 30), ProxyStatus::NeedMore,
         34, ""},
        {"largest length announced", header(0x21, 0x11, inet4()).substr(0, 14) + "\xff\xff",
         ProxyStatus::NeedMore, 16 + 65535, ""},
        {"a game request instead", std::string("\x0a\0\0\0", 4) + "<#CONNECT#>",
         ProxyStatus::Invalid, 0, ""},
        {"the text form (version 1)", "PROXY TCP4 203.0.113.7 127.0.0.1 40000 59422\r\n",
         ProxyStatus::Invalid, 0, ""},
        {"signature wrong in its last byte", kSignature.substr(0, 11) + "X", ProxyStatus::Invalid,
         0, ""},
        {"version 1 in binary", header(0x11, 0x11, inet4()), ProxyStatus::Invalid, 0, ""},
        {"version 3", header(0x31, 0x11, inet4()), ProxyStatus::Invalid, 0, ""},
        {"unknown command", header(0x22, 0x11, inet4()), ProxyStatus::Invalid, 0, ""},
        {"unknown family", header(0x21, 0x41, inet4()), ProxyStatus::Invalid, 0, ""},
        {"IPv4 block one byte short", header(0x21, 0x11, inet4().substr(0, 11)),
         ProxyStatus::Invalid, 0, ""},
        {"IPv6 block one byte short", header(0x21, 0x21, inet6().substr(0, 35)),
         ProxyStatus::Invalid, 0, ""},
        {"IPv6 family with an IPv4 block", header(0x21, 0x21, inet4()), ProxyStatus::Invalid, 0,
         ""},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = parseProxyHeader(spanOf(c.wire));
        EXPECT_EQ(decoded.status, c.status) << decoded.error;
        if (c.status != ProxyStatus::Invalid) {
            EXPECT_EQ(decoded.size, c.size);
            EXPECT_EQ(decoded.address, c.address);
        } else {
            EXPECT_FALSE(decoded.error.empty());
        }
    }
}

TEST(ProxyHeader, TheClientsBytesAfterTheHeaderAreNotPartOfIt) {
    // Both arrive in one buffer, and the size must stay 28 because it marks where the client's own
    // bytes begin.
    const std::string wire = header(0x21, 0x11, inet4()) + encodeRequest("<#CONNECT#>", {5});
    const auto decoded = parseProxyHeader(spanOf(wire));
    ASSERT_EQ(decoded.status, ProxyStatus::Complete);
    EXPECT_EQ(decoded.size, 28u);
}

/// A header naming `client` (dotted IPv4), as the balancer sends it.
std::string from(const std::string& client) {
    // The dot added to the text closes the last number like the others: "198" grows through 1, 19
    // and 198 and is stored at its dot. Nothing is checked, so `client` must be exactly four
    // numbers from 0 to 255; a fifth part would write past `raw`.
    std::string raw(4, '\0');
    int part = 0;
    int value = 0;
    for (const char ch : client + ".") {
        if (ch == '.') {
            raw[static_cast<std::size_t>(part++)] = static_cast<char>(value);
            value = 0;
        } else {
            value = value * 10 + (ch - '0');
        }
    }
    return header(0x21, 0x11, inet4(raw));
}

TEST(ProxyProtocol, GamePortCountsTheNamedClientsAgainstItsLimits) {
    TempDir dir;
    auto options = testOptions(dir.path());
    // The clients below pick their loopback source address before connecting, which decides
    // whether the server sees a listed balancer.
    options.proxyProtocolFrom = {"127.0.0.3"};
    options.maxPendingPerAddress = 2;
    InProcessServer server(options);
    ASSERT_TRUE(server.ok()) << server.error();

    // The balancer's connections, each header and login in one write as
    // HAProxy may send them.
    WireClient player;
    player.setSourceAddress("127.0.0.3");
    ASSERT_TRUE(player.connect(server.gamePort()));
    // The server has to carry on with the bytes left behind the header: the login in the same
    // write must still be answered.
    player.sendRaw(from("198.51.100.1") + encodeRequest("<#CONNECT#>", {7}));
    ASSERT_TRUE(player.waitFor("<#OK#>").has_value());
    EXPECT_TRUE(server.waitForLog("opened from 198.51.100.1 (through 127.0.0.3:"));

    // Two silent clients of one address are held, a third of it makes room;
    // the same balancer's clients of another address are not touched.
    std::vector<std::unique_ptr<WireClient>> silent;
    std::map<std::string, std::size_t> opened;
    for (const char* client : {"198.51.100.2", "198.51.100.2", "198.51.100.3", "198.51.100.2"}) {
        auto c = std::make_unique<WireClient>();
        c->setSourceAddress("127.0.0.3");
        ASSERT_TRUE(c->connect(server.gamePort()));
        c->sendRaw(from(client));
        ASSERT_TRUE(
            server.waitForLog("opened from " + std::string(client) + " ", ++opened[client]));
        silent.push_back(std::move(c));
    }
    EXPECT_TRUE(silent[0]->closedByServer());
    EXPECT_TRUE(server.waitForLog("made room for a newer connection", 1));
    for (std::size_t k = 1; k < silent.size(); ++k) {
        EXPECT_FALSE(silent[k]->closedByServer(1ms)) << k;
    }
    // Exactly one shows that the named address is counted. Were all four counted under the
    // balancer's address with the limit of 2, the third and the fourth would each have pushed one
    // out.
    EXPECT_EQ(server.logLines("made room").size(), 1u);

    // Bytes that are no header from the balancer: refused with a reason.
    WireClient broken;
    broken.setSourceAddress("127.0.0.3");
    ASSERT_TRUE(broken.connect(server.gamePort()));
    // A valid login, but from a listed balancer the header is required, so it is not accepted as a
    // plain client's.
    broken.sendRaw(encodeRequest("<#CONNECT#>", {8}));
    EXPECT_TRUE(broken.closedByServer());
    EXPECT_TRUE(server.waitForLog("connection from balancer 127.0.0.3 refused: bad PROXY header"));
}

TEST(ProxyProtocol, OnlyListedBalancersMayNameAClient) {
    TempDir dir;
    auto options = testOptions(dir.path());
    options.proxyProtocolFrom = {"127.0.0.3"};
    InProcessServer server(options);
    ASSERT_TRUE(server.ok()) << server.error();

    // A client elsewhere that sends a header is a client sending garbage.
    WireClient forger;
    forger.setSourceAddress("127.0.0.4");
    ASSERT_TRUE(forger.connect(server.gamePort()));
    forger.sendRaw(from("198.51.100.9") + encodeRequest("<#CONNECT#>", {9}));
    EXPECT_TRUE(forger.closedByServer());
    // Checked after the close, when the server has dealt with the bytes: the forged address must
    // not show up in the log.
    EXPECT_TRUE(server.logLines("198.51.100.9").empty());

    // And one that sends none plays as itself.
    WireClient plain;
    plain.setSourceAddress("127.0.0.4");
    ASSERT_TRUE(plain.login(server.gamePort(), 10));
}

TEST(ProxyProtocol, WebPortsCountTheNamedClientsAgainstTheirLimits) {
    TempDir dir;
    auto options = testOptions(dir.path());
    options.proxyProtocolFrom = {"127.0.0.3"};
    options.httpMaxPerAddress = 1;
    InProcessServer server(options);
    ASSERT_TRUE(server.ok()) << server.error();

    // The header travels in the clear ahead of any TLS bytes, so raw sends serve for both ports.
    for (const int port : {server.ports().http, server.ports().https}) {
        SCOPED_TRACE(port);
        // One open connection per client address: a second of the same
        // client is refused, another client's is taken.
        WireClient first;
        first.setSourceAddress("127.0.0.3");
        ASSERT_TRUE(first.connect(port));
        first.sendRaw(from("198.51.100.20"));
        WireClient same;
        same.setSourceAddress("127.0.0.3");
        ASSERT_TRUE(same.connect(port));
        same.sendRaw(from("198.51.100.20"));
        // Here the newcomer is refused and the older connection stays, the reverse of the game
        // port, where the oldest makes room.
        EXPECT_TRUE(same.closedByServer());
        WireClient other;
        other.setSourceAddress("127.0.0.3");
        ASSERT_TRUE(other.connect(port));
        other.sendRaw(from("198.51.100.21"));
        EXPECT_FALSE(other.closedByServer(50ms));
        EXPECT_FALSE(first.closedByServer(1ms));
    }
    // One refusal for each of the two ports.
    EXPECT_EQ(server.logLines("connection from 198.51.100.20 refused").size(), 2u);

    // A request after the header is answered.
    WireClient page;
    page.setSourceAddress("127.0.0.3");
    ASSERT_TRUE(page.connect(server.ports().http));
    // An address not used above, so the limit of one connection cannot get in the way.
    page.sendRaw(from("198.51.100.22") + "GET /head/1.png HTTP/1.1\r\nHost: x\r\n\r\n");
    // Twelve bytes reach to the end of the status code, but only the protocol part is compared:
    // any status counts as an answer.
    const auto answer = page.readBytes(12);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->substr(0, 9), "HTTP/1.1 ");
}

}  // namespace
}  // namespace mivo::servertest
