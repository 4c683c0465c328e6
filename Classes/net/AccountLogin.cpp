/*
 * Runs the key login as a state machine over one shared State. begin notes the connection, holds
 * ordinary sends and asks for a challenge; onChallenge then answers by link code, by the stored
 * account or with a new account. The matching answer handler checks connection and stage, then
 * finishes through connectAs, or through giveUp when the login cannot go on. A refusal or a kick
 * ends elsewhere: it may set the stop reason, which blocks automatic logins until resumeLogins.
 */
#include "net/AccountLogin.h"

#include <atomic>
#include <cctype>
#include <optional>

#include "data/AccountSettings.h"
#include "data/QYDataAccess.h"
#include "data/QYUserData.h"
#include "data/QYUserInfoModel.h"
#include "engine/core/Log.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/TextObject.h"
#include "engine/crypto/Ed25519.h"
#include "engine/store/KeyValueStore.h"
#include "net/NotificationNames.h"
#include "net/QYBNSocketUitl.h"

namespace {

namespace ed = engine::ed25519;

// Leads the signed bytes, so changing it changes what each signature covers. It is copied as a C
// string: 12 bytes, without the terminator.
constexpr char kSignedPrefix[] = "MIVO-LOGIN-1";

// What the login in progress waits for.
enum class Stage { None, Challenge, Proof, NewAccount, Link };

// Main thread, but `stopped`.
struct State {
    AccountLogin::Mode mode = AccountLogin::Mode::Compatibility;
    std::string linkCode;
    std::string address;
    std::string signedAddress;  // instead of the dialled one, when set
    // Taken from connectionId() in begin; 0 means no connection, since real ids start at 1.
    std::uint64_t connection = 0;
    Stage stage = Stage::None;
    // Set by sendProof so that onProved can compare the server's uid with it.
    int provingUid = 0;
    std::atomic<int> stopped{0};  // the stop reason
};

// Allocated once and never destroyed, so a detached receive thread can still reach `stopped` while
// the process ends.
State& state() {
    static auto* value = new State();
    return *value;
}

// Low byte first, as the socket code writes its ints: 258 becomes 02 01 00 00. The unsigned copy
// keeps the shifts well defined for negative values.
void putInt(std::string& out, int value) {
    auto v = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((v >> shift) & 0xFFu));
    }
}

void postNumber(const char* name, int value) {
    engine::RefPtr<engine::TextObject> text = engine::TextObject::createWithInt(value);
    engine::NotificationCenter::getInstance().postNotification(name, text.get());
}

// The answer belongs to the login in progress on the current connection.
bool current(std::uint64_t connection, Stage expected) {
    const State& s = state();
    // The answer was queued by the receive thread, so a reconnect may have happened since: one
    // read on connection 4 is dropped once 5 is current. The test for 0 keeps "no connection" from
    // matching itself.
    if (connection == 0 || connection != s.connection ||
        connection != QYBNSocketUitl::connectionId()) {
        return false;
    }
    if (s.stage != expected) {
        engine::log("AccountLogin: an answer the login did not ask for; ignored");
        return false;
    }
    return true;
}

template <std::size_t N>
void sendBytes(const std::array<unsigned char, N>& bytes) {
    // sendStr puts a four-byte length before the data, so a key or signature travels as a counted
    // string.
    QYBNSocketUitl::sendStr(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(N));
}

void askForChallenge() {
    state().stage = Stage::Challenge;
    // `true` marks the connection as extended, which speaksExtendedProtocol reports from here on.
    // A LoginMessage also passes the hold that begin has just set; a plain send would wait in the
    // held buffer.
    QYBNSocketUitl::LoginMessage message(true);
    QYBNSocketUitl::sendString("<#CHALLENGE#>");
    QYBNSocketUitl::sendInt(AccountLogin::kVersion);
}

// Ends the login: the phone's "<#CONNECT#>" for the proven uid, then what
// the game asked for meanwhile.
void connectAs(int uid) {
    state().stage = Stage::None;
    {
        QYDataAccess access;
        QYUserData::loginUid = uid;
        QYUserData::userInfo->setUid(uid);
    }
    {
        // The block ends the login message before the release below, so "<#CONNECT#>" reaches the
        // server ahead of everything that was held.
        QYBNSocketUitl::LoginMessage message;
        QYBNSocketUitl::sendString("<#CONNECT#>");
        QYBNSocketUitl::sendInt(uid);
    }
    QYBNSocketUitl::releaseHeldSends();
}

// No login can go on here: a clear line, and the connection ends (the
// lobby's usual handling of a lost connection follows).
void giveUp(const char* why) {
    engine::log("AccountLogin: %s; the connection is closed", why);
    // Cleared before closing: the close posts the disconnect notification, and a login started by
    // an observer could otherwise have its new stage wiped. Held sends are not released; they go
    // with the connection.
    state().stage = Stage::None;
    QYBNSocketUitl::closeConnect();
}

struct Signed {
    ed::PublicKey publicKey{};
    ed::Signature signature{};
};

