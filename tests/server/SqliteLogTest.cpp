// The SQLite store's write-ahead log under commits that never pause: it must
// be reset from time to time, or the file grows as long as the load lasts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ServerHarness.h"
#include "server/core/Logger.h"
#include "server/store/SqliteStore.h"
#include "server/store/Store.h"

namespace mivo::servertest {
namespace {

using namespace mivo::server;
using namespace std::chrono_literals;

std::uintmax_t sizeOf(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

TEST(SqliteLog, CommitsThatNeverPauseDoNotGrowTheLogWithoutBound) {
    if (!testPostgres().empty()) {
        GTEST_SKIP() << "a SQLite file's own log";
    }
    TempDir dir;
    const std::string path = dir.path() + "/log.db";
    Logger log(true);
    std::mutex linesMutex;
    std::vector<std::string> lines;
    log.setSink([&](std::string_view line) {
        const std::lock_guard<std::mutex> lock(linesMutex);
        lines.emplace_back(line);
    });
    std::string error;
    std::unique_ptr<Store> store = Store::open(path, log, error);
    ASSERT_TRUE(store) << error;
    auto* sqlite = dynamic_cast<SqliteStore*>(store.get());
    ASSERT_NE(sqlite, nullptr);
    sqlite->setLogResetFrames(64);
    AccountRow row;
    row.uid = 1;
    row.name = "busy";
    ASSERT_TRUE(store->insertAccount(row));

    // Commits a few thousand a second, as a busy server makes them, over
    // several of the checkpoint thread's rounds (it runs every 250 ms).
    constexpr std::uintmax_t kPage = 4096;
    const auto start = std::chrono::steady_clock::now();
    std::uintmax_t commits = 0;
    std::uintmax_t largest = 0;
    while (std::chrono::steady_clock::now() - start < 1500ms || sqlite->logResets() < 2) {
        ASSERT_LT(std::chrono::steady_clock::now() - start, 20s) << "the log was never reset";
        row.nubi = static_cast<int32_t>(commits % 100000);
        ASSERT_TRUE(store->updateAccount(row));
        ++commits;
        largest = std::max(largest, sizeOf(path + "-wal"));
        std::this_thread::sleep_for(200us);
    }
    // Every commit adds at least a page to the log; kept, the log would hold
    // them all.
    EXPECT_LT(largest, commits * kPage / 2) << commits << " commits";
    {
        const std::lock_guard<std::mutex> lock(linesMutex);
        EXPECT_TRUE(lines.empty()) << lines.front();
    }

    // What was committed last is what the file holds.
    store.reset();
    std::unique_ptr<Store> again = Store::open(path, log, error);
    ASSERT_TRUE(again) << error;
    const std::optional<AccountRow> kept = again->account(1);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->nubi, static_cast<int32_t>((commits - 1) % 100000));
    EXPECT_EQ(again->integrityCheck(), "ok");
}

}  // namespace
}  // namespace mivo::servertest
