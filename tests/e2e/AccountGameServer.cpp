/*
 * Plays the account side of a game server on loopback, so that logins by device key can run
 * against tables held in memory and be counted. One thread accepts, and each connection gets a
 * thread of its own that reads a tag and hands it to handle() until that returns false. A
 * connection asks for a challenge, signs it to prove a key, then logs in with the uid it proved;
 * lobby requests are answered after that. Accounts, keys, link codes, counters and the client list
 * are shared by these threads under mutex_.
 */
#include "AccountGameServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>

#include "engine/crypto/Ed25519.h"
#include "tests/support/Loopback.h"
#include "tests/support/WireBytes.h"

namespace e2e {
namespace {

using mivo::test::I;
using mivo::test::T;

// Bounds how long a blocked accept or read takes to notice stopping_, and so how long the
// destructor waits.
constexpr int kPollMs = 50;
constexpr std::int32_t kLongestField = 1 << 16;
// Exactly 32 letters, as the link code below takes its index modulo 32; I, O, 0 and 1 are left
// out.
constexpr const char* kCodeLetters = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

// Int fields of the phone's requests the lobby and a match send.
int intFieldsOf(const std::string& tag) {
    // These ints must be read even though nothing uses them: left in the stream, they would be
    // taken for the length of the next tag.
    static const std::map<std::string, int> fields = {
        {"<#JIANGLI#>", 1},     {"<#ADD_LIGHT_BEAN#>", 1}, {"<#FIGHT#>", 1},
        {"<#FIGHT_AGREE#>", 1}, {"<#FIGHT_UN_AGREE#>", 1}, {"<#RECONNECT_PK#>", 2},
        {"<#RETURN_GAME#>", 1}, {"<#QUIT_TO_MENU#>", 1},
    };
    auto found = fields.find(tag);
    return found == fields.end() ? 0 : found->second;
}

std::string challengeBytes() {
    // The seed type is borrowed as a 32-byte random buffer; the answer to "<#CHALLENGE#>"
    // announces that same length.
    engine::ed25519::Seed random{};
    engine::ed25519::makeSeed(random);  // 32 bytes from the system's source
    return std::string(random.begin(), random.end());
}

}  // namespace

// One connection, read only by its own thread but written to by others as well. The server's list
// keeps it until the server goes, so the descriptor is not closed, nor its number reused, while
// another thread may still send on it. It refers to the server's stop flag and must not outlive
// it.
struct AccountGameServer::Client {
    Client(int socket, const std::atomic<bool>& stop) : fd(socket), stopping(stop) {}
    ~Client() { ::close(fd); }

    // Gives exactly `count` bytes, or nothing when the peer closes, the socket fails or the server
    // stops.
    std::optional<std::string> read(std::size_t count) {
        std::string bytes;
        while (bytes.size() < count) {
            pollfd p{fd, POLLIN, 0};
            if (stopping.load()) {
                return std::nullopt;
            }
            if (::poll(&p, 1, kPollMs) <= 0) {
                continue;
            }
            char buffer[4096];
            // Asking for no more than is missing leaves the bytes of the next field in the socket,
            // as there is no buffer between calls.
            ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
            if (n <= 0) {
                return std::nullopt;
            }
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    }
    std::optional<std::int32_t> readInt() {
        std::optional<std::string> b = read(4);
        if (!b) {
            return std::nullopt;
        }
        // Little-endian: 2C 01 00 00 is 44 + 256 = 300. Without the unsigned char step a byte from
        // 0x80 up could be sign-extended and spoil the higher bits.
        auto u = [&](int i) { return std::uint32_t{static_cast<unsigned char>((*b)[i])}; };
        return static_cast<std::int32_t>(u(0) | (u(1) << 8) | (u(2) << 16) | (u(3) << 24));
    }
    std::optional<std::string> readBytes() {
        std::optional<std::int32_t> length = readInt();
        // Checked before the cast to size_t, where a negative length would become a huge one.
        if (!length || *length < 0 || *length > kLongestField) {
            return std::nullopt;
        }
        return *length == 0 ? std::string() : read(static_cast<std::size_t>(*length));
    }
    bool send(const std::string& bytes) {
        // Keeps a message from another thread, such as "<#LINK_USED#>", from landing inside a
        // half-sent answer. Taken after mutex_ where both are held, so nothing under it may lock
        // mutex_.
        std::lock_guard<std::mutex> lock(sending);
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // May take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished peer
            // into an error instead of a SIGPIPE that would end the process.
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Told why, then closed (another thread's read sees the end).
    void sendAway(int reason) {
        send(T("<#KICKED#>") + I(reason));
        ::shutdown(fd, SHUT_RDWR);
    }

    const int fd;
    const std::atomic<bool>& stopping;
    std::mutex sending;
    std::string challenge;  // empty: none to prove with
    std::string publicKey;  // of the proof
    int proven = 0;         // the uid this connection proved
    int loggedIn = 0;       // the uid of its "<#CONNECT#>"
    // Cleared when the serving thread ends; the client stays listed, so every scan of the list has
    // to check it.
    bool open = true;
};

AccountGameServer::AccountGameServer() {
    listener_ = mivo::test::listenOnLoopback(port_);
    if (listener_ >= 0) {
        acceptor_ = std::thread([this] { run(); });
    }
}

AccountGameServer::~AccountGameServer() {
    // The acceptor is joined first because it alone adds to threads_. mutex_ is not held here:
    // each serving thread needs it to finish.
    stopping_ = true;
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    for (std::thread& t : threads_) {
        t.join();
    }
    if (listener_ >= 0) {
        ::close(listener_);
    }
}

int AccountGameServer::accountsMade() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return accountsMade_;
}
int AccountGameServer::proofsAccepted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return proofsAccepted_;
}
int AccountGameServer::proofsRefused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return proofsRefused_;
}
int AccountGameServer::unprovenLogins() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return unprovenLogins_;
}
std::multiset<int> AccountGameServer::loggedIn() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::multiset<int> uids;
    // A multiset, so a uid held by two connections at once would show twice.
    for (const auto& c : clients_) {
        if (c->open && c->loggedIn != 0) {
            uids.insert(c->loggedIn);
        }
    }
    return uids;
}
std::size_t AccountGameServer::keysOf(int uid) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = keys_.find(uid);
    return found == keys_.end() ? 0 : found->second.size();
}

