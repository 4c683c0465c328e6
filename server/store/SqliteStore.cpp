#include "server/store/SqliteStore.h"

#include <chrono>
#include <ctime>
#include <utility>

#include <sqlite3.h>

#include "server/core/Logger.h"

namespace mivo::server {
namespace {

constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value);
CREATE TABLE IF NOT EXISTS accounts(
    uid INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    level INTEGER NOT NULL,
    current_exp INTEGER NOT NULL,
    nubi INTEGER NOT NULL,
    is_bot INTEGER NOT NULL DEFAULT 0,
    share_day INTEGER NOT NULL DEFAULT 0,
    share_nubi_today INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS cards(
    uid INTEGER NOT NULL REFERENCES accounts(uid),
    card INTEGER NOT NULL,
    copies INTEGER NOT NULL,
    PRIMARY KEY(uid, card)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS friends(
    uid INTEGER NOT NULL REFERENCES accounts(uid),
    friend_uid INTEGER NOT NULL REFERENCES accounts(uid),
    PRIMARY KEY(uid, friend_uid)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS follows(
    follower INTEGER NOT NULL REFERENCES accounts(uid),
    followee INTEGER NOT NULL REFERENCES accounts(uid),
    created_at INTEGER NOT NULL,
    PRIMARY KEY(follower, followee)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS fights(
    room_id INTEGER PRIMARY KEY,
    uid_a INTEGER NOT NULL,
    uid_b INTEGER NOT NULL,
    count_a INTEGER NOT NULL,
    count_b INTEGER NOT NULL,
    winner INTEGER NOT NULL,
    ending TEXT NOT NULL,
    ended_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS account_keys(
    public_key TEXT PRIMARY KEY,
    uid INTEGER NOT NULL REFERENCES accounts(uid),
    created_at INTEGER NOT NULL) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS account_keys_uid ON account_keys(uid);
CREATE TABLE IF NOT EXISTS link_codes(
    code TEXT PRIMARY KEY,
    uid INTEGER NOT NULL REFERENCES accounts(uid),
    expires_at INTEGER NOT NULL,
    used INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS friend_codes(
    uid INTEGER PRIMARY KEY REFERENCES accounts(uid),
    code TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS use_counts(
    key TEXT NOT NULL,
    at_ms INTEGER NOT NULL,
    until_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS use_counts_key ON use_counts(key, at_ms);
INSERT OR IGNORE INTO meta(key, value) VALUES('next_room_id', 1000);
)";

// Statement texts live here as named constants: the statement cache is keyed
// by their addresses.
constexpr const char* kSelectSeeded = "SELECT value FROM meta WHERE key = 'seeded'";
constexpr const char* kMarkSeeded = "INSERT OR REPLACE INTO meta(key, value) VALUES('seeded', 1)";
constexpr const char* kSelectAccount =
    "SELECT uid, name, level, current_exp, nubi, is_bot, share_day, share_nubi_today, rating, "
    "rated_matches FROM accounts WHERE uid = ?1";
constexpr const char* kAccountExists = "SELECT 1 FROM accounts WHERE uid = ?1";
constexpr const char* kInsertAccount =
    "INSERT INTO accounts(uid, name, level, current_exp, nubi, is_bot, share_day, "
    "share_nubi_today, created_at, rating, rated_matches) "
    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
constexpr const char* kUpdateAccount =
    "UPDATE accounts SET level = ?2, current_exp = ?3, nubi = ?4, share_day = ?5, "
    "share_nubi_today = ?6, rating = ?7, rated_matches = ?8 WHERE uid = ?1";
constexpr const char* kSelectBots =
    "SELECT uid, name, level, current_exp, nubi, is_bot, share_day, share_nubi_today, rating, "
    "rated_matches FROM accounts WHERE is_bot = 1 ORDER BY uid";
constexpr const char* kSelectFriends =
    "SELECT friend_uid FROM friends WHERE uid = ?1 ORDER BY friend_uid";
constexpr const char* kInsertFriend =
    "INSERT OR IGNORE INTO friends(uid, friend_uid) VALUES(?1, ?2), (?2, ?1)";
constexpr const char* kDeleteFriend =
    "DELETE FROM friends WHERE (uid = ?1 AND friend_uid = ?2) OR (uid = ?2 AND friend_uid = ?1)";
constexpr const char* kKeyOwner = "SELECT uid FROM account_keys WHERE public_key = ?1";
constexpr const char* kAddKey =
    "INSERT INTO account_keys(public_key, uid, created_at) VALUES(?1, ?2, ?3) "
    "ON CONFLICT(public_key) DO UPDATE SET uid = excluded.uid, created_at = excluded.created_at";
constexpr const char* kDropKeys = "DELETE FROM account_keys WHERE uid = ?1 AND public_key <> ?2";
constexpr const char* kDropOldLinkCodes = "DELETE FROM link_codes WHERE expires_at < ?1";
constexpr const char* kAddLinkCode =
    "INSERT INTO link_codes(code, uid, expires_at, used) VALUES(?1, ?2, ?3, 0)";
constexpr const char* kTakeLinkCode =
    "UPDATE link_codes SET used = 1 WHERE code = ?1 AND used = 0 AND expires_at > ?2 "
    "RETURNING uid";
constexpr const char* kSelectLinkCode = "SELECT used FROM link_codes WHERE code = ?1";
constexpr const char* kSelectFriendCode = "SELECT code FROM friend_codes WHERE uid = ?1";
constexpr const char* kSetFriendCode =
    "INSERT INTO friend_codes(uid, code) VALUES(?1, ?2) "
    "ON CONFLICT(uid) DO UPDATE SET code = excluded.code";
constexpr const char* kFriendCodeOwner = "SELECT uid FROM friend_codes WHERE code = ?1";
// One row per use; the store's lock makes a look and a count one step (one
// process uses the file).
constexpr const char* kDropOldUses = "DELETE FROM use_counts WHERE key = ?1 AND at_ms <= ?2";
constexpr const char* kCountUses = "SELECT count(*) FROM use_counts WHERE key = ?1";
constexpr const char* kAddUse =
    "INSERT INTO use_counts(key, at_ms, until_ms) VALUES(?1, ?2, ?2 + ?3)";
constexpr const char* kDropAllOldUses = "DELETE FROM use_counts WHERE until_ms <= ?1";
constexpr const char* kSelectCards = "SELECT card, copies FROM cards WHERE uid = ?1 ORDER BY card";
constexpr const char* kAddCard =
    "INSERT INTO cards(uid, card, copies) VALUES(?1, ?2, 1) "
    "ON CONFLICT(uid, card) DO UPDATE SET copies = copies + 1";
constexpr const char* kAddFollow =
    "INSERT OR IGNORE INTO follows(follower, followee, created_at) VALUES(?1, ?2, ?3)";
constexpr const char* kIsFollowing = "SELECT 1 FROM follows WHERE follower = ?1 AND followee = ?2";
// The block of kRoomBlock ids after the counter (started over at 1000 before
// it would pass 2 000 000 000, as one id at a time is).
constexpr int64_t kRoomBlock = 100;
constexpr int64_t kLastRoomId = 2000000000;
constexpr const char* kSetRoomCounter = "UPDATE meta SET value = ?1 WHERE key = 'next_room_id'";
constexpr const char* kNextRoomBlock =
    "UPDATE meta SET value = CASE WHEN value > 2000000000 - 100 THEN 1100 ELSE value + 100 END "
    "WHERE key = 'next_room_id' RETURNING value";
constexpr const char* kNextRoomId =
    "UPDATE meta SET value = CASE WHEN value >= 2000000000 THEN 1000 ELSE value + 1 END "
    "WHERE key = 'next_room_id' RETURNING value";
constexpr const char* kRecordFight =
    "INSERT OR REPLACE INTO fights(room_id, uid_a, uid_b, count_a, count_b, winner, ending, "
    "ended_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

// The writer's own steps, prepared once like the statements above.
constexpr const char* kBeginGroup = "BEGIN IMMEDIATE";
constexpr const char* kCommitGroup = "COMMIT";
constexpr const char* kRollBackGroup = "ROLLBACK";
constexpr const char* kBeginChange = "SAVEPOINT change";
constexpr const char* kUndoChange = "ROLLBACK TO change";
constexpr const char* kEndChange = "RELEASE change";

/// Resets its statement when the scope ends, so no read stays open.
class Use {
  public:
    explicit Use(Statement& st) : st_(st) {}
    ~Use() { st_.reset(); }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

  private:
    Statement& st_;
};

AccountRow readAccount(const Statement& st) {
    AccountRow row;
    row.uid = static_cast<int32_t>(st.integer(0));
    row.name = st.text(1);
    row.level = static_cast<int32_t>(st.integer(2));
    row.currentExp = static_cast<int32_t>(st.integer(3));
    row.nubi = static_cast<int32_t>(st.integer(4));
    row.bot = st.integer(5) != 0;
    row.shareDay = static_cast<int32_t>(st.integer(6));
    row.shareNubiToday = static_cast<int32_t>(st.integer(7));
    row.rating = static_cast<int32_t>(st.integer(8));
    row.ratedMatches = static_cast<int32_t>(st.integer(9));
    return row;
}

}  // namespace

namespace {

// Connections wait for the file's lock in short steps: SQLite's own timeout
// sleeps 1, 2, 5, 10 ms… between tries, which made a 3 ms wait one of 8 ms.
// That matters most for the checkpoint thread: while its log reset waits for
// a reader to finish, new commits wait behind it. `wait` is the connection's
// own: SQLite calls this from one statement at a time.
int waitBriefly(void* wait, int tries) {
    auto& busy = *static_cast<SqliteStore::BusyWait*>(wait);
    const auto now = std::chrono::steady_clock::now();
    if (tries == 0) {
        busy.since = now;
    } else if (now - busy.since >= busy.limit) {
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    return 1;
}

/// Another connection to the file at `path`, which it reads at once: a
/// connection learns that the file is in WAL mode only when it first reads
/// it, and until then a checkpoint through it does nothing at all.
sqlite3* openAnother(const std::string& path, SqliteStore::BusyWait& busy, const char* setup,
                     const char* purpose, std::string& error) {
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = "cannot open database " + path + " for " + purpose + ": " +
                (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_handler(db, waitBriefly, &busy);
    if (sqlite3_exec(db, setup, nullptr, nullptr, nullptr) != SQLITE_OK) {
        error = "cannot prepare database " + path + " for " + purpose + ": " + sqlite3_errmsg(db);
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

}  // namespace

std::unique_ptr<Store> SqliteStore::open(const std::string& path, Logger& log, std::string& error) {
    // SQLite counts its memory under one process-wide mutex by default, which
    // the network thread's reads, the writer and the checkpoint thread then
    // take for every allocation. Nothing here reads those counts. The setting
    // can only change before SQLite first starts; later calls change nothing.
    static const bool uncounted = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    (void)uncounted;
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = "cannot open database " + path + ": " +
                (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<SqliteStore> store(new SqliteStore(db, path, log));
    sqlite3_busy_handler(db, waitBriefly, &store->busy_);
    // WAL with synchronous=NORMAL: a commit is durable against a crash of the
    // process (kill -9) and the file is never left half-written; only a power
    // loss may forget the last commits. Memory databases ignore the journal.
    // The log is checkpointed by the checkpoint thread, not by the commit
    // that fills it.
    if (!store->exec("PRAGMA journal_mode=WAL") || !store->exec("PRAGMA synchronous=NORMAL") ||
        !store->exec("PRAGMA foreign_keys=ON") || !store->exec("PRAGMA wal_autocheckpoint=0") ||
        !store->createSchema()) {
        error = "cannot prepare database " + path + ": " + sqlite3_errmsg(db);
        return nullptr;
    }
    if (path != ":memory:" && !store->startCheckpoints(path, error)) {
        return nullptr;
    }
    return store;
}

bool SqliteStore::startCheckpoints(const std::string& path, std::string& error) {
    checkpointDb_ =
        openAnother(path, checkpointBusy_, "PRAGMA journal_mode=WAL", "checkpoints", error);
    if (checkpointDb_ == nullptr) {
        return false;
    }
    checkpointer_ = std::thread([this] { checkpointLoop(); });
    return true;
}

void SqliteStore::checkpointLoop() {
    // Often enough that the log stays a few MiB under the heaviest load;
    // a passive checkpoint never blocks the committing connection.
    constexpr auto kInterval = std::chrono::milliseconds(250);
    std::unique_lock<std::mutex> lock(checkpointMutex_);
    while (!checkpointWake_.wait_for(lock, kInterval, [this] { return stopping_; })) {
        lock.unlock();
        int logFrames = 0;
        int copied = 0;
        const int rc = sqlite3_wal_checkpoint_v2(checkpointDb_, nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                                 &logFrames, &copied);
        if (rc != SQLITE_OK && rc != SQLITE_BUSY) {
            log_.line("database checkpoint failed: %s", sqlite3_errmsg(checkpointDb_));
        }
        if (rc == SQLITE_OK && logFrames >= logResetFrames_.load()) {
            resetLog();
        }
        lock.lock();
    }
}

void SqliteStore::resetLog() {
    // SQLite starts the log from its beginning only when a commit finds it
    // wholly copied; under commits that never pause (hundreds a second) a
    // passive checkpoint never ends before the next one, and the file grows
    // without bound. A restarting checkpoint holds the committing connection
    // off while it copies what is left and syncs, and the next commit then
    // writes the log from its start again: the file stays its size and is
    // reused. (Truncating it as well held commits off for ~50 ms at 19 000
    // players; restarting, under 10 ms, once per this much log.)
    int logFrames = 0;
    int copied = 0;
    // A passive pass first copies what came in while the last one ran, so
    // the pass that holds commits off has only a few frames left to copy.
    sqlite3_wal_checkpoint_v2(checkpointDb_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames,
                              &copied);
    const int rc = sqlite3_wal_checkpoint_v2(checkpointDb_, nullptr, SQLITE_CHECKPOINT_RESTART,
                                             &logFrames, &copied);
    if (rc == SQLITE_OK) {
        ++logResets_;
    } else if (rc != SQLITE_BUSY) {
        log_.line("database log reset failed: %s", sqlite3_errmsg(checkpointDb_));
    }
}

SqliteStore::~SqliteStore() {
    queue_.stop();  // after it has written what was queued
    writerStatements_.clear();
    sqlite3_close(writerDb_);
    if (checkpointer_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(checkpointMutex_);
            stopping_ = true;
        }
        checkpointWake_.notify_all();
        checkpointer_.join();
    }
    sqlite3_close(checkpointDb_);
    statements_.clear();
    // A clean close checkpoints the WAL into the main file.
    sqlite3_close(db_);
}

bool SqliteStore::exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        log_.line("database error: %s", message != nullptr ? message : "unknown");
        sqlite3_free(message);
        return false;
    }
    return true;
}

bool SqliteStore::createSchema() {
    // Columns that came after the first release are added to older files
    // rather than written into the CREATE, so both reach the same table.
    const std::string startRating = std::to_string(kNewAccountRating);
    return exec(kSchema) &&
           ensureColumn("accounts", "rating", "INTEGER NOT NULL DEFAULT " + startRating) &&
           ensureColumn("accounts", "rated_matches", "INTEGER NOT NULL DEFAULT 0");
}

bool SqliteStore::ensureColumn(const char* table, const char* column,
                               const std::string& definition) {
    // Table, column and definition are this file's own constants, never
    // outside input: they can go into the SQL text.
    Statement info(db_, (std::string("PRAGMA table_info(") + table + ")").c_str());
    while (info.valid() && info.step()) {
        if (info.text(1) == column) {
            return true;
        }
    }
    if (!info.valid() || info.failed()) {
        return false;
    }
    const std::string alter =
        std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " " + definition;
    return exec(alter.c_str());
}

Statement& SqliteStore::statement(sqlite3* db, Statements& cache, const char* sql) {
    auto found = cache.find(sql);
    if (found == cache.end()) {
        found = cache.emplace(sql, Statement(db, sql)).first;
        if (!found->second.valid()) {
            log_.line("database error preparing a statement: %s", sqlite3_errmsg(db));
        }
    }
    found->second.reset();
    return found->second;
}

bool SqliteStore::report(const Statement& st, const char* what) {
    if (st.failed() || !st.valid()) {
        log_.line("database error while %s: %s", what, sqlite3_errmsg(db_));
        return false;
    }
    return true;
}

bool SqliteStore::write(Write w, std::vector<int32_t> uids, const char* what) {
    uint64_t number = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!queue_.running()) {
            return run(db_, statements_, w, what);
        }
        number = queue_.add(std::move(w), std::move(uids), inTransaction_ ? &batch_ : nullptr);
    }
    if (number == 0) {
        return true;  // part of the open transaction
    }
    // Outside the lock: the owning thread may go on using the store.
    return queue_.awaitUnlessOwner(number);
}

bool SqliteStore::run(sqlite3* db, Statements& cache, const Write& w, const char* what) {
    Statement& st = statement(db, cache, w.sql);
    Use use(st);
    if (!st.valid()) {
        return false;
    }
    int index = 1;
    for (const auto& value : w.values) {
        if (const auto* integer = std::get_if<int64_t>(&value)) {
            st.bind(index++, *integer);
        } else {
            st.bind(index++, std::get<std::string>(value));
        }
    }
    if (st.run() && !st.failed()) {
        return true;
    }
    if (what != nullptr) {
        log_.line("database error while %s: %s", what, sqlite3_errmsg(db));
    } else {
        log_.line("database refused a change: %s", sqlite3_errmsg(db));
    }
    return false;
}

void SqliteStore::writeBehind(const std::function<void()>& onDurable) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (queue_.running() || path_ == ":memory:") {
        return;  // a memory database cannot be reached from a second connection
    }
    std::string error;
    writerDb_ = openAnother(path_, writerBusy_,
                            "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
                            "PRAGMA foreign_keys=ON; PRAGMA wal_autocheckpoint=0",
                            "the writer", error);
    if (writerDb_ == nullptr) {
        log_.line("database: no writer connection, changes are written at once: %s", error.c_str());
        return;
    }
    queue_.start([this](const std::vector<Change>& group) { return commitGroup(group); },
                 onDurable);
}

std::vector<uint64_t> SqliteStore::commitGroup(const std::vector<Change>& changes) {
    // Commits to the log do not wait for the disk (synchronous=NORMAL): once
    // COMMIT returns, the rows survive a kill -9.
    std::vector<uint64_t> refused;
    if (writerStep(kBeginGroup)) {
        for (const Change& c : changes) {
            if (!writeChange(c)) {
                if (sqlite3_get_autocommit(writerDb_) != 0) {
                    break;  // SQLite gave up the whole transaction (disk full, I/O)
                }
                refused.push_back(c.number);
            }
        }
        if (sqlite3_get_autocommit(writerDb_) == 0 && writerStep(kCommitGroup)) {
            reserveRooms();
            return refused;
        }
    }
    log_.line("database: %zu changes could not be written: %s", changes.size(),
              sqlite3_errmsg(writerDb_));
    if (sqlite3_get_autocommit(writerDb_) == 0) {
        writerStep(kRollBackGroup);
    }
    refused.clear();
    for (const Change& c : changes) {
        refused.push_back(c.number);
    }
    return refused;
}

bool SqliteStore::writeChange(const Change& change) {
    if (!writerStep(kBeginChange)) {
        return false;
    }
    for (const Write& w : change.writes) {
        if (!run(writerDb_, writerStatements_, w, nullptr)) {
            if (sqlite3_get_autocommit(writerDb_) == 0) {
                writerStep(kUndoChange);
                writerStep(kEndChange);
            }
            return false;
        }
    }
    return writerStep(kEndChange);
}

bool SqliteStore::writerStep(const char* sql) {
    Statement& st = statement(writerDb_, writerStatements_, sql);
    Use use(st);
    return st.valid() && st.run();
}

bool SqliteStore::beginTransaction() {
    if (queue_.running()) {
        inTransaction_ = true;
        batch_ = {};
        return true;
    }
    return exec("BEGIN IMMEDIATE");
}

bool SqliteStore::commitTransaction() {
    if (queue_.running()) {
        inTransaction_ = false;
        Change change = std::move(batch_);
        batch_ = {};
        // Only the owning thread makes transactions once changes are written
        // behind (the seed goes in before), so this does not wait under the
        // lock.
        return change.writes.empty() || queue_.awaitUnlessOwner(queue_.enqueue(std::move(change)));
    }
    return exec("COMMIT");
}

void SqliteStore::rollbackTransaction() {
    if (queue_.running()) {
        batch_ = {};
        inTransaction_ = false;
        return;
    }
    exec("ROLLBACK");
}

bool SqliteStore::seeded() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Statement& st = statement(kSelectSeeded);
    Use use(st);
    return st.valid() && st.step();
}

bool SqliteStore::markSeeded() {
    return write({kMarkSeeded, {}}, {}, "marking the seed");
}

std::optional<AccountRow> SqliteStore::account(int32_t uid) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    queue_.awaitChangesOf(uid);
    Statement& st = statement(kSelectAccount);
    Use use(st);
    if (!st.valid()) {
        return std::nullopt;
    }
    st.bind(1, uid);
    if (!st.step()) {
        report(st, "reading an account");
        return std::nullopt;
    }
    return readAccount(st);
}

bool SqliteStore::accountExists(int32_t uid) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    queue_.awaitChangesOf(uid);
    Statement& st = statement(kAccountExists);
    Use use(st);
    return st.valid() && st.bind(1, uid).step();
}

bool SqliteStore::insertAccount(const AccountRow& row) {
    return write({kInsertAccount,
                  {row.uid, row.name, row.level, row.currentExp, row.nubi, row.bot ? 1 : 0,
                   row.shareDay, row.shareNubiToday, static_cast<int64_t>(std::time(nullptr)),
                   row.rating, row.ratedMatches}},
                 {row.uid}, "creating an account");
}

bool SqliteStore::updateAccount(const AccountRow& row) {
    return write({kUpdateAccount,
                  {row.uid, row.level, row.currentExp, row.nubi, row.shareDay, row.shareNubiToday,
                   row.rating, row.ratedMatches}},
                 {row.uid}, "saving an account");
}

std::vector<AccountRow> SqliteStore::bots() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<AccountRow> rows;
    Statement& st = statement(kSelectBots);
    Use use(st);
    while (st.valid() && st.step()) {
        rows.push_back(readAccount(st));
    }
    report(st, "reading the simulated players");
    return rows;
}

std::vector<int32_t> SqliteStore::friendsOf(int32_t uid) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    queue_.awaitChangesOf(uid);
    std::vector<int32_t> uids;
    Statement& st = statement(kSelectFriends);
    Use use(st);
    if (!st.valid()) {
        return uids;
    }
    st.bind(1, uid);
    while (st.step()) {
        uids.push_back(static_cast<int32_t>(st.integer(0)));
    }
    report(st, "reading friends");
    return uids;
}

bool SqliteStore::addFriendship(int32_t a, int32_t b) {
    return write({kInsertFriend, {a, b}}, {a, b}, "adding a friendship");
}

std::vector<CardCount> SqliteStore::cardsOf(int32_t uid) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    queue_.awaitChangesOf(uid);
    std::vector<CardCount> cards;
    Statement& st = statement(kSelectCards);
    Use use(st);
    if (!st.valid()) {
        return cards;
    }
    st.bind(1, uid);
    while (st.step()) {
        cards.push_back({static_cast<int32_t>(st.integer(0)), static_cast<int32_t>(st.integer(1))});
    }
    report(st, "reading cards");
    return cards;
}

