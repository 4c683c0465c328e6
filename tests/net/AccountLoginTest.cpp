// The login of a game with its own account: the bytes of the challenge
// request, the proof, a new account and a link, what the client holds back
// until it is logged in, and what it keeps in its settings file.

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "NetFixture.h"
#include "data/AccountSettings.h"
#include "data/QYFriendNews.h"
#include "data/QYGameFriendInfoModel.h"
#include "data/QYUserData.h"
#include "engine/core/MainThread.h"
#include "engine/crypto/Ed25519.h"
#include "engine/store/KeyValueStore.h"
#include "net/AccountLogin.h"
#include "net/QYBNSocketUitl.h"
#include "net/QYNetControl.h"

namespace nettest {
namespace {

namespace ed = engine::ed25519;

// The lengths in bytes that precede the key and the signature on the wire, written out here rather
// than taken from the client's types.
constexpr std::size_t kPublicKey = 32;
constexpr std::size_t kSignature = 64;

// The signed message as docs/accounts.md writes it, apart from the client's
// own builder.
std::string signedBytes(const std::string& challenge, const std::string& address, int uid) {
    // The address has its length in front because its size varies; the opening text and the 32
    // challenge bytes are fixed, so they need none. An account without a number yet signs uid 0.
    return std::string("MIVO-LOGIN-1") + challenge + I(static_cast<int>(address.size())) + address +
           I(uid);
}

// The fill letter tells the challenges of different logins apart. The zero byte in front would cut
// the text short in code that treats it as a C string.
std::string challengeBytes(char fill) {
    std::string bytes(32, fill);
    bytes[0] = '\x00';  // a zero byte inside travels too
    bytes[31] = '\xff';
    return bytes;
}

// Bytes as the wire carries them: a four-byte length, then the bytes themselves.
std::string B(const std::string& bytes) {
    return I(static_cast<int>(bytes.size())) + bytes;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the client against a peer that plays the server, with the settings in a file of their own.
// A typical login goes through connectAndChallenge(), then expectPumping() for the name of the
// client's answer, then readProof() for the key and signature behind it. Part of the client's work
// is queued for the main thread, which is the test's own thread, so these helpers have to run that
// queue while they wait.
class AccountLoginWire : public NetFixture {
  protected:
    void SetUp() override {
        NetFixture::SetUp();
        // mkdtemp() writes the final name over the six X characters in this very string, so
        // folder_ holds the real path afterwards.
        folder_ = ::testing::TempDir() + "/mivo-account-XXXXXX";
        ASSERT_NE(::mkdtemp(folder_.data()), nullptr);
        path = folder_ + "/settings.kv";
        // setInstance() hands back the store that was there before; TearDown() puts it back.
        previous_ =
            engine::KeyValueStore::setInstance(std::make_unique<engine::KeyValueStore>(path));
        // The login's state is static and may still hold what an earlier test left, so it is
        // cleared before the mode is chosen.
        AccountLogin::resetForTest();
        AccountLogin::setup(AccountLogin::Mode::Keys);
    }
    // The network part ends first, so that the login state and the store are not exchanged under a
    // live connection.
    void TearDown() override {
        NetFixture::TearDown();
        AccountLogin::resetForTest();
        engine::KeyValueStore::setInstance(std::move(previous_));
        // The file goes before the folder, because rmdir() removes an empty folder only.
        std::remove(path.c_str());
        ::rmdir(folder_.c_str());
    }

    engine::KeyValueStore& store() { return engine::KeyValueStore::getInstance(); }
    // The port comes from the running peer, so the address that gets signed has to be built at run
    // time.
    std::string address() const { return "127.0.0.1:" + std::to_string(peer.port()); }

    // Reads `count` bytes while running what the receive thread queued for
    // the main thread (the test's thread is the main thread).
    std::string readPumping(std::size_t count) {
        std::string got;
        // After three seconds the bytes received so far are returned, possibly fewer than asked
        // for. Callers compare the result or check its size.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            // The queue runs before each short read, because the bytes awaited may be sent by the
            // queued work itself. One long blocking read would hold back the very answer it waits
            // for.
            engine::MainThreadQueue::instance().runPending();
            got += peer.read(count - got.size(), std::chrono::milliseconds(5));
        }
        return got;
    }
    ::testing::AssertionResult expectPumping(const std::string& bytes) {
        // Takes no more bytes than expected, so whatever follows stays for the next read. Surplus
        // bytes go unnoticed here; tests that need silence read one more byte with a short
        // timeout.
        std::string got = readPumping(bytes.size());
        if (got == bytes) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "got " << ::testing::PrintToString(got)
                                             << " expected " << ::testing::PrintToString(bytes);
    }
    // For conditions that come true through main-thread work, such as a posted notification;
    // waiting without running the queue would time out.
    template <typename Predicate>
    bool pumpUntil(Predicate predicate) {
        return eventually([&] {
            engine::MainThreadQueue::instance().runPending();
            return predicate();
        });
    }

    // Connects; the client asks for a challenge and the peer sends it.
    void connectAndChallenge(const std::string& challenge) {
        ASSERT_TRUE(QYNetControl::connectServerWithIp("127.0.0.1", peer.port(), 5));
        ASSERT_TRUE(peer.accept());
        // The client speaks first, so the peer sends its challenge after this request has arrived
        // in full.
        ASSERT_TRUE(peer.expect(T("<#CHALLENGE#>") + I(1)));
        peer.send(T("<#CHALLENGE#>") + B(challenge));
    }

    struct Proof {
        std::string publicKey;
        std::string signature;
    };
    // Reads a public key and a signature and checks the signature over
    // `signedMessage`.
    Proof readProof(const std::string& signedMessage) {
        Proof p;
        EXPECT_EQ(readPumping(4), I(kPublicKey));
        p.publicKey = readPumping(kPublicKey);
        EXPECT_EQ(readPumping(4), I(kSignature));
        p.signature = readPumping(kSignature);
        ed::PublicKey key{};
        ed::Signature signature{};
        // The arrays have a fixed size, so the lengths are checked before copying; a longer text
        // would be written past their end. A short read is reported as a failure of its own.
        if (p.publicKey.size() == key.size() && p.signature.size() == signature.size()) {
            std::copy(p.publicKey.begin(), p.publicKey.end(), key.begin());
            std::copy(p.signature.begin(), p.signature.end(), signature.begin());
            EXPECT_TRUE(ed::verify(key, signedMessage, signature));
        } else {
            ADD_FAILURE() << "a cut proof";
        }
        // Returned so that a test can compare the key with the stored one, or two logins with each
        // other.
        return p;
    }

    // The settings hold the secret seed as hex, not the public key. Deriving the public key from
    // it shows that the key the server received belongs to the seed on disk. A missing or garbled
    // seed gives a result that cannot equal a real key.
    std::string publicKeyOfStored(const char* key) {
        std::optional<ed::Seed> seed = AccountSettings::fromHex(store().getString(key, ""));
        ed::PublicKey pk{};
        if (!seed || !ed::publicKeyOf(*seed, pk)) {
            return "";
        }
        return std::string(pk.begin(), pk.end());
    }

    // Writes a finished account, a new random key plus its uid, as an earlier login would have
    // left it. Call it before connecting, so that the login finds the account.
    void storeAccount(int uid) {
        ed::Seed seed{};
        ASSERT_TRUE(ed::makeSeed(seed));
        ASSERT_TRUE(AccountSettings::saveNewKey(store(), seed));
        ASSERT_TRUE(AccountSettings::saveUid(store(), uid));
    }

    std::string path;

  private:
    std::string folder_;
    std::unique_ptr<engine::KeyValueStore> previous_;
};

// The order is the point: save the key, register it with a proof over uid 0, learn the uid, store
// it, connect, and then send the request that waited. Were the key sent before it was saved, a
// crash in between could leave the server with an account whose key is lost.
TEST_F(AccountLoginWire, AFreshHomeMakesAnAccountWithAKeyStoredFirstAndThenLogsIn) {
    const std::string challenge = challengeBytes('a');
    connectAndChallenge(challenge);
    // Asked for before the account exists: leaves after the login.
    QYNetControl::requestUserInfo();
    EXPECT_TRUE(QYNetControl::speaksExtendedProtocol());

    ASSERT_TRUE(expectPumping(T("<#NEW_ACCOUNT#>")));
    // The key is in the file before the server hears of it, without a uid.
    const std::string onDisk = fileText(path);
    const std::string hex = store().getString(AccountSettings::kKey, "");
    // The 32 bytes of the seed make 64 hex digits. The length is settled before the text is
    // searched for in the file and in the log.
    ASSERT_EQ(hex.size(), 64u);
    EXPECT_NE(onDisk.find(hex), std::string::npos);
    // A stored key without a uid marks a registration that has not been answered yet.
    EXPECT_FALSE(store().hasKey(AccountSettings::kUid));
    Proof proof = readProof(signedBytes(challenge, address(), 0));
    EXPECT_EQ(proof.publicKey, publicKeyOfStored(AccountSettings::kKey));

    peer.send(T("<#NEW_ACCOUNT#>") + I(41));
    // One comparison over both messages, so their order is checked too: the waiting request comes
    // after the connect.
    EXPECT_TRUE(expectPumping(T("<#CONNECT#>") + I(41) + T("<#GET_USER_INFO#>")));
    EXPECT_EQ(store().getInt(AccountSettings::kUid, 0), 41);
    EXPECT_EQ(QYUserData::loginUid.load(), 41);
    EXPECT_TRUE(pumpUntil([&] { return recorder->count("RAV_AccountMade") == 1; }));

    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask leaves the permission bits: the owner may read and write, nobody else may do
    // either, since the file holds the secret key.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The secret key must not appear in a log line either.
    for (const std::string& line : logs.lines()) {
        EXPECT_EQ(line.find(hex), std::string::npos) << line;
    }
}

// With key and uid stored, the client sends PROVE with uid 41 and signs that uid as well. The two
// requests made before the proof are held back and leave after the connect, in the order they were
// made.
TEST_F(AccountLoginWire, AKnownAccountProvesItsUidAndTheFightRejoinWaitsForTheProof) {
    storeAccount(41);
    const std::string challenge = challengeBytes('b');
    connectAndChallenge(challenge);
    // What a fight sends right after reconnecting.
    QYNetControl::reconnectOfFriendFight(41, 900);
    QYNetControl::requestOnlineNumber();

    ASSERT_TRUE(expectPumping(T("<#PROVE#>") + I(41)));
    Proof proof = readProof(signedBytes(challenge, address(), 41));
    EXPECT_EQ(proof.publicKey, publicKeyOfStored(AccountSettings::kKey));
    EXPECT_EQ(peer.read(1, std::chrono::milliseconds(20)), "") << "nothing before the proof";

    peer.send(T("<#PROVED#>") + I(41));
    EXPECT_TRUE(expectPumping(T("<#CONNECT#>") + I(41) + T("<#RECONNECT_PK#>") + I(41) + I(900) +
                              T("<#QUERY_ONLINE#>")));
}

TEST_F(AccountLoginWire, ASignerThatDoesNotComeTurnsTheLoginUnderWayIntoTheUids) {
    // A page's signer comes after the login asked for its challenge; when it
    // fails instead, the start-up switches to the uid's login and the one
    // under way becomes "<#CONNECT#>", with what waited behind it.
    ASSERT_TRUE(QYNetControl::connectServerWithIp("127.0.0.1", peer.port(), 5));
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(peer.expect(T("<#CHALLENGE#>") + I(1)));
    // Asked for while the login is still open, so it has to wait and then follow the connect.
    QYNetControl::requestUserInfo();
    // Settled with the signer there and no challenge kept: nothing to send.
    AccountLogin::signerSettled(true);
    EXPECT_EQ(peer.read(1, std::chrono::milliseconds(20)), "");

    // Mode and uid are set before signerSettled(false), because that call turns the open login
    // into a connect with the uid it finds, here 7.
    AccountLogin::setup(AccountLogin::Mode::Compatibility);
    QYUserData::loginUid = 7;
    AccountLogin::signerSettled(false);
    EXPECT_TRUE(expectPumping(T("<#CONNECT#>") + I(7) + T("<#GET_USER_INFO#>")));
    // The challenge that answers the request now is no login's any more.
    peer.send(T("<#CHALLENGE#>") + B(challengeBytes('z')));
    // The late challenge is logged and gets no proof. The silence checked below covers this as
    // well as the repeated signerSettled().
    EXPECT_TRUE(pumpUntil([&] { return logs.contains("an answer the login did not ask for"); }));
    AccountLogin::signerSettled(false);
    EXPECT_EQ(peer.read(1, std::chrono::milliseconds(20)), "") << "one login, one connect";
}

// Ed25519 gives the same signature for the same key and message. With equal public keys, differing
// signatures therefore show that the second challenge was really signed and the first proof was
// not sent again.
TEST_F(AccountLoginWire, ASecondChallengeOfANewConnectionIsSignedAfresh) {
    storeAccount(41);
    connectAndChallenge(challengeBytes('c'));
    ASSERT_TRUE(expectPumping(T("<#PROVE#>") + I(41)));
    Proof first = readProof(signedBytes(challengeBytes('c'), address(), 41));
    disconnectAndSettle();

    connectAndChallenge(challengeBytes('d'));
    ASSERT_TRUE(expectPumping(T("<#PROVE#>") + I(41)));
    Proof second = readProof(signedBytes(challengeBytes('d'), address(), 41));
    EXPECT_EQ(first.publicKey, second.publicKey);
    EXPECT_NE(first.signature, second.signature);
}

// The new key waits under its own setting, kLinkKey, until the server agrees, while key and uid 41
// stay untouched. LINKED then moves it into the place of the old key, replaces the uid with 77 and
// clears both the waiting key and the code. A failure halfway thus leaves the old account usable.
TEST_F(AccountLoginWire, ALinkCodeJoinsTheLinkedAccountWithANewKey) {
    storeAccount(41);
    const std::string oldKey = store().getString(AccountSettings::kKey, "");
    // Typed in small letters with a dash and a trailing space; it must reach the server as
    // ABCDEFGH.
    AccountLogin::useLinkCode("abcd-efgh ");
    const std::string challenge = challengeBytes('e');
    connectAndChallenge(challenge);

    ASSERT_TRUE(expectPumping(T("<#USE_LINK#>") + B("ABCDEFGH")));
    // Signed with uid 0 although 41 is stored, because the new key does not belong to an account
    // yet.
    Proof proof = readProof(signedBytes(challenge, address(), 0));
    EXPECT_EQ(proof.publicKey, publicKeyOfStored(AccountSettings::kLinkKey));
    EXPECT_EQ(store().getInt(AccountSettings::kUid, 0), 41) << "not replaced before the answer";

    peer.send(T("<#LINKED#>") + I(77));
    EXPECT_TRUE(expectPumping(T("<#CONNECT#>") + I(77)));
    EXPECT_EQ(store().getInt(AccountSettings::kUid, 0), 77);
    EXPECT_EQ(publicKeyOfStored(AccountSettings::kKey), proof.publicKey);
    EXPECT_NE(store().getString(AccountSettings::kKey, ""), oldKey);
    EXPECT_FALSE(store().hasKey(AccountSettings::kLinkKey));
    EXPECT_FALSE(AccountLogin::hasLinkCode());
}

// A refusal drops the code and the waiting key and leaves account 41 as it was. The second
// connection shows the effect: it proves 41 again instead of repeating the link.
TEST_F(AccountLoginWire, ARefusedLinkCodeKeepsTheAccountForTheNextLogin) {
    storeAccount(41);
    AccountLogin::useLinkCode("ABCDEFGH");
    connectAndChallenge(challengeBytes('f'));
    ASSERT_TRUE(expectPumping(T("<#USE_LINK#>") + B("ABCDEFGH")));
    // The result is not needed, but the call takes the proof off the stream and checks its
    // signature.
    readProof(signedBytes(challengeBytes('f'), address(), 0));

    peer.send(T("<#LINK_REFUSED#>") + I(2));
    peer.closeClient();  // the server closes after a refusal
    EXPECT_TRUE(pumpUntil([&] { return recorder->count("RAV_LinkRefused") == 1; }));
    EXPECT_FALSE(store().hasKey(AccountSettings::kLinkKey));
    EXPECT_FALSE(AccountLogin::hasLinkCode());
    EXPECT_EQ(store().getInt(AccountSettings::kUid, 0), 41);
    disconnectAndSettle();

    connectAndChallenge(challengeBytes('g'));
    ASSERT_TRUE(expectPumping(T("<#PROVE#>") + I(41)));
    readProof(signedBytes(challengeBytes('g'), address(), 41));
}

// The first connection ends before the server answers, which leaves a key without a uid. The next
// login has to register that same key; with a new one, an account the server may have made the
// first time would be lost to this client.
TEST_F(AccountLoginWire, AKeyWhoseRegistrationWentUnansweredIsRegisteredAgain) {
    connectAndChallenge(challengeBytes('h'));
    ASSERT_TRUE(expectPumping(T("<#NEW_ACCOUNT#>")));
    Proof first = readProof(signedBytes(challengeBytes('h'), address(), 0));
    disconnectAndSettle();

    connectAndChallenge(challengeBytes('i'));
    ASSERT_TRUE(expectPumping(T("<#NEW_ACCOUNT#>")));
    Proof second = readProof(signedBytes(challengeBytes('i'), address(), 0));
    EXPECT_EQ(first.publicKey, second.publicKey);
}

TEST_F(AccountLoginWire, BeingSignedOutStopsTheLoginsUntilAPersonAsks) {
    struct Case {
        int reason;
        const char* what;
    };
    for (const Case& c : {Case{1, "signed in elsewhere"}, Case{2, "signed out"}}) {
        storeAccount(41);
        connectAndChallenge(challengeBytes('j'));
        ASSERT_TRUE(expectPumping(T("<#PROVE#>") + I(41)));
        readProof(signedBytes(challengeBytes('j'), address(), 41));
        peer.send(T("<#PROVED#>") + I(41));
        ASSERT_TRUE(expectPumping(T("<#CONNECT#>") + I(41)));
        // Drops what the login itself posted, so that the first entry read below is the sign-out.
        recorder->clear();
        peer.send(T("<#KICKED#>") + I(c.reason));
        peer.closeClient();
        EXPECT_TRUE(pumpUntil([] { return !QYNetControl::isConnect(); })) << c.what;
        EXPECT_TRUE(AccountLogin::loginsStopped()) << c.what;
        ASSERT_TRUE(recorder->waitFor("RAV_SignedOutHere")) << c.what;
        EXPECT_EQ(recorder->all().front().text, std::to_string(c.reason)) << c.what;
        disconnectAndSettle();
        // The stop outlasts the connection. Without lifting it here, the second case would not get
        // as far as its login.
        AccountLogin::resumeLogins();
    }
}

// Both reasons are announced as a refusal, but only reason 2 stops further logins; after reason 3
// the client may try again.
TEST_F(AccountLoginWire, AnUnknownKeyStopsTheLoginsAndAWaitDoesNot) {
    for (int reason : {2, 3}) {
        storeAccount(41);
        connectAndChallenge(challengeBytes('k'));
        ASSERT_TRUE(expectPumping(T("<#PROVE#>") + I(41)));
        readProof(signedBytes(challengeBytes('k'), address(), 41));
        peer.send(T("<#PROOF_REFUSED#>") + I(reason));
        EXPECT_TRUE(pumpUntil([&] { return recorder->count("RAV_ProofRefused") == 1; }));
        EXPECT_EQ(AccountLogin::loginsStopped(), reason == 2) << reason;
        disconnectAndSettle();
        AccountLogin::resumeLogins();
        // Counting starts over, because the next round again waits for a count of exactly one.
        recorder->clear();
    }
}

// A challenge has 32 bytes. The cases are one less, one more and a negative length, and the client
// has to close the connection itself.
TEST_F(AccountLoginWire, AChallengeOfAnotherLengthEndsTheConnection) {
    for (int length : {31, 33, -1}) {
        ASSERT_TRUE(QYNetControl::connectServerWithIp("127.0.0.1", peer.port(), 5));
        ASSERT_TRUE(peer.accept());
        ASSERT_TRUE(peer.expect(T("<#CHALLENGE#>") + I(1)));
        // 40 bytes follow, more than 33, so the client cannot simply be waiting for the rest of
        // the challenge.
        peer.send(T("<#CHALLENGE#>") + I(length) + std::string(40, 'x'));
        EXPECT_TRUE(peer.clientClosed()) << length;
        disconnectAndSettle();
    }
}

// In the compatibility mode the two account requests are dropped: the next bytes on the wire are
// those of the user info request made after them. With keys, both leave in the order they were
// made.
TEST_F(AccountLoginWire, TheAccountRequestsLeaveOnlyOnAnExtendedConnection) {
    AccountLogin::setup(AccountLogin::Mode::Compatibility);
    connect(7);
    EXPECT_FALSE(QYNetControl::speaksExtendedProtocol());
    QYNetControl::requestLinkCode();
    QYNetControl::requestSignOutOthers();
    QYNetControl::requestUserInfo();
    EXPECT_TRUE(peer.expect(T("<#GET_USER_INFO#>")));
    disconnectAndSettle();
    recorder->clear();

    AccountLogin::setup(AccountLogin::Mode::Keys);
    storeAccount(41);
    connectAndChallenge(challengeBytes('l'));
    ASSERT_TRUE(expectPumping(T("<#PROVE#>") + I(41)));
    readProof(signedBytes(challengeBytes('l'), address(), 41));
    peer.send(T("<#PROVED#>") + I(41));
    ASSERT_TRUE(expectPumping(T("<#CONNECT#>") + I(41)));
    QYNetControl::requestLinkCode();
    QYNetControl::requestSignOutOthers();
    EXPECT_TRUE(peer.expect(T("<#LINK_CODE#>") + T("<#SIGN_OUT_OTHERS#>")));

    peer.send(T("<#LINK_CODE#>") + T("ABCDEFGH") + I(600) + T("<#LINK_USED#>") +
              T("<#SIGNED_OUT#>") + I(2));
    ASSERT_TRUE(fence());
    std::vector<std::string> seen;
    for (const Posted& p : recorder->all()) {
        // Notifications about the online number are not among the answers under test, so they are
        // left out of the list.
        if (p.name != "RAV_RefreshOnlineNumber") {
            seen.push_back(p.name + "=" + p.text);
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"RAV_AccountProven=41", "RAV_LinkCode=ABCDEFGH",
                                              "RAV_LinkUsed=", "RAV_SignedOutOthers=2"}));
}

// The messages carry different numbers of integers and texts, with nothing between them. Reading
// one field too many or too few would shift the names that follow, so the last one, LINK_EXPIRED,
// is recognised only if those before it were read exactly.
TEST_F(AccountLoginWire, TheMessagesOfAnAnnouncedClientKeepTheStreamInStep) {
    storeAccount(41);
    connectAndChallenge(challengeBytes('m'));
    ASSERT_TRUE(expectPumping(T("<#PROVE#>") + I(41)));
    readProof(signedBytes(challengeBytes('m'), address(), 41));
    peer.send(T("<#PROVED#>") + I(41));
    ASSERT_TRUE(expectPumping(T("<#CONNECT#>") + I(41)));
    peer.send(T("<#FIGHT_REFUSED#>") + I(52) + I(1) + T("<#BEFRIENDED#>") + I(53) + T("熊猫") +
              T("<#FRIEND_REMOVED#>") + I(54) + T("<#FIGHT_WITHDRAWN#>") + I(55) +
              T("<#LINK_EXPIRED#>"));
    ASSERT_TRUE(fence());
    EXPECT_EQ(recorder->count("RAV_RefuseInviteFlageGame"), 1);
    EXPECT_EQ(recorder->count("RAV_LinkExpired"), 1);
    EXPECT_TRUE(QYNetControl::isConnect());
}

TEST_F(AccountLoginWire, FriendCodeRequestsLeaveOnlyOnAnExtendedConnectionAndTheirAnswersArrive) {
    AccountLogin::setup(AccountLogin::Mode::Compatibility);
    connect(7);
    QYNetControl::requestFriendCode(false);
    // True although nothing is sent in this mode: the result speaks of the code's length, not of
    // the sending.
    EXPECT_TRUE(QYNetControl::requestAddFriend("ABCD-EFGH"));
    QYNetControl::requestRemoveFriend(9);
    QYNetControl::requestUserInfo();
    EXPECT_TRUE(peer.expect(T("<#GET_USER_INFO#>"))) << "the phone's protocol only";
    disconnectAndSettle();
    recorder->clear();

    AccountLogin::setup(AccountLogin::Mode::Keys);
    storeAccount(41);
    connectAndChallenge(challengeBytes('f'));
    ASSERT_TRUE(expectPumping(T("<#PROVE#>") + I(41)));
    readProof(signedBytes(challengeBytes('f'), address(), 41));
    peer.send(T("<#PROVED#>") + I(41));
    ASSERT_TRUE(expectPumping(T("<#CONNECT#>") + I(41)));
    QYNetControl::requestFriendCode(false);
    QYNetControl::requestFriendCode(true);
    // Typed as a person types it; a code of another length is not sent.
    EXPECT_TRUE(QYNetControl::requestAddFriend(" h4tn-r2wc"));
    // Seven characters without the dash, and nine in the next line; a code has eight. The bytes
    // expected below have nothing of either between the accepted code and the removal.
    EXPECT_FALSE(QYNetControl::requestAddFriend("H4TN-R2W"));
    EXPECT_FALSE(QYNetControl::requestAddFriend("H4TN-R2WCX"));
    QYNetControl::requestRemoveFriend(54);
    EXPECT_TRUE(peer.expect(T("<#FRIEND_CODE#>") + I(0) + T("<#FRIEND_CODE#>") + I(1) +
                            T("<#ADD_FRIEND#>") + B("H4TNR2WC") + T("<#REMOVE_FRIEND#>") + I(54)));

    engine::RefPtr<QYGameFriendInfoModel> friend54 = QYGameFriendInfoModel::createShared();
    friend54->setUid(54);
    // Puts friend 54 into the table first, so that FRIEND_REMOVED has an entry to take out.
    ASSERT_TRUE(QYUserData::insertGameFriend(friend54.get()));
    // Drops the notifications of the login, so the list below begins with the answers.
    recorder->clear();
    peer.send(T("<#FRIEND_CODE#>") + T("K7QM3XPA") +
              T("http://127.0.0.1:8080/?add-friend=K7QM3XPA") + T("<#ADD_FRIEND#>") + I(2) + I(53) +
              T("<#BEFRIENDED#>") + I(53) + T("熊猫") + T("<#FRIEND_REMOVED#>") + I(54) +
              T("<#LINK_EXPIRED#>"));
    ASSERT_TRUE(fence());
    std::vector<std::string> seen;
    for (const Posted& p : recorder->all()) {
        if (p.name != "RAV_RefreshOnlineNumber") {
            seen.push_back(p.name + "=" + p.text);
        }
    }
    // One notification for each of the five messages, in the order they were sent.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "RAV_FriendCode=0 0  K7QM3XPA http://127.0.0.1:8080/?add-friend=K7QM3XPA",
                        "RAV_AddFriendAnswer=2 53   ", "RAV_Befriended=0 53 熊猫  ",
                        "RAV_FriendRemoved=0 54   ", "RAV_LinkExpired="}));
    EXPECT_EQ(QYUserData::findGameFriend(54), nullptr) << "an ended friendship leaves the table";
    EXPECT_TRUE(QYNetControl::isConnect());
}

