// When the database refuses a change, the client is never told of it as if
// it had been kept: the answer shows the old balance (a store that commits
// at once says so), or is withheld and the connection closed (a store that
// writes behind learns of the refusal later).
// Either way the server forgets the change, so the next login sees what the
// database holds.
#include <gtest/gtest.h>

#include "ServerHarness.h"
#include "WireClient.h"

namespace mivo::servertest {
namespace {

/// A random match, then its won result: a reward in Nubi.
void winAMatch(WireClient& client) {
    client.send("<#GET_RANDOM_PLAYER#>");
    ASSERT_TRUE(client.waitFor("<#GET_RANDOM_PLAYER#>"));
    client.send("<#JIANGLI#>", {1});
}

int32_t balance(WireClient& client) {
    client.send("<#REFRESH_BEAN#>");
    const auto bean = client.waitFor("<#REFRESH_BEAN#>");
    return bean ? bean->i(0) : -1;
}

TEST(RefusedChange, IsNeverAnsweredAsKeptAndIsForgotten) {
    TempDir dir;
    auto options = testOptions(dir.path());
    options.dbPath = databaseFor(dir.path());  // a database the test can reach too
    InProcessServer server(options);
    ASSERT_TRUE(server.ok()) << server.error();
    int32_t before = 0;
    {
        WireClient client;
        ASSERT_TRUE(client.login(server.gamePort(), 41));
        before = balance(client);
        ASSERT_GT(before, 0);
    }
    const std::string cap = std::to_string(before);
    ASSERT_TRUE(
        runSql(dir.path(),
               "CREATE TRIGGER cap BEFORE UPDATE ON accounts WHEN NEW.nubi > " + cap +
                   " BEGIN SELECT RAISE(ABORT, 'over the cap'); END",
               "ALTER TABLE accounts ADD CONSTRAINT cap CHECK (nubi <= " + cap + ") NOT VALID"));
    {
        WireClient client;
        ASSERT_TRUE(client.login(server.gamePort(), 41));
        winAMatch(client);  // Nubi the database will refuse
        if (const auto result = client.waitFor("<#RESULT#>")) {
            EXPECT_EQ(result->i(4), before) << "a reward the database refused was announced";
        } else {
            EXPECT_TRUE(server.waitForLog("the database refused a change this answer depends on"));
        }
    }
    WireClient again;
    ASSERT_TRUE(again.login(server.gamePort(), 41));
    EXPECT_EQ(balance(again), before);
    // A change the database accepts goes through as before.
    ASSERT_TRUE(runSql(dir.path(), "DROP TRIGGER cap", "ALTER TABLE accounts DROP CONSTRAINT cap"));
    winAMatch(again);
    const auto result = again.waitFor("<#RESULT#>");
    ASSERT_TRUE(result);
    EXPECT_GT(result->i(4), before);
    EXPECT_EQ(balance(again), result->i(4));
}

}  // namespace
}  // namespace mivo::servertest
