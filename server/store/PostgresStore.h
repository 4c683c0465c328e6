#pragma once
// The store in a PostgreSQL database, which several server processes may
// share. Statements are prepared once and take their values as parameters.
// A commit returns once PostgreSQL has made it durable (it waits for its
// fsync), which is far too slow for the network thread: after writeBehind()
// the changes made on that thread go to a writer thread with a connection
// of its own, which commits everything queued in one transaction, each
// change in a savepoint of its own so that one refused change does not undo
// the others. Reads use the first connection; a read of an account with
// changes still queued waits for them.

#include <memory>
#include <string>
#include <vector>

#include "server/store/Store.h"
#include "server/store/WriteQueue.h"

struct pg_conn;

namespace mivo::server {

class PostgresStore final : public Store {
  public:
    static std::unique_ptr<Store> open(const std::string& uri, Logger& log, std::string& error);
    ~PostgresStore() override;

    bool seeded() override;
    bool markSeeded() override;
    std::optional<AccountRow> account(int32_t uid) override;
    bool accountExists(int32_t uid) override;
    bool insertAccount(const AccountRow& row) override;
    bool updateAccount(const AccountRow& row) override;
    std::vector<AccountRow> bots() override;
    std::optional<StoredAccount> loadAccount(int32_t uid) override;
    std::vector<int32_t> friendsOf(int32_t uid) override;
    bool addFriendship(int32_t a, int32_t b) override;
    bool removeFriendship(int32_t a, int32_t b) override;
    int32_t keyOwner(const std::string& publicKey) override;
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

    PostgresStore(pg_conn* db, std::string uri, Logger& log)
        : db_(db), uri_(std::move(uri)), log_(log) {}
    DurableChanges* durableChanges() override { return &queue_; }
    bool beginTransaction() override;
    bool commitTransaction() override;
    void rollbackTransaction() override;

    /// Run a statement that writes: at once, into the open transaction's
    /// change, or as a change of its own.
    bool write(int query, std::vector<std::string> params, std::vector<int32_t> uids,
               const char* what);
    static bool exec(pg_conn* db, const char* sql, const char* what, Logger& log);
    static bool prepareAll(pg_conn* db, Logger& log);
    /// False when the reading connection cannot be used; connects again when
    /// it was lost outside a transaction.
    bool usable();
    /// Run prepared statement `query` on `db`; the result, which failed() when
    /// the database refused (logged with `what`).
    static Result run(pg_conn* db, int query, const std::vector<std::string>& params,
                      const char* what, Logger& log);
    Result read(int query, const std::vector<std::string>& params, const char* what);
    /// Run a statement that writes on the first connection now, after the
    /// queued changes of `uid`; the rows it changed, -1 when refused.
    int writeNow(int query, const std::vector<std::string>& params, int32_t uid, const char* what);

    /// Commit `changes` in one transaction; the numbers of those refused.
    std::vector<uint64_t> commitGroup(const std::vector<Change>& changes);
    enum class GroupOutcome { Written, Refused, Lost };
    /// Write `count` changes in one transaction: all of them, or none.
    GroupOutcome writeInOne(const Change* changes, std::size_t count);

    pg_conn* db_;
    std::string uri_;
    Logger& log_;
    bool inTransaction_ = false;
    bool lostInTransaction_ = false;
    Change batch_;  // the open Transaction's statements, written behind

    // Room ids are taken from the database in blocks, so that rooms are not
    // held up by a commit and processes sharing the database never clash.
    int32_t nextRoom_ = 0;
    int32_t roomBlockEnd_ = 0;

    pg_conn* writerDb_ = nullptr;  // the writer thread's own
    WriteQueue<Write> queue_{log_};
};

}  // namespace mivo::server
