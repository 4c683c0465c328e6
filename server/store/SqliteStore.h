#pragma once
// The store in one SQLite file (or in memory). Commits go to the write-ahead
// log without waiting for the disk; the log is copied into the main file
// (checkpointed, the only step that waits for fsync) by a thread of its own
// on a second connection, so the thread that commits never waits for the
// disk.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "server/store/Statement.h"
#include "server/store/Store.h"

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
    std::vector<int32_t> friendsOf(int32_t uid) override;
    bool addFriendship(int32_t a, int32_t b) override;
    std::vector<CardCount> cardsOf(int32_t uid) override;
    bool addCard(int32_t uid, int32_t card) override;
    bool addFollow(int32_t follower, int32_t followee) override;
    bool isFollowing(int32_t follower, int32_t followee) override;
    int32_t nextRoomId() override;
    bool recordFight(const FightRecord& fight) override;
    std::string integrityCheck() override;

    /// The log's size (in frames of one page) at which the checkpoint thread
    /// also resets it (default 16 384: 64 MiB at 4 KiB pages).
    void setLogResetFrames(int frames) { logResetFrames_.store(frames); }
    /// How many times the checkpoint thread has reset the log.
    int logResets() const { return logResets_.load(); }

  private:
    SqliteStore(sqlite3* db, Logger& log) : db_(db), log_(log) {}
    bool beginTransaction() override;
    bool commitTransaction() override;
    void rollbackTransaction() override;

    bool exec(const char* sql);
    bool createSchema();
    /// Adds `column` (with its SQL definition) to `table` when an older
    /// database lacks it.
    bool ensureColumn(const char* table, const char* column, const std::string& definition);
    /// The cached statement for `sql`, reset and ready to bind.
    Statement& statement(const char* sql);
    bool report(const Statement& st, const char* what);

    /// Start the checkpoint thread on its own connection to `path`.
    bool startCheckpoints(const std::string& path, std::string& error);
    void checkpointLoop();
    /// A restarting checkpoint: the next commit writes the log from its start.
    void resetLog();

    sqlite3* db_;
    Logger& log_;
    std::unordered_map<const char*, Statement> statements_;

    sqlite3* checkpointDb_ = nullptr;
    std::thread checkpointer_;
    std::mutex checkpointMutex_;
    std::condition_variable checkpointWake_;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point busySince_;  // for the busy handler
    std::atomic<int> logResetFrames_{16384};
    std::atomic<int> logResets_{0};
};

}  // namespace mivo::server
