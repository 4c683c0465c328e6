// The limits' command-line forms: which values each accepts, at its bounds
// and one past them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/core/Options.h"

namespace mivo::servertest {
namespace {

using mivo::server::ParseOutcome;
using mivo::server::ServerOptions;

// Runs the real command-line parser on one option and its value, the way main would pass them. The
// error text is dropped, so callers judge only by the outcome and by what landed in `options`.
ParseOutcome parse(const std::string& name, const std::string& value, ServerOptions& options) {
    std::string error;
    std::vector<std::string> args = {"mivo-server", name, value};
    // The pointers refer to the strings' own buffers in `args`, so `args` has to be complete
    // before this loop and unchanged until parseOptions returns.
    std::vector<char*> argv;
    argv.reserve(args.size());
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    return mivo::server::parseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

TEST(Options, LimitsAcceptTheirRangeAndZeroOnlyWhereItSwitchesOff) {
    struct Case {
        const char* name;
        const char* value;
        bool accepted;
    };
    // Limits with an upper bound appear on both sides of it: 60000 is taken for --min-clear-ms and
    // 60001 is not. Zero is taken by --invites-per-minute, for example, but refused by
    // --login-timeout. An address needs a host and a port from 1 to 65535, and an IPv6 host needs
    // brackets, because in "::1:80" nothing marks where the port begins.
    const Case cases[] = {
        {"--min-match-seconds", "0", true},
        {"--min-match-seconds", "0.5", true},
        {"--min-match-seconds", "-1", false},
        {"--min-clear-ms", "0", true},
        {"--min-clear-ms", "60000", true},
        {"--min-clear-ms", "60001", false},
        {"--min-clear-ms", "-1", false},
        {"--login-timeout", "0.1", true},
        {"--login-timeout", "0", false},
        {"--max-pending-per-address", "1", true},
        {"--max-pending-per-address", "0", false},
        {"--new-accounts-per-address", "0", true},
        {"--new-accounts-per-address", "-1", false},
        {"--new-accounts-window", "0", false},
        {"--account-cache", "1", true},
        {"--account-cache", "0", false},
        {"--http-head-timeout", "0", false},
        {"--http-idle-timeout", "0.25", true},
        {"--http-max-per-address", "0", false},
        {"--http-max-connections", "1", true},
        {"--log-rate", "0", true},
        {"--log-rate", "-1", false},
        {"--login", "keys", true},
        {"--login", "open", true},
        {"--login", "none", false},
        {"--login-address", "game.example.org:59422", true},
        {"--login-address", "[::1]:1", true},
        {"--login-address", "[::1]:65535", true},
        {"--login-address", "game.example.org:65536", false},
        {"--login-address", "game.example.org:0", false},
        {"--login-address", "game.example.org", false},
        {"--login-address", "::1:80", false},
        {"--login-address", ":80", false},
        {"--link-code-timeout", "0", false},
        {"--proof-failures-per-address", "1", true},
        {"--proof-failures-per-address", "0", false},
        {"--proof-failures-per-account", "0", false},
        {"--friend-guesses-per-account", "0", false},
        {"--friend-guesses-per-address", "1", true},
        {"--make-link-code", "1", true},
        {"--make-link-code", "0", false},
        {"--invites-per-minute", "0", true},
        {"--invites-per-minute", "1000000", true},
        {"--invites-per-minute", "1000001", false},
        {"--invites-per-minute", "-1", false},
        {"--refusal-cooldown", "0", true},
        {"--refusal-cooldown", "2.5", true},
        {"--refusal-cooldown", "-1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        // Fresh options for each row, so that no value accepted earlier can influence a later one.
        ServerOptions options;
        // Any outcome other than Run counts as not accepted; the table does not tell the other
        // outcomes apart.
        EXPECT_EQ(parse(c.name, c.value, options) == ParseOutcome::Run, c.accepted);
    }
    // Being accepted is not enough: a zero must also arrive as zero and not be replaced by the
    // default.
    ServerOptions options;
    ASSERT_EQ(parse("--min-match-seconds", "0", options), ParseOutcome::Run);
    EXPECT_EQ(options.minMatchSeconds, 0.0);
    ASSERT_EQ(parse("--min-clear-ms", "0", options), ParseOutcome::Run);
    EXPECT_EQ(options.minClearMs, 0);
}

TEST(Options, LoginModeIsKeysUnlessOpenIsAskedFor) {
    ServerOptions options;
    // Read before anything is parsed, so this checks the default itself; the parse below then has
    // to change it.
    EXPECT_EQ(options.login, mivo::server::LoginMode::Keys);
    ASSERT_EQ(parse("--login", "open", options), ParseOutcome::Run);
    EXPECT_EQ(options.login, mivo::server::LoginMode::Open);
}

}  // namespace
}  // namespace mivo::servertest
