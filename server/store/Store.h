// The server's persistent state: accounts, owned cards, friendships,
// follows, the room id counter and finished fights. Two stores implement it:
// one SQLite file (SqliteStore) and a PostgreSQL database shared by several
// server processes (PostgresStore); open() picks one from the --db setting.
// Every method may be called from any thread: one lock serialises the use of
// the database connection. A change is either committed before the method
// returns, or, once writeBehind() was called, queued for a writer thread
// that commits queued changes together (group commit); the change counters
// below then tell which changes are durable, and an answer that depends on a
// change is held until it is. Either way an answer sent survives a kill -9 of
// the process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivo::server {

class DurableChanges;
class Logger;

/// The skill rating a new row gets (the matchmaker's start rating).
inline constexpr int32_t kNewAccountRating = 1500;

struct AccountRow {
    int32_t uid = 0;
    std::string name;
    int32_t level = 1;
    int32_t currentExp = 0;
    int32_t nubi = 0;
    bool bot = false;
    int32_t shareDay = 0;                // day number (days since 1970, UTC) of shareNubiToday
    int32_t shareNubiToday = 0;          // Nubi earned by shares on shareDay
    int32_t rating = kNewAccountRating;  // hidden skill rating
    int32_t ratedMatches = 0;            // random-match results that have moved it
};

struct CardCount {
    int32_t card = 0;
    int32_t copies = 0;
};

struct FightRecord {
    int32_t roomId = 0;
    int32_t uidA = 0;
    int32_t uidB = 0;
    int32_t countA = 0;
    int32_t countB = 0;
    int32_t winner = 0;  // 0: none
    std::string ending;  // "cleared", "quit"
};

/// An account with what a player session needs of it.
struct StoredAccount {
    AccountRow row;
    std::vector<int32_t> friends;  // ascending
    std::vector<CardCount> cards;  // by card number
};

/// What became of a link code when a device tried to use it.
enum class LinkTake { Taken, Unknown, Expired, Used, Failed };

/// What a login's read of an account brings back: `answered` false when the
/// database did not answer (in time); then `account` means nothing.
struct AccountLoad {
    bool answered = false;
    std::optional<StoredAccount> account;
};

/// What a proof's read of a device key brings back: the key's account (0
/// when none), and that account when it is the one claimed, so that the
/// login after the proof finds it in memory. `answered` false when the
/// database did not answer (in time).
struct KeyLoad {
    bool answered = false;
    int32_t owner = 0;
    AccountLoad account;
};

/// One ask of a count of uses limited per key (failed proofs from an
/// address, new accounts from an address, …): at most `limit` uses within
/// any `windowMs`.
struct UseAsk {
    std::string key;  // what is limited, and for whom: "proof-address 127.0.0.1"
    int limit = 0;
    int64_t windowMs = 0;
    bool take = false;  // count a use when within the limit, or only look
};

/// A count's answer: `Within` (a take was counted; a look found room),
/// `Full` (the limit is reached; a take counted nothing), or `Unanswered`
/// (the database did not answer in time).
enum class UseCount { Within, Full, Unanswered };

/// How long a database far from the process may take: to accept a new
/// connection, and to answer one statement (or one group commit). Past
/// either the connection is given up; the work it carried is refused.
struct DatabaseTimeouts {
    double connectSeconds = 5.0;
    double statementSeconds = 5.0;
};

/// True when `spec` names a PostgreSQL database ("postgres://…" or
/// "postgresql://…") rather than an SQLite file.
bool isPostgresUri(std::string_view spec);

/// `spec` fit for a log line: a password in a PostgreSQL address is blanked.
std::string printableDatabase(const std::string& spec);

class Store {
  public:
    /// Open the database `spec` names: a PostgreSQL address, or the path of an
    /// SQLite file (created when missing; ":memory:" for a throw-away one).
    /// Null with `error` set when it cannot be used.
    static std::unique_ptr<Store> open(const std::string& spec, Logger& log, std::string& error,
                                       const DatabaseTimeouts& timeouts = {});
    virtual ~Store() = default;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    /// Holds the store's lock and an open transaction; rolls back unless
    /// commit() succeeded. Other methods may be called while it is alive.
    class Transaction {
      public:
        explicit Transaction(Store& store);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        bool ok() const { return open_; }
        bool commit();

      private:
        Store& store_;
        std::unique_lock<std::recursive_mutex> lock_;
        bool open_ = false;
    };

    /// False until the first start's seed data has been put in.
    virtual bool seeded() = 0;
    virtual bool markSeeded() = 0;

