/*
 * Turns account changes into short text messages between server processes, and turns received ones
 * back into game calls. Outgoing, the game calls the AccountChanges overrides, which publish to
 * the process that presence names for a player or to the subject all processes share. Incoming,
 * received() and keysNews() parse the text and pass the game call to staged_. start() comes after
 * Broker::start(), because subscribing needs the broker's connection.
 */
#include "server/cluster/AccountNews.h"

#include <chrono>
#include <cstdio>

#include "server/cluster/Broker.h"
#include "server/cluster/SharedPresence.h"
#include "server/core/Logger.h"
#include "server/game/GameService.h"

namespace mivo::server {
namespace {

std::string newsSubject(const std::string& process) {
    return "mivo.accounts.news." + process;
}
const char* const kKeys = "mivo.accounts.keys";

}  // namespace

AccountNews::AccountNews(Broker& broker, GameService& game, SharedPresence& presence, Logger& log,
                         std::function<void(const std::function<void()>&)> staged)
    : broker_(broker), game_(game), presence_(presence), log_(log), staged_(std::move(staged)) {}

// The subscription ids are not kept and both handlers capture this, so the object must outlive
// every delivery by the broker.
void AccountNews::start() {
    broker_.subscribe(newsSubject(broker_.name()),
                      [this](const Broker::Message& m) { received(m.data); });
    broker_.subscribe(kKeys, [this](const Broker::Message& m) { keysNews(m.data); });
    game_.joinCluster(this);
}

bool AccountNews::toOwner(int32_t uid, const std::string& data) {
    const std::string process = presence_.processOf(uid);
    if (process.empty()) {
        return false;
    }
    broker_.publish(newsSubject(process), data);
    return true;
}

void AccountNews::linkUsed(int32_t maker, const std::string& code) {
    toOwner(maker, "link " + std::to_string(maker) + " " + code);
}

void AccountNews::friendshipChanged(int32_t uid, int32_t other, const std::string& otherName,
                                    bool added) {
    if (!toOwner(uid, "friend " + std::to_string(uid) + " " + std::to_string(other) +
                          (added ? " 1 " : " 0 ") + otherName)) {
        log_.line("friendship of %d and %d: no process holds %d to tell", other, uid, uid);
    }
}

// An empty `kept` still leaves the second space, without which keysNews() drops the message.
void AccountNews::keysDropped(int32_t uid, const std::string& kept) {
    broker_.publish(kKeys, broker_.name() + " " + std::to_string(uid) + " " + kept);
}

void AccountNews::received(const std::string& data) {
    int32_t uid = 0;
    int32_t other = 0;
    int added = 0;
    int used = 0;
    char code[16] = {};
    // %15s leaves room for the terminator in the 16 bytes; a longer code would be cut.
    if (std::sscanf(data.c_str(), "link %d %15s", &uid, code) == 2) {
        staged_([this, text = std::string(code)] { game_.linkUsedElsewhere(text); });
        return;
    }
    // sscanf does not count %n in its result, so `used` is checked separately. For "friend 12 34 1
    // Ann" it is 15, the offset of "Ann"; taking the rest from there keeps spaces inside a name.
    if (std::sscanf(data.c_str(), "friend %d %d %d %n", &uid, &other, &added, &used) == 3 &&
        used > 0) {
        staged_([this, uid, other, added, name = data.substr(static_cast<std::size_t>(used))] {
            game_.friendshipChangedElsewhere(uid, other, name, added != 0,
                                             std::chrono::steady_clock::now());
        });
        return;
    }
    log_.line("account news dropped: \"%.40s\"", data.c_str());
}

void AccountNews::keysNews(const std::string& data) {
    const auto first = data.find(' ');
    // In "east 12 a b", first is 4 and second is 7: the account is 12 and kept is "a b". A space
    // in the process name would shift both.
    const auto second = first == std::string::npos ? first : data.find(' ', first + 1);
    int32_t uid = 0;
    if (second == std::string::npos || std::sscanf(data.c_str() + first + 1, "%d", &uid) != 1) {
        log_.line("key news dropped: no account in it");
        return;
    }
    if (data.compare(0, first, broker_.name()) == 0 && first == broker_.name().size()) {
        return;  // this process's own, acted on where it was made
    }
    staged_([this, uid, kept = data.substr(second + 1)] { game_.keysDroppedElsewhere(uid, kept); });
}

}  // namespace mivo::server
