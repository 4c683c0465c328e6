#include "server/cluster/Relay.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "server/cluster/Broker.h"
#include "server/cluster/SharedPresence.h"
#include "server/core/Logger.h"
#include "server/game/GameService.h"
#include "server/game/Peer.h"

namespace mivo::server {
namespace {

std::string outSubject(const std::string& process) {
    return "mivo.relay.out." + process;
}
std::string inSubject(const std::string& process) {
    return "mivo.relay.in." + process;
}
std::string rewardSubject(const std::string& process) {
    return "mivo.relay.reward." + process;
}
std::string roomSubject(int32_t roomId) {
    return "mivo.room." + std::to_string(roomId);
}

// The answers to an invitation, which go to the inviter's process; the
// others go to the room's.
bool answersInvitation(RequestKind kind) {
    return kind == RequestKind::FightAgree || kind == RequestKind::FightUnAgree;
}

// The requests that answer an invitation or go to a room; each carries ints.
bool relayable(RequestKind kind) {
    switch (kind) {
        case RequestKind::FightAgree:
        case RequestKind::FightUnAgree:
        case RequestKind::ReadyToFinish:
        case RequestKind::AddPoint:
        case RequestKind::QuitGame:
        case RequestKind::FightInGame:
        case RequestKind::FightAgreeInGame:
        case RequestKind::QuitToMenu:
        case RequestKind::ReturnGame:
            return true;
        default:
            return false;
    }
}

}  // namespace

// A process counts itself every 250 ms: past this without a word its rooms
// are gone, sooner than the presence's own 3 s, as a fight must end for the
// survivor within 2 s; a live process's beat may be 1.25 s late.
constexpr auto kRoomSilence = std::chrono::milliseconds(1500);
constexpr auto kWatch = std::chrono::milliseconds(100);
// A rejoin's question may pass the presence change of the login before it
// (they come on subjects of their own): the room's process waits this long
// for the presence to place the player, looking this often. The asking
// process gives up later than that, and then answers the rejoin itself.
constexpr auto kRejoinPlacing = std::chrono::milliseconds(1000);
constexpr auto kRejoinLook = std::chrono::milliseconds(20);
constexpr auto kRejoinAnswer = std::chrono::milliseconds(2000);

Relay::Relay(asio::io_context& io, Broker& broker, GameService& game, SharedPresence& presence,
             Logger& log, std::function<void(const std::function<void()>&)> staged)
    : broker_(broker),
      game_(game),
      presence_(presence),
      log_(log),
      staged_(std::move(staged)),
      timer_(io),
      rejoinTimer_(io) {}

void Relay::start() {
    broker_.subscribe(outSubject(broker_.name()),
                      [this](const Broker::Message& m) { delivered(m.data); });
    broker_.subscribe(inSubject(broker_.name()),
                      [this](const Broker::Message& m) { relayed(m.data); });
    broker_.subscribe(rewardSubject(broker_.name()), [this](const Broker::Message& m) {
        int32_t uid = 0;
        int won = 0;
        int32_t exp = 0;
        int32_t nubi = 0;
        if (std::sscanf(m.data.c_str(), "%d %d %d %d", &uid, &won, &exp, &nubi) != 4) {
            log_.line("relayed reward dropped: \"%.40s\"", m.data.c_str());
            return;
        }
        staged_(
            [this, uid, won, exp, nubi] { game_.rewardFromElsewhere(uid, won != 0, exp, nubi); });
    });
    game_.presence().relayThrough(this);
    watch();
}

void Relay::roomNotice(int32_t uid, int32_t other, int held, const std::string& process,
                       bool over) {
    if (held != 0) {
        roomProcess_[uid] = process;
    } else {
        roomProcess_.erase(uid);
    }
    staged_([this, uid, other, held, over] {
        game_.roomElsewhere(uid, other, held != 0, over, held == 2);
    });
}

void Relay::watch() {
    timer_.expires_after(kWatch);
    timer_.async_wait(
        [this, due = std::chrono::steady_clock::now() + kWatch](const asio::error_code& error) {
            if (error) {
                return;
            }
            if (std::chrono::steady_clock::now() - due > kWatch) {
                // This thread was held up: the beats that came meanwhile wait
                // in the queue ahead of a posted check, not of this one.
                asio::post(timer_.get_executor(), [this] {
                    endSilentRooms();
                    watch();
                });
                return;
            }
            endSilentRooms();
            watch();
        });
}

void Relay::endSilentRooms() {
    std::vector<int32_t> gone;
    for (auto it = roomProcess_.begin(); it != roomProcess_.end();) {
        if (game_.presence().peerOf(it->first) == nullptr) {
            // Its connection here ended: the room is found again by its id
            // wherever it rejoins.
            it = roomProcess_.erase(it);
            continue;
        }
        if (presence_.silence(it->second) > kRoomSilence) {
            gone.push_back(it->first);
        }
        ++it;
    }
    for (int32_t uid : gone) {
        log_.line("fight of uid %d ends: its room's process %s is silent", uid,
                  roomProcess_[uid].c_str());
        roomProcess_.erase(uid);
        staged_([this, uid] { game_.roomProcessGone(uid); });
    }
}

void Relay::roomHeld(int32_t uid, int32_t other, bool held, bool over) {
    publishNotice(uid, other, held ? 1 : 0, over);
}

void Relay::roomStillHeld(int32_t uid, int32_t other, bool over) {
    publishNotice(uid, other, 2, over);
}

void Relay::publishNotice(int32_t uid, int32_t other, int held, bool over) {
    const std::string process = presence_.processOf(uid);
    if (!process.empty()) {
        // On the bytes' subject: the notice must not pass the
        // "<#FIGHT_BEGIN#>" it goes with, nor the player's answers to it.
        broker_.publish(outSubject(process),
                        "room " + std::to_string(uid) + " " + std::to_string(other) + " " +
                            std::to_string(held) + " " + broker_.name() + " " + (over ? "1" : "0"));
    }
}

void Relay::roomLives(int32_t roomId, bool lives) {
    if (!lives) {
        if (const auto found = roomSubscriptions_.find(roomId); found != roomSubscriptions_.end()) {
            // Drained: a rejoin the broker routed here just before is still
            // answered ("fight over"), not dropped to wait out its asker.
            broker_.drain(found->second);
            roomSubscriptions_.erase(found);
        }
        return;
    }
    const uint64_t id = broker_.subscribe(
        roomSubject(roomId), [this, roomId](const Broker::Message& m) { rejoinAsked(roomId, m); });
    if (id != 0) {
        roomSubscriptions_[roomId] = id;
    }
}

void Relay::rejoinElsewhere(int32_t uid, int32_t roomId) {
    broker_.request(roomSubject(roomId), std::to_string(uid) + " " + broker_.name(), kRejoinAnswer,
                    [this, uid, roomId](std::optional<Broker::Message> answer) {
                        if (answer && !answer->noResponders && answer->data == "ok") {
                            return;  // the answers come through the relay
                        }
                        staged_([this, uid, roomId] { game_.rejoinUnheld(uid, roomId); });
                    });
}

void Relay::rejoinAsked(int32_t roomId, const Broker::Message& message) {
    int32_t uid = 0;
    char process[128] = {};
    if (message.reply.empty() ||
        std::sscanf(message.data.c_str(), "%d %127s", &uid, process) != 2) {
        log_.line("rejoin question for room %d dropped: \"%.40s\"", roomId, message.data.c_str());
        return;
    }
    rejoins_.push_back(
        {uid, roomId, process, message.reply, std::chrono::steady_clock::now() + kRejoinPlacing});
    settleRejoins();
}

void Relay::settleRejoins() {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = rejoins_.begin(); it != rejoins_.end();) {
        const Rejoin rejoin = *it;
        if (presence_.processOf(rejoin.uid) == rejoin.process) {
            it = rejoins_.erase(it);
            staged_([this, rejoin] { game_.rejoinRelayed(rejoin.uid, rejoin.roomId); });
            broker_.publish(rejoin.reply, "ok");
        } else if (now >= rejoin.until) {
            it = rejoins_.erase(it);
            log_.line("rejoin of uid %d in fight room %d dropped: it is not known on process %s",
                      rejoin.uid, rejoin.roomId, rejoin.process.c_str());
            broker_.publish(rejoin.reply, "unknown");
        } else {
            ++it;
        }
    }
    if (!rejoins_.empty()) {
        rejoinTimer_.expires_after(kRejoinLook);
        rejoinTimer_.async_wait([this](const asio::error_code& error) {
            if (!error) {
                settleRejoins();
            }
        });
    }
}

