// Logins that prove a device key on a `keys` server: new accounts, proofs
// and their refusals, the limits of failed proofs, link codes (the player's
// and the operator's), signing out other devices, and what the log holds.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sodium.h>

#include "AccountClient.h"
#include "ServerHarness.h"
#include "WireClient.h"

namespace mivo::servertest {
namespace {

// The server takes its options when it is built, so a test changes its limits on this copy first.
mivo::server::ServerOptions keyOptions(const std::string& dir) {
    auto options = testOptions(dir);
    options.login = mivo::server::LoginMode::Keys;
    return options;
}

std::string hexOf(const std::string& bytes) {
    // Two digits a byte and the closing zero that sodium writes: a 32-byte key needs 65 places,
    // and 64 are left once the zero is dropped.
    std::string hex(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                   bytes.size());
    hex.pop_back();
    return hex;
}

std::string base64Of(const std::string& bytes) {
    // The encoded length counts the closing zero too: 32 bytes need 45 places, 44 of them text
    // with its padding.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(),
                      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();
    return text;
}

/// The server closed the connection without sending one byte.
bool closedWithNothing(WireClient& client) {
    // Both halves are needed: one byte of answer, even a refusal, makes this false, and so does a
    // connection that stays open in silence.
    return !client.readBytes(1).has_value() && client.closedByServer();
}

// A running server that asks for keys, with the steps the tests share. GoogleTest builds a new
// fixture for each test, so each has its own directory and server. The failure limits are far
// above what one test causes; a test of the limits belongs in ProofLimits.
class DeviceKeys : public ::testing::Test {
  protected:
    DeviceKeys()
        : server_([&] {
              auto options = keyOptions(dir_.path());
              options.dbPath = databaseFor(dir_.path());  // runSql reaches it
              // These tests fail many proofs on purpose; ProofLimits tests the limits.
              options.proofFailuresPerAccount = 1000;
              options.proofFailuresPerAddress = 1000;
              return options;
          }()) {}
    // A constructor cannot use ASSERT, so a failed start is caught here; a fatal failure in SetUp
    // keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(server_.ok()) << server_.error(); }
    int port() const { return server_.gamePort(); }

    /// A fresh account of `key`, logged in on `client`.
    int32_t freshAccount(WireClient& client, const DeviceKey& key) {
        // makeAccount leaves the connection proven for the new uid, so the login below needs no
        // further proof. The function returns a value and so cannot use ASSERT: a failure is
        // recorded, and 0 goes back to the caller.
        const std::optional<int32_t> uid = makeAccount(client, port(), key);
        EXPECT_TRUE(uid);
        if (!uid) {
            return 0;
        }
        client.send("<#CONNECT#>", {*uid});
        EXPECT_TRUE(client.waitFor("<#OK#>"));
        return *uid;
    }

    /// "<#LINK_CODE#>" on a logged-in client: the code.
    std::string linkCodeOf(WireClient& client) {
        client.send("<#LINK_CODE#>");
        const auto answer = client.waitFor("<#LINK_CODE#>");
        EXPECT_TRUE(answer);
        return answer ? answer->t(0) : std::string();
    }

    /// "<#USE_LINK#>" with `code` from a fresh connection: the answer.
    std::optional<Message> useLink(WireClient& client, const DeviceKey& key,
                                   const std::string& code) {
        if (!client.connect(port())) {
            return std::nullopt;
        }
        const auto challenge = askChallenge(client);
        if (!challenge) {
            return std::nullopt;
        }
        // The signature covers uid 0, since the device does not know yet whose code it holds; the
        // answer to a good code names the account. An empty result means that no connection, no
        // challenge or no answer came.
        client.sendRaw(
            encodeRequest("<#USE_LINK#>", {},
                          {code, key.publicKey(), key.signLogin(*challenge, loopback(port()), 0)}));
        return client.next();
    }

