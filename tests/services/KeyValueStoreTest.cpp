/*
 * Checks that KeyValueStore keeps typed values across restarts, and that a missing, damaged or
 * unsuitable file yields defaults and one log line. Each test gets its own temporary folder. A
 * store loads its file at construction and writes it on each change, so opening a second store on
 * the same path plays the part of a restart. The last part kills a writing process at random
 * moments and checks that the file left behind holds one complete write, using payload() and
 * generationOf() to recognise it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "engine/core/Log.h"
#include "engine/store/AtomicFile.h"
#include "engine/store/KeyValueStore.h"

namespace engine {
namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeRaw(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

class KeyValueStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp() overwrites the XXXXXX in place, hence the writable pattern.data(); the unique
        // name keeps parallel runs apart.
        std::string pattern = ::testing::TempDir() + "/mivo-kv-XXXXXX";
        char* made = ::mkdtemp(pattern.data());
        ASSERT_NE(made, nullptr);
        folder_ = made;
        path_ = folder_ + "/settings.kv";
    }
    void TearDown() override {
        std::string command = "rm -rf '" + folder_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    /// A file holding one value of every type.
    void writeGoodFile() {
        KeyValueStore store(path_);
        store.setBool("QYMusicUtil_KEY_ISALLSOUND", false);
        store.setInt("level", 7);
        store.setDouble("ratio", 0.75);
        store.setString("name", "小明 the 2nd");
    }

    // Each fallback differs from what writeGoodFile() stores (true against false, -1 against 7),
    // so a single value surviving from a damaged file makes a check fail.
    void expectDefaults(const KeyValueStore& store) {
        EXPECT_TRUE(store.getBool("QYMusicUtil_KEY_ISALLSOUND", true));
        EXPECT_EQ(store.getInt("level", -1), -1);
        EXPECT_EQ(store.getDouble("ratio", -1.0), -1.0);
        EXPECT_EQ(store.getString("name", "none"), "none");
    }

    std::string folder_;
    std::string path_;
};

TEST_F(KeyValueStoreTest, FreshInstallGivesDefaultsOneLineAndNoFile) {
    LogCapture capture;
    KeyValueStore store(path_);
    expectDefaults(store);
    EXPECT_FALSE(store.loadedFromFile());
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(capture.contains(path_));
    EXPECT_FALSE(exists(path_)) << "reading never writes";
}

TEST_F(KeyValueStoreTest, ValuesSurviveARestart) {
    writeGoodFile();
    LogCapture capture;
    KeyValueStore store(path_);
    EXPECT_TRUE(store.loadedFromFile());
    EXPECT_FALSE(store.getBool("QYMusicUtil_KEY_ISALLSOUND", true));
    EXPECT_EQ(store.getInt("level", 0), 7);
    EXPECT_EQ(store.getDouble("ratio", 0.0), 0.75);
    EXPECT_FLOAT_EQ(store.getFloat("ratio", 0.0f), 0.75f);
    EXPECT_EQ(store.getString("name", ""), "小明 the 2nd");
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(KeyValueStoreTest, EverySetWritesTheFile) {
    KeyValueStore store(path_);
    // The count reaches 3: two sets of the same value and the removal of an existing key. Removing
    // an absent key reports success without a write.
    EXPECT_TRUE(store.setBool("a", true));
    EXPECT_TRUE(store.setBool("a", true));  // same value: written again
    EXPECT_EQ(store.writeCount(), 2u);
    EXPECT_TRUE(store.remove("a"));
    EXPECT_TRUE(store.remove("a"));  // absent: nothing to write
    EXPECT_EQ(store.writeCount(), 3u);
    EXPECT_FALSE(KeyValueStore(path_).hasKey("a"));
}

TEST_F(KeyValueStoreTest, TypedGetsAndMismatches) {
    KeyValueStore store(path_);
    store.setBool("b", true);
    store.setInt("i", 42);
    // 2 to the 40th doesn't fit a 32-bit int, so getInt() must return its default for it below,
    // while getInt64() returns it in full.
    store.setInt("big", std::int64_t{1} << 40);
    store.setDouble("d", 2.5);
    store.setString("s", "text");
    LogCapture capture;
    EXPECT_EQ(store.getDouble("i", 0.0), 42.0) << "integer widens to double";
    EXPECT_EQ(store.getInt64("big", 0), std::int64_t{1} << 40);
    EXPECT_TRUE(capture.lines().empty());

    struct Mismatch {
        const char* key;
        std::function<bool()> returnsDefault;
    };
    std::vector<Mismatch> cases = {
        {"b", [&] { return store.getInt("b", -5) == -5; }},
        {"i", [&] { return store.getBool("i", false) == false; }},
        {"d", [&] { return store.getInt("d", -5) == -5; }},
        {"s", [&] { return store.getDouble("s", -5.0) == -5.0; }},
        {"i", [&] { return store.getString("i", "dflt") == "dflt"; }},
        {"big", [&] { return store.getInt("big", -5) == -5; }},
    };
    for (const Mismatch& m : cases) {
        capture.clear();
        EXPECT_TRUE(m.returnsDefault()) << m.key;
        ASSERT_EQ(capture.lines().size(), 1u) << m.key;
        EXPECT_TRUE(capture.contains(std::string("\"") + m.key + "\""));
    }
    EXPECT_EQ(store.getText("b"), "1");
    EXPECT_EQ(store.getText("i"), "42");
    EXPECT_EQ(store.getText("s"), "text");
    EXPECT_EQ(store.getText("none"), std::nullopt);
}

TEST_F(KeyValueStoreTest, EveryTruncationGivesDefaultsOneLineAndTheNextWriteRepairs) {
    writeGoodFile();
    const std::string good = readAll(path_);
    ASSERT_GT(good.size(), 50u);
    // n runs from an empty file to one byte short of the whole, so the intact text is left out.
    // The file is cut afresh from good each time, because the repairing write replaced it in the
    // previous pass.
    for (std::size_t n = 0; n < good.size(); ++n) {
        SCOPED_TRACE("cut at " + std::to_string(n) + " of " + std::to_string(good.size()));
        writeRaw(path_, good.substr(0, n));
        {
            LogCapture capture;
            KeyValueStore store(path_);
            expectDefaults(store);
            ASSERT_EQ(capture.lines().size(), 1u);
            EXPECT_TRUE(capture.contains(path_));
            // Another read of a damaged file: the same single line, no more.
            capture.clear();
            EXPECT_EQ(store.getInt("level", -1), -1);
            EXPECT_TRUE(capture.lines().empty());
            // Writing through the store that failed to load must produce a valid file again.
            // Storing n proves that the reopened store reads this pass's write and not an older
            // one.
            ASSERT_TRUE(store.setInt("repair", static_cast<std::int64_t>(n)));
        }
        LogCapture capture;
        KeyValueStore reopened(path_);
        EXPECT_TRUE(reopened.loadedFromFile());
        EXPECT_EQ(reopened.getInt("repair", -1), static_cast<int>(n));
        EXPECT_TRUE(capture.lines().empty());
    }
}

TEST_F(KeyValueStoreTest, GarbledOrOversizedFileGivesDefaultsAndOneLine) {
    writeGoodFile();
    std::string good = readAll(path_);
    std::mt19937 random(7);
    std::vector<std::string> bad = {
        std::string(KeyValueStore::kMaxFileBytes + 1, 'x'),
        "\xff\xfe garbage",
    };
    for (int i = 0; i < 20; ++i) {
        std::string t = good;
        // The XOR operand lies in 1 to 255 and so is never 0: the chosen byte changes in each of
        // the 20 copies. The fixed seed repeats the same damage in every run.
        t[random() % t.size()] ^= static_cast<char>(1 + random() % 255);
        bad.push_back(t);
    }
    for (const std::string& text : bad) {
        writeRaw(path_, text);
        LogCapture capture;
        KeyValueStore store(path_);
        expectDefaults(store);
        EXPECT_EQ(capture.lines().size(), 1u);
    }
}

// Something that is not a regular file in the settings file's place: start-up
// must neither wait on it (a FIFO blocks an ordinary open until a writer
// comes) nor read it (a device never ends). Each load runs in a child that
// the test ends if it waits.
TEST_F(KeyValueStoreTest, NotARegularFileGivesDefaultsAndOneLineWithoutWaiting) {
    struct Case {
        const char* what;
        std::function<bool(const std::string&)> make;
    };
    const std::vector<Case> cases = {
        {"FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
        {"folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0; }},
        {"link to /dev/zero",
         [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()) == 0; }},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        std::string path = folder_ + "/settings-" + std::to_string(i) + ".kv";
        ASSERT_TRUE(c.make(path)) << c.what;
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // A failed check in the child would not reach the parent's test result, so the verdict
        // travels as the exit code. _exit() leaves without running the test program's exit
        // handlers in the child.
        if (child == 0) {
            LogCapture capture;
            KeyValueStore store(path);
            bool ok = !store.getBool("QYMusicUtil_KEY_ISALLSOUND", false) &&
                      capture.lines().size() == 1 && capture.contains("is not a regular file");
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        pid_t done = 0;
        // Polls every 10 ms for about 3 s: WNOHANG makes waitpid() return 0 while the child still
        // runs, and its pid once it has ended.
        for (int waited = 0; waited < 3000 && done == 0; waited += 10) {
            done = ::waitpid(child, &status, WNOHANG);
            if (done == 0) {
                ::usleep(10 * 1000);
            }
        }
        // A child stuck in the load is killed and then reaped, so no zombie remains. done stays 0,
        // which the check below reports as waiting.
        if (done == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        EXPECT_NE(done, 0) << c.what << ": the load waited on it";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << c.what << ": not defaults with one log line";
    }
}

TEST_F(KeyValueStoreTest, FolderIsCreatedAndStaleTempFileIsHarmless) {
    std::string nested = folder_ + "/a/b/settings.kv";
    {
        KeyValueStore store(nested);
        ASSERT_TRUE(store.setBool("x", true));
    }
    EXPECT_TRUE(KeyValueStore(nested).getBool("x", false));

    // A leftover temporary file must neither block the next write nor outlast it.
    writeRaw(path_ + ".tmp", "half a write from a killed process");
    KeyValueStore store(path_);
    ASSERT_TRUE(store.setBool("y", true));
    EXPECT_FALSE(exists(path_ + ".tmp"));
    EXPECT_TRUE(KeyValueStore(path_).getBool("y", false));
}

TEST_F(KeyValueStoreTest, FailedWriteKeepsTheValueInMemoryAndTheOldFile) {
    // The folder is a file: nothing can be written there.
    std::string blocker = folder_ + "/blocker";
    writeRaw(blocker, "");
    LogCapture capture;
    KeyValueStore store(blocker + "/settings.kv");
    // Drops whatever loading logged, so the single line counted below comes from the failed write.
    capture.clear();
    EXPECT_FALSE(store.setBool("x", true));
    EXPECT_TRUE(store.getBool("x", false));
    EXPECT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(store.writeCount(), 0u);
}

TEST_F(KeyValueStoreTest, MemoryOnlyStoreWritesNothing) {
    LogCapture capture;
    KeyValueStore store{std::string()};
    EXPECT_TRUE(store.setInt("n", 3));
    EXPECT_EQ(store.getInt("n", 0), 3);
    EXPECT_EQ(store.writeCount(), 0u);
    EXPECT_TRUE(capture.lines().empty());
}

// --- a write interrupted by SIGKILL -------------------------------------

/// The one value the writer child stores: its generation and a body derived
/// from it, so a mix of two writes is detectable.
std::string payload(int generation) {
    std::string text = std::to_string(generation) + ":";
    // Unsigned arithmetic wraps modulo 2^32, so the text depends on the generation alone. For
    // generation 0, x starts at 1 and becomes 1103527590; its upper 16 bits, 16838, give 16 modulo
    // 26, the letter q.
    std::uint32_t x = static_cast<std::uint32_t>(generation) * 2654435761u + 1;
    for (int i = 0; i < 12000; ++i) {
        x = x * 1103515245u + 12345u;
        text.push_back(static_cast<char>('a' + (x >> 16) % 26));
    }
    return text;
}

// Rebuilds the whole text from the number before the colon and compares. A missing colon, a cut or
// a mixture of two generations gives -1.
int generationOf(const std::string& value) {
    std::size_t colon = value.find(':');
    if (colon == std::string::npos) {
        return -1;
    }
    int g = std::atoi(value.substr(0, colon).c_str());
    return payload(g) == value ? g : -1;
}

[[noreturn]] void writerChild(const std::string& path, int firstGeneration, int reportFd) {
    KeyValueStore store(path);
    // Has no end of its own: the parent's kill stops it, while exit codes 3 and 4 mark a failed
    // store or a failed report.
    for (int g = firstGeneration;; ++g) {
        if (!store.setString("data", payload(g))) {
            ::_exit(3);
        }
        char done = 'w';
        // The byte goes out after setString() has returned, so each byte the parent reads stands
        // for one finished write.
        if (::write(reportFd, &done, 1) != 1) {
            ::_exit(4);
        }
    }
}

TEST_F(KeyValueStoreTest, WriteKilledAtAnyMomentLeavesOldOrNewFile) {
    {
        KeyValueStore store(path_);
        ASSERT_TRUE(store.setString("data", payload(0)));
    }
    std::mt19937 random(20240611);
    int generation = 0;
    constexpr int kRuns = 200;
    int sawTemp = 0;
    for (int run = 0; run < kRuns; ++run) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            setLogSink([](const std::string&) {});
            writerChild(path_, generation + 1, fds[1]);
        }
        ::close(fds[1]);
        // Let it finish 0 to 2 writes, then a random spin inside the next.
        int waitWrites = static_cast<int>(random() % 3);
        char byte;
        for (int i = 0; i < waitWrites; ++i) {
            // Blocks until the child reports a write. With the parent's write end closed, a child
            // that dies early makes the read return 0 instead of hanging the test.
            ASSERT_EQ(::read(fds[0], &byte, 1), 1);
        }
        // volatile keeps the compiler from dropping the otherwise pointless loop, which spreads
        // the kill over different moments of a write.
        volatile std::uint64_t spin = 0;
        std::uint64_t spins = random() % 2000000;
        for (std::uint64_t i = 0; i < spins; ++i) {
            spin = spin + 1;
        }
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own, status " << status;
        int completed = waitWrites;
        // Writes finished after the wait have left their bytes in the pipe, where they outlive the
        // child; the loop ends at end of file, as no writer is left. With generation 5, one write
        // waited for and two drained, completed is 3 and the file must hold 8 or 9.
        while (::read(fds[0], &byte, 1) == 1) {
            ++completed;
        }
        ::close(fds[0]);
        sawTemp += exists(path_ + ".tmp") ? 1 : 0;

        LogCapture capture;
        KeyValueStore store(path_);
        ASSERT_TRUE(capture.lines().empty())
            << "run " << run << ": " << (capture.lines().empty() ? "" : capture.lines()[0]);
        int found = generationOf(store.getString("data", ""));
        // The last completed write, or the one the kill interrupted.
        ASSERT_TRUE(found == generation + completed || found == generation + completed + 1)
            << "run " << run << ": found " << found << ", had " << generation << " + " << completed;
        // Carries on from what the file holds, as that may be one ahead of the reported writes.
        generation = found;
    }
    // Recorded and not checked, since whether a kill leaves a temporary file depends on its
    // timing.
    RecordProperty("runs_with_temp_file_left", sawTemp);
}

}  // namespace
}  // namespace engine