void Relay::reward(int32_t uid, bool won, int32_t exp, int32_t nubi, const std::string& owner) {
    std::string process = presence_.processOf(uid);
    if (process.empty()) {
        process = owner;
    }
    if (process.empty()) {
        // Offline everywhere: paid here, under the account's claim.
        staged_([&] { game_.rewardFromElsewhere(uid, won, exp, nubi); });
        return;
    }
    if (process.empty()) {
        log_.line("reward of uid %d lost: no process holds it", uid);
        return;
    }
    char line[64];
    std::snprintf(line, sizeof line, "%d %d %d %d", uid, won ? 1 : 0, exp, nubi);
    broker_.publish(rewardSubject(process), line);
}

bool Relay::sendTo(int32_t uid, const std::string& bytes) {
    const std::string process = presence_.processOf(uid);
    if (process.empty()) {
        return false;
    }
    broker_.publish(outSubject(process), std::to_string(uid) + "\n" + bytes);
    return true;
}

bool Relay::sendToAnnounced(int32_t uid, const std::string& bytes) {
    const std::string process = presence_.processOf(uid);
    if (process.empty()) {
        return false;
    }
    broker_.publish(outSubject(process), "announced " + std::to_string(uid) + "\n" + bytes);
    return true;
}

bool Relay::forward(int32_t there, int32_t from, const Request& request) {
    std::string process = presence_.processOf(there);
    if (const auto room = roomProcess_.find(from);
        room != roomProcess_.end() && !answersInvitation(request.kind)) {
        // The room stays where it was opened; the other player may have
        // moved to another process since.
        process = room->second;
    }
    if (process.empty() || !relayable(request.kind)) {
        return false;
    }
    char line[96];
    std::snprintf(line, sizeof line, "%d %d %d %d %zu %zu\n", from, static_cast<int>(request.kind),
                  request.args[0], request.args[1], request.bytes[0].size(),
                  request.bytes[1].size());
    broker_.publish(inSubject(process), line + request.bytes[0] + request.bytes[1]);
    return true;
}