    // Declared before server_ because members are built in this order and the server's options
    // read dir_.path(). Destruction runs the other way, so the server is gone before its
    // directory.
    TempDir dir_;
    InProcessServer server_;
};

TEST_F(DeviceKeys, AFreshAccountLogsInAgainWithItsKeyAndTheOlderConnectionIsTold) {
    DeviceKey key;
    WireClient first;
    const int32_t uid = freshAccount(first, key);
    ASSERT_GT(uid, 6);  // not one of the seed's
    // The answer shows that the first connection is in use before the second login displaces it.
    first.send("<#GET_USER_INFO#>");
    ASSERT_TRUE(first.waitFor("<#GET_USER_INFO#>"));

    WireClient again;
    ASSERT_TRUE(loginWithKey(again, port(), uid, key));
    // The second login has its "<#OK#>" by now, and the first connection learns why it lost its
    // place. Reason 1 tells this apart from the 2 sent when other devices are signed out.
    const auto kicked = first.waitFor("<#KICKED#>");
    ASSERT_TRUE(kicked);
    EXPECT_EQ(kicked->i(0), 1);  // signed in elsewhere
    EXPECT_TRUE(first.closedByServer());
}

// Three kinds of uid are claimed without a proof, and each gets the same silent close, so the
// reply does not tell an existing account from an unused number.
TEST_F(DeviceKeys, AClaimWithoutProofGetsNothingAndMakesNoAccount) {
    DeviceKey key;
    WireClient owner;
    const int32_t uid = freshAccount(owner, key);
    owner.disconnect();
    // A keyed account, a seeded one without a key, and a uid no one has.
    for (const int32_t claimed : {uid, 1, 4242}) {
        SCOPED_TRACE(claimed);
        WireClient raw;
        ASSERT_TRUE(raw.connect(port()));
        raw.send("<#CONNECT#>", {claimed});
        EXPECT_TRUE(closedWithNothing(raw));
        // Announced but proven for nothing, or for another account.
        WireClient announced;
        ASSERT_TRUE(announced.connect(port()));
        ASSERT_TRUE(askChallenge(announced));
        // Having asked for a challenge is not enough: nothing was signed with it.
        announced.send("<#CONNECT#>", {claimed});
        EXPECT_TRUE(closedWithNothing(announced));
    }
    WireClient other;
    ASSERT_TRUE(other.connect(port()));
    const auto proved = prove(other, port(), uid, key);
    ASSERT_TRUE(proved);
    ASSERT_EQ(proved->tag, "<#PROVED#>");
    // A proof holds for the uid it named. This connection is proven for the fresh account and
    // still may not log in as account 1.
    other.send("<#CONNECT#>", {1});
    EXPECT_TRUE(closedWithNothing(other));
    EXPECT_TRUE(server_.logLines("account 4242 created").empty());
    // Each of the three uids is tried bare and after a challenge, which makes six lines; the
    // connection proven for another account adds the seventh.
    EXPECT_EQ(server_.logLines("without a proof of its key").size(), 7u);
}

// Each case changes one part of a good login. Reason 1 is for a signature that does not fit the
// presented key and this login, reason 2 for a sound signature by a key the account does not have.
TEST_F(DeviceKeys, ProofsThatDoNotHoldAreRefusedAndClosed) {
    DeviceKey key;
    WireClient owner;
    const int32_t uid = freshAccount(owner, key);
    owner.disconnect();
    DeviceKey stranger;

    // Each case signs something other than this login to this server.
    struct Case {
        const char* what;
        int32_t reason;
        std::function<std::string(const std::string& challenge)> sign;
        const DeviceKey* presented;
    };
    std::string oldChallenge;
    {
        WireClient earlier;
        ASSERT_TRUE(earlier.connect(port()));
        // A real challenge from this very server, but given to another connection; the case below
        // fails for that alone.
        oldChallenge = askChallenge(earlier).value_or("");
    }
    // The lambdas hold references, so uid, both keys and oldChallenge must outlive the loop. They
    // sign late because each connection gets its challenge only inside it.
    const std::vector<Case> cases = {
        {"another key's signature", 1,
         [&](const std::string& c) { return stranger.signLogin(c, loopback(port()), uid); }, &key},
        {"an old challenge", 1,
         [&](const std::string&) { return key.signLogin(oldChallenge, loopback(port()), uid); },
         &key},
        {"another server's address", 1,
         [&](const std::string& c) { return key.signLogin(c, "127.0.0.1:1", uid); }, &key},
        {"another uid", 1,
         [&](const std::string& c) { return key.signLogin(c, loopback(port()), uid + 1); }, &key},
        {"a key of no account", 2,
         [&](const std::string& c) { return stranger.signLogin(c, loopback(port()), uid); },
         &stranger},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WireClient client;
        // A refusal closes the connection, so each case needs its own.
        ASSERT_TRUE(client.connect(port()));
        const auto challenge = askChallenge(client);
        ASSERT_TRUE(challenge);
        client.sendRaw(
            encodeRequest("<#PROVE#>", {uid}, {c.presented->publicKey(), c.sign(*challenge)}));
        const auto answer = client.next();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->tag, "<#PROOF_REFUSED#>");
        EXPECT_EQ(answer->i(0), c.reason);
        EXPECT_TRUE(client.closedByServer());
    }

