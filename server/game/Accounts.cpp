/*
 * Keeps one copy of each loaded account in memory over the store and hands out raw pointers to it.
 * Lookups go through cached(), which stamps the account from a rising use counter; on a miss,
 * find() loads from the store and adopt() inserts the result. Accounts enter the trim queue
 * together with their stamp of that moment, and trim() compares it with the current one to tell
 * idle accounts from used ones. Each account sits behind a unique_ptr, so pointers survive growth
 * of the table, but not trim() dropping the account.
 */
#include "server/game/Accounts.h"

#include <algorithm>

#include "server/core/Logger.h"
#include "server/game/Names.h"
#include "server/game/Progression.h"

namespace mivo::server {

std::vector<int32_t> Account::cardNumbers() const {
    std::vector<int32_t> numbers;
    numbers.reserve(cards.size());
    for (const CardCount& c : cards) {
        numbers.push_back(c.card);
    }
    return numbers;
}

bool Account::isFriend(int32_t uid) const {
    return std::find(friends.begin(), friends.end(), uid) != friends.end();
}

Account* Accounts::cached(int32_t uid) {
    // A hit counts as a use even when the caller only peeks: the new stamp earns the account
    // another round in the trim queue.
    if (auto found = cache_.find(uid); found != cache_.end()) {
        found->second->lastUse = ++useCounter_;
        return found->second.get();
    }
    return nullptr;
}

Account* Accounts::find(int32_t uid) {
    if (Account* account = cached(uid)) {
        return account;
    }
    std::optional<StoredAccount> stored = store_.loadAccount(uid);
    if (!stored) {
        return nullptr;
    }
    return adopt(std::move(*stored));
}

Account* Accounts::adopt(StoredAccount stored) {
    const int32_t uid = stored.row.uid;
    if (Account* account = cached(uid)) {
        return account;
    }
    auto account = std::make_unique<Account>();
    account->row = std::move(stored.row);
    account->friends = std::move(stored.friends);
    account->cards = std::move(stored.cards);
    account->lastUse = ++useCounter_;
    Account* raw = account.get();
    cache_.emplace(uid, std::move(account));
    queueForTrim(uid, *raw);
    return raw;
}

Account* Accounts::create(int32_t uid) {
    AccountRow row;
    row.uid = uid;
    row.name = generatedName(uid);
    row.nubi = kStartNubi;
    // The cache is touched only after the store took the row, so a refusal leaves nothing in
    // memory to undo.
    if (!store_.insertAccount(row)) {
        return nullptr;
    }
    log_.line("account %d created as \"%s\"", uid, row.name.c_str());
    // Made from the row rather than read back: the insert may still be on
    // its way to the database. A new account has no friends nor cards.
    auto account = std::make_unique<Account>();
    account->row = std::move(row);
    account->lastUse = ++useCounter_;
    Account* raw = account.get();
    cache_.emplace(uid, std::move(account));
    queueForTrim(uid, *raw);
    return raw;
}

// The caller must edit a copy, not account.row itself: after a refusal the row in memory would
// otherwise be ahead of the database.
bool Accounts::save(Account& account, const AccountRow& changed) {
    if (!store_.updateAccount(changed)) {
        return false;
    }
    account.row = changed;
    return true;
}

void Accounts::reload(int32_t uid) {
    auto found = cache_.find(uid);
    if (found == cache_.end()) {
        return;
    }
    // Only the contents are replaced; the use stamp and the trim flag stay as they are. When the
    // store returns nothing, the cached copy is kept unchanged.
    if (std::optional<StoredAccount> stored = store_.loadAccount(uid)) {
        Account& account = *found->second;
        account.row = std::move(stored->row);
        account.friends = std::move(stored->friends);
        account.cards = std::move(stored->cards);
    }
}

void Accounts::queueForTrim(int32_t uid, Account& account) {
    // The flag keeps an account in the queue at most once, however often it is reported idle.
    if (!account.awaitsTrimCheck) {
        account.awaitsTrimCheck = true;
        trimQueue_.emplace_back(uid, account.lastUse);
    }
}

void Accounts::mayBeIdle(int32_t uid) {
    if (const auto found = cache_.find(uid); found != cache_.end()) {
        queueForTrim(uid, *found->second);
    }
}

std::vector<int32_t> Accounts::trim(std::size_t limit, std::size_t checks,
                                    const std::function<bool(const Account&)>& inUse) {
    std::vector<int32_t> dropped;
    for (; cache_.size() > limit && !trimQueue_.empty() && checks > 0; --checks) {
        const auto [uid, queuedUse] = trimQueue_.front();
        trimQueue_.pop_front();
        const auto found = cache_.find(uid);
        if (found == cache_.end()) {
            continue;
        }
        Account& account = *found->second;
        // Cleared as soon as the entry has left the queue. Were it still set, queueForTrim() below
        // would do nothing and the account would never be looked at again.
        account.awaitsTrimCheck = false;
        if (inUse(account)) {
            continue;
        }
        // An account queued at stamp 7 and looked up at 12 goes to the back with 12; if it still
        // has 12 at its next turn, it is dropped.
        if (account.lastUse != queuedUse) {
            queueForTrim(uid, account);  // used since it was queued: later
            continue;
        }
        // This destroys the Account, so pointers from earlier lookups are invalid from here on.
        cache_.erase(found);
        dropped.push_back(uid);
    }
    return dropped;
}

std::string Accounts::headUrl(int32_t uid) const {
    return headUrlBase_ + std::to_string(uid) + ".png";
}

msg::Profile Accounts::profile(const Account& account) const {
    msg::Profile p;
    p.uid = account.row.uid;
    p.name = account.row.name;
    p.headUrl = headUrl(account.row.uid);
    p.level = account.row.level;
    p.currentExp = account.row.currentExp;
    p.sumExp = experienceForLevel(account.row.level);
    p.nubi = account.row.nubi;
    return p;
}

}  // namespace mivo::server