bool SqliteStore::addCard(int32_t uid, int32_t card) {
    return write({kAddCard, {uid, card}}, {uid}, "adding a card");
}

bool SqliteStore::addFollow(int32_t follower, int32_t followee) {
    return write({kAddFollow, {follower, followee, static_cast<int64_t>(std::time(nullptr))}},
                 {follower}, "recording a follow");
}

bool SqliteStore::isFollowing(int32_t follower, int32_t followee) {
    // No wait for queued changes: follows come from the follow API, whose
    // thread waits for its own change.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Statement& st = statement(kIsFollowing);
    Use use(st);
    return st.valid() && st.bind(1, follower).bind(2, followee).step();
}

int32_t SqliteStore::nextRoomId() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (queue_.running()) {
        return nextQueuedRoomId();
    }
    Statement& st = statement(kNextRoomId);
    Use use(st);
    if (!st.valid() || !st.step()) {
        report(st, "advancing the room counter");
        return 0;
    }
    const auto id = static_cast<int32_t>(st.integer(0));
    st.run();  // finish the statement so the change is written
    return report(st, "advancing the room counter") ? id : 0;
}

int32_t SqliteStore::nextQueuedRoomId() {
    // Once changes are written behind, ids come in blocks, each committed
    // before its first id is handed out, so a fight is never recorded under
    // an id the file does not know was taken. The writer thread reserves the
    // next block inside one of its group commits while half of the current
    // one is left; only when that has not happened in time is a block taken
    // here, at once on this connection (which then waits for the writer).
    if (nextRoom_ == 0 || nextRoom_ > roomBlockEnd_) {
        const int64_t reserved = roomsReserved_.load(std::memory_order_acquire);
        if (wantedRoomEnd_ != 0 && reserved == wantedRoomEnd_) {
            nextRoom_ = reserved - kRoomBlock + 1;
            roomBlockEnd_ = reserved;
        } else if (!takeRoomBlock()) {
            return 0;
        }
        wantedRoomEnd_ = 0;
        roomsWanted_.store(0, std::memory_order_release);
    }
    if (wantedRoomEnd_ == 0 && roomBlockEnd_ - nextRoom_ < kRoomBlock / 2) {
        wantedRoomEnd_ = roomBlockEnd_ > kLastRoomId - kRoomBlock ? 1000 + kRoomBlock
                                                                  : roomBlockEnd_ + kRoomBlock;
        roomsWanted_.store(wantedRoomEnd_, std::memory_order_release);
    }
    return static_cast<int32_t>(nextRoom_++);
}