    // A challenge holds for one proof.
    WireClient twice;
    ASSERT_TRUE(twice.connect(port()));
    const auto challenge = askChallenge(twice);
    ASSERT_TRUE(challenge);
    const std::string signature = key.signLogin(*challenge, loopback(port()), uid);
    twice.sendRaw(encodeRequest("<#PROVE#>", {uid}, {key.publicKey(), signature}));
    ASSERT_EQ(twice.next()->tag, "<#PROVED#>");
    // The very same bytes were accepted a moment ago. The signature is still right, so reason 4
    // can only be about the challenge, which the first proof used up.
    twice.sendRaw(encodeRequest("<#PROVE#>", {uid}, {key.publicKey(), signature}));
    const auto second = twice.next();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->tag, "<#PROOF_REFUSED#>");
    EXPECT_EQ(second->i(0), 4);
}

// The key is read away from the network thread; what the client sends right
// behind its proof waits for it, in order.
TEST_F(DeviceKeys, ALoginRightBehindTheProofWaitsForIt) {
    DeviceKey key;
    WireClient owner;
    const int32_t uid = freshAccount(owner, key);
    owner.disconnect();
    WireClient client;
    ASSERT_TRUE(client.connect(port()));
    const auto challenge = askChallenge(client);
    ASSERT_TRUE(challenge);
    // All three requests leave in one send, so the login can arrive while the key is still being
    // looked up. Waiting for "<#PROVED#>" before sending the rest would not test that.
    client.sendRaw(
        encodeRequest("<#PROVE#>", {uid},
                      {key.publicKey(), key.signLogin(*challenge, loopback(port()), uid)}) +
        encodeRequest("<#CONNECT#>", {uid}) + encodeRequest("<#REFRESH_BEAN#>"));
    std::vector<std::string> tags;
    // next takes the messages as they come, so the list below checks their order as well as their
    // presence.
    for (int i = 0; i < 3; ++i) {
        const auto m = client.next();
        ASSERT_TRUE(m) << i;
        tags.push_back(m->tag);
    }
    EXPECT_EQ(tags, (std::vector<std::string>{"<#PROVED#>", "<#OK#>", "<#REFRESH_BEAN#>"}));

    // Refused: what came behind is never handled.
    DeviceKey stranger;
    WireClient other;
    ASSERT_TRUE(other.connect(port()));
    const auto second = askChallenge(other);
    ASSERT_TRUE(second);
    // The stranger's signature is sound for its own key, so the refusal with reason 2 needs the
    // account's keys to be looked up first. The login behind it has to wait for that and must then
    // be dropped.
    other.sendRaw(
        encodeRequest("<#PROVE#>", {uid},
                      {stranger.publicKey(), stranger.signLogin(*second, loopback(port()), uid)}) +
        encodeRequest("<#CONNECT#>", {uid}));
    const auto refused = other.next();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->tag, "<#PROOF_REFUSED#>");
    EXPECT_EQ(refused->i(0), 2);
    EXPECT_TRUE(other.closedByServer());
}

TEST_F(DeviceKeys, EveryDefaultAddressOfTheServerMayBeSigned) {
    DeviceKey key;
    WireClient owner;
    const int32_t uid = freshAccount(owner, key);
    owner.disconnect();
    const auto ports = server_.ports();
    // Each proof travels over the game port; only the signed address differs. The four samples
    // cover the names localhost and [::1] and the HTTP and HTTPS ports, not every pairing of name
    // and port.
    for (const std::string& address :
         {"localhost:" + std::to_string(ports.game), "[::1]:" + std::to_string(ports.game),
          "127.0.0.1:" + std::to_string(ports.http), "localhost:" + std::to_string(ports.https)}) {
        SCOPED_TRACE(address);
        WireClient client;
        ASSERT_TRUE(client.connect(port()));
        const auto answer = prove(client, port(), uid, key, address);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->tag, "<#PROVED#>");
    }
}

