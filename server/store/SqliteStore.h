#pragma once
// The store in one SQLite file (or in memory). Commits go to the write-ahead
// log without waiting for the disk; the log is copied into the main file
// (checkpointed, the only step that waits for fsync) by a thread of its own
// on a connection of its own. After writeBehind() the changes made on the
// network thread go to a writer thread with a third connection, which
// commits everything queued in one transaction, each change in a savepoint
// of its own so that one refused change does not undo the others: the
// network thread then never waits for the file, not even while the
// checkpoint thread holds commits off to reset the log. Reads use the first
// connection; a read of an account with changes still queued waits for them.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "server/store/Statement.h"
#include "server/store/Store.h"
#include "server/store/WriteQueue.h"

struct sqlite3;

namespace mivo::server {

class SqliteStore final : public Store {
  public:
    static std::unique_ptr<Store> open(const std::string& path, Logger& log, std::string& error);
    ~SqliteStore() override;

    bool seeded() override;
    bool markSeeded() override;
    std::optional<AccountRow> account(int32_t uid) override;
    bool accountExists(int32_t uid) override;
    bool insertAccount(const AccountRow& row) override;
    bool updateAccount(const AccountRow& row) override;
    std::vector<AccountRow> bots() override;
    std::vector<UseCount> countUsesAway(const std::vector<UseAsk>& asks) override;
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

    /// How a connection waits for the file's lock: in short steps, and for
    /// at most `limit` in all.
    struct BusyWait {
        std::chrono::steady_clock::duration limit;
        std::chrono::steady_clock::time_point since{};
    };

    /// The log's size (in frames of one page) at which the checkpoint thread
    /// also resets it (default 16 384: 64 MiB at 4 KiB pages).
    void setLogResetFrames(int frames) { logResetFrames_.store(frames); }
    /// How many times the checkpoint thread has reset the log.
    int logResets() const { return logResets_.load(); }

  private:
    using Statements = std::unordered_map<const char*, Statement>;
    /// One statement that writes, with its values.
    struct Write {
        const char* sql = nullptr;  // one of the file's statement constants
        std::vector<std::variant<int64_t, std::string>> values;
    };
    using Change = WriteQueue<Write>::Change;

    SqliteStore(sqlite3* db, std::string path, Logger& log)
        : db_(db), path_(std::move(path)), log_(log) {}
    DurableChanges* durableChanges() override { return &queue_; }
    bool beginTransaction() override;
    bool commitTransaction() override;
    void rollbackTransaction() override;

    bool exec(const char* sql);
    bool createSchema();
    /// Adds `column` (with its SQL definition) to `table` when an older
    /// database lacks it.
    bool ensureColumn(const char* table, const char* column, const std::string& definition);
    /// The cached statement for `sql` on `db`, reset and ready to bind.
    Statement& statement(sqlite3* db, Statements& cache, const char* sql);
    Statement& statement(const char* sql) { return statement(db_, statements_, sql); }
    bool report(const Statement& st, const char* what);

    /// Run a statement that writes on the first connection now, after the
    /// queued changes of `uid`; the rows it changed, -1 when refused.
    int writeNow(const Write& w, int32_t uid, const char* what);
    /// Run a statement that writes: at once, into the open transaction's
    /// change, or as a change of its own.
    bool write(Write w, std::vector<int32_t> uids, const char* what);
    /// Runs `w` on `db`; false when it was refused.
    /// Logged as an error while `what`, or as a refused change when null.
    bool run(sqlite3* db, Statements& cache, const Write& w, const char* what);
    /// The next room id once changes are written behind.
    int32_t nextQueuedRoomId();
    /// A block of room ids taken at once on the first connection.
    bool takeRoomBlock();
    /// On the writer thread, after a group commit: the next block of room
    /// ids committed when the network thread asks for one.
    void reserveRooms();
    /// The writer thread's group commit; the numbers of the changes refused.
    std::vector<uint64_t> commitGroup(const std::vector<Change>& changes);
    /// One change inside the group's transaction, in a savepoint of its own.
    bool writeChange(const Change& change);
    /// One of the writer's own statements (BEGIN, SAVEPOINT…); false when it failed.
    bool writerStep(const char* sql);

    /// Start the checkpoint thread on its own connection to `path`.
    bool startCheckpoints(const std::string& path, std::string& error);
    void checkpointLoop();
    /// A restarting checkpoint: the next commit writes the log from its start.
    void resetLog();

    sqlite3* db_;
    std::string path_;
    Logger& log_;
    Statements statements_;
    BusyWait busy_{std::chrono::seconds(5)};
    bool inTransaction_ = false;
    Change batch_;          // the open Transaction's statements, written behind
    int64_t nextRoom_ = 0;  // once written behind: the next id of the block taken
    int64_t roomBlockEnd_ = 0;
    int64_t wantedRoomEnd_ = 0;              // the next block asked of the writer
    std::atomic<int64_t> roomsWanted_{0};    // the same, for the writer thread
    std::atomic<int64_t> roomsReserved_{0};  // the end of the block it committed

    int64_t usesDroppedAt_ = 0;  // wall clock, ms: counts last tidied

    sqlite3* writerDb_ = nullptr;  // the writer thread's own
    Statements writerStatements_;
    BusyWait writerBusy_{std::chrono::seconds(5)};
    WriteQueue<Write> queue_{log_};

    sqlite3* checkpointDb_ = nullptr;
    std::thread checkpointer_;
    std::mutex checkpointMutex_;
    std::condition_variable checkpointWake_;
    bool stopping_ = false;
    BusyWait checkpointBusy_{std::chrono::seconds(1)};
    std::atomic<int> logResetFrames_{16384};
    std::atomic<int> logResets_{0};
};

}  // namespace mivo::server
