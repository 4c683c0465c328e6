// Changes written behind by a writer thread: the thread that makes them goes
// on at once, yet nothing is lost or reordered, a read never sees an account
// older than its queued changes, a refused change is named alone (and its
// account with it), and another thread's change still waits for its commit.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ServerHarness.h"
#include "server/core/Logger.h"
#include "server/store/Store.h"

namespace mivo::servertest {
namespace {

using namespace mivo::server;
using namespace std::chrono_literals;

class WriteBehind : public ::testing::Test {
  protected:
    WriteBehind() : log_(true) {
        log_.setSink([this](std::string_view line) {
            const std::lock_guard<std::mutex> lock(linesMutex_);
            lines_.emplace_back(line);
        });
    }

    std::unique_ptr<Store> open() {
        std::string error;
        std::unique_ptr<Store> store = Store::open(databaseFor(dir_.path()), log_, error);
        EXPECT_TRUE(store) << error;
        return store;
    }

    /// Opens the store and writes behind from this thread on.
    std::unique_ptr<Store> openWritingBehind() {
        std::unique_ptr<Store> store = open();
        if (store) {
            store->writeBehind([this] { ++groups_; });
        }
        return store;
    }

    static void insert(Store& store, int32_t uid, int32_t nubi) {
        AccountRow row;
        row.uid = uid;
        row.name = "player " + std::to_string(uid);
        row.nubi = nubi;
        ASSERT_TRUE(store.insertAccount(row));
    }

    /// Accounts 1, 2 and 3 with 10 Nubi each, written.
    static void insertThree(Store& store) {
        for (int32_t uid : {1, 2, 3}) {
            insert(store, uid, 10);
        }
        awaitDurable(store);
    }

    static bool setNubi(Store& store, int32_t uid, int32_t nubi) {
        AccountRow row = *store.account(uid);
        row.nubi = nubi;
        return store.updateAccount(row);
    }

    static void awaitDurable(Store& store) {
        const auto start = std::chrono::steady_clock::now();
        while (store.durableChange() < store.lastQueuedChange()) {
            ASSERT_LT(std::chrono::steady_clock::now() - start, 10s) << "never written";
            std::this_thread::sleep_for(1ms);
        }
    }