// Given addresses replace the defaults: the loopback name is refused then.
TEST(LoginAddresses, OnlyThoseGivenWhenAnyAre) {
    TempDir dir;
    auto options = keyOptions(dir.path());
    options.loginAddresses = {"game.example.org:443", "game.example.org:59422"};
    InProcessServer server(options);
    ASSERT_TRUE(server.ok()) << server.error();
    DeviceKey key;
    WireClient maker;
    // makeAccount is no use here: it signs the loopback address, which this server does not take.
    // The account is made by hand with the first of the given addresses.
    ASSERT_TRUE(maker.connect(server.gamePort()));
    const auto challenge = askChallenge(maker);
    ASSERT_TRUE(challenge);
    maker.sendRaw(
        encodeRequest("<#NEW_ACCOUNT#>", {},
                      {key.publicKey(), key.signLogin(*challenge, "game.example.org:443", 0)}));
    const auto made = maker.next();
    ASSERT_TRUE(made);
    ASSERT_EQ(made->tag, "<#NEW_ACCOUNT#>");
    const int32_t uid = made->i(0);
    // The account was made under the first address and is proven here under the second, so any
    // given address will do. The loopback address, good on a server with the defaults, is refused.
    for (const auto& [address, tag] : std::vector<std::pair<std::string, std::string>>{
             {"game.example.org:59422", "<#PROVED#>"},
             {loopback(server.gamePort()), "<#PROOF_REFUSED#>"}}) {
        SCOPED_TRACE(address);
        WireClient client;
        ASSERT_TRUE(client.connect(server.gamePort()));
        const auto answer = prove(client, server.gamePort(), uid, key, address);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->tag, tag);
    }
}

TEST_F(DeviceKeys, LinkCodesAreUsedOnceAndTheMakerHearsOfIt) {
    DeviceKey first;
    WireClient maker;
    const int32_t uid = freshAccount(maker, first);
    const std::string code = linkCodeOf(maker);
    ASSERT_EQ(code.size(), 8u);
    // The set leaves out I, O, 0 and 1, which are easily misread. npos means that no character
    // outside it was found.
    EXPECT_EQ(code.find_first_not_of("ABCDEFGHJKLMNPQRSTUVWXYZ23456789"), std::string::npos);

    // A typo first: one letter off.
    std::string typo = code;
    // Swaps in B where the code already has an A, so the typo differs from the code whatever that
    // is, and stays within the code's alphabet.
    typo[3] = typo[3] == 'A' ? 'B' : 'A';
    DeviceKey second;
    WireClient device;
    auto answer = useLink(device, second, typo);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->tag, "<#LINK_REFUSED#>");
    // Reason 1 is a code nobody made. The failed try must not spend the real code, which the same
    // device uses next.
    EXPECT_EQ(answer->i(0), 1);
    EXPECT_TRUE(device.closedByServer());

    // Typed in lower case, as a person may.
    std::string lower = code;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // useLink connects the client anew, which it needs after the refusal closed it.
    answer = useLink(device, second, lower);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->tag, "<#LINKED#>");
    EXPECT_EQ(answer->i(0), uid);
    EXPECT_TRUE(maker.waitFor("<#LINK_USED#>"));
    // An accepted code also proves the connection, so the login follows without "<#PROVE#>".
    device.send("<#CONNECT#>", {uid});
    EXPECT_TRUE(device.waitFor("<#OK#>"));

    DeviceKey third;
    WireClient late;
    // The code in its original spelling: having used it in lower case must count for this form
    // too. Reason 3 is a used code, against 1 for an unknown and 2 for an expired one.
    answer = useLink(late, third, code);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->tag, "<#LINK_REFUSED#>");
    EXPECT_EQ(answer->i(0), 3);

    // Both keys are the account's now.
    WireClient viaFirst;
    // This login displaces the device's connection, and the next one displaces this; what counts
    // is that each key is accepted.
    EXPECT_TRUE(loginWithKey(viaFirst, port(), uid, first));
    WireClient viaSecond;
    EXPECT_TRUE(loginWithKey(viaSecond, port(), uid, second));

    // No key, whole or in part, in any form, went into the log.
    const std::vector<std::string> lines = server_.logLines("");
    // Without lines the loops below would pass with nothing looked at.
    ASSERT_FALSE(lines.empty());
    for (const DeviceKey* key : {&first, &second, &third}) {
        // Beginnings are searched for, so a shortened key is found as well: 8 raw bytes, the same
        // 8 bytes as 16 hex digits, and 12 base64 characters, which hold 9 bytes.
        for (const std::string& form :
             {key->publicKey().substr(0, 8), hexOf(key->publicKey()).substr(0, 16),
              base64Of(key->publicKey()).substr(0, 12)}) {
            for (const std::string& line : lines) {
                EXPECT_EQ(line.find(form), std::string::npos) << line;
            }
        }
    }
}

