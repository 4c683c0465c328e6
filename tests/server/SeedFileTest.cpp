// The operator's seed file: what it makes, and names a client could not
// show refused with their line, whichever store the server runs on.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ServerHarness.h"
#include "WireClient.h"
#include "server/core/Utf8.h"

namespace mivo::servertest {
namespace {

TEST(SeedFile, NamesClientsCannotShowAreRefusedWithTheirLine) {
    struct Case {
        const char* what;
        std::string name;  // on line 3, after a comment and a good account
        bool accepted;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"Chinese", "小明", true},
        {"spaces inside", "Mei Mei 2", true},
        {"four-byte character", "熊\xF0\x9F\x90\xBC", true},
        {"NUL inside", "ab\0cd"s, false},
        {"lone continuation byte", "a\x80z", false},
        {"truncated sequence at the end", "熊\xE7\x8C", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three-byte", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"Latin-1", "Jos\xE9", false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.path() + "/seed.txt";
        {
            std::ofstream out(path, std::ios::binary);
            out << "# players of the test\naccount 40 Good\naccount 41 " << c.name
                << "\nfriends 40 41\n";
        }
        mivo::server::ServerOptions options = testOptions(dir.path());
        options.seed = path;
        InProcessServer server(options);
        if (!c.accepted) {
            EXPECT_FALSE(server.ok()) << c.what;
            EXPECT_NE(server.error().find(path + ":3:"), std::string::npos)
                << c.what << ": " << server.error();
            continue;
        }
        ASSERT_TRUE(server.ok()) << c.what << ": " << server.error();
        WireClient player;
        ASSERT_TRUE(player.login(server.gamePort(), 41)) << c.what;
        player.send("<#GET_USER_INFO#>");
        const auto info = player.waitFor("<#GET_USER_INFO#>");
        ASSERT_TRUE(info) << c.what;
        EXPECT_EQ(info->t(0), c.name) << c.what;
    }
}

TEST(SeedFile, Utf8CheckFollowsTheBoundariesOfEachLength) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"", true},
        {"\x7F", true},
        {"\xC2\x80", true},           // U+0080, the first two-byte
        {"\xC1\xBF", false},          // U+007F in two bytes
        {"\xDF\xBF", true},           // U+07FF
        {"\xE0\xA0\x80", true},       // U+0800
        {"\xE0\x9F\xBF", false},      // U+07FF in three bytes
        {"\xED\x9F\xBF", true},       // U+D7FF, just below the surrogates
        {"\xED\xBF\xBF", false},      // U+DFFF
        {"\xEE\x80\x80", true},       // U+E000
        {"\xF0\x90\x80\x80", true},   // U+10000
        {"\xF0\x8F\xBF\xBF", false},  // U+FFFF in four bytes
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"\xF8\x88\x80\x80\x80", false},
        {"\xE4\xB8", false},      // cut short
        {"\xE4\x41\xAD", false},  // not a continuation in the middle
        {"\xFF", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mivo::server::isValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    }
}

}  // namespace
}  // namespace mivo::servertest
