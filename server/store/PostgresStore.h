#pragma once
// The store in a PostgreSQL database, which several server processes may
// share. Statements are prepared once and take their values as parameters.
// A commit returns once PostgreSQL has made it durable (it waits for its
// fsync), which is far too slow for the network thread: after writeBehind()
// the changes made on that thread go to a writer thread with a connection
// of its own, which commits everything queued in one transaction, each
// change in a savepoint of its own so that one refused change does not undo
// the others. Reads use the first connection; a read of an account with
// changes still queued waits for them. Logins read on a connection of their
// own, on the thread that reads for them.
//
// Nothing waits for PostgreSQL without a bound: connecting takes at most the
// connect time-out, every statement (and every group commit) at most the
// statement time-out, measured here and not by the server (a stopped server
// or a network black hole enforces nothing); past it the connection is
// given up and made again on its next use. The network thread reads on a
// connection of its own. Once a statement has gone
// unanswered the store counts as stalled: reads on the network thread then
// fail at once, until a read elsewhere or a probe is answered again. Reads
// on the network thread never wait longer than kOwnerReadSeconds.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/store/Store.h"
#include "server/store/WriteQueue.h"

struct pg_conn;

namespace mivo::server {

class PostgresStore final : public Store {
  public:
    static std::unique_ptr<Store> open(const std::string& uri, Logger& log, std::string& error,
                                       const DatabaseTimeouts& timeouts);
    ~PostgresStore() override;

    bool seeded() override;
    bool markSeeded() override;
    std::optional<AccountRow> account(int32_t uid) override;
    bool accountExists(int32_t uid) override;
    bool insertAccount(const AccountRow& row) override;
    bool updateAccount(const AccountRow& row) override;
    std::vector<AccountRow> bots() override;
    std::optional<StoredAccount> loadAccount(int32_t uid) override;
    AccountLoad loadAccountAway(int32_t uid) override;
    bool stalled() const override { return stalled_.load(std::memory_order_acquire); }
    void probe() override;
    std::vector<UseCount> countUsesAway(const std::vector<UseAsk>& asks) override;
    std::vector<int32_t> friendsOf(int32_t uid) override;
    bool addFriendship(int32_t a, int32_t b) override;
    bool removeFriendship(int32_t a, int32_t b) override;
    int32_t keyOwner(const std::string& publicKey) override;
    KeyLoad loadKeyAway(const std::string& publicKey, int32_t uid) override;
    bool addKey(int32_t uid, const std::string& publicKey) override;
    int dropKeysExcept(int32_t uid, const std::string& kept) override;
    bool addLinkCode(const std::string& code, int32_t uid, int64_t expiresAt) override;
    LinkTake takeLinkCode(const std::string& code, int64_t now, int32_t& uid) override;
    std::string friendCodeOf(int32_t uid) override;
    bool setFriendCode(int32_t uid, const std::string& code) override;
    int32_t friendCodeOwner(const std::string& code) override;
    std::vector<CardCount> cardsOf(int32_t uid) override;
    bool addCard(int32_t uid, int32_t card) override;
    bool addFollow(int32_t follower, int32_t followee) override;
    bool isFollowing(int32_t follower, int32_t followee) override;
    int32_t nextRoomId() override;
    bool recordFight(const FightRecord& fight) override;
    std::string integrityCheck() override;

    void writeBehind(const std::function<void()>& onDurable) override;

  private:
    class Result;
    /// One statement to run with its parameters.
    struct Write {
        int query = 0;
        std::vector<std::string> params;
    };
    using Change = WriteQueue<Write>::Change;
    using Clock = std::chrono::steady_clock;

    /// The longest a read on the network thread waits, whatever the
    /// statement time-out: reads there are single rows by key, which a
    /// database that answers at all returns in a millisecond or two.
    static constexpr double kOwnerReadSeconds = 0.25;

    PostgresStore(std::string uri, Logger& log, const DatabaseTimeouts& timeouts)
        : uri_(std::move(uri)), log_(log), timeouts_(timeouts) {}
    DurableChanges* durableChanges() override { return &queue_; }
    bool beginTransaction() override;
    bool commitTransaction() override;
    void rollbackTransaction() override;

    /// Run a statement that writes: at once, into the open transaction's
    /// change, or as a change of its own.
    bool write(int query, std::vector<std::string> params, std::vector<int32_t> uids,
               const char* what);

    /// `db` connected and set up, connecting (again) within `seconds` when
    /// it is not; false when that failed (logged).
    bool ensureConnected(pg_conn*& db, double seconds);
    /// Send `sql` (a prepared statement's number with `params`, or text when
    /// `query` is negative) on `db` and wait for its result until
    /// `seconds` have passed; then the connection is given up (`db` null).
    Result runWithin(pg_conn*& db, int query, const char* sql,
                     const std::vector<std::string>& params, const char* what, double seconds);
    bool execWithin(pg_conn*& db, const char* sql, const char* what, double seconds);
    bool prepareAll(pg_conn*& db, double seconds);
    /// Give up `db` after it did not answer within `seconds`.
    void giveUp(pg_conn*& db, const char* what, double seconds);
    /// A statement was answered: the store is not stalled (any more).
    void answered();
    /// A read on the reading connection; on the network thread bounded
    /// and refused at once while stalled.
    Result read(int query, const std::vector<std::string>& params, const char* what);
    /// Before a read of `uid` on the calling thread: its queued changes are
    /// durable (the network thread does not wait for them).
    bool changesWritten(int32_t uid);
    static std::optional<StoredAccount> storedAccount(const Result& r);
    /// Run a statement that writes on the first connection now, after the
    /// queued changes of `uid`; the rows it changed, -1 when refused.
    int writeNow(int query, const std::vector<std::string>& params, int32_t uid, const char* what);

    /// Commit `changes` in one transaction; the numbers of those refused.
    std::vector<uint64_t> commitGroup(const std::vector<Change>& changes);
    enum class GroupOutcome { Written, Refused, Lost, Unanswered };
    /// Write `count` changes in one transaction: all of them, or none.
    GroupOutcome writeInOne(const Change* changes, std::size_t count);

    pg_conn* db_ = nullptr;  // other threads' reads, and everything before writeBehind()
    std::string uri_;
    Logger& log_;
    DatabaseTimeouts timeouts_;
    std::recursive_mutex readMutex_;  // guards db_
    // The network thread's reads, on a connection of its own: they never
    // wait for another thread's.
    pg_conn* networkDb_ = nullptr;
    bool inTransaction_ = false;
    bool lostInTransaction_ = false;
    Change batch_;  // the open Transaction's statements, written behind
    std::atomic<bool> stalled_{false};

    // Room ids are taken from the database in blocks, so that rooms are not
    // held up by a commit and processes sharing the database never clash.
    int32_t nextRoom_ = 0;
    int32_t roomBlockEnd_ = 0;

    pg_conn* loginDb_ = nullptr;         // the login reader's own
    Clock::time_point usesDroppedAt_{};  // the login reader's: counts last tidied
    pg_conn* writerDb_ = nullptr;        // the writer thread's own
    WriteQueue<Write> queue_{log_};
};

}  // namespace mivo::server