// Results 0 to 5 have words of their own. Numbers outside that range, negative ones included, come
// out as "result" and the number, so an unfamiliar answer can still be printed.
TEST(FriendNews, TheAnswersOfAnAdditionHaveTheWordsOfTheLines) {
    const std::pair<int, const char*> cases[] = {{0, "added"},    {1, "unknown"},   {2, "already"},
                                                 {3, "self"},     {4, "limit"},     {5, "full"},
                                                 {6, "result 6"}, {-1, "result -1"}};
    for (const auto& [result, word] : cases) {
        EXPECT_EQ(QYFriendNews::resultName(result), word);
    }
}

// Normalising does not check the length: an empty text stays empty, and rejecting codes of a wrong
// length is left to the caller.
TEST(AccountCodes, TypedCodesAreComparedUpperCasedWithoutSpacesAndDashes) {
    struct Case {
        const char* typed;
        const char* code;
    };
    for (const Case& c : {Case{"abcd-efgh", "ABCDEFGH"}, Case{" AbCd EfGh ", "ABCDEFGH"},
                          Case{"A-B-C-D-2-3-4-5", "ABCD2345"}, Case{"", ""}}) {
        EXPECT_EQ(AccountLogin::normalizedCode(c.typed), c.code) << c.typed;
    }
}

// The uid counts only together with a usable key. The bad values are too short, of the right
// length but ending in "g", which is no hex digit, and two digits too long; for each the stored
// uid 9 is loaded as 0.
TEST(AccountSettingsKeys, AGarbledKeyCountsAsNoAccount) {
    engine::KeyValueStore memory("");
    struct Case {
        std::string value;
        bool valid;
    };
    const std::string good(64, 'a');
    const std::vector<Case> cases = {
        {good, true}, {"abc", false}, {good.substr(0, 63) + "g", false}, {good + "aa", false}};
    for (const Case& c : cases) {
        memory.setString(AccountSettings::kKey, c.value);
        memory.setInt(AccountSettings::kUid, 9);
        AccountSettings account = AccountSettings::load(memory);
        EXPECT_EQ(account.key.has_value(), c.valid) << c.value;
        EXPECT_EQ(account.uid, c.valid ? 9 : 0) << c.value;
    }
}

}  // namespace
}  // namespace nettest
