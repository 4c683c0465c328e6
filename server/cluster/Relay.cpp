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

Relay::Relay(asio::io_context& io, Broker& broker, GameService& game, SharedPresence& presence,
             Logger& log, std::function<void(const std::function<void()>&)> staged)
    : broker_(broker),
      game_(game),
      presence_(presence),
      log_(log),
      staged_(std::move(staged)),
      timer_(io) {}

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

void Relay::roomNotice(int32_t uid, int32_t other, bool held) {
    const std::string process = presence_.processOf(other);
    if (held && !process.empty()) {
        roomProcess_[uid] = process;
    } else {
        roomProcess_.erase(uid);
    }
    staged_([this, uid, other, held] { game_.roomElsewhere(uid, other, held); });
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
    for (const auto& [uid, process] : roomProcess_) {
        if (presence_.silence(process) > kRoomSilence) {
            gone.push_back(uid);
        }
    }
    for (int32_t uid : gone) {
        log_.line("fight of uid %d ends: its room's process %s is silent", uid,
                  roomProcess_[uid].c_str());
        roomProcess_.erase(uid);
        staged_([this, uid] { game_.roomProcessGone(uid); });
    }
}

void Relay::roomHeld(int32_t uid, int32_t other, bool held) {
    const std::string process = presence_.processOf(uid);
    if (!process.empty()) {
        // On the bytes' subject: the notice must not pass the
        // "<#FIGHT_BEGIN#>" it goes with, nor the player's answers to it.
        broker_.publish(outSubject(process), "room " + std::to_string(uid) + " " +
                                                 std::to_string(other) + " " + (held ? "1" : "0"));
    }
}

void Relay::reward(int32_t uid, bool won, int32_t exp, int32_t nubi) {
    const std::string process = presence_.processOf(uid);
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

bool Relay::forward(int32_t there, int32_t from, const Request& request) {
    const std::string process = presence_.processOf(there);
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
        if (std::sscanf(data.c_str() + 5, "%d %d %d", &uid, &other, &held) != 3) {
            log_.line("relayed room notice dropped: \"%.40s\"", data.c_str());
            return;
        }
        roomNotice(uid, other, held != 0);
        return;
    }
    const auto newline = data.find('\n');
    int32_t uid = 0;
    if (newline == std::string::npos || std::sscanf(data.c_str(), "%d", &uid) != 1) {
        log_.line("relayed bytes dropped: no uid line");
        return;
    }
    // The player may have left this process since: then nobody here wants
    // them, as when a player here goes offline.
    if (Peer* peer = game_.presence().peerOf(uid)) {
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
