// Head pictures over HTTP and the follow API over HTTPS with the certificate
// the server makes on its first start.
#include <gtest/gtest.h>

#include <cstdio>

#include <httplib.h>
#include <openssl/evp.h>

#include "ServerHarness.h"
#include "WireClient.h"

namespace mivo::servertest {
namespace {

// Checks the head pictures an in-process server hands out over HTTP and the follow requests it
// takes over HTTPS. The fixture starts the server with a known signing prefix and a pool of one
// simulated player, so the opponent named by one random match can be followed and then met again
// in the next. follow() sends a request with whatever token it is given, and
// concernOfRandomOpponent() reads the flag back over the game port. The tests therefore judge a
// follow by its lasting effect as well as by the HTTP answer.
constexpr const char* kPrefix = "TestSigningPrefix-20";  // 20 characters, tests only

// EVP_Digest fills in raw bytes and their count. Each byte becomes two lowercase digits,
// zero-padded so that 0x0a gives "0a", and the 16 bytes of an MD5 digest end up as 32 characters.
std::string md5(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

/// The token exactly as the game client builds it.
std::string clientToken(const std::string& prefix, int id, int userById) {
    // The hash covers these exact bytes: both ids are quoted and there are no spaces, so ids 7 and
    // 42 give {"id":"7","user_by_id":"42"}. The fixed text takes 25 characters and an int at most
    // 11, so 64 bytes hold the longest case.
    char json[64];
    std::snprintf(json, sizeof json, "{\"id\":\"%d\",\"user_by_id\":\"%d\"}", id, userById);
    return md5(prefix + json);
}

class Http : public ::testing::Test {
  protected:
    explicit Http(std::string prefix = kPrefix)
        : server_([&] {
              auto options = testOptions(dir_.path());
              options.followSecret = prefix;
              options.botPool = 1;  // every random match meets the same opponent
              return options;
          }()) {}

    void SetUp() override { ASSERT_TRUE(server_.ok()) << server_.error(); }

    httplib::Result follow(int id, int userById, const std::string& token) {
        httplib::SSLClient client("127.0.0.1", server_.ports().https);
        // The certificate the server wrote into its own directory acts as the trusted root here.
        // Without it the verification switched on next would fail, as no system store knows that
        // certificate.
        client.set_ca_cert_path((dir_.path() + "/server-cert.pem").c_str());
        client.enable_server_certificate_verification(true);
        char path[256];
        std::snprintf(path, sizeof path, "/gameapi/gameAttentionUser?id=%d&user_by_id=%d&token=%s",
                      id, userById, token.c_str());
        return client.Get(path);
    }

    /// The concern flag of uid 7's next random match.
    int32_t concernOfRandomOpponent(int32_t& opponent) {
        WireClient client;
        // EXPECT is used because a failing ASSERT does a bare return, which does not compile in a
        // function that returns a value.
        EXPECT_TRUE(client.login(server_.gamePort(), 7));
        client.send("<#GET_RANDOM_PLAYER#>");
        const auto match = client.waitFor("<#GET_RANDOM_PLAYER#>");
        if (!match) {
            // Neither flag value is -1, so a missing answer fails the callers' comparisons with 0
            // and with 1.
            return -1;
        }
        opponent = match->i(0);
        return match->i(2);
    }

    // Must stay declared before server_: members are built in this order and the initialiser of
    // server_ reads dir_.path(). Destruction runs the other way, so the server goes before its
    // directory.
    TempDir dir_;
    InProcessServer server_;
};

TEST_F(Http, HeadPicturesArePngsDifferentPerAccount) {
    httplib::Client client("127.0.0.1", server_.ports().http);
    const auto one = client.Get("/head/1.png");
    const auto two = client.Get("/head/2.png");
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->status, 200);
    EXPECT_EQ(one->get_header_value("Content-Type"), "image/png");
    ASSERT_GT(one->body.size(), 8u);
    EXPECT_EQ(one->body.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_NE(one->body, two->body);
    EXPECT_EQ(client.Get("/head/1.png")->body, one->body);  // the same every time
    // Simulated players have pictures too, and so has every uid without an
    // account (its face tells nobody whether the account exists); paths
    // that name no uid in range do not.
    EXPECT_EQ(client.Get("/head/900000001.png")->status, 200);
    const auto none = client.Get("/head/4242.png");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 200);
    EXPECT_EQ(none->body.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(client.Get("/head/2147483647.png")->status, 200);
    EXPECT_EQ(client.Get("/head/99999999999999999999.png")->status, 404);
    EXPECT_EQ(client.Get("/head/../mivo.db")->status, 404);
    for (const char* path : {"/head/.png", "/head/0.png", "/head/1x.png", "/head/1.png.png",
                             "/head/-1.png", "/head/2147483648.png", "/head/1.PNG"}) {
        EXPECT_EQ(client.Get(path)->status, 404) << path;
    }
}

TEST_F(Http, FollowWithAGoodTokenIsRecorded) {
    int32_t opponent = 0;
    // Besides proving that nobody is followed yet, this call fills in the opponent's id, which the
    // token has to sign.
    ASSERT_EQ(concernOfRandomOpponent(opponent), 0);
    const auto answer = follow(7, opponent, clientToken(kPrefix, 7, opponent));
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "{\"code\":0,\"msg\":\"ok\"}");
    EXPECT_EQ(concernOfRandomOpponent(opponent), 1);
    EXPECT_TRUE(server_.waitForLog("follow recorded: 7 follows " + std::to_string(opponent)));
}

TEST_F(Http, FollowWithABadTokenChangesNothing) {
    int32_t opponent = 0;
    ASSERT_EQ(concernOfRandomOpponent(opponent), 0);
    const std::string tokens[] = {
        clientToken("WrongSigningPrefix-0", 7, opponent),  // wrong secret
        clientToken(kPrefix, opponent, 7),                 // signed for the other direction
        clientToken(kPrefix, 8, opponent),                 // signed for another follower
    };
    for (const std::string& token : tokens) {
        const auto answer = follow(7, opponent, token);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 403);
    }
    // The three tokens above are well-formed 32-digit hashes and get 403; this five-character one
    // is expected to get 400 instead.
    EXPECT_EQ(follow(7, opponent, "short")->status, 400);
    EXPECT_EQ(concernOfRandomOpponent(opponent), 0);
    // The secret never reaches the log.
    EXPECT_TRUE(server_.logLines(kPrefix).empty());
}

TEST_F(Http, ASimulatedPlayerCannotFollow) {
    int32_t opponent = 0;
    ASSERT_EQ(concernOfRandomOpponent(opponent), 0);
    // Correctly signed, but the follower is the simulated opponent.
    const auto answer = follow(opponent, 7, clientToken(kPrefix, opponent, 7));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400);
    EXPECT_EQ(answer->body, "{\"code\":6,\"msg\":\"a simulated player cannot follow\"}");
    // Waiting for this line first ensures that the request has been dealt with before the log is
    // searched for a follow that must not be there.
    EXPECT_TRUE(server_.waitForLog("the follower is a simulated player"));
    EXPECT_TRUE(server_.logLines("follow recorded").empty());
}

class HttpWithoutSecret : public Http {
  protected:
    HttpWithoutSecret() : Http("") {}
};

TEST_F(HttpWithoutSecret, EveryTokenIsRefused) {
    EXPECT_TRUE(server_.waitForLog("no follow signing prefix configured"));
    const auto answer = follow(1, 2, clientToken("", 1, 2));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 403);
    // A wrong token also gets 403, so the status alone would not show which reason applied.
    EXPECT_TRUE(server_.waitForLog("refused: no signing prefix is configured"));
}

}  // namespace
}  // namespace mivo::servertest