// Signs for the address that begin recorded. Callers pass uid 0 when the account's uid is not
// known yet; a failure of either key step gives std::nullopt.
std::optional<Signed> signWith(const ed::Seed& seed, const std::string& challenge, int uid) {
    Signed out;
    const std::string message = AccountLogin::signedMessage(challenge, state().address, uid);
    if (!ed::publicKeyOf(seed, out.publicKey) || !ed::sign(seed, message, out.signature)) {
        return std::nullopt;
    }
    return out;
}

// A new key, in the settings file before anyone else hears of it.
std::optional<ed::Seed> newStoredKey(bool forLink) {
    ed::Seed seed{};
    if (!ed::makeSeed(seed)) {
        return std::nullopt;
    }
    engine::KeyValueStore& store = engine::KeyValueStore::getInstance();
    // The link key is saved apart from the account's own key, so a refused link can drop it
    // without touching that account.
    const bool stored = forLink ? AccountSettings::saveLinkKey(store, seed)
                                : AccountSettings::saveNewKey(store, seed);
    if (!stored) {
        engine::log("AccountLogin: the settings file did not take the new key");
        return std::nullopt;
    }
    return seed;
}

void sendLink(const std::string& challenge, const AccountSettings& account) {
    // A link key left by an attempt that got no answer is used again instead of making another.
    std::optional<ed::Seed> seed = account.linkKey ? account.linkKey : newStoredKey(true);
    std::optional<Signed> proof = seed ? signWith(*seed, challenge, 0) : std::nullopt;
    if (!proof) {
        giveUp("no key to link this device with");
        return;
    }
    state().stage = Stage::Link;
    QYBNSocketUitl::LoginMessage message;
    QYBNSocketUitl::sendString("<#USE_LINK#>");
    QYBNSocketUitl::sendStr(state().linkCode.data(), static_cast<int>(state().linkCode.size()));
    sendBytes(proof->publicKey);
    sendBytes(proof->signature);
}

void sendProof(const std::string& challenge, const AccountSettings& account) {
    std::optional<Signed> proof = signWith(*account.key, challenge, account.uid);
    if (!proof) {
        giveUp("the device key could not sign");
        return;
    }
    state().stage = Stage::Proof;
    state().provingUid = account.uid;
    QYBNSocketUitl::LoginMessage message;
    QYBNSocketUitl::sendString("<#PROVE#>");
    QYBNSocketUitl::sendInt(account.uid);
    sendBytes(proof->publicKey);
    sendBytes(proof->signature);
}

void sendNewAccount(const std::string& challenge, const AccountSettings& account) {
    // A key whose registration got no answer is registered again.
    std::optional<ed::Seed> seed = account.key ? account.key : newStoredKey(false);
    std::optional<Signed> proof = seed ? signWith(*seed, challenge, 0) : std::nullopt;
    if (!proof) {
        giveUp("no key to make an account with");
        return;
    }
    state().stage = Stage::NewAccount;
    QYBNSocketUitl::LoginMessage message;
    QYBNSocketUitl::sendString("<#NEW_ACCOUNT#>");
    sendBytes(proof->publicKey);
    sendBytes(proof->signature);
}

}  // namespace

void AccountLogin::setup(Mode mode) {
    state().mode = mode;
}

bool AccountLogin::usesKeys() {
    return state().mode == Mode::Keys;
}

void AccountLogin::useLinkCode(const std::string& typed) {
    // Kept in memory until the server accepts or refuses it, so a connection lost in between
    // leaves it for the next login. Input of only spaces and dashes becomes empty and counts as no
    // code.
    state().linkCode = normalizedCode(typed);
}

bool AccountLogin::hasLinkCode() {
    return !state().linkCode.empty();
}

void AccountLogin::setSignedAddress(const std::string& address) {
    state().signedAddress = address;
}

void AccountLogin::begin(const std::string& address) {
    State& s = state();
    s.address = s.signedAddress.empty() ? address : s.signedAddress;
    s.connection = QYBNSocketUitl::connectionId();
    // From here the game's own sends wait until connectAs releases them.
    QYBNSocketUitl::holdSends();
    askForChallenge();
}

void AccountLogin::onChallenge(std::uint64_t connection, const std::string& challenge) {
    if (!current(connection, Stage::Challenge)) {
        return;
    }
    const AccountSettings account = AccountSettings::load(engine::KeyValueStore::getInstance());
    // A typed code wins over a stored account: with uid 7 and a code this links, with uid 7 alone
    // it proves 7, and with uid 0 and no code it registers.
    if (hasLinkCode()) {
        sendLink(challenge, account);
    } else if (account.uid > 0) {
        sendProof(challenge, account);
    } else {
        sendNewAccount(challenge, account);
    }
}

void AccountLogin::onProved(std::uint64_t connection, int uid) {
    if (!current(connection, Stage::Proof)) {
        return;
    }
    if (uid != state().provingUid) {
        giveUp("the server proved another uid than the one asked for");
        return;
    }
    engine::log("AccountLogin: signed in as %d", uid);
    // Connected first, so whatever the notification's observers send follows "<#CONNECT#>".
    connectAs(uid);
    postNumber(notifications::kAccountProven, uid);
}

