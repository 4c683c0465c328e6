#include "server/cluster/Ownership.h"

#include <algorithm>
#include <utility>

#include "server/cluster/Broker.h"
#include "server/core/Logger.h"
#include "server/game/GameService.h"
#include "server/store/Store.h"

namespace mivo::server {
namespace {

// A process killed a moment ago still has its subscriptions until the broker
// has seen its connection drop, and a claim the broker hands to it then is
// never answered: asked again a little later, the broker says "no
// responders". A live owner answers every time it is asked.
constexpr auto kAskAgain = std::chrono::milliseconds(250);

}  // namespace

Ownership::Ownership(Broker& broker, GameService& game, Store& store, Logger& log,
                     std::chrono::milliseconds claimTimeout, Stage stage)
    : broker_(broker),
      game_(game),
      store_(store),
      log_(log),
      claimTimeout_(claimTimeout),
      stage_(std::move(stage)) {}

std::string Ownership::subjectOf(int32_t uid) {
    return "mivo.account." + std::to_string(uid);
}

void Ownership::claim(int32_t uid, std::function<void(ClaimOutcome)> done) {
    claiming_.emplace(uid, false);
    listen(uid);  // listening before asking: a claim at the same time is heard
    ask(uid, std::chrono::steady_clock::now(), std::move(done));
}

void Ownership::claimToPay(int32_t uid, std::function<void(ClaimOutcome)> done) {
    paying_.insert(uid);
    claim(uid, std::move(done));
}

void Ownership::ask(int32_t uid, std::chrono::steady_clock::time_point asked,
                    std::function<void(ClaimOutcome)> done) {
    const auto left = claimTimeout_ - std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - asked);
    const std::string data = (paying_.count(uid) != 0 ? "pay " : "") + broker_.name();
    broker_.request(
        subjectOf(uid), data, std::max(std::min(left, kAskAgain), kAskAgain / 10),
        [this, uid, asked, left,
         done = std::move(done)](std::optional<Broker::Message> answer) mutable {
            // Until the login completes (held) a racing claim is still
            // weighed against this one.
            const auto state = claiming_.find(uid);
            if (!answer && broker_.connected() && left > kAskAgain && state != claiming_.end() &&
                !state->second) {
                ask(uid, asked, std::move(done));
                return;
            }
            paying_.erase(uid);
            const bool lost = state != claiming_.end() && state->second;
            const bool refused = answer && answer->data.rfind("refused ", 0) == 0;
            if (lost || refused) {
                if (state != claiming_.end()) {
                    claiming_.erase(state);
                }
                // The winner of a race is the account's owner now.
                const std::string by = "refused by process ";
                if (refused && answer->data.rfind(by, 0) == 0) {
                    stage_([&] { game_.accountMoved(uid, answer->data.substr(by.size())); });
                }
                stage_([&] { done(ClaimOutcome::Lost); });
                return;
            }
            if (!answer && !broker_.connected()) {
                log_.line(
                    "uid %d: broker unreachable, logged in without asking the other "
                    "processes",
                    uid);
                settle(std::move(done), ClaimOutcome::Free);
                return;
            }
            if (!answer) {
                // A hung owner: the account is taken all the same, a lease
                // the length of the claim time-out.
                log_.line("uid %d: no answer from its owner within %.1f s; taken over", uid,
                          std::chrono::duration<double>(std::chrono::steady_clock::now() - asked)
                              .count());
                settle(std::move(done), ClaimOutcome::TakenOver);
                return;
            }
            if (answer->noResponders) {
                if (std::chrono::steady_clock::now() - asked >= kAskAgain) {
                    log_.line(
                        "uid %d: free after %.2f s (its owner went away meanwhile)", uid,
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - asked)
                            .count());
                }
                settle(std::move(done), ClaimOutcome::Free);
                return;
            }
            log_.line("uid %d: %s", uid, answer->data.c_str());
            settle(std::move(done), ClaimOutcome::TakenOver);
        });
}

bool Ownership::held(int32_t uid) {
    paying_.erase(uid);
    if (const auto state = claiming_.find(uid); state != claiming_.end()) {
        const bool lost = state->second;
        claiming_.erase(state);
        if (lost) {
            let(uid);
            return false;
        }
    }
    listen(uid);
    return true;
}

