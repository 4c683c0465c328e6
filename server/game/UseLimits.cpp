/*
 * Answers whether each use is within its limit, from quotas in memory until shareThrough()
 * supplies a reader, and from the database after that. Both ways hand `done` one answer for each
 * ask, in the order asked. The limits, windows, quotas and key prefixes are parallel lists indexed
 * by Kind.
 */
#include "server/game/UseLimits.h"

#include <cmath>
#include <utility>

#include "server/core/Options.h"
#include "server/game/AccountReads.h"

namespace mivo::server {
namespace {

// Rounds to the nearest millisecond instead of cutting off: 1.9996 s becomes 2000, not 1999.
int64_t toMillis(double seconds) {
    return std::llround(seconds * 1000.0);
}

// The database's key of a count: what is limited, then for whom.
const char* const kPrefixes[] = {"new-account ", "proof-address ", "proof-account ",
                                 "guess-account ", "guess-address "};

}  // namespace

// The values stand in the order of Kind's enumerators. A new kind needs its entry at the same
// place in both lists and in kPrefixes, and a larger kKinds. The two proof kinds share a window,
// as do the two guess kinds.
UseLimits::UseLimits(const ServerOptions& options)
    : limits_{options.newAccountsPerAddress, options.proofFailuresPerAddress,
              options.proofFailuresPerAccount, options.friendGuessesPerAccount,
              options.friendGuessesPerAddress},
      windowsMs_{
          toMillis(options.newAccountsWindowSeconds), toMillis(options.proofFailureWindowSeconds),
          toMillis(options.proofFailureWindowSeconds), toMillis(options.friendGuessWindowSeconds),
          toMillis(options.friendGuessWindowSeconds)} {
    here_.reserve(kKinds);
    for (std::size_t k = 0; k < kKinds; ++k) {
        here_.emplace_back(limits_[k], std::chrono::milliseconds(windowsMs_[k]));
    }
}

void UseLimits::count(Peer& peer, const std::vector<Ask>& asks, SteadyTime now, Done done) {
    if (reads_ == nullptr) {
        std::vector<UseCount> counts;
        counts.reserve(asks.size());
        for (const Ask& ask : asks) {
            AddressQuota& quota = here_[index(ask.kind)];
            const bool within = ask.take ? quota.take(ask.key, now) : !quota.full(ask.key, now);
            counts.push_back(within ? UseCount::Within : UseCount::Full);
        }
        done(counts);
        return;
    }
    // Only the limited kinds go to the database; the answers come back in
    // the asks' order.
    std::vector<UseAsk> asked;
    // Remembers which asks were sent. If the second of three has no limit, two answers come back:
    // they go to the first and third, and the second is filled in as Within.
    std::vector<bool> limited;
    for (const Ask& ask : asks) {
        const std::size_t k = index(ask.kind);
        limited.push_back(limits_[k] > 0);
        if (limits_[k] > 0) {
            // The prefix keeps the kinds apart, since one address can be the key of several.
            asked.push_back({kPrefixes[k] + ask.key, limits_[k], windowsMs_[k], ask.take});
        }
    }
    // With nothing to ask the database, `done` runs within this call even when shared.
    if (asked.empty()) {
        done(std::vector<UseCount>(asks.size(), UseCount::Within));
        return;
    }
    reads_->countUses(
        std::move(asked), peer,
        [limited = std::move(limited), done = std::move(done)](std::vector<UseCount> answers) {
            std::vector<UseCount> counts;
            std::size_t next = 0;
            for (const bool isLimited : limited) {
                counts.push_back(isLimited && next < answers.size() ? answers[next++]
                                                                    : UseCount::Within);
            }
            done(counts);
        });
}

bool UseLimits::takeHere(Kind kind, const std::string& key, SteadyTime now) {
    return here_[index(kind)].take(key, now);
}

void UseLimits::forgetOld(SteadyTime now) {
    for (AddressQuota& quota : here_) {
        quota.forgetOld(now);
    }
}

}  // namespace mivo::server
