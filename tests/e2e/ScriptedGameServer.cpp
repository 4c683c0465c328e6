/*
 * Plays the server side of the game's protocol on one background thread: it accepts a connection,
 * reads tagged requests one after another and sends canned replies shaped by the script. Link
 * turns raw bytes into ints and length-prefixed texts, and gives up when the peer ends or the stop
 * flag is set. A second thread may push invitations through the same Link, so sends are serialised
 * by its mutex, and that thread is joined before the Link is destroyed. The test watches progress
 * through atomic counters and ends everything by destroying the server.
 */
#include "ScriptedGameServer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "tests/support/WireBytes.h"

namespace e2e {
namespace {

using mivo::test::I;
using mivo::test::T;
using Clock = std::chrono::steady_clock;

// Wait passed to accept and read; between two such waits the stop flag is looked at, so this also
// bounds how late a stop is noticed there.
constexpr std::chrono::milliseconds kPoll{50};
constexpr std::int32_t kLongestText = 1 << 20;

// Int fields after each tag the game sends (all others carry none).
const std::map<std::string, int>& intFields() {
    // A tag missing here is read as having no fields, so its ints would be taken for the length of
    // the next tag and the reading would fall out of step.
    static const std::map<std::string, int> fields = {
        {"<#CONNECT#>", 1},        {"<#JIANGLI#>", 1},
        {"<#ADD_LIGHT_BEAN#>", 1}, {"<#FIGHT#>", 1},
        {"<#FIGHT_AGREE#>", 1},    {"<#FIGHT_UN_AGREE#>", 1},
        {"<#FIGHT_IN_GAME#>", 1},  {"<#FIGHT_AGREE_INGAME#>", 1},
        {"<#QUIT_TO_MENU#>", 1},   {"<#RECONNECT_PK#>", 2},
        {"<#RETURN_GAME#>", 1},
    };
    return fields;
}

class Link {
  public:
    Link(mivo::test::LoopbackPeer& peer, const std::atomic<bool>& stopping)
        : peer_(peer), stopping_(stopping) {}

    // Gathers bytes over several polls until `count` is reached. The end of the client matters
    // only while bytes are still short, so data that arrived just before a close is still
    // returned.
    std::optional<std::string> read(std::size_t count) {
        std::string bytes;
        while (bytes.size() < count) {
            if (stopping_.load()) {
                return std::nullopt;
            }
            bytes += peer_.read(count - bytes.size(), kPoll);
            if (bytes.size() < count && peer_.clientEnded()) {
                return std::nullopt;
            }
        }
        return bytes;
    }
    std::optional<std::int32_t> readInt() {
        std::optional<std::string> b = read(4);
        if (!b) {
            return std::nullopt;
        }
        // Going through unsigned char stops bytes from 0x80 up from being sign-extended into the
        // higher ones. The order is little-endian: 2A 00 00 00 gives 42, and FF FF FF FF gives -1.
        auto u = [&](int i) { return std::uint32_t{static_cast<unsigned char>((*b)[i])}; };
        return static_cast<std::int32_t>(u(0) | (u(1) << 8) | (u(2) << 16) | (u(3) << 24));
    }
    std::optional<std::string> readText() {
        std::optional<std::int32_t> length = readInt();
        // A length of exactly 1,048,576 is still accepted. Anything outside the range gives
        // nothing, which serve() treats as the end of the connection.
        if (!length || *length < 0 || *length > kLongestText) {
            return std::nullopt;
        }
        return *length == 0 ? std::string() : read(static_cast<std::size_t>(*length));
    }
    /// The serving thread and a storm's: whole messages never interleave
    /// (the peer's socket is the serving thread's otherwise).
    bool send(const std::string& bytes) {
        std::lock_guard<std::mutex> lock(sending_);
        return !stopping_.load() && peer_.send(bytes);
    }