bool SqliteStore::takeRoomBlock() {
    Statement& st = statement(kNextRoomBlock);
    Use use(st);
    if (!st.valid() || !st.step()) {
        report(st, "advancing the room counter");
        return false;
    }
    const int64_t end = st.integer(0);
    if (!st.run() || !report(st, "advancing the room counter")) {
        return false;
    }
    roomBlockEnd_ = end;
    nextRoom_ = end - kRoomBlock + 1;
    return true;
}

void SqliteStore::reserveRooms() {
    // The same counter the block statement advances, set to the end the
    // network thread computed from its own block by the same rule: if that
    // thread took a block itself meanwhile, both wrote the same end. A commit
    // of its own, so that a refusal here never undoes a group's changes.
    const int64_t wanted = roomsWanted_.load(std::memory_order_acquire);
    if (wanted == 0 || wanted == roomsReserved_.load(std::memory_order_relaxed)) {
        return;
    }
    const Write w{kSetRoomCounter, {wanted}};
    if (writerStep(kBeginGroup) && run(writerDb_, writerStatements_, w, "reserving room ids") &&
        writerStep(kCommitGroup)) {
        roomsReserved_.store(wanted, std::memory_order_release);
    } else if (sqlite3_get_autocommit(writerDb_) == 0) {
        writerStep(kRollBackGroup);
    }
}