TEST(LinkCodeExpiry, TheMakerIsToldAndTheCodeIsRefused) {
    TempDir dir;
    auto options = keyOptions(dir.path());
    // Short enough to run out within the test, while the maker is still connected to hear of it.
    options.linkCodeTimeoutSeconds = 0.05;
    InProcessServer server(options);
    ASSERT_TRUE(server.ok()) << server.error();
    DeviceKey first;
    WireClient maker;
    const auto uid = makeAccount(maker, server.gamePort(), first);
    ASSERT_TRUE(uid);
    maker.send("<#CONNECT#>", {*uid});
    ASSERT_TRUE(maker.waitFor("<#OK#>"));
    maker.send("<#LINK_CODE#>");
    const auto code = maker.waitFor("<#LINK_CODE#>");
    ASSERT_TRUE(code);
    // Waiting for this message makes sure the code has expired before it is used, with no sleep to
    // tune.
    EXPECT_TRUE(maker.waitFor("<#LINK_EXPIRED#>"));
    DeviceKey second;
    WireClient device;
    ASSERT_TRUE(device.connect(server.gamePort()));
    const auto challenge = askChallenge(device);
    ASSERT_TRUE(challenge);
    device.sendRaw(encodeRequest("<#USE_LINK#>", {},
                                 {code->t(0), second.publicKey(),
                                  second.signLogin(*challenge, loopback(server.gamePort()), 0)}));
    const auto answer = device.next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->tag, "<#LINK_REFUSED#>");
    EXPECT_EQ(answer->i(0), 2);
}

TEST_F(DeviceKeys, AnExpiredLinkCodeIsRefused) {
    DeviceKey first;
    WireClient owner;
    const int32_t uid = freshAccount(owner, first);
    // This code comes from a row in the database and not from a "<#LINK_CODE#>" request. It is
    // marked unused, so reason 2 has to come from the stored expiry time, where the test above
    // lets a code of the server's own run out.
    ASSERT_TRUE(runSql(dir_.path(),
                       "INSERT INTO link_codes(code, uid, expires_at, used) VALUES('ABCDEFGH', " +
                           std::to_string(uid) + ", 1000, 0)",
                       "INSERT INTO link_codes(code, uid, expires_at, used) VALUES('ABCDEFGH', " +
                           std::to_string(uid) + ", 1000, 0)"));
    DeviceKey second;
    WireClient device;
    // A code already used would give 3 and one not found 1, so 2 shows that the row was read and
    // judged by its time.
    const auto answer = useLink(device, second, "ABCDEFGH");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->tag, "<#LINK_REFUSED#>");
    EXPECT_EQ(answer->i(0), 2);
}

TEST_F(DeviceKeys, SigningOutOtherDevicesDropsTheirKeysAndClosesTheirConnections) {
    DeviceKey mine;
    WireClient phone;
    const int32_t uid = freshAccount(phone, mine);
    // Two more devices linked to the account, each proven and waiting.
    std::vector<DeviceKey> others(2);
    std::vector<WireClient> waiting(2);
    for (std::size_t i = 0; i < others.size(); ++i) {
        // In the second round the phone may still have the first round's "<#LINK_USED#>" to read;
        // linkCodeOf waits for its own tag.
        const std::string code = linkCodeOf(phone);
        const auto linked = useLink(waiting[i], others[i], code);
        ASSERT_TRUE(linked);
        // The devices stop here, proven but without "<#CONNECT#>", so the sign-out must reach
        // connections that are not logged in yet.
        ASSERT_EQ(linked->tag, "<#LINKED#>");
    }
    phone.send("<#SIGN_OUT_OTHERS#>");
    const auto signedOut = phone.waitFor("<#SIGNED_OUT#>");
    ASSERT_TRUE(signedOut);
    // Counts the two linked devices and leaves out the one that asked.
    EXPECT_EQ(signedOut->i(0), 2);
    for (WireClient& client : waiting) {
        const auto kicked = client.waitFor("<#KICKED#>");
        ASSERT_TRUE(kicked);
        EXPECT_EQ(kicked->i(0), 2);
        EXPECT_TRUE(client.closedByServer());
    }
    // Closing the connections is not enough, as the devices could come back. Reason 2 shows that
    // their keys are no longer the account's.
    for (const DeviceKey& key : others) {
        WireClient client;
        ASSERT_TRUE(client.connect(port()));
        const auto answer = prove(client, port(), uid, key);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->tag, "<#PROOF_REFUSED#>");
        EXPECT_EQ(answer->i(0), 2);
    }
    // The phone itself stays.
    phone.send("<#REFRESH_BEAN#>");
    EXPECT_TRUE(phone.waitFor("<#REFRESH_BEAN#>"));
}

