#include "server/store/PostgresStore.h"

#include <cstdlib>
#include <ctime>

#include <libpq-fe.h>

#include "server/core/Logger.h"

namespace mivo::server {
namespace {

// Several servers may start at once against one database: the schema is
// made under an advisory lock so their CREATE statements do not race.
constexpr const char* kSchema = R"(
SELECT pg_advisory_xact_lock(5942200);
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS accounts(
    uid INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    level INTEGER NOT NULL,
    current_exp INTEGER NOT NULL,
    nubi INTEGER NOT NULL,
    is_bot INTEGER NOT NULL DEFAULT 0,
    share_day INTEGER NOT NULL DEFAULT 0,
    share_nubi_today INTEGER NOT NULL DEFAULT 0,
    created_at BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS accounts_bots ON accounts(uid) WHERE is_bot = 1;
CREATE TABLE IF NOT EXISTS cards(
    uid INTEGER NOT NULL REFERENCES accounts(uid),
    card INTEGER NOT NULL,
    copies INTEGER NOT NULL,
    PRIMARY KEY(uid, card));
CREATE TABLE IF NOT EXISTS friends(
    uid INTEGER NOT NULL REFERENCES accounts(uid),
    friend_uid INTEGER NOT NULL REFERENCES accounts(uid),
    PRIMARY KEY(uid, friend_uid));
CREATE TABLE IF NOT EXISTS follows(
    follower INTEGER NOT NULL REFERENCES accounts(uid),
    followee INTEGER NOT NULL REFERENCES accounts(uid),
    created_at BIGINT NOT NULL,
    PRIMARY KEY(follower, followee));
CREATE TABLE IF NOT EXISTS fights(
    room_id INTEGER PRIMARY KEY,
    uid_a INTEGER NOT NULL,
    uid_b INTEGER NOT NULL,
    count_a INTEGER NOT NULL,
    count_b INTEGER NOT NULL,
    winner INTEGER NOT NULL,
    ending TEXT NOT NULL,
    ended_at BIGINT NOT NULL);
INSERT INTO meta(key, value) VALUES('next_room_id', 1000) ON CONFLICT DO NOTHING;
)";

enum Query {
    kSelectSeeded,
    kMarkSeeded,
    kSelectAccount,
    kAccountExists,
    kInsertAccount,
    kUpdateAccount,
    kSelectBots,
    kSelectFriends,
    kInsertFriend,
    kSelectCards,
    kAddCard,
    kAddFollow,
    kIsFollowing,
    kNextRoomId,
    kRecordFight,
    kQueryCount
};

constexpr const char* kQueries[kQueryCount] = {
    "SELECT value FROM meta WHERE key = 'seeded'",
    "INSERT INTO meta(key, value) VALUES('seeded', 1) ON CONFLICT(key) DO UPDATE SET value = 1",
    "SELECT uid, name, level, current_exp, nubi, is_bot, share_day, share_nubi_today "
    "FROM accounts WHERE uid = $1::integer",
    "SELECT 1 FROM accounts WHERE uid = $1::integer",
    "INSERT INTO accounts(uid, name, level, current_exp, nubi, is_bot, share_day, "
    "share_nubi_today, created_at) VALUES($1::integer, $2, $3::integer, $4::integer, "
    "$5::integer, $6::integer, $7::integer, $8::integer, $9::bigint)",
    "UPDATE accounts SET level = $2::integer, current_exp = $3::integer, nubi = $4::integer, "
    "share_day = $5::integer, share_nubi_today = $6::integer WHERE uid = $1::integer",
    "SELECT uid, name, level, current_exp, nubi, is_bot, share_day, share_nubi_today "
    "FROM accounts WHERE is_bot = 1 ORDER BY uid",
    "SELECT friend_uid FROM friends WHERE uid = $1::integer ORDER BY friend_uid",
    "INSERT INTO friends(uid, friend_uid) VALUES($1::integer, $2::integer), "
    "($2::integer, $1::integer) ON CONFLICT DO NOTHING",
    "SELECT card, copies FROM cards WHERE uid = $1::integer ORDER BY card",
    "INSERT INTO cards(uid, card, copies) VALUES($1::integer, $2::integer, 1) "
    "ON CONFLICT(uid, card) DO UPDATE SET copies = cards.copies + 1",
    "INSERT INTO follows(follower, followee, created_at) "
    "VALUES($1::integer, $2::integer, $3::bigint) ON CONFLICT DO NOTHING",
    "SELECT 1 FROM follows WHERE follower = $1::integer AND followee = $2::integer",
    "UPDATE meta SET value = CASE WHEN value >= 2000000000 THEN 1000 ELSE value + 1 END "
    "WHERE key = 'next_room_id' RETURNING value",
    "INSERT INTO fights(room_id, uid_a, uid_b, count_a, count_b, winner, ending, ended_at) "
    "VALUES($1::integer, $2::integer, $3::integer, $4::integer, $5::integer, $6::integer, $7, "
    "$8::bigint) ON CONFLICT(room_id) DO UPDATE SET uid_a = EXCLUDED.uid_a, "
    "uid_b = EXCLUDED.uid_b, count_a = EXCLUDED.count_a, count_b = EXCLUDED.count_b, "
    "winner = EXCLUDED.winner, ending = EXCLUDED.ending, ended_at = EXCLUDED.ended_at",
};

std::string queryName(int id) {
    return "mivo_q" + std::to_string(id);
}

std::string number(int64_t value) {
    return std::to_string(value);
}

std::string now() {
    return number(static_cast<int64_t>(std::time(nullptr)));
}

}  // namespace

/// Owns one PGresult.
class PostgresStore::Result {
  public:
    explicit Result(PGresult* result) : result_(result) {}
    ~Result() { PQclear(result_); }
    Result(Result&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    Result& operator=(Result&&) = delete;

    bool failed() const {
        const ExecStatusType status = PQresultStatus(result_);
        return status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
    }
    int rows() const { return failed() ? 0 : PQntuples(result_); }
    int64_t integer(int row, int column) const {
        return std::strtoll(PQgetvalue(result_, row, column), nullptr, 10);
    }
    std::string text(int row, int column) const {
        return std::string(PQgetvalue(result_, row, column),
                           static_cast<std::size_t>(PQgetlength(result_, row, column)));
    }
    AccountRow account(int row) const {
        AccountRow a;
        a.uid = static_cast<int32_t>(integer(row, 0));
        a.name = text(row, 1);
        a.level = static_cast<int32_t>(integer(row, 2));
        a.currentExp = static_cast<int32_t>(integer(row, 3));
        a.nubi = static_cast<int32_t>(integer(row, 4));
        a.bot = integer(row, 5) != 0;
        a.shareDay = static_cast<int32_t>(integer(row, 6));
        a.shareNubiToday = static_cast<int32_t>(integer(row, 7));
        return a;
    }

  private:
    PGresult* result_;
};

std::unique_ptr<Store> PostgresStore::open(const std::string& uri, Logger& log,
                                           std::string& error) {
    PGconn* db = PQconnectdb(uri.c_str());
    if (db == nullptr || PQstatus(db) != CONNECTION_OK) {
        error = "cannot connect to database " + printableDatabase(uri) + ": " +
                (db != nullptr ? PQerrorMessage(db) : "out of memory");
        while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) {
            error.pop_back();
        }
        PQfinish(db);
        return nullptr;
    }
    std::unique_ptr<PostgresStore> store(new PostgresStore(db, log));
    // Notices (such as "relation already exists, skipping") are not errors.
    PQsetNoticeProcessor(
        db, [](void*, const char*) {}, nullptr);
    if (!store->exec("SET client_min_messages = warning", "setting up the session") ||
        !store->exec("BEGIN", "creating the schema") ||
        !store->exec(kSchema, "creating the schema") ||
        !store->exec("COMMIT", "creating the schema") || !store->prepareAll()) {
        error = "cannot prepare database " + printableDatabase(uri) + ": " + PQerrorMessage(db);
        while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) {
            error.pop_back();
        }
        return nullptr;
    }
    return store;
}