bool SqliteStore::recordFight(const FightRecord& f) {
    return write({kRecordFight,
                  {f.roomId, f.uidA, f.uidB, f.countA, f.countB, f.winner, f.ending,
                   static_cast<int64_t>(std::time(nullptr))}},
                 {}, "recording a fight");
}

std::string SqliteStore::integrityCheck() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Statement st(db_, "PRAGMA integrity_check");
    std::string answer;
    while (st.valid() && st.step()) {
        if (!answer.empty()) {
            answer += "; ";
        }
        answer += st.text(0);
    }
    return answer;
}

bool SqliteStore::removeFriendship(int32_t a, int32_t b) {
    return write({kDeleteFriend, {a, b}}, {a, b}, "removing a friendship");
}

int SqliteStore::writeNow(const Write& w, int32_t uid, const char* what) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A row may refer to an account whose insert is still queued.
    queue_.awaitChangesOf(uid);
    if (!run(db_, statements_, w, what)) {
        return -1;
    }
    return sqlite3_changes(db_);
}

int32_t SqliteStore::keyOwner(const std::string& publicKey) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Statement& st = statement(kKeyOwner);
    Use use(st);
    if (!st.valid() || !st.bind(1, publicKey).step()) {
        return report(st, "reading a device key") ? 0 : -1;
    }
    return static_cast<int32_t>(st.integer(0));
}