// These tags are sent as the first thing on the connection, with no announcement and no challenge,
// and must be met with a silent close.
TEST_F(DeviceKeys, NewRequestsNeedTheChallengeFirst) {
    for (const char* tag : {"<#LINK_CODE#>", "<#SIGN_OUT_OTHERS#>"}) {
        SCOPED_TRACE(tag);
        WireClient client;
        ASSERT_TRUE(client.connect(port()));
        client.send(tag);
        EXPECT_TRUE(closedWithNothing(client));
    }
}

// The limits of failed proofs, at the limit and one past it: per address
// and per address and account, never per account alone.
class ProofLimits : public ::testing::Test {
  protected:
    // The limit for one account is below the one for an address, so a test can reach the first
    // without touching the second.
    ProofLimits()
        : server_([&] {
              auto options = keyOptions(dir_.path());
              options.proofFailuresPerAccount = 3;
              options.proofFailuresPerAddress = 5;
              options.logLinesPerSecond = 0;
              return options;
          }()) {}
    void SetUp() override { ASSERT_TRUE(server_.ok()) << server_.error(); }

    /// A proof from `source` for `uid`, signed by `key` (right or wrong).
    int32_t attempt(const std::string& source, int32_t uid, const DeviceKey& signer,
                    const DeviceKey& presented) {
        WireClient client;
        // Must come before connect, which is when the socket's own address is settled.
        client.setSourceAddress(source);
        EXPECT_TRUE(client.connect(server_.gamePort()));
        const auto challenge = askChallenge(client);
        EXPECT_TRUE(challenge);
        if (!challenge) {
            return -1;
        }
        // A wrong signer beside the account's real public key makes a signature that does not
        // verify, reason 1, which is the kind of failure counted here.
        client.sendRaw(
            encodeRequest("<#PROVE#>", {uid},
                          {presented.publicKey(),
                           signer.signLogin(*challenge, loopback(server_.gamePort()), uid)}));
        const auto answer = client.next();
        if (!answer) {
            return -1;
        }
        // 0 can stand for a proof that held because the refusals met here have reasons from 1 up;
        // -1 is left for no answer at all.
        return answer->tag == "<#PROVED#>" ? 0 : answer->i(0);
    }

    // Made from the client's default address, not from the ones the tests fail from. The
    // connection ends with the function, and 0 means that no account was made.
    int32_t account(const DeviceKey& key) {
        WireClient client;
        return makeAccount(client, server_.gamePort(), key).value_or(0);
    }

    TempDir dir_;
    InProcessServer server_;
};

TEST_F(ProofLimits, PerAddressAndAccount) {
    DeviceKey key;
    DeviceKey wrong;
    const int32_t uid = account(key);
    ASSERT_NE(uid, 0);
    // Three failures are below the address limit of 5, so the refusal after them comes from the
    // count for this address and account together.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(attempt("127.0.0.2", uid, wrong, key), 1) << i;
    }
    // One past the limit: even the right key waits, from that address only.
    EXPECT_EQ(attempt("127.0.0.2", uid, key, key), 3);
    EXPECT_EQ(attempt("127.0.0.3", uid, key, key), 0);
    // Another account from the same address is not held up.
    DeviceKey otherKey;
    const int32_t other = account(otherKey);
    // The address stands at three failures, or four if the held-up try counts as one, and so is
    // still under its own limit of 5.
    EXPECT_EQ(attempt("127.0.0.2", other, otherKey, otherKey), 0);
}

