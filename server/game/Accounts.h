#pragma once
// The accounts of players who have played since the server started, cached
// in memory over the Store: reads come from memory, every change is written
// to the database before the cache takes it. Network thread only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/store/Store.h"
#include "server/wire/Messages.h"

namespace mivo::server {

class Logger;

struct Account {
    AccountRow row;
    std::vector<int32_t> friends;
    std::vector<CardCount> cards;
    uint64_t lastUse = 0;          // the cache's use counter when last looked up
    bool awaitsTrimCheck = false;  // in the cache's queue of accounts that may be idle

    int distinctCards() const { return static_cast<int>(cards.size()); }
    std::vector<int32_t> cardNumbers() const;
    bool isFriend(int32_t uid) const;
};

class Accounts {
  public:
    Accounts(Store& store, Logger& log) : store_(store), log_(log) {}

    /// The account, loaded on first use; null when the uid has none.
    Account* find(int32_t uid);
    /// The account when it is in memory; never reads the database.
    Account* cached(int32_t uid);
    /// Take an account read elsewhere (a login's) into memory, unless it
    /// is there already: what is in memory is newer.
    Account* adopt(StoredAccount stored);
    /// Make a new account with a generated name without looking for one
    /// first; null when the database refuses.
    Account* create(int32_t uid);

    /// Write a changed copy of an account's row; the cache takes it only when
    /// the database did.
    bool save(Account& account, const AccountRow& changed);
    /// Read a cached account again from the database (after a change to it
    /// was refused there); pointers to it stay valid.
    void reload(int32_t uid);

    /// "http://host:port/head/" — the head picture address is this plus
    /// "<uid>.png".
    void setHeadUrlBase(std::string base) { headUrlBase_ = std::move(base); }
    std::string headUrl(int32_t uid) const;
    msg::Profile profile(const Account& account) const;

    /// The account may have become idle (its player went offline, its room
    /// closed): trim() looks at it again.
    void mayBeIdle(int32_t uid);
    /// When more than `limit` accounts are cached, drop idle ones, about
    /// the least recently used first, until `limit` are left. Only accounts
    /// loaded, made or passed to mayBeIdle() since they were last looked at
    /// are candidates; one that `inUse` claims stays and is looked at again
    /// after its next mayBeIdle(). At most `checks` candidates per call, so
    /// a cache of online players costs a slice, not a pass. The uids
    /// dropped.
    std::vector<int32_t> trim(std::size_t limit, std::size_t checks,
                              const std::function<bool(const Account&)>& inUse);
    std::size_t cachedCount() const { return cache_.size(); }
    /// Room for `accounts` without growing: growing a table of thousands
    /// re-buckets every entry at once, a stall of milliseconds in the middle
    /// of a login burst.
    void reserve(std::size_t accounts) { cache_.reserve(accounts); }

    Store& store() { return store_; }

  private:
    void queueForTrim(int32_t uid, Account& account);

    Store& store_;
    Logger& log_;
    std::string headUrlBase_ = "http://127.0.0.1/head/";
    std::unordered_map<int32_t, std::unique_ptr<Account>> cache_;
    uint64_t useCounter_ = 0;
    // Accounts that may be idle, oldest first, each with its use counter
    // when queued: one used since goes to the back (a second chance).
    std::deque<std::pair<int32_t, uint64_t>> trimQueue_;
};

}  // namespace mivo::server