void Relay::delivered(const std::string& data) {
    if (data.rfind("room ", 0) == 0) {
        int32_t uid = 0;
        int32_t other = 0;
        int held = 0;
        char process[128] = {};
        int over = 0;
        if (std::sscanf(data.c_str() + 5, "%d %d %d %127s %d", &uid, &other, &held, process,
                        &over) != 5 ||
            held < 0 || held > 2) {
            log_.line("relayed room notice dropped: \"%.40s\"", data.c_str());
            return;
        }
        roomNotice(uid, other, held, process, over != 0);
        return;
    }
    const bool announcedOnly = data.rfind("announced ", 0) == 0;
    const auto newline = data.find('\n');
    int32_t uid = 0;
    if (newline == std::string::npos ||
        std::sscanf(data.c_str() + (announcedOnly ? 10 : 0), "%d", &uid) != 1) {
        log_.line("relayed bytes dropped: no uid line");
        return;
    }
    // The player may have left this process since: then nobody here wants
    // them, as when a player here goes offline.
    if (Peer* peer = game_.presence().peerOf(uid);
        peer != nullptr && (!announcedOnly || peer->announced())) {
        peer->send(data.substr(newline + 1));
    }
}

void Relay::relayed(const std::string& data) {
    int32_t from = 0;
    int kind = 0;
    Request request;
    std::size_t first = 0;
    std::size_t second = 0;
    const auto newline = data.find('\n');
    if (newline == std::string::npos ||
        std::sscanf(data.c_str(), "%d %d %d %d %zu %zu", &from, &kind, &request.args[0],
                    &request.args[1], &first, &second) != 6 ||
        data.size() - newline - 1 != first + second) {
        log_.line("relayed request dropped: \"%.40s\"", data.c_str());
        return;
    }
    request.bytes[0] = data.substr(newline + 1, first);
    request.bytes[1] = data.substr(newline + 1 + first, second);
    request.kind = static_cast<RequestKind>(kind);
    if (!relayable(request.kind)) {
        log_.line("relayed request of uid %d dropped: kind %d does not travel", from, kind);
        return;
    }
    staged_([this, from, request] {
        game_.handleRelayed(from, request, std::chrono::steady_clock::now());
    });
}

}  // namespace mivo::server