PostgresStore::~PostgresStore() {
    PQfinish(db_);
}

bool PostgresStore::exec(const char* sql, const char* what) {
    Result result(PQexec(db_, sql));
    if (result.failed()) {
        log_.line("database error while %s: %s", what, PQerrorMessage(db_));
        return false;
    }
    return true;
}

bool PostgresStore::prepareAll() {
    for (int id = 0; id < kQueryCount; ++id) {
        Result result(PQprepare(db_, queryName(id).c_str(), kQueries[id], 0, nullptr));
        if (result.failed()) {
            log_.line("database error preparing a statement: %s", PQerrorMessage(db_));
            return false;
        }
    }
    return true;
}

bool PostgresStore::usable() {
    if (PQstatus(db_) == CONNECTION_OK) {
        return !lostInTransaction_;
    }
    // The database went away (restart, network): connect again, but never
    // in the middle of a transaction, whose earlier statements are gone.
    if (inTransaction_) {
        lostInTransaction_ = true;
        return false;
    }
    PQreset(db_);
    if (PQstatus(db_) != CONNECTION_OK || !prepareAll()) {
        log_.line("database connection lost: %s", PQerrorMessage(db_));
        return false;
    }
    log_.line("database connection lost and made again");
    return true;
}

PostgresStore::Result PostgresStore::run(int id, const std::vector<std::string>& params,
                                         const char* what) {
    if (!usable()) {
        return Result(nullptr);
    }
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const std::string& p : params) {
        values.push_back(p.c_str());
    }
    Result result(PQexecPrepared(db_, queryName(id).c_str(), static_cast<int>(values.size()),
                                 values.data(), nullptr, nullptr, 0));
    if (result.failed()) {
        log_.line("database error while %s: %s", what, PQerrorMessage(db_));
    }
    return result;
}