TEST_F(ProofLimits, PerAddress) {
    // Each element is built by the default constructor, so these are six different key pairs: five
    // to fail with and one kept for the check at the end.
    std::vector<DeviceKey> keys(6);
    std::vector<int32_t> uids;
    uids.reserve(keys.size());
    for (const DeviceKey& key : keys) {
        uids.push_back(account(key));
    }
    DeviceKey wrong;
    // Five failures over five accounts: each one under its own limit.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(attempt("127.0.0.4", uids[i], wrong, keys[i]), 1) << i;
    }
    // The sixth account has no failure of its own and the key is right, so reason 3 can only come
    // from the five failures of the address.
    EXPECT_EQ(attempt("127.0.0.4", uids[5], keys[5], keys[5]), 3);
    // The same account and key get in from elsewhere, so the account itself was not held up.
    EXPECT_EQ(attempt("127.0.0.5", uids[5], keys[5], keys[5]), 0);
}

TEST_F(ProofLimits, WrongLinkCodesCountPerAddress) {
    DeviceKey key;
    // Five is the address limit set by the fixture. A wrong code names no account, so there is
    // only the address to count against.
    for (int i = 0; i < 5; ++i) {
        WireClient client;
        client.setSourceAddress("127.0.0.6");
        ASSERT_TRUE(client.connect(server_.gamePort()));
        const auto challenge = askChallenge(client);
        ASSERT_TRUE(challenge);
        // The codes run from ZZZZZZZ2 to ZZZZZZZ6. The digits start at 2 because codes have no 0
        // or 1, so each is well formed and refused as unknown.
        client.sendRaw(encodeRequest("<#USE_LINK#>", {},
                                     {"ZZZZZZZ" + std::to_string(2 + i), key.publicKey(),
                                      key.signLogin(*challenge, loopback(server_.gamePort()), 0)}));
        const auto answer = client.next();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->tag, "<#LINK_REFUSED#>");
        EXPECT_EQ(answer->i(0), 1) << i;
    }
    WireClient client;
    client.setSourceAddress("127.0.0.6");
    ASSERT_TRUE(client.connect(server_.gamePort()));
    const auto challenge = askChallenge(client);
    ASSERT_TRUE(challenge);
    // Another unknown code, which would have given reason 1 before the limit was reached.
    client.sendRaw(encodeRequest(
        "<#USE_LINK#>", {},
        {"ZZZZZZZZ", key.publicKey(), key.signLogin(*challenge, loopback(server_.gamePort()), 0)}));
    const auto answer = client.next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->tag, "<#LINK_REFUSED#>");
    // The two refusals number their reasons apart: too many failures is 4 here but 3 in
    // "<#PROOF_REFUSED#>", where 4 is a spent challenge.
    EXPECT_EQ(answer->i(0), 4);
}

TEST(NewAccountLimit, PerAddressAtTheLimitAndOnePast) {
    TempDir dir;
    auto options = keyOptions(dir.path());
    options.newAccountsPerAddress = 2;
    InProcessServer server(options);
    ASSERT_TRUE(server.ok()) << server.error();
    // One key makes both accounts and tries for a third, so a key may serve several accounts and
    // the limit goes by address.
    DeviceKey key;
    for (int i = 0; i < 2; ++i) {
        WireClient client;
        client.setSourceAddress("127.0.0.7");
        EXPECT_TRUE(makeAccount(client, server.gamePort(), key)) << i;
    }
    WireClient client;
    client.setSourceAddress("127.0.0.7");
    ASSERT_TRUE(client.connect(server.gamePort()));
    const auto challenge = askChallenge(client);
    ASSERT_TRUE(challenge);
    // Sent by hand because makeAccount turns a refusal into an empty result, and its tag and
    // reason are what is checked.
    client.sendRaw(encodeRequest(
        "<#NEW_ACCOUNT#>", {},
        {key.publicKey(), key.signLogin(*challenge, loopback(server.gamePort()), 0)}));
    const auto answer = client.next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->tag, "<#PROOF_REFUSED#>");
    EXPECT_EQ(answer->i(0), 5);
}