void Ownership::listen(int32_t uid) {
    if (subscriptions_.count(uid) != 0) {
        return;
    }
    const uint64_t id = broker_.subscribe(subjectOf(uid), [this, uid](const Broker::Message& m) {
        // A subscription being let go still answers, unless a newer one of
        // a login here since hears the same claim.
        const auto current = subscriptions_.find(uid);
        if (current == subscriptions_.end() || current->second == m.subscription) {
            claimed(uid, m.data, m.reply);
        }
    });
    if (id != 0) {
        subscriptions_.emplace(uid, id);
    }
}

bool Ownership::owns(int32_t uid) const {
    return subscriptions_.count(uid) != 0 && claiming_.count(uid) == 0;
}

void Ownership::let(int32_t uid) {
    claiming_.erase(uid);
    paying_.erase(uid);
    if (const auto found = subscriptions_.find(uid); found != subscriptions_.end()) {
        const uint64_t subscription = found->second;
        subscriptions_.erase(found);
        leave(subscription);
    }
}

void Ownership::leave(uint64_t subscription) {
    const uint64_t change = store_.lastQueuedChange();
    if (store_.durableChange() >= change) {
        broker_.drain(subscription);
        return;
    }
    leaving_.push_back({change, subscription});
}

void Ownership::claimed(int32_t uid, const std::string& data, const std::string& reply) {
    const bool pay = data.rfind("pay ", 0) == 0;
    const std::string claimer = pay ? data.substr(4) : data;
    if (claimer == broker_.name() || reply.empty()) {
        return;
    }
    const bool payingHere = paying_.count(uid) != 0;
    if (const auto racing = claiming_.find(uid); racing != claiming_.end()) {
        // Both at once: a login wins over a payment, else the same rule on
        // both sides picks one.
        const bool keep = pay != payingHere ? pay : broker_.name() < claimer;
        if (keep && !racing->second) {
            broker_.publish(reply, "refused by process " + broker_.name());
        } else {
            // Held here for a room until now, the account may have changes
            // queued: answered once they are durable.
            racing->second = true;
            stage_([&] { game_.accountMoved(uid, claimer); });
            answers_.push_back({store_.lastQueuedChange(), reply});
            releaseDurable();
        }
        return;
    }
    if (pay && game_.presence().peerOf(uid) != nullptr) {
        // Its player plays here: the reward comes here, the player stays.
        broker_.publish(reply, "refused by process " + broker_.name());
        return;
    }
    bool connected = false;
    stage_([&] {
        connected =
            game_.letGo(uid, "uid " + std::to_string(uid) + " logged in on process " + claimer);
        game_.accountMoved(uid, claimer);
    });
    if (!connected) {
        // Its player left just before (the subscription still drains), or
        // the claim is asked again.
        log_.line("uid %d released to process %s (no player of it here)", uid, claimer.c_str());
    }
    let(uid);
    answers_.push_back({store_.lastQueuedChange(), reply});
    releaseDurable();
}

void Ownership::settle(std::function<void(ClaimOutcome)> done, ClaimOutcome outcome) {
    const uint64_t change = store_.lastQueuedChange();
    if (store_.durableChange() >= change) {
        stage_([&] { done(outcome); });
        return;
    }
    settling_.push_back({change, std::move(done), outcome});
}

void Ownership::releaseDurable() {
    const uint64_t durable = store_.durableChange();
    if (!leaving_.empty()) {
        std::vector<Leaving> waiting;
        for (const Leaving& l : leaving_) {
            if (l.change <= durable) {
                broker_.drain(l.subscription);
            } else {
                waiting.push_back(l);
            }
        }
        leaving_.swap(waiting);
    }
    if (!settling_.empty()) {
        std::vector<Settling> due;
        std::vector<Settling> waiting;
        for (Settling& s : settling_) {
            (s.change <= durable ? due : waiting).push_back(std::move(s));
        }
        settling_.swap(waiting);
        for (Settling& s : due) {
            stage_([&] { s.done(s.outcome); });
        }
    }
    if (answers_.empty()) {
        return;
    }
    std::vector<Answer> waiting;
    for (Answer& answer : answers_) {
        if (answer.change <= durable) {
            broker_.publish(answer.reply, "released by process " + broker_.name());
        } else {
            waiting.push_back(std::move(answer));
        }
    }
    answers_.swap(waiting);
}

}  // namespace mivo::server