    /// Another connection takes the SQLite file's write lock, so that the
    /// writer's next group waits and takes everything queued meanwhile.
    sqlite3* holdTheFile() {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open((dir_.path() + "/mivo.db").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        return db;
    }
    static void release(sqlite3* db) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    bool logged(const std::string& text) {
        const std::lock_guard<std::mutex> lock(linesMutex_);
        return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }

    TempDir dir_;
    Logger log_;
    std::mutex linesMutex_;
    std::vector<std::string> lines_;
    std::atomic<int> groups_{0};
};

TEST_F(WriteBehind, QueuedChangesAreReadBackAndSurviveAReopen) {
    {
        std::unique_ptr<Store> store = openWritingBehind();
        ASSERT_TRUE(store);
        insert(*store, 7, 0);
        for (int32_t nubi = 1; nubi <= 200; ++nubi) {
            ASSERT_TRUE(setNubi(*store, 7, nubi));  // reads what was queued just before
        }
        ASSERT_TRUE(store->addCard(7, 3));
        ASSERT_TRUE(store->addCard(7, 3));
        EXPECT_EQ(store->lastQueuedChange(), 203u);
        const std::vector<CardCount> cards = store->cardsOf(7);
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(cards[0].copies, 2);
        awaitDurable(*store);
        EXPECT_GE(groups_.load(), 1);
        EXPECT_FALSE(store->changeFailed(203));
    }
    std::unique_ptr<Store> again = open();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->account(7)->nubi, 200);
    EXPECT_EQ(again->cardsOf(7).size(), 1u);
    EXPECT_EQ(again->integrityCheck(), "ok");
}

TEST_F(WriteBehind, ARefusedChangeIsNamedAloneAndTheOthersOfItsGroupAreKept) {
    std::unique_ptr<Store> store = openWritingBehind();
    ASSERT_TRUE(store);
    insertThree(*store);
    ASSERT_TRUE(runSql(dir_.path(),
                       "CREATE TRIGGER refuse BEFORE UPDATE ON accounts WHEN NEW.nubi = 666 "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                       "ALTER TABLE accounts ADD CONSTRAINT refuse CHECK (nubi <> 666) NOT VALID"));
    sqlite3* held = testPostgres().empty() ? holdTheFile() : nullptr;
    ASSERT_TRUE(setNubi(*store, 1, 11));
    ASSERT_TRUE(setNubi(*store, 2, 666));  // the owner is not told: its answer is held
    ASSERT_TRUE(setNubi(*store, 3, 13));
    const uint64_t refusedOne = store->lastQueuedChange() - 1;
    if (held != nullptr) {
        release(held);
    }
    awaitDurable(*store);
    EXPECT_FALSE(store->changeFailed(refusedOne - 1));
    EXPECT_TRUE(store->changeFailed(refusedOne));
    EXPECT_FALSE(store->changeFailed(refusedOne + 1));
    EXPECT_EQ(store->takeRefusedAccounts(), std::vector<int32_t>{2});
    EXPECT_TRUE(store->takeRefusedAccounts().empty());
    EXPECT_EQ(store->account(1)->nubi, 11);
    EXPECT_EQ(store->account(2)->nubi, 10);
    EXPECT_EQ(store->account(3)->nubi, 13);
    EXPECT_TRUE(logged("database refused a change"));

    // Another thread is not the owner: it waits for its commit and hears of
    // a refusal.
    bool kept = false;
    bool refused = true;
    std::thread other([&] {
        kept = setNubi(*store, 3, 14);
        refused = !setNubi(*store, 3, 666);
    });
    other.join();
    EXPECT_TRUE(kept);
    EXPECT_TRUE(refused);
    EXPECT_EQ(store->account(3)->nubi, 14);
}

TEST_F(WriteBehind, AGroupTheFileGivesUpIsRefusedWholeAndTheWriterGoesOn) {
    if (!testPostgres().empty()) {
        GTEST_SKIP() << "an SQLite transaction undone by a statement";
    }
    std::unique_ptr<Store> store = openWritingBehind();
    ASSERT_TRUE(store);
    insertThree(*store);
    // RAISE(ROLLBACK) undoes the whole transaction, as a full disk or an I/O
    // error may: nothing of the group it was in is written.
    ASSERT_TRUE(runSql(dir_.path(),
                       "CREATE TRIGGER undo BEFORE UPDATE ON accounts WHEN NEW.nubi = 999 "
                       "BEGIN SELECT RAISE(ROLLBACK, 'undone'); END",
                       ""));
    // Held, the file makes the writer take what is queued meanwhile as one
    // group (unless it woke between two of them: the check below holds for
    // any grouping).
    sqlite3* held = holdTheFile();
    const uint64_t first = store->lastQueuedChange() + 1;
    ASSERT_TRUE(setNubi(*store, 1, 21));
    ASSERT_TRUE(setNubi(*store, 2, 999));
    ASSERT_TRUE(setNubi(*store, 3, 23));
    release(held);
    awaitDurable(*store);
    EXPECT_TRUE(store->changeFailed(first + 1));
    std::vector<int32_t> refusedUids;
    for (int32_t uid : {1, 2, 3}) {
        const bool refused = store->changeFailed(first + static_cast<uint64_t>(uid) - 1);
        const int32_t written = uid == 2 ? 999 : 20 + uid;
        EXPECT_EQ(store->account(uid)->nubi, refused ? 10 : written) << uid;
        if (refused) {
            refusedUids.push_back(uid);
        }
    }
    std::vector<int32_t> accounts = store->takeRefusedAccounts();
    std::sort(accounts.begin(), accounts.end());
    EXPECT_EQ(accounts, refusedUids);
    EXPECT_TRUE(logged(std::to_string(refusedUids.size()) + " changes could not be written"));
    ASSERT_TRUE(setNubi(*store, 1, 31));
    awaitDurable(*store);
    EXPECT_FALSE(store->changeFailed(store->lastQueuedChange()));
    EXPECT_EQ(store->account(1)->nubi, 31);
}

TEST_F(WriteBehind, RoomIdsStayUniqueAcrossAReopen) {
    std::set<int32_t> ids;
    for (int round = 0; round < 2; ++round) {
        std::unique_ptr<Store> store = openWritingBehind();
        ASSERT_TRUE(store);
        for (int k = 0; k < 150; ++k) {  // past one block of ids
            const int32_t id = store->nextRoomId();
            ASSERT_GT(id, 0);
            EXPECT_TRUE(ids.insert(id).second) << "room id " << id << " handed out twice";
        }
    }
    EXPECT_EQ(ids.size(), 300u);
}

TEST_F(WriteBehind, TheNextBlockOfRoomIdsIsReservedByTheWriterAhead) {
    if (!testPostgres().empty()) {
        GTEST_SKIP() << "the SQLite file held by another connection";
    }
    std::set<int32_t> ids;
    {
        std::unique_ptr<Store> store = openWritingBehind();
        ASSERT_TRUE(store);
        insert(*store, 1, 0);
        for (int k = 0; k < 60; ++k) {  // past half of the first block
            ASSERT_TRUE(ids.insert(store->nextRoomId()).second);
        }
        // The writer's next group commit reserves the block after it.
        ASSERT_TRUE(setNubi(*store, 1, 5));
        awaitDurable(*store);
        // With the file held, ids still come, past the end of the first block:
        // none of them needs the file now.
        sqlite3* held = holdTheFile();
        for (int k = 0; k < 100; ++k) {
            const int32_t id = store->nextRoomId();
            ASSERT_GT(id, 0) << "a room id had to wait for the file";
            ASSERT_TRUE(ids.insert(id).second) << "room id " << id << " handed out twice";
        }
        release(held);
    }
    std::unique_ptr<Store> again = openWritingBehind();
    ASSERT_TRUE(again);
    const int32_t next = again->nextRoomId();
    EXPECT_GT(next, *ids.rbegin()) << "the reserved block was not kept";
}

}  // namespace
}  // namespace mivo::servertest