void AccountGameServer::run() {
    while (!stopping_.load()) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0) {
            continue;
        }
        // Close-on-exec, so a program started meanwhile does not inherit the socket and hold the
        // connection open.
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        auto client = std::make_shared<Client>(fd, stopping_);
        std::lock_guard<std::mutex> lock(mutex_);
        clients_.push_back(client);
        threads_.emplace_back([this, client] { serve(client); });
    }
}

void AccountGameServer::serve(const std::shared_ptr<Client>& client) {
    for (;;) {
        std::optional<std::string> tag = client->readBytes();
        if (!tag || !handle(*client, *tag)) {
            break;
        }
    }
    // The shutdown below tells the peer at once, while the descriptor itself waits for ~Client.
    std::lock_guard<std::mutex> lock(mutex_);
    client->open = false;
    ::shutdown(client->fd, SHUT_RDWR);
}

// False ends the connection.
bool AccountGameServer::handle(Client& c, const std::string& tag) {
    // Part of the signed message, so a proof made for another address or port does not verify
    // here.
    const std::string address = "127.0.0.1:" + std::to_string(port_);
    // A proof over this connection's challenge, used up either way.
    auto proofHolds = [&](int uid, const std::string& key, const std::string& signature) {
        engine::ed25519::PublicKey pk{};
        engine::ed25519::Signature sig{};
        // The sizes must match before the copies into the fixed arrays.
        if (c.challenge.empty() || key.size() != pk.size() || signature.size() != sig.size()) {
            return false;
        }
        std::copy(key.begin(), key.end(), pk.begin());
        std::copy(signature.begin(), signature.end(), sig.begin());
        const std::string message = std::string("MIVO-LOGIN-1") + c.challenge +
                                    I(static_cast<int>(address.size())) + address + I(uid);
        c.challenge.clear();
        return engine::ed25519::verify(pk, message, sig);
    };
    // Locks mutex_ itself, so it must not be called with that lock held.
    auto refuse = [&](int reason) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++proofsRefused_;
        c.send(T("<#PROOF_REFUSED#>") + I(reason));
        return false;
    };

    if (tag == "<#CHALLENGE#>") {
        std::optional<std::int32_t> version = c.readInt();
        if (!version || *version != 1) {
            return false;
        }
        c.challenge = challengeBytes();
        return c.send(T(tag) + I(32) + c.challenge);
    }
    if (tag == "<#NEW_ACCOUNT#>" || tag == "<#PROVE#>" || tag == "<#USE_LINK#>") {
        // The fields are read in wire order: a uid or a code if the tag has one, then key and
        // signature.
        std::optional<std::int32_t> uid = tag == "<#PROVE#>" ? c.readInt() : 0;
        std::optional<std::string> code = tag == "<#USE_LINK#>" ? c.readBytes() : "";
        std::optional<std::string> key = c.readBytes();
        std::optional<std::string> signature = c.readBytes();
        if (!uid || !code || !key || !signature) {
            return false;
        }
        if (!proofHolds(*uid, *key, *signature)) {
            return refuse(1);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        int account = *uid;
        if (tag == "<#NEW_ACCOUNT#>") {
            account = nextUid_++;
            ++accountsMade_;
        } else if (tag == "<#USE_LINK#>") {
            // A code works once: it is erased when found, and the devices logged in to its account
            // are told. An unknown code is not counted as a refused proof.
            auto found = linkCodes_.find(*code);
            if (found == linkCodes_.end()) {
                c.send(T("<#LINK_REFUSED#>") + I(1));
                return false;
            }
            account = found->second;
            linkCodes_.erase(found);
            for (const auto& other : clients_) {
                if (other->open && other->loggedIn == account) {
                    other->send(T("<#LINK_USED#>"));
                }
            }
        } else if (keys_[account].count(*key) == 0) {
            // The signature held, but the key is not one of this account's: reason 2, where a
            // failed signature gets 1. Written out because refuse() would lock mutex_ a second
            // time.
            ++proofsRefused_;
            c.send(T("<#PROOF_REFUSED#>") + I(2));
            return false;
        }
        for (auto& [owner, held] : keys_) {
            held.erase(*key);  // a key belongs to one account
        }
        // After "<#PROVE#>" this puts back the key the loop just removed; after a link it
        // completes the move from a former account.
        keys_[account].insert(*key);
        ++proofsAccepted_;
        c.proven = account;
        c.publicKey = *key;
        const char* answer = tag == "<#NEW_ACCOUNT#>" ? "<#NEW_ACCOUNT#>"
                             : tag == "<#PROVE#>"     ? "<#PROVED#>"
                                                      : "<#LINKED#>";
        return c.send(T(answer) + I(account));
    }
    if (tag == "<#CONNECT#>") {
        std::optional<std::int32_t> uid = c.readInt();
        if (!uid) {
            return false;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // Closed without an answer; only the counter tells of it.
        if (*uid != c.proven) {
            ++unprovenLogins_;
            return false;
        }
        // A second login replaces the first, which is told so.
        for (const auto& other : clients_) {
            if (other.get() != &c && other->open && other->loggedIn == *uid) {
                other->sendAway(1);
                // Cleared here so that loggedIn() stops counting it before its own thread has
                // noticed the shutdown.
                other->loggedIn = 0;
            }
        }
        c.loggedIn = *uid;
        return true;
    }
    if (tag == "<#LINK_CODE#>") {
        std::lock_guard<std::mutex> lock(mutex_);
        if (c.loggedIn == 0) {
            return false;
        }
        std::string code;
        // Writes the counter in base 32, lowest digit first, each place shifted by 7 more: 0 gives
        // "AHQX6DLT" and 1 gives "BHQX6DLT", so successive codes differ.
        for (int i = 0, n = nextCode_++; i < 8; ++i, n /= 32) {
            code.push_back(kCodeLetters[(n + i * 7) % 32]);
        }
        linkCodes_[code] = c.loggedIn;
        return c.send(T(tag) + T(code) + I(600));
    }
    if (tag == "<#SIGN_OUT_OTHERS#>") {
        std::lock_guard<std::mutex> lock(mutex_);
        if (c.loggedIn == 0) {
            return false;
        }
        std::set<std::string>& held = keys_[c.loggedIn];
        // Counted before the set is cut down to this connection's key: with two keys held, 1 is
        // reported.
        const int dropped = static_cast<int>(held.size()) - 1;
        held = {c.publicKey};
        for (const auto& other : clients_) {
            if (other.get() != &c && other->open && other->loggedIn == c.loggedIn) {
                other->sendAway(2);
                other->loggedIn = 0;
            }
        }
        return c.send(T("<#SIGNED_OUT#>") + I(dropped));
    }
    // Done before the login check and the answers, so the next read starts at a tag.
    for (int i = 0; i < intFieldsOf(tag); ++i) {
        if (!c.readInt()) {
            return false;
        }
    }
    if (c.loggedIn == 0) {
        return tag == "<-jump->";  // nothing else before the login
    }
    if (tag == "<#GET_USER_INFO#>") {
        // The name comes from the uid, "Player7" for 7; the rest is the same for every account.
        return c.send(T(tag) + T("Player" + std::to_string(c.loggedIn)) + T("nopic") + I(3) +
                      I(10) + I(100) + I(500));
    }
    if (tag == "<#U_FRIENDS#>") {
        return c.send(T(tag) + I(0));
    }
    if (tag == "<#QUERY_ONLINE#>") {
        return c.send(T(tag) + I(2));
    }
    // Other tags are accepted silently, which keeps the connection up.
    return true;
}

}  // namespace e2e