void AccountLogin::onAccountMade(std::uint64_t connection, int uid) {
    if (!current(connection, Stage::NewAccount)) {
        return;
    }
    if (uid <= 0) {
        giveUp("the server made an account without a uid");
        return;
    }
    if (!AccountSettings::saveUid(engine::KeyValueStore::getInstance(), uid)) {
        // The key is stored; the next start registers it again.
        engine::log("AccountLogin: the settings file did not take the new uid %d", uid);
    }
    engine::log("AccountLogin: a new account, uid %d", uid);
    connectAs(uid);
    postNumber(notifications::kAccountMade, uid);
}

void AccountLogin::onLinked(std::uint64_t connection, int uid) {
    if (!current(connection, Stage::Link)) {
        return;
    }
    // Cleared before the outcome is known: the server has accepted the code, so a later login must
    // not offer it again even if storing fails.
    state().linkCode.clear();
    // A uid of 0 or less stops here and never reaches the settings.
    if (uid <= 0 || !AccountSettings::adoptLinkKey(engine::KeyValueStore::getInstance(), uid)) {
        giveUp("the linked account could not be stored");
        return;
    }
    engine::log("AccountLogin: this device is linked to uid %d", uid);
    connectAs(uid);
    postNumber(notifications::kAccountLinked, uid);
}

void AccountLogin::onLinkRefused(std::uint64_t connection, int reason) {
    // The server closes the connection after it: it may be gone already.
    if (connection == 0 || connection != state().connection || state().stage != Stage::Link) {
        return;
    }
    engine::log("AccountLogin: the link code was refused (%s)", linkRefusalName(reason).c_str());
    state().linkCode.clear();
    // Without this, sendLink would offer the same key again with the next code.
    AccountSettings::dropLinkKey(engine::KeyValueStore::getInstance());
    state().stage = Stage::None;
    // The server closes the connection; the next login is this device's
    // own account's.
    postNumber(notifications::kLinkRefused, reason);
}

void AccountLogin::onProofRefused(std::uint64_t connection, int reason) {
    // Any running stage is accepted, since a link or a registration carries a proof too. Only the
    // remembered id is compared, so the refusal still counts after the connection has closed.
    if (connection != state().connection || state().stage == Stage::None) {
        return;
    }
    engine::log("AccountLogin: the server refused the proof (reason %d)", reason);
    state().stage = Stage::None;
    // An unknown key stays unknown: trying again by itself would only count
    // as failures against this address.
    if (reason == 2) {
        state().stopped = kSignedOut;
    }
    postNumber(notifications::kProofRefused, reason);
}

void AccountLogin::onKicked(int reason) {
    engine::log("AccountLogin: %s",
                reason == 2 ? "signed out by another device" : "signed in elsewhere");
    // Set before posting, so observers already find logins stopped. Reason 2 is kept as signed
    // out; any other number, say 7, is stored as signed in elsewhere, while the notification
    // carries the number received.
    state().stopped = reason == kSignedOut ? kSignedOut : kSignedInElsewhere;
    postNumber(notifications::kSignedOutHere, reason);
}

bool AccountLogin::loginsStopped() {
    return state().stopped.load() != 0;
}

int AccountLogin::stopReason() {
    return state().stopped.load();
}

void AccountLogin::resumeLogins() {
    // Only lifts the block; the caller still has to start a login.
    state().stopped = 0;
}

// Layout: prefix, challenge, address length, address, uid. With a 32-byte challenge, "host:9000"
// and uid 7 that is 12 + 32 + 4 + 9 + 4 = 61 bytes, ending in 07 00 00 00. The length fixes where
// the address ends. Any change in order or width makes the server's check fail.
std::string AccountLogin::signedMessage(const std::string& challenge, const std::string& address,
                                        int uid) {
    std::string message(kSignedPrefix);
    message += challenge;
    putInt(message, static_cast<int>(address.size()));
    message += address;
    putInt(message, uid);
    return message;
}

std::string AccountLogin::normalizedCode(const std::string& typed) {
    std::string code;
    for (char c : typed) {
        if (c == ' ' || c == '-') {
            continue;
        }
        // "ab-12 cd" becomes "AB12CD". The cast is needed because toupper is undefined for
        // negative char values; other characters are kept, and the length is not checked.
        code.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return code;
}

std::string AccountLogin::linkRefusalName(int reason) {
    switch (reason) {
        case 1:
            return "unknown";
        case 2:
            return "expired";
        case 3:
            return "used";
        case 4:
            return "limit";
        default:
            return "reason " + std::to_string(reason);
    }
}

void AccountLogin::resetForTest() {
    State& s = state();
    s.mode = Mode::Compatibility;
    s.linkCode.clear();
    s.address.clear();
    s.signedAddress.clear();
    // With 0 here, a reply still queued from an earlier login is dropped. Keys and uids in the
    // settings store are left alone.
    s.connection = 0;
    s.stage = Stage::None;
    s.provingUid = 0;
    s.stopped = 0;
}
