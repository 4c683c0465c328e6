/*
 * Keeps each process's view of who is online across the cluster, and where, in step with the
 * others over the broker. A change of a player here goes out through changed(); received() takes
 * in the others' changes, records in remote_ which process holds each player and passes the state
 * on to presence_. beat() publishes this process's own player count and forgets processes that
 * fell silent, which takes their players offline here. start() sets all of this going.
 */
#include "server/cluster/SharedPresence.h"

#include <cstdio>
#include <sstream>

#include "server/cluster/Broker.h"
#include "server/game/Presence.h"

namespace mivo::server {
namespace {

// Every process hears these; a message names its sender on its first line.
const char* const kStates = "mivo.presence";       // lines "uid state friend,friend,…"
const char* const kCount = "mivo.presence.count";  // "count"
const char* const kAsk = "mivo.presence.ask";      // a joining process's question

// Four times a second: the count is also the sign of life that ends a fight
// whose room's process died (Relay), and a beat that is merely late must
// not look like a death.
constexpr auto kBeat = std::chrono::milliseconds(250);
// Twelve beats in a row missed; a state message counts as a sign of life too.
constexpr auto kGone = std::chrono::seconds(3);

// Player 7 in state 1 with friends 3 and 9 gives "7 1 3,9"; without friends the line ends after
// the space that follows the state.
std::string line(int32_t uid, int32_t state, const std::vector<int32_t>& friends) {
    std::string out = std::to_string(uid) + " " + std::to_string(state) + " ";
    for (std::size_t k = 0; k < friends.size(); ++k) {
        if (k != 0) {
            out += ',';
        }
        out += std::to_string(friends[k]);
    }
    return out + "\n";
}

}  // namespace

SharedPresence::SharedPresence(asio::io_context& io, Broker& broker, Presence& presence)
    : broker_(broker), presence_(presence), timer_(io) {}

void SharedPresence::start() {
    presence_.share(this);
    broker_.subscribe(kStates, [this](const Broker::Message& m) { received(m.data); });
    broker_.subscribe(kCount, [this](const Broker::Message& m) {
        const auto newline = m.data.find('\n');
        if (newline == std::string::npos) {
            return;
        }
        const std::string from = m.data.substr(0, newline);
        if (from == broker_.name()) {
            return;
        }
        Process& process = processes_[from];
        process.count = std::atoi(m.data.c_str() + newline + 1);
        process.heard = std::chrono::steady_clock::now();
        recount();
    });
    // The full list goes out on the common subject, so every other process hears it, not just the
    // one that asked. Asking comes after the subscriptions below, or the answers could arrive
    // before anyone here listens.
    broker_.subscribe(kAsk, [this](const Broker::Message& m) {
        if (m.data != broker_.name()) {
            publishAll(kStates);
        }
    });
    broker_.onReconnected([this] { broker_.publish(kAsk, broker_.name()); });
    broker_.publish(kAsk, broker_.name());
    beat();
}

// The friends are kept so that publishAll() can repeat them later. Going offline drops them here,
// but the message still carries them for the receivers.
void SharedPresence::changed(int32_t uid, int32_t state, const std::vector<int32_t>& friends) {
    if (state == 0) {
        friends_.erase(uid);
    } else {
        friends_[uid] = friends;
    }
    broker_.publish(kStates, broker_.name() + "\n" + line(uid, state, friends));
}

void SharedPresence::publishAll(const std::string& to) {
    std::string out = broker_.name() + "\n";
    for (const auto& [uid, state] : presence_.localStates()) {
        const auto known = friends_.find(uid);
        out += line(uid, state, known == friends_.end() ? std::vector<int32_t>{} : known->second);
    }
    broker_.publish(to, out);
}

void SharedPresence::received(const std::string& data) {
    std::istringstream in(data);
    std::string from;
    if (!std::getline(in, from) || from == broker_.name()) {
        return;
    }
    processes_[from].heard = std::chrono::steady_clock::now();
    std::string entry;
    while (std::getline(in, entry)) {
        int32_t uid = 0;
        int32_t state = 0;
        int used = 0;
        // %n is not counted in the result, so 2 means both numbers were read. For "7 1 3,9" it
        // sets `used` to 4, where the friends begin. A bad line is skipped alone; the rest of the
        // message still applies.
        if (std::sscanf(entry.c_str(), "%d %d %n", &uid, &state, &used) < 2 || state < 0 ||
            state > 2) {
            continue;
        }
        std::vector<int32_t> friends;
        for (const char* p = entry.c_str() + used; *p != '\0';) {
            char* end = nullptr;
            const long value = std::strtol(p, &end, 10);
            if (end == p) {
                break;
            }
            friends.push_back(static_cast<int32_t>(value));
            p = *end == ',' ? end + 1 : end;
        }
        const auto known = remote_.find(uid);
        if (state == 0) {
            // Only its owner's word counts: a player that moved on is
            // online elsewhere, whatever the process it left says.
            if (known == remote_.end() || known->second.process != from) {
                continue;
            }
            remote_.erase(known);
        } else {
            // The latest process to report a player online takes it over, even from another.
            remote_[uid] = {from, friends};
        }
        presence_.remote(uid, state, friends);
    }
}

void SharedPresence::beat() {
    // The presence's total includes the players elsewhere, so they are taken off: with 12 online
    // and 5 elsewhere, 7 is sent. Otherwise processes would count each other's players again with
    // each beat.
    broker_.publish(kCount,
                    broker_.name() + "\n" + std::to_string(presence_.onlineCount() - elsewhere()));
    const auto now = std::chrono::steady_clock::now();
    // Collected first, as forget() erases from the map this loop walks.
    std::vector<std::string> gone;
    for (const auto& [name, process] : processes_) {
        if (now - process.heard > kGone) {
            gone.push_back(name);
        }
    }
    for (const std::string& name : gone) {
        forget(name);
    }
    timer_.expires_after(kBeat);
    timer_.async_wait([this](const asio::error_code& error) {
        if (!error) {
            beat();
        }
    });
}

void SharedPresence::forget(const std::string& process) {
    processes_.erase(process);
    for (auto it = remote_.begin(); it != remote_.end();) {
        if (it->second.process == process) {
            const int32_t uid = it->first;
            // Taken out before the erase destroys the entry, as the presence still needs the list.
            const std::vector<int32_t> friends = std::move(it->second.friends);
            it = remote_.erase(it);
            presence_.remote(uid, 0, friends);
        } else {
            ++it;
        }
    }
    recount();
}

int32_t SharedPresence::elsewhere() const {
    int32_t sum = 0;
    for (const auto& [name, process] : processes_) {
        sum += process.count;
    }
    return sum;
}

void SharedPresence::recount() {
    presence_.setOnlineElsewhere(elsewhere());
}

}  // namespace mivo::server