bool SqliteStore::addKey(int32_t uid, const std::string& publicKey) {
    // Behind, like the account it belongs to: the answer that tells of it
    // waits until both are durable, and no one else holds the key.
    return write({kAddKey, {publicKey, uid, static_cast<int64_t>(std::time(nullptr))}}, {uid},
                 "adding a device key");
}

int SqliteStore::dropKeysExcept(int32_t uid, const std::string& kept) {
    return writeNow({kDropKeys, {uid, kept}}, uid, "dropping device keys");
}

bool SqliteStore::addLinkCode(const std::string& code, int32_t uid, int64_t expiresAt) {
    // Codes a day past their end are of no use to anyone, not even to say
    // "expired".
    const auto now = static_cast<int64_t>(std::time(nullptr));
    return writeNow({kDropOldLinkCodes, {now - 86400}}, uid, "dropping old link codes") >= 0 &&
           writeNow({kAddLinkCode, {code, uid, expiresAt}}, uid, "adding a link code") == 1;
}

LinkTake SqliteStore::takeLinkCode(const std::string& code, int64_t now, int32_t& uid) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    {
        Statement& st = statement(kTakeLinkCode);
        Use use(st);
        if (!st.valid()) {
            return LinkTake::Failed;
        }
        if (st.bind(1, code).bind(2, now).step()) {
            uid = static_cast<int32_t>(st.integer(0));
            st.run();  // finish the statement so the change is written
            return report(st, "taking a link code") ? LinkTake::Taken : LinkTake::Failed;
        }
        if (!report(st, "taking a link code")) {
            return LinkTake::Failed;
        }
    }
    Statement& st = statement(kSelectLinkCode);
    Use use(st);
    if (!st.valid() || !st.bind(1, code).step()) {
        return report(st, "reading a link code") ? LinkTake::Unknown : LinkTake::Failed;
    }
    return st.integer(0) != 0 ? LinkTake::Used : LinkTake::Expired;
}

