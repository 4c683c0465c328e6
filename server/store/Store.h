#pragma once
// The server's persistent state in one SQLite database: accounts, owned
// cards, friendships, follows, the room id counter and finished fights.
// Every method may be called from any thread: one lock serialises the single
// connection. Every change is committed before the method returns, so an
// answer sent after it survives a crash of the process.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/store/Statement.h"

struct sqlite3;

namespace mivo::server {

class Logger;

struct AccountRow {
    int32_t uid = 0;
    std::string name;
    int32_t level = 1;
    int32_t currentExp = 0;
    int32_t nubi = 0;
    bool bot = false;
    int32_t shareDay = 0;        // day number (days since 1970, UTC) of shareNubiToday
    int32_t shareNubiToday = 0;  // Nubi earned by shares on shareDay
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

class Store {
  public:
    /// Open (creating when missing) the database at `path` (":memory:" for a
    /// throw-away one). Null with `error` set when it cannot be used.
    static std::unique_ptr<Store> open(const std::string& path, Logger& log, std::string& error);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    /// Holds the store's lock and an immediate transaction; rolls back unless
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
    bool seeded();
    bool markSeeded();

    std::optional<AccountRow> account(int32_t uid);
    bool accountExists(int32_t uid);
    bool insertAccount(const AccountRow& row);
    /// Writes level, experience, Nubi and the share counters.
    bool updateAccount(const AccountRow& row);
    std::vector<AccountRow> bots();

    std::vector<int32_t> friendsOf(int32_t uid);
    bool addFriendship(int32_t a, int32_t b);

    std::vector<CardCount> cardsOf(int32_t uid);
    bool addCard(int32_t uid, int32_t card);

    bool addFollow(int32_t follower, int32_t followee);
    bool isFollowing(int32_t follower, int32_t followee);

    /// The next fight room id; 0 when the counter cannot be advanced.
    int32_t nextRoomId();
    bool recordFight(const FightRecord& fight);

    /// Quick check of the file's structure ("ok" when sound).
    std::string integrityCheck();

  private:
    Store(sqlite3* db, Logger& log) : db_(db), log_(log) {}
    bool exec(const char* sql);
    bool createSchema();
    /// The cached statement for `sql`, reset and ready to bind.
    Statement& statement(const char* sql);
    bool report(const Statement& st, const char* what);

    std::recursive_mutex mutex_;
    sqlite3* db_;
    Logger& log_;
    std::unordered_map<const char*, Statement> statements_;
};

}  // namespace mivo::server
