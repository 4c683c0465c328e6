// The request decoder and the message builders against bytes written out by
// hand from the protocol's tables.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "WireClient.h"
#include "server/wire/Messages.h"
#include "server/wire/RequestParser.h"

namespace mivo::servertest {
namespace {

using mivo::server::ParseStatus;
using mivo::server::RequestKind;

// The span only borrows the string's bytes for the length of the call.
mivo::server::ParseResult parse(const std::string& bytes) {
    return mivo::server::parseRequest(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Two digits for each byte, so a failed comparison prints readable text instead of raw control
// bytes.
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // unsigned char matters: a byte of 0xff must give indexes 15 and 15, where a signed char would
    // give a negative one.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The other tests build their expected bytes with encodeInt() and encodeText(), so these two are
// first held against hex written by hand. The int 1 has its low byte first, and "ab" is the length
// 2 followed by 61 62 with no terminator.
TEST(WireFormat, PrimitivesAreLittleEndianAndLengthPrefixed) {
    EXPECT_EQ(hex(encodeInt(1)), "01000000");
    EXPECT_EQ(hex(encodeInt(-1)), "ffffffff");
    EXPECT_EQ(hex(encodeText("ab")), "020000006162");
    // Ties the server's own builder to the same encoding.
    EXPECT_EQ(hex(mivo::server::msg::reconnectPk(2)),
              hex(encodeText("<#RECONNECT_PK#>") + encodeInt(2)));
}

// One request as it is sent: the tag, its ints in wire order, and the kind the parser must report.
struct RequestCase {
    const char* tag;
    std::vector<int32_t> ints;
    RequestKind kind;
};

// Runs each request through the parser cut short at every point, then whole with another request
// behind it.
TEST(WireFormat, EveryRequestDecodesWithItsFields) {
    const RequestCase cases[] = {
        {"<#CONNECT#>", {7}, RequestKind::Connect},
        {"<#GET_USER_INFO#>", {}, RequestKind::GetUserInfo},
        {"<#REFRESH_BEAN#>", {}, RequestKind::RefreshBean},
        {"<#NIANG_CARD#>", {}, RequestKind::NiangCard},
        {"<#U_FRIENDS#>", {}, RequestKind::Friends},
        {"<#QUERY_ONLINE#>", {}, RequestKind::QueryOnline},
        {"<#GET_RANDOM_PLAYER#>", {}, RequestKind::RandomPlayer},
        {"<#JIANGLI#>", {1}, RequestKind::Jiangli},
        {"<#EXTRACT_CARD#>", {}, RequestKind::ExtractCard},
        {"<#ADD_LIGHT_BEAN#>", {20}, RequestKind::AddLightBean},
        {"<#FIGHT#>", {9}, RequestKind::Fight},
        {"<#FIGHT_AGREE#>", {9}, RequestKind::FightAgree},
        {"<#FIGHT_UN_AGREE#>", {9}, RequestKind::FightUnAgree},
        {"<#READY_TO_FINISH#>", {}, RequestKind::ReadyToFinish},
        {"<#ADD_POINT#>", {}, RequestKind::AddPoint},
        {"<#QUIT_GAME#>", {}, RequestKind::QuitGame},
        {"<#FIGHT_IN_GAME#>", {9}, RequestKind::FightInGame},
        {"<#FIGHT_AGREE_INGAME#>", {9}, RequestKind::FightAgreeInGame},
        {"<#QUIT_TO_MENU#>", {9}, RequestKind::QuitToMenu},
        {"<#RECONNECT_PK#>", {7, 1234}, RequestKind::ReconnectPk},
        {"<#RETURN_GAME#>", {1234}, RequestKind::ReturnGame},
        {"<#CARD_COPIES#>", {}, RequestKind::CardCopies},
        {"<-jump->", {}, RequestKind::Heartbeat},
    };
    for (const RequestCase& c : cases) {
        // For "<#RECONNECT_PK#>" this makes 4 + 16 bytes of tag and 8 of ints, 28 in all.
        std::string bytes = encodeText(c.tag);
        for (int32_t v : c.ints) {
            bytes += encodeInt(v);
        }
        // Every proper prefix is incomplete, never an error.
        for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
            ASSERT_EQ(parse(bytes.substr(0, cut)).status, ParseStatus::NeedMore) << c.tag << cut;
        }
        // The heartbeat behind it shows that parsing stops at the end of the first request:
        // consumed must be 28 for the reconnect case, not the 40 bytes given.
        const auto result = parse(bytes + encodeText("<-jump->"));
        ASSERT_EQ(result.status, ParseStatus::Complete) << c.tag;
        EXPECT_EQ(result.request.kind, c.kind) << c.tag;
        EXPECT_EQ(result.consumed, bytes.size()) << c.tag;
        for (std::size_t k = 0; k < c.ints.size(); ++k) {
            EXPECT_EQ(result.request.args[k], c.ints[k]) << c.tag;
        }
    }
}

// Such input must be refused outright, since waiting for more bytes could not mend it, and the
// error must say why.
TEST(WireFormat, InputThatCannotBeBroughtInStepIsInvalid) {
    struct BadCase {
        std::string bytes;
        const char* why;
    };
    // The length cases carry no text at all, so the refusal has to come from the length alone. In
    // the error for an unknown tag, unprintable bytes appear escaped, as \x01 and \xff.
    const BadCase cases[] = {
        {encodeInt(-1), "negative text length -1"},
        {encodeInt(65), "over the bound"},
        {encodeInt(0x7fffffff), "over the bound"},
        {encodeText(""), "unknown tag \"\""},
        {encodeText("<#NO_SUCH#>"), "unknown tag \"<#NO_SUCH#>\""},
        {encodeText("<#connect#>"), "unknown tag"},  // tags compare byte for byte
        {encodeText("<#CONNECT#> "), "unknown tag"},
        {encodeText(std::string("<#\x01\xff#>", 6)), "unknown tag \"<#\\x01\\xff#>\""},
        // A server-only tag is not a request.
        {encodeText("<#OK#>"), "unknown tag"},
    };
    for (const BadCase& c : cases) {
        const auto result = parse(c.bytes);
        EXPECT_EQ(result.status, ParseStatus::Invalid) << hex(c.bytes);
        // why is looked for anywhere in the error, so a row can name just the part that matters to
        // it.
        EXPECT_NE(result.error.find(c.why), std::string::npos) << result.error;
    }
}

// Compares each builder's output with the same fields encoded one by one in the client's order.
TEST(WireFormat, MessagesHaveTheClientsFieldLayouts) {
    using namespace mivo::server::msg;
    // The numbers all differ, so two fields that changed places would show up in the bytes.
    Profile p;
    p.uid = 9;
    p.name = "Ann";
    p.headUrl = "http://h/9.png";
    p.level = 3;
    p.currentExp = 40;
    p.sumExp = 140;
    p.nubi = 75;
    const std::string name = encodeText("Ann");
    const std::string url = encodeText("http://h/9.png");
    // The uid is not part of this message; name and picture address come first, then level, both
    // experience values and nubi.
    EXPECT_EQ(hex(userInfo(p)), hex(encodeText("<#GET_USER_INFO#>") + name + url + encodeInt(3) +
                                    encodeInt(40) + encodeInt(140) + encodeInt(75)));
    // Here the uid does lead, and the profile stops after the level.
    EXPECT_EQ(hex(fightApply(p)),
              hex(encodeText("<#FIGHT_APPLY#>") + encodeInt(9) + name + url + encodeInt(3)));
    // The leading 1 is the number of friends. The 2 paired with the profile goes last in its
    // group.
    EXPECT_EQ(hex(friends({{p, 2}})), hex(encodeText("<#U_FRIENDS#>") + encodeInt(1) +
                                          encodeInt(9) + name + url + encodeInt(3) + encodeInt(2)));
    // Two entries give a count of 2 and then each pair in the order passed, not sorted by uid: 9
    // stays ahead of 4.
    EXPECT_EQ(hex(friendOnline({{9, 0}, {4, 1}})),
              hex(encodeText("<#F_ONLINE#>") + encodeInt(2) + encodeInt(9) + encodeInt(0) +
                  encodeInt(4) + encodeInt(1)));
    // The bool travels as a full four-byte int, 1 for true.
    EXPECT_EQ(hex(battleResult({true, 2, 10, 120, 130, 40, 30})),
              hex(encodeText("<#BATTLE_RESULT#>") + encodeInt(1) + encodeInt(2) + encodeInt(10) +
                  encodeInt(120) + encodeInt(130) + encodeInt(40) + encodeInt(30)));
    EXPECT_EQ(hex(nowCount(1, 5, 2, 7)), hex(encodeText("<#NOW_COUNT#>") + encodeInt(1) +
                                             encodeInt(5) + encodeInt(2) + encodeInt(7)));
    // Messages without fields are the tag alone.
    EXPECT_EQ(hex(gameStart()), hex(encodeText("<#GAME_START#>")));
    EXPECT_EQ(hex(addLightBean()), hex(encodeText("<#ADD_LIGHT_BEAN#>")));
    EXPECT_EQ(hex(fightApplyWait()), hex(encodeText("<#FIGHT_APPLY_WAIT#>")));
}

}  // namespace
}  // namespace mivo::servertest