// The operator's link code, made by another process beside the running
// server, hands a seeded account that has no key to a device.
TEST(OperatorLinkCode, ForAKeylessAccountBesideARunningServer) {
    TempDir dir;
    auto options = keyOptions(dir.path());
    // Named outright so that the command below can be given the same database as the running
    // server.
    options.dbPath = databaseFor(dir.path());
    InProcessServer server(options);
    ASSERT_TRUE(server.ok()) << server.error();
    // Error output is thrown away, so the pipe carries only what the command prints as its result.
    // The quotes keep a path with spaces in one piece.
    const std::string command = std::string(MIVO_SERVER_EXE) + " --data-dir '" + dir.path() +
                                "' --db '" + options.dbPath + "' --make-link-code 3 2>/dev/null";
    FILE* out = ::popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[64] = {};
    // The outcome is kept and asserted after pclose; asserting here would leave the test with the
    // pipe open and the child not waited for.
    const bool read = std::fgets(line, sizeof line, out) != nullptr;
    EXPECT_EQ(::pclose(out), 0);
    ASSERT_TRUE(read);
    // Takes the eight characters of the code and drops the line end that fgets keeps.
    const std::string code = std::string(line).substr(0, 8);

    DeviceKey key;
    WireClient device;
    ASSERT_TRUE(device.connect(server.gamePort()));
    const auto challenge = askChallenge(device);
    ASSERT_TRUE(challenge);
    device.sendRaw(encodeRequest(
        "<#USE_LINK#>", {},
        {code, key.publicKey(), key.signLogin(*challenge, loopback(server.gamePort()), 0)}));
    const auto linked = device.next();
    ASSERT_TRUE(linked);
    ASSERT_EQ(linked->tag, "<#LINKED#>");
    // The server was running before the code was made, so it must find the new code in the
    // database.
    EXPECT_EQ(linked->i(0), 3);
    device.send("<#CONNECT#>", {3});
    EXPECT_TRUE(device.waitFor("<#OK#>"));

    // No code for an account that is not there, nor from a folder without
    // a database (none is made there).
    const std::string elsewhere = std::string(MIVO_SERVER_EXE) + " --data-dir '" + dir.path() +
                                  "/empty' --make-link-code 3 >/dev/null 2>&1";
    // The folder exists but is empty, so the command fails for want of a database and not of a
    // folder.
    std::filesystem::create_directories(dir.path() + "/empty");
    EXPECT_NE(std::system(elsewhere.c_str()), 0);
    // A failing exit code alone would not show that the command left no new database behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/empty/mivo.db"));
    const std::string none = std::string(MIVO_SERVER_EXE) + " --data-dir '" + dir.path() +
                             "' --db '" + options.dbPath + "' --make-link-code 777 >/dev/null 2>&1";
    EXPECT_NE(std::system(none.c_str()), 0);
}

// The seed file's key statement gives an account a key to log in with.
TEST(SeedKeys, AKeyStatementInHexOrBase64) {
    TempDir dir;
    DeviceKey hexKey;
    DeviceKey base64Key;
    const std::string seed = dir.path() + "/seed.txt";
    {
        FILE* file = std::fopen(seed.c_str(), "w");
        ASSERT_NE(file, nullptr);
        // Account 50 gets its key as 64 hex digits, 51 as 44 characters of base64. There is no
        // account line for 51, and its login has to work all the same.
        std::fprintf(file, "account 50 Fifty\nkey 50 %s\nkey 51 %s\n",
                     hexOf(hexKey.publicKey()).c_str(), base64Of(base64Key.publicKey()).c_str());
        // Closing writes out what stdio still buffers, so it must happen before the server reads
        // the seed.
        std::fclose(file);
    }
    auto options = keyOptions(dir.path());
    options.seed = seed;
    InProcessServer server(options);
    ASSERT_TRUE(server.ok()) << server.error();
    WireClient a;
    EXPECT_TRUE(loginWithKey(a, server.gamePort(), 50, hexKey));
    WireClient b;
    EXPECT_TRUE(loginWithKey(b, server.gamePort(), 51, base64Key));
}

TEST(SeedKeys, AMalformedKeyStopsTheStart) {
    // "00ff" is proper hex but only two bytes, short of the 32 of a public key, so the length has
    // to be checked as well as the digits.
    for (const char* key : {"00ff", "not-a-key", ""}) {
        SCOPED_TRACE(key);
        TempDir dir;
        const std::string seed = dir.path() + "/seed.txt";
        FILE* file = std::fopen(seed.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fprintf(file, "key 50 %s\n", key);
        std::fclose(file);
        auto options = keyOptions(dir.path());
        options.seed = seed;
        InProcessServer server(options);
        EXPECT_FALSE(server.ok());
        // The start could fail for other reasons; the text ties it to the key statement.
        EXPECT_NE(server.error().find("key needs"), std::string::npos) << server.error();
    }
}

}  // namespace
}  // namespace mivo::servertest
