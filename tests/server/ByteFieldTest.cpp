// The byte field kind of the account requests: each field's bound, at the
// bound and one past it, negative lengths, and a request cut anywhere.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "WireClient.h"
#include "server/wire/RequestParser.h"

namespace mivo::servertest {
namespace {

using mivo::server::ParseStatus;
using mivo::server::RequestKind;

mivo::server::ParseResult parse(const std::string& bytes) {
    // The size goes along with the pointer, so a zero byte in a length prefix does not end the
    // input.
    return mivo::server::parseRequest(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// The length is written as given, but a body follows for positive ones alone: field(33) is a
// prefix and 33 letters, field(-1) a bare prefix.
std::string field(int32_t length) {
    return encodeInt(length) + std::string(length > 0 ? static_cast<std::size_t>(length) : 0, 'x');
}

TEST(ByteFields, EachBoundAtTheBoundAndOnePast) {
    struct Case {
        const char* tag;
        std::string ints;
        std::vector<int32_t> bounds;
        RequestKind kind;
    };
    // The bounds stand in wire order. For a link request that is the code (8), the public key (32)
    // and the signature (64).
    const std::vector<Case> cases = {
        {"<#PROVE#>", encodeInt(7), {32, 64}, RequestKind::Prove},
        {"<#NEW_ACCOUNT#>", "", {32, 64}, RequestKind::NewAccount},
        {"<#USE_LINK#>", "", {8, 32, 64}, RequestKind::UseLink},
        {"<#ADD_FRIEND#>", "", {8}, RequestKind::AddFriend},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        std::string atBound = encodeText(c.tag) + c.ints;
        for (int32_t bound : c.bounds) {
            atBound += field(bound);
        }
        // The tail plays the next request in the stream: consumed must stop right before it.
        const auto whole = parse(atBound + "tail");
        ASSERT_EQ(whole.status, ParseStatus::Complete);
        EXPECT_EQ(whole.request.kind, c.kind);
        EXPECT_EQ(whole.consumed, atBound.size());
        for (std::size_t i = 0; i < c.bounds.size(); ++i) {
            EXPECT_EQ(whole.request.bytes[i],
                      std::string(static_cast<std::size_t>(c.bounds[i]), 'x'));
        }
        // Every cut waits for more.
        for (std::size_t cut = 0; cut < atBound.size(); ++cut) {
            // Cut 0 is the empty input and the last cut lacks a single byte; both must wait, not
            // fail.
            ASSERT_EQ(parse(atBound.substr(0, cut)).status, ParseStatus::NeedMore) << cut;
        }
        // One field one past its bound, or negative: the stream is lost.
        for (std::size_t wrong = 0; wrong < c.bounds.size(); ++wrong) {
            // For the proof request this gives lengths 33 and -1 in the first field, then 65 and
            // -1 in the second, with the other field kept at its bound.
            for (const int32_t length : {c.bounds[wrong] + 1, -1}) {
                std::string bytes = encodeText(c.tag) + c.ints;
                for (std::size_t i = 0; i < c.bounds.size(); ++i) {
                    bytes += field(i == wrong ? length : c.bounds[i]);
                }
                const auto result = parse(bytes);
                EXPECT_EQ(result.status, ParseStatus::Invalid) << wrong << " " << length;
                // The text shows that the field's length was refused, and not the tag or something
                // else in the request.
                EXPECT_NE(result.error.find("byte field"), std::string::npos) << result.error;
            }
        }
    }
}

TEST(ByteFields, ShorterFieldsAreTakenAsTheyCame) {
    // A bound is a maximum, not an exact size: length 0 is a complete request although the bound
    // is 8.
    const auto result = parse(encodeText("<#ADD_FRIEND#>") + field(0));
    ASSERT_EQ(result.status, ParseStatus::Complete);
    EXPECT_TRUE(result.request.bytes[0].empty());
}

}  // namespace
}  // namespace mivo::servertest