    virtual std::optional<AccountRow> account(int32_t uid) = 0;
    virtual bool accountExists(int32_t uid) = 0;
    virtual bool insertAccount(const AccountRow& row) = 0;
    /// Writes level, experience, Nubi, the share counters and the rating.
    virtual bool updateAccount(const AccountRow& row) = 0;
    virtual std::vector<AccountRow> bots() = 0;
    /// The account with its friends and cards; nothing when there is none.
    /// Stores far from the process read it in one round trip.
    virtual std::optional<StoredAccount> loadAccount(int32_t uid);
    /// loadAccount() for a thread of its own that reads for logins (one
    /// thread at a time): the network thread never waits for it. Its wait
    /// for queued changes and its read are bounded by the statement
    /// time-out.
    virtual AccountLoad loadAccountAway(int32_t uid) { return {true, loadAccount(uid)}; }
    /// True while the database is known not to answer: reads on the network
    /// thread then fail at once rather than wait. probe() (on the reading
    /// thread, now and then while stalled) asks whether it answers again.
    virtual bool stalled() const { return false; }
    virtual void probe() {}
    /// Counts of uses limited per key, for the thread that reads for logins
    /// (see loadAccountAway()): one answer per ask, in order. A take is
    /// atomic in the database, so processes sharing it together allow
    /// exactly `limit` uses in a window; old counts are dropped now and then.
    virtual std::vector<UseCount> countUsesAway(const std::vector<UseAsk>& asks) = 0;

    virtual std::vector<int32_t> friendsOf(int32_t uid) = 0;
    virtual bool addFriendship(int32_t a, int32_t b) = 0;
    /// Ends the friendship both ways.
    virtual bool removeFriendship(int32_t a, int32_t b) = 0;

    // Device keys (public keys only), link codes and friend codes. A key is
    // written like the account's other changes (the answer waits for it);
    // the rest at once, never behind, after the account's queued changes: a
    // link code is taken once even by processes sharing the database, and
    // the operator's code, made by another process, must be found.

    /// The account a public key belongs to; 0 when none, -1 when the
    /// database did not answer.
    virtual int32_t keyOwner(const std::string& publicKey) = 0;
    /// keyOwner() and, when the key is `uid`'s, loadAccountAway(uid): for
    /// the thread that reads for logins (see loadAccountAway()).
    virtual KeyLoad loadKeyAway(const std::string& publicKey, int32_t uid);
    /// Adds the key to the account (moving it from any other account).
    virtual bool addKey(int32_t uid, const std::string& publicKey) = 0;
    /// Drops the account's keys but `kept`; how many, -1 when refused.
    virtual int dropKeysExcept(int32_t uid, const std::string& kept) = 0;
    /// A one-time code for the account, valid until `expiresAt` (seconds
    /// since 1970, so that processes agree).
    virtual bool addLinkCode(const std::string& code, int32_t uid, int64_t expiresAt) = 0;
    /// Marks the code used when it is neither used nor expired at `now`;
    /// `uid` is then its account.
    virtual LinkTake takeLinkCode(const std::string& code, int64_t now, int32_t& uid) = 0;
    /// The account's friend code; empty when it has none.
    virtual std::string friendCodeOf(int32_t uid) = 0;
    /// Gives the account `code` in place of its old one; false when another
    /// account has that code or the database refused.
    virtual bool setFriendCode(int32_t uid, const std::string& code) = 0;
    /// The account a friend code belongs to; 0 when none.
    virtual int32_t friendCodeOwner(const std::string& code) = 0;

    virtual std::vector<CardCount> cardsOf(int32_t uid) = 0;
    virtual bool addCard(int32_t uid, int32_t card) = 0;

    virtual bool addFollow(int32_t follower, int32_t followee) = 0;
    virtual bool isFollowing(int32_t follower, int32_t followee) = 0;

    /// The next fight room id; 0 when the counter cannot be advanced.
    virtual int32_t nextRoomId() = 0;
    virtual bool recordFight(const FightRecord& fight) = 0;

    /// Check of the stored data's soundness ("ok" when sound).
    virtual std::string integrityCheck() = 0;

    /// From now on changes made on the calling thread are queued rather
    /// than committed at once (changes from other threads still wait for
    /// their commit); `onDurable` is called on the writer thread after each
    /// group commit. Stores that commit fast enough ignore it.
    virtual void writeBehind(const std::function<void()>& onDurable) { (void)onDurable; }
    /// Number of the last change queued, and of the last one durable; 0 and
    /// 0 when nothing is ever queued. Changes are numbered from 1 in order.
    uint64_t lastQueuedChange();
    uint64_t durableChange();
    /// True when queued change `change` could not be written.
    bool changeFailed(uint64_t change);
    /// The accounts touched by changes refused since the last call.
    std::vector<int32_t> takeRefusedAccounts();

  protected:
    Store() = default;
    /// What a store that writes behind tells of its changes; null when it
    /// commits them at once.
    virtual DurableChanges* durableChanges() { return nullptr; }
    virtual bool beginTransaction() = 0;
    virtual bool commitTransaction() = 0;
    virtual void rollbackTransaction() = 0;

    /// Serialises every use of the connection; held across a Transaction.
    std::recursive_mutex mutex_;
};

}  // namespace mivo::server