bool PostgresStore::beginTransaction() {
    if (!usable() || !exec("BEGIN", "starting a transaction")) {
        return false;
    }
    inTransaction_ = true;
    return true;
}

bool PostgresStore::commitTransaction() {
    if (lostInTransaction_ || !exec("COMMIT", "committing")) {
        return false;
    }
    inTransaction_ = false;
    return true;
}

void PostgresStore::rollbackTransaction() {
    if (!lostInTransaction_) {
        exec("ROLLBACK", "rolling back");
    }
    inTransaction_ = false;
    lostInTransaction_ = false;
}

bool PostgresStore::seeded() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return run(kSelectSeeded, {}, "reading the seed mark").rows() > 0;
}

bool PostgresStore::markSeeded() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return !run(kMarkSeeded, {}, "marking the seed").failed();
}

std::optional<AccountRow> PostgresStore::account(int32_t uid) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const Result r = run(kSelectAccount, {number(uid)}, "reading an account");
    if (r.rows() == 0) {
        return std::nullopt;
    }
    return r.account(0);
}

bool PostgresStore::accountExists(int32_t uid) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return run(kAccountExists, {number(uid)}, "reading an account").rows() > 0;
}

bool PostgresStore::insertAccount(const AccountRow& row) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return !run(kInsertAccount,
                {number(row.uid), row.name, number(row.level), number(row.currentExp),
                 number(row.nubi), number(row.bot ? 1 : 0), number(row.shareDay),
                 number(row.shareNubiToday), now()},
                "creating an account")
                .failed();
}

bool PostgresStore::updateAccount(const AccountRow& row) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return !run(kUpdateAccount,
                {number(row.uid), number(row.level), number(row.currentExp), number(row.nubi),
                 number(row.shareDay), number(row.shareNubiToday)},
                "saving an account")
                .failed();
}

std::vector<AccountRow> PostgresStore::bots() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const Result r = run(kSelectBots, {}, "reading the simulated players");
    std::vector<AccountRow> rows;
    for (int i = 0; i < r.rows(); ++i) {
        rows.push_back(r.account(i));
    }
    return rows;
}

std::vector<int32_t> PostgresStore::friendsOf(int32_t uid) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const Result r = run(kSelectFriends, {number(uid)}, "reading friends");
    std::vector<int32_t> uids;
    for (int i = 0; i < r.rows(); ++i) {
        uids.push_back(static_cast<int32_t>(r.integer(i, 0)));
    }
    return uids;
}

bool PostgresStore::addFriendship(int32_t a, int32_t b) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return !run(kInsertFriend, {number(a), number(b)}, "adding a friendship").failed();
}

std::vector<CardCount> PostgresStore::cardsOf(int32_t uid) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const Result r = run(kSelectCards, {number(uid)}, "reading cards");
    std::vector<CardCount> cards;
    for (int i = 0; i < r.rows(); ++i) {
        cards.push_back(
            {static_cast<int32_t>(r.integer(i, 0)), static_cast<int32_t>(r.integer(i, 1))});
    }
    return cards;
}

bool PostgresStore::addCard(int32_t uid, int32_t card) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return !run(kAddCard, {number(uid), number(card)}, "adding a card").failed();
}

bool PostgresStore::addFollow(int32_t follower, int32_t followee) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return !run(kAddFollow, {number(follower), number(followee), now()}, "recording a follow")
                .failed();
}

bool PostgresStore::isFollowing(int32_t follower, int32_t followee) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return run(kIsFollowing, {number(follower), number(followee)}, "reading a follow").rows() > 0;
}

int32_t PostgresStore::nextRoomId() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const Result r = run(kNextRoomId, {}, "advancing the room counter");
    return r.rows() > 0 ? static_cast<int32_t>(r.integer(0, 0)) : 0;
}

bool PostgresStore::recordFight(const FightRecord& f) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return !run(kRecordFight,
                {number(f.roomId), number(f.uidA), number(f.uidB), number(f.countA),
                 number(f.countB), number(f.winner), f.ending, now()},
                "recording a fight")
                .failed();
}

std::string PostgresStore::integrityCheck() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // PostgreSQL keeps its files sound itself; what can go wrong here is the
    // data: rows that point at no account, or a broken friendship pair.
    Result r(PQexec(db_,
                    "SELECT (SELECT count(*) FROM cards c WHERE NOT EXISTS "
                    "(SELECT 1 FROM accounts a WHERE a.uid = c.uid)) + "
                    "(SELECT count(*) FROM friends f WHERE NOT EXISTS "
                    "(SELECT 1 FROM friends g WHERE g.uid = f.friend_uid AND "
                    "g.friend_uid = f.uid)) + "
                    "(SELECT count(*) FROM cards WHERE copies < 1)"));
    if (r.failed()) {
        return PQerrorMessage(db_);
    }
    const int64_t broken = r.integer(0, 0);
    return broken == 0 ? "ok" : std::to_string(broken) + " inconsistent rows";
}

}  // namespace mivo::server