  private:
    mivo::test::LoopbackPeer& peer_;
    const std::atomic<bool>& stopping_;
    std::mutex sending_;
};

// The invitations of a storm, in batches every 10 ms, until the storm's
// time is up or the connection ends. Returns how many went out.
int sendInvitations(Link& link, const std::atomic<bool>& closed, int perSecond, double seconds,
                    const std::string& name, const std::string& address,
                    std::atomic<int>& sentCount) {
    constexpr auto kBatch = std::chrono::milliseconds(10);
    // There are 100 batches in a second, so a rate of 1000 gives 10 invitations each; the floor of
    // 1 keeps a lower rate from producing empty batches.
    const int perBatch = std::max(1, perSecond / 100);
    const Clock::time_point start = Clock::now();
    const Clock::time_point end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    int sent = 0;
    // The steps follow a fixed grid from `start`, not from the end of the last send, so a slow
    // send is caught up afterwards. At 1000 a second, 0.05 s gives 5 batches and 50 invitations.
    for (Clock::time_point next = start; next < end && !closed.load(); next += kBatch) {
        std::string batch;
        for (int i = 0; i < perBatch; ++i) {
            batch += T("<#FIGHT_APPLY#>") + I(1000 + sent + i) + T(name) + T(address) + I(4);
        }
        if (!link.send(batch)) {
            break;
        }
        sent += perBatch;
        // Published only after the batch has been sent, so a batch that fails is not counted.
        sentCount.store(sent);
        std::this_thread::sleep_until(next + kBatch);
    }
    return sent;
}

}  // namespace

ScriptedGameServer::ScriptedGameServer(Script script) : script_(std::move(script)) {
    if (peer_.listening()) {
        port_ = peer_.port();
        thread_ = std::thread([this] { run(); });
    }
}

// The flag must be set before the join, or run() would never leave its loop. The join keeps the
// members alive for as long as the thread uses them.
ScriptedGameServer::~ScriptedGameServer() {
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ScriptedGameServer::run() {
    while (!stopping_.load()) {
        if (!peer_.accept(kPoll)) {
            continue;
        }
        connections_.fetch_add(1);
        serve();
        peer_.closeClient();
    }
}

// One connection at a time: the game holds one, and closes it before it
// makes the next.
void ScriptedGameServer::serve() {
    Link link(peer_, stopping_);
    std::thread storm;
    std::atomic<bool> closed{false};
    // Declared last so that it is destroyed first: on each return from serve() it stops and joins
    // the storm while `closed` and `link` still exist. Destroying a joinable std::thread would
    // terminate the program.
    struct JoinStorm {
        std::thread& thread;
        std::atomic<bool>& closed;
        ~JoinStorm() {
            closed = true;
            if (thread.joinable()) {
                thread.join();
            }
        }
    } joinStorm{storm, closed};
    const std::string name = script_.text.empty() ? "Rival" : script_.text;
    const std::string address = script_.text.empty() ? "nopic" : script_.text;
    bool opponentSent = false;
    bool friendsAsked = false;  // and held back
    const auto sendFriends = [&] {
        bool sent = link.send(T("<#U_FRIENDS#>") + I(script_.friends));
        for (int i = 0; sent && i < script_.friends; ++i) {
            sent = link.send(I(100 + i) + T(name) + T(address) + I(2) + I(i % 2));
        }
        return sent;
    };
    for (;;) {
        std::optional<std::string> tag = link.readText();
        if (!tag) {
            return;
        }
        std::int32_t field = 0;
        auto found = intFields().find(*tag);
        for (int i = 0; found != intFields().end() && i < found->second; ++i) {
            std::optional<std::int32_t> value = link.readInt();
            if (!value) {
                return;
            }
            // Only the last int is kept. The reward reply echoes it, and that tag has a single
            // field.
            field = *value;
        }
        bool ok = true;
        if (*tag == "<#CONNECT#>" && script_.breakEveryLogin) {
            // The -1 stands where a text length is due. The loop then keeps reading until the game
            // ends the connection.
            ok = link.send(I(-1));
        } else if (*tag == "<#GET_USER_INFO#>") {
            ok = link.send(T(*tag) + T(name) + T(address) + I(3) + I(10) + I(100) + I(500));
            if (ok && script_.invite) {
                ok = link.send(T("<#FIGHT_APPLY#>") + I(77) + T(name) + T(address) + I(4));
            }
            // A thread that has finished stays joinable until it is joined, so a repeated profile
            // request on this connection starts no second storm.
            if (ok && script_.invitesPerSecond > 0 && !storm.joinable()) {
                storm = std::thread([this, &link, &closed, name, address] {
                    sendInvitations(link, closed, script_.invitesPerSecond, script_.stormSeconds,
                                    name, address, invitationsSent_);
                    stormOver_ = true;
                });
            }
        } else if (*tag == "<#U_FRIENDS#>") {
            if (script_.friendsAfterOpponent && !opponentSent) {
                friendsAsked = true;
            } else {
                ok = sendFriends();
            }
        } else if (*tag == "<#QUERY_ONLINE#>") {
            ok = link.send(T(*tag) + I(42));
        } else if (*tag == "<#GET_RANDOM_PLAYER#>") {
            std::string answer = T(*tag) + I(900000001) + T(name) + T(address) + I(3) + I(0) + I(5);
            for (int stage = 0; stage < 7; ++stage) {
                answer += I(100);
            }
            ok = link.send(answer);
            opponentSent = true;
            if (ok && friendsAsked) {
                friendsAsked = false;
                ok = sendFriends();
            }
        } else if (*tag == "<#JIANGLI#>") {
            ok = link.send(T("<#RESULT#>") + I(field) + I(3) + I(20) + I(100) + I(510) + I(10) +
                           I(10));
        } else if (*tag == "<#FIGHT_UN_AGREE#>") {
            refusalsRead_.fetch_add(1);
        } else if (*tag == "<#EXTRACT_CARD#>") {
            ok = link.send(T(*tag) + I(1) + I(3) + I(1));
        }
        // Requests that match no branch are read and left unanswered with `ok` still true; only a
        // failed send ends the connection here.
        if (!ok) {
            return;
        }
    }
}

}  // namespace e2e