std::vector<UseCount> SqliteStore::countUsesAway(const std::vector<UseAsk>& asks) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<UseCount> counts(asks.size(), UseCount::Unanswered);
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // Keys not asked for again would keep their rows: dropped now and then.
    constexpr int64_t kDropEveryMs = 60000;
    if (now - usesDroppedAt_ >= kDropEveryMs) {
        usesDroppedAt_ = now;
        run(db_, statements_, {kDropAllOldUses, {now}}, "dropping old counts");
    }
    for (std::size_t k = 0; k < asks.size(); ++k) {
        const UseAsk& ask = asks[k];
        // Uses that have left the window go first: what is left is the count.
        if (!run(db_, statements_, {kDropOldUses, {ask.key, now - ask.windowMs}},
                 "dropping old counts")) {
            break;
        }
        int64_t uses = 0;
        {
            Statement& st = statement(kCountUses);
            Use use(st);
            if (!st.valid() || !st.bind(1, ask.key).step()) {
                report(st, "reading a count");
                break;
            }
            uses = st.integer(0);
        }
        const bool within = uses < ask.limit;
        if (within && ask.take &&
            !run(db_, statements_, {kAddUse, {ask.key, now, ask.windowMs}}, "counting a use")) {
            break;
        }
        counts[k] = within ? UseCount::Within : UseCount::Full;
    }
    return counts;
}

std::string SqliteStore::friendCodeOf(int32_t uid) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Statement& st = statement(kSelectFriendCode);
    Use use(st);
    if (!st.valid() || !st.bind(1, uid).step()) {
        report(st, "reading a friend code");
        return {};
    }
    return st.text(0);
}

bool SqliteStore::setFriendCode(int32_t uid, const std::string& code) {
    return writeNow({kSetFriendCode, {uid, code}}, uid, "setting a friend code") == 1;
}

int32_t SqliteStore::friendCodeOwner(const std::string& code) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Statement& st = statement(kFriendCodeOwner);
    Use use(st);
    if (!st.valid() || !st.bind(1, code).step()) {
        report(st, "reading a friend code");
        return 0;
    }
    return static_cast<int32_t>(st.integer(0));
}

}  // namespace mivo::server
